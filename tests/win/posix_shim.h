// The POSIX environment calls that the in-process tests use, for their
// Windows build (included ahead of every test source there).
#pragma once

#include <cstdlib>

inline int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
