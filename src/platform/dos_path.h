// DOS path rules without a file system: which drive a path is on, whether
// it starts at the drive's directory or at the working directory, and the
// names it comes to after "." and "..". Every host resolves a DOS path from
// this; only the match of each name against a directory is the host's.
#pragma once

#include <string_view>
#include <vector>

namespace dos::path {

struct Parsed {
    char drive = 0;  // 'A'..'Z'
    // The names below the drive's directory, "." and ".." applied (never
    // above the drive's directory, as C:\.. is C:\); views into the path and
    // the working directory.
    std::vector<std::string_view> names;
};

// `cwd_drive` is the current drive ('A'..'Z', 0 when the working directory
// is on no drive) and `cwd_rest` the working directory below it, with
// either separator. False when the path needs a current drive and there is
// none.
bool parse(std::string_view p, char cwd_drive, std::string_view cwd_rest, Parsed& out);

// A byte in the case DOS compares names in: a..z upper-cased, every other
// byte as it is.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether a name is a DOS device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9,
// in any letter case and with any extension): on DOS such a name opens the
// device, never a file, so no host may open a file by it.
bool is_device_name(std::string_view name);

}  // namespace dos::path
