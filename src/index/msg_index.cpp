// Message index conversion.
//
// A 1a index (SUBS\<code>.IXT) is a text file of three lines per message,
// each line at most 81 bytes with its line end (a longer one is split and
// its rest taken as the next line). Columns count from 1:
//
//   line 1   1-8 tag, 9 mark, 10-17 number (hex), 18 space, 19- text
//   line 2   1-8 number (hex), 9 space, 10- text (25 kept)
//   line 3   text
//
// Each line is trimmed whole (cut at a TAB, trailing blanks dropped) before
// its columns are taken; a column past the end of the trimmed line is
// absent: no mark (written back as a space), number 0, empty text. Lines
// missing at the end of the file are empty.
//
// The fast index is the same entries behind a header:
//
//   %05u          number of entries
//   %08lx         line 2 number of the last entry
//   %s%c%08lx %s  per entry: tag, mark + 32, number, text
//   %08lx %s      number, text
//   %s            text
//
// every line ending in CR LF, numbers as 8 lower-case hex digits.
#include "index/msg_index.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/main_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "index/index_kind.h"
#include "support/cfgline.h"
#include "support/codec.h"
#include "support/error.h"

namespace {

constexpr const char* SOURCE = "1ato1b";
constexpr std::uint16_t REWRITE_ACCESS = OPEN_WRITE | OPEN_TRUNCATE;  // 0x0202

// The first TAB, NUL or LF among the 8 bytes of `w` (in memory order), as
// the high bit of its byte in the mask; 0 when there is none. A byte above
// a match may be marked too, never one below it: only the lowest counts.
std::uint64_t stop_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return zero(w) | zero(w ^ (ones * '\t')) | zero(w ^ (ones * '\n'));
}

// Where the first TAB, NUL or LF of p[0..n) lies, n when there is none.
[[gnu::always_inline]] inline std::size_t first_stop(const char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step; the last step ends with the window and looks
    // again at bytes already seen, which hold no stop.
    if (n >= 16) {
        const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
        auto stops_at = [&](std::size_t at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                       _mm_cmpeq_epi8(v, nul));
            return static_cast<unsigned>(_mm_movemask_epi8(hit));
        };
        for (; i + 16 <= n; i += 16)
            if (unsigned m = stops_at(i)) return i + static_cast<std::size_t>(std::countr_zero(m));
        if (i == n) return n;
        unsigned m = stops_at(n - 16);
        return m ? n - 16 + static_cast<std::size_t>(std::countr_zero(m)) : n;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            if (std::uint64_t m = stop_bytes(load_word<std::uint64_t>(p + i)))
                return i + static_cast<std::size_t>(std::countr_zero(m)) / 8;
        }
        // The last bytes, the rest of the word filled with bytes that stop nothing.
        std::uint64_t w = ~0ull;
        std::memcpy(&w, p + i, n - i);
        if (std::uint64_t m = stop_bytes(w))
            return std::min(n, i + static_cast<std::size_t>(std::countr_zero(m)) / 8);
        return n;
    } else {
        while (i < n && p[i] != '\t' && p[i] != '\0' && p[i] != '\n') ++i;
        return i;
    }
}

// The next line of the buffer by the 81-byte rule, trimmed where it lies as
// trimmed_length() trims (every index byte passes here, so nothing is
// copied twice, and the line end, a TAB and a NUL are found in one pass).
// Past the end the line is empty.
[[gnu::always_inline]] inline std::string_view take_line(std::string_view buf, std::size_t& pos) {
    std::size_t start = std::min(pos, buf.size());
    std::size_t n = std::min(buf.size() - start, IXT_LINE_MAX);
    if (n == 0) return {};
    const char* p = buf.data() + start;
    std::size_t keep = first_stop(p, n), taken = n;
    if (keep < n && p[keep] == '\n') {
        taken = keep + 1;
    } else if (keep < n) {
        // Cut at a TAB or a NUL; the line still runs to its end.
        if (const void* lf = std::memchr(p + keep, '\n', n - keep))
            taken = static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
    }
    pos += taken;
    while (keep > 0 && static_cast<signed char>(p[keep - 1]) <= 32) --keep;
    return std::string_view(p, keep);
}

// The text from column `col` (1-based), empty when the line ends before it.
std::string_view from_column(std::string_view line, std::size_t col) {
    return line.size() >= col ? line.substr(col - 1) : std::string_view();
}

// A text into its field, cut to the field's room. Every byte of the field
// is set: the whole field is copied at once from the buffer where the
// buffer holds that much (the bytes past the text are the lines after it),
// or else the rest is zeroed; field_length() reads the field whole.
template <std::size_t N>
void take_text(char (&field)[N], std::string_view text, const char* buf_end) {
    std::size_t n = std::min(text.size(), N - 1);
    if (n != 0 && static_cast<std::size_t>(buf_end - text.data()) >= N) {
        std::memcpy(field, text.data(), N);
    } else {
        std::memset(field, 0, N);
        if (n != 0) std::memcpy(field, text.data(), n);
    }
    field[n] = '\0';
}

void parse_entry(std::string_view buf, std::size_t& pos, MsgIndexEntry& e) {
    const char* end = buf.data() + buf.size();
    std::string_view line = take_line(buf, pos);
    e.line1_mark = line.size() >= 9 ? static_cast<std::uint8_t>(line[8] - 32) : 0;
    e.line1_number = hex_to_ulong(from_column(line, 10));
    take_text(e.line1_text, from_column(line, 19), end);
    take_text(e.line1_tag, line.substr(0, 8), end);

    line = take_line(buf, pos);
    // The number is columns 1 to 8 alone, also when column 9 holds no space.
    e.line2_number = hex_to_ulong(line.substr(0, 8));
    take_text(e.line2_text, from_column(line, 10).substr(0, 25), end);

    take_text(e.line3_text, take_line(buf, pos), end);
}

char* put_hex8(char* at, std::uint32_t v) { return put_hex_lower_fixed(at, v, 8); }

// The length of a field's text, up to its NUL; the field whole when it has
// none.
template <std::size_t N>
[[gnu::always_inline]] inline std::size_t field_length(const char (&field)[N]) {
#if defined(__SSE2__)
    if constexpr (N >= 16) {
        // Sixteen bytes a step, the last step ending with the field; the
        // bytes it sees again hold no NUL.
        const __m128i nul = _mm_setzero_si128();
        auto nuls_at = [&](std::size_t at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + at));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nul)));
        };
        std::size_t i = 0;
        for (; i + 16 <= N; i += 16)
            if (unsigned m = nuls_at(i)) return i + static_cast<std::size_t>(std::countr_zero(m));
        if constexpr (N % 16 != 0)
            if (unsigned m = nuls_at(N - 16)) return N - 16 + static_cast<std::size_t>(std::countr_zero(m));
        return N;
    }
#endif
    if constexpr (std::endian::native == std::endian::little && N >= 8 && N < 16) {
        auto w = load_word<std::uint64_t>(field);
        if (std::uint64_t m = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)
            return static_cast<std::size_t>(std::countr_zero(m)) / 8;
        std::size_t i = 8;
        while (i < N && field[i] != '\0') ++i;
        return i;
    }
    return ::strnlen(field, N);
}

// The text of a field at `at`, which has room for the field whole: it is
// copied whole, and what follows the text is written over next.
template <std::size_t N>
[[gnu::always_inline]] inline char* put_text(char* at, const char (&field)[N]) {
    std::memcpy(at, field, N);
    return at + field_length(field);
}

char* put_crlf(char* at) {
    at[0] = '\r';
    at[1] = '\n';
    return at + 2;
}

// The three lines of an entry at `at`, which has room for the longest.
[[gnu::always_inline]] inline char* put_entry(char* at, const MsgIndexEntry& e) {
    at = put_text(at, e.line1_tag);
    *at++ = static_cast<char>(e.line1_mark + 32);
    at = put_hex8(at, e.line1_number);
    *at++ = ' ';
    at = put_crlf(put_text(at, e.line1_text));
    at = put_hex8(at, e.line2_number);
    *at++ = ' ';
    at = put_crlf(put_text(at, e.line2_text));
    return put_crlf(put_text(at, e.line3_text));
}

// The bytes of a fast index as they are put together, without a zeroed
// byte first. The room grows as a string's does when appending: what the
// content needs, or else twice the room it had.
class Content {
public:
    void reserve(std::size_t room) {
        if (room > room_) move_to(room);
    }
    // Where `n` more bytes go when the room holds them, null when not.
    char* room_for(std::size_t n) { return room_ - size_ >= n ? data_.get() + size_ : nullptr; }
    void advance(std::size_t n) { size_ += n; }
    void append(const char* bytes, std::size_t n) {
        if (room_ - size_ < n) move_to(std::max(size_ + n, 2 * room_));
        std::memcpy(data_.get() + size_, bytes, n);
        size_ += n;
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    void move_to(std::size_t room) {
        auto data = std::make_unique_for_overwrite<char[]>(room);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        room_ = room;
    }
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, room_ = 0;
};

// The access a report shows for a size: the 32-bit field holds the size,
// or its largest value for a larger one.
std::uint32_t report_size(std::size_t bytes) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(bytes, UINT32_MAX));
}

// Whether the last index read was left as it is (and named).
bool g_index_left = false;

// An index that is not converted: one line naming it, and the run goes on
// with an error shown.
void leave_index(const std::string& path, const char* why) {
    std::printf("%s: %s, left as it is\n", path.c_str(), why);
    note_error_shown();
    g_index_left = true;
}

}  // namespace

std::string ixt_path(std::uint16_t sub) {
    std::string path = sys_settings.index_dir;
    path += "SUBS\\";
    path += subboards[sub]->code;
    path += ".IXT";
    return path;
}

IxtLoss ixt_1a_losses(std::string_view buffer) {
    IxtLoss loss;
    for (std::size_t pos = 0; pos < buffer.size();) {
        std::size_t at = pos;
        take_line(buffer, pos);
        ++loss.lines;
        if (pos - at == IXT_LINE_MAX && buffer[pos - 1] != '\n' && pos < buffer.size()) ++loss.split_lines;
    }
    return loss;
}

IxtParse parse_ixt_1a_at_most(std::string_view buffer, EntryTable& table, std::size_t& asked,
                              std::size_t max_entries) {
    std::size_t pos = 0;
    std::size_t expected = 0;  // the whole count, once counted
    while (pos < buffer.size()) {
        if (table.size() == table.room) {
            // Only an index beyond the table's room gets here; doubling keeps
            // the growth linear in the number of entries. Counted once, the
            // first time: one of too many entries is refused before the
            // table grows for it.
            if (max_entries != SIZE_MAX && expected == 0) {
                expected =
                    table.size() >= max_entries
                        ? max_entries + 1
                        : table.size() + count_ixt_1a_entries(buffer.substr(pos), max_entries - table.size());
                if (expected > max_entries) {
                    table.clear();
                    return IxtParse::too_many;
                }
            }
            std::size_t room = std::max<std::size_t>(table.room * 2, MAX_POSTS);
            asked = room * ENTRY_SLOT_BYTES;
            if (!dos::alloc_ok(asked)) {
                table.clear();
                return IxtParse::no_memory;
            }
            // The whole index at once: a table grown by doubling holds the
            // old and the new room together. Where the host has not that
            // much, the step alone, as the room asked for.
            try {
                table.reserve(std::max(room, expected));
            } catch (const std::bad_alloc&) {
                table.reserve(room);
            }
            table.room = room;
        }
        asked = sizeof(MsgIndexEntry);
        if (!dos::alloc_ok(asked)) {
            table.clear();
            return IxtParse::no_memory;
        }
        // Not zeroed first: parse_entry sets every field, every byte of
        // the texts.
        MsgIndexEntry entry;
        parse_entry(buffer, pos, entry);
        table.push_back(entry);
    }
    // A room taken for an earlier, larger index may hold too many.
    if (table.size() > max_entries) {
        table.clear();
        return IxtParse::too_many;
    }
    return IxtParse::parsed;
}

bool parse_ixt_1a(std::string_view buffer, EntryTable& table, std::size_t& asked) {
    return parse_ixt_1a_at_most(buffer, table, asked, SIZE_MAX) == IxtParse::parsed;
}

std::size_t fast_index_reserve(std::size_t count) { return 16 + count * 96; }

namespace {

Content fast_index_content(const EntryTable& table, std::size_t count) {
    Content out;
    out.reserve(fast_index_reserve(count));
    NumText n = dec_text_padded(static_cast<std::uint32_t>(count), 5);
    char header[sizeof n.buf + 2 + 8 + 2];
    std::memcpy(header, n.buf, n.len);
    char* at = put_crlf(header + n.len);
    at = put_crlf(put_hex8(at, count ? table[count - 1].line2_number : 0));
    out.append(header, static_cast<std::size_t>(at - header));
    // Millions of entries pass here: each goes straight into the content
    // where its room holds the longest entry (every text field whole, as
    // put_text copies them); near the room's end it is put together first.
    constexpr std::size_t entry_max =
        sizeof MsgIndexEntry::line1_tag + 1 + 8 + 1 + sizeof MsgIndexEntry::line1_text + 2 + 8 + 1 +
        sizeof MsgIndexEntry::line2_text + 2 + sizeof MsgIndexEntry::line3_text + 2;
    char lines[entry_max];
    for (std::size_t i = 0; i < count; ++i) {
        const MsgIndexEntry& e = table[i];
        if (char* start = out.room_for(entry_max))
            out.advance(static_cast<std::size_t>(put_entry(start, e) - start));
        else out.append(lines, static_cast<std::size_t>(put_entry(lines, e) - lines));
    }
    return out;
}

}  // namespace

std::string fast_index_bytes(const EntryTable& table, std::size_t count) {
    return std::string(fast_index_content(table, count).view());
}

std::size_t read_ixt_1a(EntryTable& table, std::uint16_t sub) {
    table.clear();
    std::string path = ixt_path(sub);
    long size = file_size_by_name(path.c_str());
    if (size <= 0) return 0;

    int fd = nopen(path.c_str(), OPEN_READ);
    if (fd < 0) {
        report_error(2705, SOURCE, FAIL_OPENING, path.c_str(), OPEN_READ);
        return 0;
    }
    long length = dos::file_length(fd);
    std::size_t size_read = static_cast<std::size_t>(std::max(length, 0L));
    // Not zeroed first: the read fills it whole or the file is not converted.
    // The host may refuse the memory (a limit on the process): the index is
    // then skipped like one the seam refuses, whatever its size.
    std::unique_ptr<char[]> buffer;
    if (dos::alloc_ok(size_read)) {
        try {
            buffer = std::make_unique_for_overwrite<char[]>(size_read);
        } catch (const std::bad_alloc&) {
            dos::set_last_error(ENOMEM);
        }
    }
    if (!buffer) {
        dos::close(fd);
        report_error(2710, SOURCE, FAIL_ALLOCATING, "", report_size(size_read));
        return 0;
    }
    long got = length < 0 ? -1 : dos::read(fd, buffer.get(), size_read);
    dos::close(fd);
    if (got != length) {
        // Converting part of a file would throw the rest of the index away.
        report_error(2710, SOURCE, FAIL_READING, path.c_str(), static_cast<std::uint32_t>(length));
        return 0;
    }

    std::string_view content(buffer.get(), size_read);
    // A fast index read as 1a would lose its texts (a resumed run that
    // converts the indexes again), and one of more entries than its count
    // field holds cannot be written at all.
    if (is_fast_index(content)) {
        leave_index(path, "already a fast index");
        return 0;
    }
    std::size_t asked = 0;
    IxtParse parsed = IxtParse::no_memory;
    try {
        parsed = parse_ixt_1a_at_most(content, table, asked, FAST_INDEX_MAX_ENTRIES);
    } catch (const std::bad_alloc&) {
        table.clear();
        dos::set_last_error(ENOMEM);
    }
    if (parsed == IxtParse::too_many) {
        leave_index(path, "more entries than a fast index can count (99999)");
        return 0;
    }
    if (parsed != IxtParse::parsed) {
        buffer.reset();
        report_error(2730, SOURCE, FAIL_ALLOCATING, "", report_size(asked));
        return 0;
    }
    return table.size();
}

FastIndexWrite write_fast_index(int handle, EntryTable& table, std::size_t count) {
    FastIndexWrite w;
    Content content;
    try {
        content = fast_index_content(table, count);
    } catch (const std::bad_alloc&) {
        table.clear();
        dos::set_last_error(ENOMEM);
        w.no_memory = true;
        w.bytes = fast_index_reserve(count);
        return w;
    }
    table.clear();
    w.bytes = content.view().size();
    w.ok = dos::replace(handle, content.view());
    return w;
}

bool convert_sub_indexes() {
    EntryTable table;
    constexpr std::size_t table_bytes = MAX_POSTS * ENTRY_SLOT_BYTES;
    bool have_table = dos::alloc_ok(table_bytes);
    if (have_table) {
        try {
            table.reserve(MAX_POSTS);
            table.room = MAX_POSTS;
        } catch (const std::bad_alloc&) {
            dos::set_last_error(ENOMEM);
            have_table = false;
        }
    }
    if (!have_table) {
        report_error(2842, SOURCE, FAIL_ALLOCATING, "", table_bytes);
        return false;
    }

    // Sub-boards that share a code share one index file: once it is a fast
    // index, reading it again as 1a would garble it, and one left as it is
    // is named once.
    std::unordered_set<std::string> converted;
    for (std::uint16_t sub = 0; sub < subboard_count && sub < subboards.size(); ++sub) {
        std::string code = subboards[sub]->code;
        upper_in_place(code.data());
        if (converted.count(code)) continue;
        g_index_left = false;
        std::size_t n = read_ixt_1a(table, sub);
        if (n == 0) {
            if (g_index_left) converted.insert(code);
            continue;
        }
        converted.insert(code);
        std::string path = ixt_path(sub);
        std::printf("%s\n", path.c_str());

        int fd = nopen(path.c_str(), REWRITE_ACCESS);
        if (fd < 0) {
            table.clear();
            report_error(2851, SOURCE, FAIL_OPENING, path.c_str(), REWRITE_ACCESS);
            return false;
        }
        FastIndexWrite w = write_fast_index(fd, table, n);
        dos::close(fd);
        if (w.no_memory) {
            // Nothing was written: the 1a index stays, as when its buffer
            // could not be had.
            report_error(2710, SOURCE, FAIL_ALLOCATING, "", report_size(w.bytes));
            continue;
        }
        if (!w.ok) {
            // The 1a index is still whole; the run ends as after a failed open.
            report_error(2851, SOURCE, FAIL_WRITING, path.c_str(), static_cast<std::uint32_t>(w.bytes));
            return false;
        }
    }
    return true;
}
