// What the converter tells the operator about the host before it starts:
// the drives the variables map and the time zone the dates are read in.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/dos.h"

namespace dos {

std::string mapped_drive_letters() {
    std::string letters;
    char name[] = "DOS_DRIVE_X";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        name[sizeof name - 2] = letter;
        if (const char* v = std::getenv(name); v && *v) letters += letter;
    }
    return letters;
}

std::string time_zone_text() {
    const char* tz = std::getenv("TZ");
    std::string text = tz && *tz ? std::string("TZ=") + tz : std::string("the host's own (no TZ set)");
    std::time_t now = std::time(nullptr);
    const std::tm* l = std::localtime(&now);
    if (!l) return text;
    std::tm local = *l;
    const std::tm* g = std::gmtime(&now);
    if (!g) return text;
    std::tm utc = *g;
    long minutes = (local.tm_hour - utc.tm_hour) * 60L + (local.tm_min - utc.tm_min);
    if (local.tm_year != utc.tm_year) minutes += local.tm_year > utc.tm_year ? 1440 : -1440;
    else minutes += (local.tm_yday - utc.tm_yday) * 1440L;
    char abbr[64];
    if (std::strftime(abbr, sizeof abbr, "%Z", &local) == 0) abbr[0] = '\0';
    char offset[32];
    long a = minutes < 0 ? -minutes : minutes;
    std::snprintf(offset, sizeof offset, "UTC%c%02ld:%02ld", minutes < 0 ? '-' : '+', a / 60, a % 60);
    text += ": ";
    if (abbr[0]) text += std::string(abbr) + " now, ";
    return text + offset;
}

}  // namespace dos
