#include "index/index_kind.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "index/msg_index.h"
#include "support/scan.h"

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
    // The entry past stop_above begins with line 3 x stop_above + 1.
    const std::size_t line_limit = stop_above >= SIZE_MAX / 3 - 1 ? SIZE_MAX : 3 * stop_above + 1;
    const char* d = b.data();
    const std::size_t size = b.size();
    std::size_t lines = 0, start = 0;
    // The lines from `start` to a line end at `lf`: one, or more where the
    // 81-byte rule splits it. The largest indexes pass here, so the line
    // ends are found 64 bytes a step rather than line by line.
    auto ended_at = [&](std::size_t lf) {
        std::size_t length = lf + 1 - start;
        lines += length <= IXT_LINE_MAX ? 1 : (length + IXT_LINE_MAX - 1) / IXT_LINE_MAX;
        start = lf + 1;
    };
    std::size_t i = 0;
    for (; i + 64 <= size && lines < line_limit; i += 64) {
        std::uint64_t m = marks_of<'\n'>(d + i);
        if (m == 0) continue;
        // Only the first line end of the 64 bytes may end a line begun
        // before them; the others end lines shorter than the rule.
        ended_at(i + static_cast<std::size_t>(std::countr_zero(m)));
        std::size_t last = i + 63 - static_cast<std::size_t>(std::countl_zero(m));
        for (m &= m - 1; m != 0; m &= m - 1) ++lines;
        start = last + 1;
    }
    for (; i < size && lines < line_limit; ++i)
        if (d[i] == '\n') ended_at(i);
    // An unended last line, split by the same rule.
    if (i == size && start < size) lines += (size - start + IXT_LINE_MAX - 1) / IXT_LINE_MAX;
    return (std::min(lines, line_limit) + 2) / 3;
}
