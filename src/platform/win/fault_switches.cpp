// Built only into the test build of the Windows programs (see
// fault_switches.h). The Windows host has the seams; ONEATOONEB_FAIL_CALL
// names entries of the POSIX host's call table and has no meaning here.
#include "platform/fault_switches.h"

#include <cstdlib>

#include "platform/dos.h"

namespace dos {

namespace {

long env_long(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}

}  // namespace

void read_fault_switches() {
    if (long n = env_long("ONEATOONEB_FAIL_ALLOC")) fail_at(Seam::alloc, n);
    if (long n = env_long("ONEATOONEB_FAIL_WRITE")) fail_at(Seam::write, n);
    if (long n = env_long("ONEATOONEB_FAIL_FLUSH")) fail_at(Seam::flush, n);
    if (long n = env_long("ONEATOONEB_FAIL_RENAME")) fail_at(Seam::rename, n);
}

}  // namespace dos
