// The helpers of test_util.h that make no host calls of their own: the
// texts the converter shows and the scratch drive C:. The POSIX and the
// Windows test builds share this file.
#include <cstdio>
#include <cstdlib>

#include "config/store.h"
#include "platform/dos.h"
#include "support/error.h"
#include "test_util.h"

namespace testutil {

namespace {

void fresh_program_state() {
    dos::reset_seams();
    dos::clear_last_error();
    reset_error_shown();
    reset_store();
}

}  // namespace

ScratchDrive::ScratchDrive() {
    ::setenv("DOS_DRIVE_C", path().c_str(), 1);
    dos::reset_paths();
    fresh_program_state();
}

ScratchDrive::~ScratchDrive() {
    fresh_program_state();
    dos::set_exit_hook(nullptr);
    ::unsetenv("DOS_DRIVE_C");
    dos::reset_paths();
}

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

std::string announced(std::string_view name) {
    std::string n(name);
    return "\nReading " + n + "...\rRead " + n + "       ";
}

std::string report_block(int line, std::string_view action, std::string_view object, unsigned long access) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lu (%lxh)", access, access);
    return "\a\r\nERROR -   source: 1ato1b"
           "\a\r\n            line: " +
           std::to_string(line) + "\a\r\n          action: " + std::string(action) +
           "\a\r\n          object: " + std::string(object) + "\a\r\n          access: " + numbers +
           "\r\n\r\n<Hit any key>\n";
}

std::string error_no_line(int err) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02Xh ", static_cast<unsigned>(err));
    return "\r\n  error no: " + std::string(buf) + dos::error_text(err);
}

}  // namespace testutil
