// Built only into the test build of the programs (see fault_switches.h),
// on both hosts: each has its table of host calls by the same interface.
#include "platform/fault_switches.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#ifdef _WIN32
#include "platform/win/host_calls.h"
#else
#include "platform/posix/host_calls.h"
#endif

namespace dos {

namespace {

// What fail_nth() takes: an errno, a Windows error code.
#ifdef _WIN32
using HostError = DWORD;
#else
using HostError = int;
#endif

long env_long(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}

// One name:N:error item of ONEATOONEB_FAIL_CALL.
void fail_call(const std::string& item) {
    std::size_t a = item.find(':'), b = item.rfind(':');
    if (a == std::string::npos || b == a) return;
    std::string call = item.substr(0, a);
    for (int i = 0; i < static_cast<int>(host::Call::count_); ++i) {
        auto c = static_cast<host::Call>(i);
        if (call == host::name(c))
            host::fail_nth(c, std::strtol(item.c_str() + a + 1, nullptr, 10),
                           static_cast<HostError>(std::strtol(item.c_str() + b + 1, nullptr, 10)));
    }
}

}  // namespace

void read_fault_switches() {
    if (long n = env_long("ONEATOONEB_FAIL_ALLOC")) fail_at(Seam::alloc, n);
    if (long n = env_long("ONEATOONEB_FAIL_WRITE")) fail_at(Seam::write, n);
    if (long n = env_long("ONEATOONEB_FAIL_FLUSH")) fail_at(Seam::flush, n);
    if (long n = env_long("ONEATOONEB_FAIL_RENAME")) fail_at(Seam::rename, n);
    if (const char* v = std::getenv("ONEATOONEB_FAIL_CALL")) {
        std::string list = v;
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            fail_call(list.substr(start, end - start));
            start = end + 1;
        }
    }
}

}  // namespace dos
