/*
 * Resolves a DOS path by its text alone. parse() picks the drive, puts the working directory's
 * names in front where the path is relative, and then applies the dots to the joined list.
 * is_device_name() is separate: parse() does not call it, so NUL comes out as an ordinary name.
 */
#include "platform/dos_path.h"

namespace dos::path {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Adds the names of `p` (split on both separators, empty ones skipped).
void split_names(std::string_view p, std::vector<std::string_view>& names) {
    std::size_t start = 0;
    // Runs one step past the last character, so the end closes the final name as a separator
    // would.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || is_separator(p[i])) {
            if (i > start) names.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
}

}  // namespace

bool is_device_name(std::string_view name) {
    // Cuts at the first dot: "nul.tar.gz" gives "nul"; without a dot the whole name stays.
    std::string_view base = name.substr(0, name.find('.'));
    auto is = [&](std::string_view word) {
        if (base.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (ascii_upper(base[i]) != word[i]) return false;
        return true;
    };
    if (is("CON") || is("PRN") || is("AUX") || is("NUL")) return true;
    if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
    std::string_view stem = base.substr(0, 3);
    auto stem_is = [&](std::string_view word) {
        for (std::size_t i = 0; i < 3; ++i)
            if (ascii_upper(stem[i]) != word[i]) return false;
        return true;
    };
    return stem_is("COM") || stem_is("LPT");
}

bool parse(std::string_view p, char cwd_drive, std::string_view cwd_rest, Parsed& out) {
    out.names.clear();
    std::string_view rest = p;
    bool from_root;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        // Clearing bit 0x20 upper-cases a letter: 'c' (0x63) becomes 'C' (0x43).
        out.drive = static_cast<char>(p[0] & ~0x20);
        rest = p.substr(2);
        // X:rest is relative to the working directory only on the current drive.
        from_root = cwd_drive != out.drive || (!rest.empty() && is_separator(rest[0]));
    } else {
        if (!cwd_drive) return false;
        out.drive = cwd_drive;
        from_root = !rest.empty() && is_separator(rest[0]);
    }
    if (!from_root) split_names(cwd_rest, out.names);
    split_names(rest, out.names);
    // Compacts in place: kept never passes the name being read, so no unread name is overwritten.
    // A, B, .., C ends as A, C.
    std::size_t kept = 0;
    for (std::string_view n : out.names) {
        if (n == ".") continue;
        if (n == "..") {
            if (kept > 0) --kept;
            continue;
        }
        out.names[kept++] = n;
    }
    out.names.resize(kept);
    return true;
}

}  // namespace dos::path
