// The layer's own record of the last error on a POSIX host, and its texts:
// the host's own, which the Windows host gives for the same numbers.
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace dos {

namespace {
int g_last_error = 0;
}
int last_error() { return g_last_error; }
void set_last_error(int err) { g_last_error = err; }
void clear_last_error() { g_last_error = 0; }
std::string error_text(int err) { return std::strerror(err); }

}  // namespace dos
