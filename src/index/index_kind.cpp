#include "index/index_kind.h"

#include <algorithm>
#include <cstring>

#include "index/msg_index.h"

namespace {

bool digits_at(std::string_view b, std::size_t at, std::size_t n, bool hex) {
    for (std::size_t i = at; i < at + n; ++i) {
        char c = b[i];
        bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool is_fast_index(std::string_view b) {
    constexpr std::size_t header = 5 + 2 + 8 + 2;
    if (b.size() < header || !digits_at(b, 0, 5, false) || b.substr(5, 2) != "\r\n" ||
        !digits_at(b, 7, 8, true) || b.substr(15, 2) != "\r\n")
        return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < 5; ++i) count = count * 10 + static_cast<std::size_t>(b[i] - '0');
    std::string_view rest = b.substr(header);
    if (!rest.empty() && rest.back() != '\n') return false;
    std::size_t want = 3 * count, lines = 0;
    for (const char *p = rest.data(), *end = p + rest.size(); p < end && lines <= want; ++lines) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        p = static_cast<const char*>(lf) + 1;
    }
    return lines == want;
}

std::size_t count_ixt_1a_entries(std::string_view b, std::size_t stop_above) {
    std::size_t lines = 0, pos = 0;
    // The entry past stop_above begins with line 3 x stop_above + 1.
    const std::size_t line_limit = stop_above >= SIZE_MAX / 3 - 1 ? SIZE_MAX : 3 * stop_above + 1;
    while (pos < b.size() && lines < line_limit) {
        std::size_t n = std::min(IXT_LINE_MAX, b.size() - pos);
        const void* lf = std::memchr(b.data() + pos, '\n', n);
        pos = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - b.data()) + 1 : pos + n;
        ++lines;
    }
    return (lines + 2) / 3;
}
