// Local time on every host: the C library's own rules for the zone (TZ, or
// the host's setting).
#include <ctime>

#include "platform/dos.h"

namespace dos {

long long local_midnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return -1;
    return static_cast<long long>(t);
}

}  // namespace dos
