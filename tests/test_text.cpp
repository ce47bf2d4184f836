// The texts the converter shows, as the tests build them (no host calls:
// the POSIX and the Windows test builds share this file).
#include <cstdio>

#include "platform/dos.h"
#include "test_util.h"

namespace testutil {

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

std::string announced(std::string_view name) {
    std::string n(name);
    return "\nReading " + n + "...\rRead " + n + "       ";
}

std::string report_block(int line, std::string_view action, std::string_view object,
                         unsigned long access) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lu (%lxh)", access, access);
    return "\a\r\nERROR -   source: 1ato1b"
           "\a\r\n            line: " + std::to_string(line) +
           "\a\r\n          action: " + std::string(action) +
           "\a\r\n          object: " + std::string(object) +
           "\a\r\n          access: " + numbers +
           "\r\n\r\n<Hit any key>\n";
}

std::string error_no_line(int err) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02Xh ", static_cast<unsigned>(err));
    return "\r\n  error no: " + std::string(buf) + dos::error_text(err);
}

}  // namespace testutil
