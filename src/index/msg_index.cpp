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
// Lines 1 and 3 are trimmed whole (cut at a TAB or a NUL, trailing blanks
// dropped) before their columns are taken; a column past the end of the
// trimmed line is absent: no mark (written back as a space), number 0,
// empty text. Line 2 is trimmed from column 10 on only: a TAB in columns 1
// to 9 cuts nothing of its text, and its number is read from columns 1 to 8
// as they stand (up to a space or a NUL; a TAB counts as a digit, the line
// end does not). Lines missing at the end of the file are empty.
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
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "config/main_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "index/index_kind.h"
#include "support/cfgline.h"
#include "support/codec.h"
#include "support/error.h"
#include "support/run_log.h"
#include "support/scan.h"

namespace {

constexpr std::uint16_t REWRITE_ACCESS = OPEN_WRITE | OPEN_TRUNCATE;  // 0x0202

// Bytes a line scan may read past a line's start when the buffer holds
// them: the 81 bytes of the longest line, in whole steps of thirty-two.
constexpr std::size_t LINE_READ = (IXT_LINE_MAX + 31) / 32 * 32;

// Where the first TAB, NUL or LF of the line at `p` lies, IXT_LINE_MAX when
// none is within it; LINE_READ bytes from `p` are in the buffer.
[[gnu::always_inline]] inline std::size_t first_stop_roomy(const char* p) {
    return std::min(IXT_LINE_MAX, first_of_in<LINE_READ, '\t', '\0', '\n'>(p));
}

// Where the first byte of the line at `p` lies that is below 11 as a signed
// byte, IXT_LINE_MAX or more when none is within it: every TAB, NUL and LF
// is such a byte, and so is any other control byte below 11 or byte above
// 127, which text rarely holds. LINE_READ bytes from `p` are in the buffer.
[[gnu::always_inline]] inline std::size_t first_low_roomy(const char* p) {
    return first_signed_below_in<LINE_READ, 11>(p);
}

// The `keep` bytes at `p` without the blanks (and bytes above 127) they
// end with.
[[gnu::always_inline]] inline std::string_view trimmed(const char* p, std::size_t keep) {
    // Mostly the CR of a CR LF is all there is to drop.
    if (keep >= 2 && p[keep - 1] == '\r' && static_cast<signed char>(p[keep - 2]) > 32) return {p, keep - 1};
    while (keep > 0 && static_cast<signed char>(p[keep - 1]) <= 32) --keep;
    return std::string_view(p, keep);
}

// The next line of the bytes from `at` to `end` by the 81-byte rule,
// trimmed where it lies as trimmed_length() trims (every index byte passes
// here, so nothing is copied twice, and the line end, a TAB and a NUL are
// found in one pass); `at` moves past it. Past the end the line is empty.
// `Roomy`: the buffer holds LINE_READ bytes from `at`.
template <bool Roomy = false>
[[gnu::always_inline]] inline std::string_view take_line(const char*& at, const char* end) {
    const char* p = at;
    std::size_t n = IXT_LINE_MAX, keep;
    if constexpr (Roomy) {
        // The first low byte is the first stop when it is the line end:
        // a TAB or a NUL before it would have been the first.
        keep = first_low_roomy(p);
        if (keep < n && p[keep] == '\n') {
            at = p + keep + 1;
            return trimmed(p, keep);
        }
        keep = first_stop_roomy(p);
    } else {
        n = std::min(static_cast<std::size_t>(end - p), IXT_LINE_MAX);
        if (n == 0) return {p, 0};
        keep = first_of<'\t', '\0', '\n'>(p, n);
    }
    std::size_t taken = n;
    if (keep < n && p[keep] == '\n') {
        taken = keep + 1;
    } else if (keep < n) {
        // Cut at a TAB or a NUL; the line still runs to its end.
        if (const void* lf = std::memchr(p + keep, '\n', n - keep))
            taken = static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
    }
    at = p + taken;
    return trimmed(p, keep);
}

// Line 2 as the rule reads it: only its text, from column 10 on, is
// trimmed, so a TAB or a NUL before column 10 cuts nothing of it. `head`
// is the number's columns, at most 8, the line end no part of them (they
// may hold a TAB, which counts as a digit, or a NUL, which ends the
// number); `text` the length of the trimmed text.
struct Line2 {
    std::size_t head, text;
};

// The next line 2 of the bytes from `at`, which hold LINE_READ bytes from
// there; `at` moves past it by the 81-byte rule.
[[gnu::always_inline]] inline Line2 take_line2(const char*& at) {
    constexpr std::size_t text_at = LINE2_TEXT_COLUMN - 1;
    const char* p = at;
    // Mostly the line end is its first low byte: no TAB or NUL to cut at.
    std::size_t keep = first_low_roomy(p), taken;
    if (keep < IXT_LINE_MAX && p[keep] == '\n') {
        taken = keep + 1;
    } else {
        const void* lf = std::memchr(p, '\n', IXT_LINE_MAX);
        taken = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1 : IXT_LINE_MAX;
        // A TAB or a NUL in the text's columns cuts it; one before them does not.
        keep = taken > text_at ? text_at + first_of<'\t', '\0', '\n'>(p + text_at, taken - text_at) : taken;
    }
    at = p + taken;
    Line2 l{0, keep > text_at ? trimmed(p + text_at, keep - text_at).size() : 0};
    // The line end (LF, or CR LF) is no column of the number.
    std::size_t content = taken;
    if (content > 0 && p[content - 1] == '\n') {
        --content;
        if (content > 0 && p[content - 1] == '\r') --content;
    }
    l.head = std::min(content, LINE2_NUMBER_COLUMNS);
    return l;
}

// The hex number at the start of `text`, a piece of a trimmed line, as
// hex_to_ulong() reads it: such a line holds no NUL, so eight digits
// alone or before a space are the common case seen in one step.
[[gnu::always_inline]] inline std::uint32_t line_hex(std::string_view text) {
    std::uint32_t v;
    if (text.size() >= 8 && (text.size() == 8 || text[8] == ' ') && hex_digits8_clear<' '>(text.data(), v))
        return v;
    return hex_to_ulong(text);
}

// A line of the rule holds less of line 1's text than this: as much of it
// as is ever copied, in one step.
constexpr std::size_t LINE1_TEXT_COPY = 64;
static_assert(IXT_LINE_MAX - (LINE1_TEXT_COLUMN - 1) < LINE1_TEXT_COPY);

// The tail after an index holds every reading of its last entry: that
// entry's line 1 starts before the end, its line 2 at most one byte past
// it and its line 3 two (each an empty line of the tail), and from each a
// line scan reads LINE_READ bytes and a copy at most a whole line.
static_assert(IxtBytes::TAIL >= 2 + std::max(LINE_READ, IXT_LINE_MAX) &&
              IxtBytes::TAIL >= LINE1_TEXT_COLUMN - 1 + LINE1_TEXT_COPY &&
              IxtBytes::TAIL >= 1 + LINE2_TEXT_COLUMN - 1 + LINE2_TEXT_KEPT);

// One entry from `at`, and where it ends. Lines are scanned without a look
// at where the index ends: past it the tail gives empty lines, and an
// entry that starts before the end ends past it only by lines of the tail.
const char* parse_entry(const char* at, MsgIndexEntry& e) {
    const char* l1 = at;
    std::size_t n1 = take_line<true>(at, nullptr).size();
    const char* l2 = at;
    const Line2 n2 = take_line2(at);
    const char* l3 = at;
    std::size_t n3 = take_line<true>(at, nullptr).size();

    // Both numbers in one step where each is eight digits, line 1's alone
    // or before a space (a trimmed line holds no NUL; line 2's columns may).
    bool both = false;
    constexpr std::size_t line1_number_end = LINE1_NUMBER_COLUMN - 1 + 8;
    if (n1 >= line1_number_end && (n1 == line1_number_end || l1[line1_number_end] == ' ') &&
        n2.head == LINE2_NUMBER_COLUMNS) {
        HexPair v;
        if (hex_digits8_pair_clear<' ', '\0'>(l1 + LINE1_NUMBER_COLUMN - 1, l2, v)) {
            e.line1_number = v.first;
            e.line2_number = v.second;
            both = true;
        }
    }
    if (!both) {
        e.line1_number = n1 >= LINE1_NUMBER_COLUMN
                             ? line_hex({l1 + LINE1_NUMBER_COLUMN - 1, n1 - (LINE1_NUMBER_COLUMN - 1)})
                             : 0;
        e.line2_number = hex_to_ulong(std::string_view(l2, n2.head));
    }

    e.line1 = l1;
    e.line1_length = static_cast<std::uint8_t>(n1);
    e.line2_offset = static_cast<std::uint8_t>(l2 - l1);
    e.line3_offset = static_cast<std::uint8_t>(l3 - l2);
    e.line2_text_length = static_cast<std::uint8_t>(std::min(n2.text, LINE2_TEXT_KEPT));
    e.line3_text_length = static_cast<std::uint8_t>(n3);
    return at;
}

// A number as 8 lower-case hex digits at `at`; two per entry pass here.
char* put_hex8(char* at, std::uint32_t v) { return put_hex_lower_fixed(at, v, 8); }

char* put_crlf(char* at) {
    at[0] = '\r';
    at[1] = '\n';
    return at + 2;
}

// The bytes of an entry's three lines apart from its texts: the mark, two
// numbers of 8 digits, two spaces and three line ends.
constexpr std::size_t ENTRY_FRAME = 1 + 8 + 1 + 2 + 8 + 1 + 2 + 2;

// The bytes of an entry but for its line 2 and line 3 texts, by the length
// of its line 1: millions of entries are sized before they are written.
constexpr auto ENTRY_BYTES_BY_LINE1 = [] {
    static_assert(sizeof MsgIndexEntry::line1_length == 1);
    std::array<std::uint16_t, 256> bytes{};
    for (std::size_t n = 0; n < bytes.size(); ++n)
        bytes[n] = static_cast<std::uint16_t>(ENTRY_FRAME + std::min(n, TAG_COLUMNS) +
                                              (n >= LINE1_TEXT_COLUMN ? n - (LINE1_TEXT_COLUMN - 1) : 0));
    return bytes;
}();

// The three lines of an entry at `at`, which has room for the longest.
// Each text is copied from the index's bytes in one step of its longest
// length, whatever follows it there: the next field is written over the
// rest.
[[gnu::always_inline]] inline char* put_entry(char* at, const MsgIndexEntry& e) {
    // A tag is at most 8 bytes: the mark goes over whatever follows it.
    std::memcpy(at, e.line1, TAG_COLUMNS);
    at += e.tag().size();
    at[0] = static_cast<char>(e.mark() + 32);
    char* number1 = at + 1;
    at[9] = ' ';
    std::memcpy(at + 10, e.line1 + LINE1_TEXT_COLUMN - 1, LINE1_TEXT_COPY);
    at = put_crlf(at + 10 + e.line1_text().size());
    char* number2 = at;
    at[8] = ' ';
    // Both numbers at once, after line 1's text: its copy runs over the
    // place of line 2's number.
    hex_lower8_pair(number1, e.line1_number, number2, e.line2_number);
    std::memcpy(at + 9, e.line2_text().data(), LINE2_TEXT_KEPT);
    at = put_crlf(at + 9 + e.line2_text_length);
    std::memcpy(at, e.line3_text().data(), IXT_LINE_MAX);
    return put_crlf(at + e.line3_text_length);
}

// The most put_entry() writes: every text copied at its longest.
constexpr std::size_t ENTRY_MAX =
    TAG_COLUMNS + LINE1_TEXT_COPY + LINE2_TEXT_KEPT + IXT_LINE_MAX + ENTRY_FRAME;

// The bytes of a fast index, put together in one room taken once at the
// size they come to (and the room for the whole last field past it),
// without a zeroed byte first.
class Content {
public:
    // Room for `size` bytes and `slack` more; where they go.
    char* take(std::size_t size, std::size_t slack) {
        data_ = std::make_unique_for_overwrite<char[]>(size + slack);
        size_ = size;
        return data_.get();
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// The access a report shows for a size: the 32-bit field holds the size,
// or its largest value for a larger one.
std::uint32_t report_size(std::size_t bytes) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(bytes, UINT32_MAX));
}

// An index that is not converted: one line naming it, and the run goes on.
// One that is still in the 1a layout counts as an error; one that already
// is a fast index does not (a resumed run, a code two sub-boards share).
void leave_index(const std::string& path, const char* why, bool is_error) {
    std::string line = path + ": " + why + ", left as it is";
    std::printf("%s\n", line.c_str());
    run_log.said(is_error ? RunEventKind::index_left : RunEventKind::index_fast, line);
    ++run_log.counts.indexes_left;
    if (is_error) note_error_shown();
}

}  // namespace

char* IxtBytes::take(std::size_t size) {
    data_ = std::make_unique_for_overwrite<char[]>(size + TAIL);
    std::memset(data_.get() + size, '\n', TAIL);
    size_ = size;
    return data_.get();
}

void IxtBytes::assign(std::string_view bytes) {
    char* at = take(bytes.size());
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

std::string ixt_dir() { return std::string(sys_settings.index_dir) + "SUBS\\"; }

std::string ixt_path(std::uint16_t sub) {
    std::string path = ixt_dir();
    path += subboards[sub].code;
    path += ".IXT";
    return path;
}

IxtLoss ixt_1a_losses(std::string_view buffer) {
    IxtLoss loss;
    const char* end = buffer.data() + buffer.size();
    for (const char* at = buffer.data(); at < end;) {
        const char* start = at;
        take_line(at, end);
        ++loss.lines;
        if (at - start == IXT_LINE_MAX && at[-1] != '\n' && at < end) ++loss.split_lines;
    }
    return loss;
}

IxtParse parse_ixt_1a_at_most(EntryTable& table, std::size_t& asked, std::size_t max_entries) {
    const std::string_view buffer = table.bytes.view();
    const char *at = buffer.data(), *end = at + buffer.size();
    std::size_t expected = 0;  // the whole count, once counted
    // Entries are parsed in place into slots the table already has, and
    // the table is cut to the entries parsed at the end; what the loop
    // needs of it stays here, as the host's seam is a call that may touch
    // any memory.
    table.clear();
    std::size_t count = 0, room = table.room, slots = 0;
    MsgIndexEntry* slot = table.data();
    IxtParse failed = IxtParse::parsed;
    // More room in the table for the entries from `from` after `parsed`
    // of them; false (the table emptied, `failed` set) when parsing ends here.
    // Only an index beyond the table's room gets here; doubling keeps the
    // growth linear in the number of entries. What the loop keeps at hand
    // is not taken along, so that it can stay out of memory.
    auto grow = [&](std::size_t parsed, const char* from) -> bool {
        // Counted once, the first time: one of too many entries is refused
        // before the table grows for it.
        if (max_entries != SIZE_MAX && expected == 0) {
            expected = parsed >= max_entries
                           ? max_entries + 1
                           : parsed + count_ixt_1a_entries(
                                          buffer.substr(static_cast<std::size_t>(from - buffer.data())),
                                          max_entries - parsed);
            if (expected > max_entries) {
                table.clear();
                failed = IxtParse::too_many;
                return false;
            }
        }
        std::size_t more = std::max<std::size_t>(table.room * 2, MAX_POSTS);
        asked = more * ENTRY_SLOT_BYTES;
        if (!dos::alloc_ok(asked)) {
            table.clear();
            failed = IxtParse::no_memory;
            return false;
        }
        // The whole index at once: a table grown by doubling holds the old
        // and the new room together. Where the host has not that much, the
        // step alone, as the room asked for. Only the entries parsed move
        // to the new room, not the slots after them.
        table.resize(parsed);
        try {
            table.reserve(std::max(more, expected));
        } catch (const std::bad_alloc&) {
            table.reserve(more);
        }
        table.room = more;
        return true;
    };
    // Room for one more entry, the host's leave to take it, and a slot for
    // it; null (the table emptied, `failed` set) when parsing ends here.
    auto next_entry = [&]() __attribute__((always_inline))->MsgIndexEntry* {
        if (count == room) {
            if (!grow(count, at)) return nullptr;
            room = table.room;
            slots = table.size();
            slot = table.data();
        }
        asked = MSG_INDEX_ENTRY_BYTES;
        if (!dos::alloc_ok(asked)) {
            table.clear();
            failed = IxtParse::no_memory;
            return nullptr;
        }
        if (count == slots) {
            // Slots up to the room the vector has (not zeroed: parsing sets
            // every field), at least one more.
            table.resize(std::max(table.capacity(), count + 1));
            slots = table.size();
            slot = table.data();
        }
        return slot + count++;
    };
    while (at < end) {
        MsgIndexEntry* entry = next_entry();
        if (!entry) return failed;
        at = parse_entry(at, *entry);
    }
    table.resize(count);
    // A room taken for an earlier, larger index may hold too many.
    if (count > max_entries) {
        table.clear();
        return IxtParse::too_many;
    }
    return IxtParse::parsed;
}

bool parse_ixt_1a(std::string_view buffer, EntryTable& table, std::size_t& asked) {
    table.bytes.assign(buffer);
    return parse_ixt_1a_at_most(table, asked, SIZE_MAX) == IxtParse::parsed;
}

std::size_t fast_index_reserve(std::size_t count) { return 16 + count * 96; }

namespace {

Content fast_index_content(const EntryTable& table, std::size_t count) {
    NumText n = dec_text_padded(static_cast<std::uint32_t>(count), 5);
    std::size_t size = n.len + 2 + 8 + 2;
    // The entries by pointer: a byte written to the content could, for all
    // the compiler knows, change the table's own.
    const MsgIndexEntry *first = table.data(), *last = first + count;
    for (const MsgIndexEntry* e = first; e != last; ++e)
        size += ENTRY_BYTES_BY_LINE1[e->line1_length] + e->line2_text_length + e->line3_text_length;
    Content out;
    char* at = out.take(size, ENTRY_MAX);
    std::memcpy(at, n.buf, n.len);
    at = put_crlf(at + n.len);
    at = put_crlf(put_hex8(at, count ? last[-1].line2_number : 0));
    // Millions of entries pass here: each goes straight into the content.
    for (const MsgIndexEntry* e = first; e != last; ++e) at = put_entry(at, *e);
    return out;
}

}  // namespace

std::string fast_index_bytes(const EntryTable& table, std::size_t count) {
    return std::string(fast_index_content(table, count).view());
}

std::size_t read_ixt_1a(EntryTable& table, std::uint16_t sub) {
    table.release();
    std::string path = ixt_path(sub);
    long size = file_size_by_name(path.c_str());
    if (size <= 0) return 0;

    int fd = nopen(path.c_str(), OPEN_READ);
    if (fd < 0) {
        report_error(REPORT_INDEX_OPEN, REPORT_SOURCE, FAIL_OPENING, path.c_str(), OPEN_READ);
        return 0;
    }
    long length = dos::file_length(fd);
    std::size_t size_read = static_cast<std::size_t>(std::max(length, 0L));
    // Not zeroed first: the read fills it whole or the file is not converted.
    // The host may refuse the memory (a limit on the process): the index is
    // then skipped like one the seam refuses, whatever its size. The table
    // keeps the bytes for its entries, which point into them.
    char* buffer = nullptr;
    if (dos::alloc_ok(size_read)) {
        try {
            buffer = table.bytes.take(size_read);
        } catch (const std::bad_alloc&) {
            dos::set_last_error(ENOMEM);
        }
    }
    if (!buffer) {
        dos::close(fd);
        report_error(REPORT_INDEX_READ, REPORT_SOURCE, FAIL_ALLOCATING, "", report_size(size_read));
        return 0;
    }
    long got = length < 0 ? -1 : dos::read(fd, buffer, size_read);
    dos::close(fd);
    if (got != length) {
        // Converting part of a file would throw the rest of the index away.
        table.release();
        report_error(REPORT_INDEX_READ, REPORT_SOURCE, FAIL_READING, path.c_str(),
                     static_cast<std::uint32_t>(length));
        return 0;
    }

    // A fast index read as 1a would lose its texts (a resumed run that
    // converts the indexes again), and one of more entries than its count
    // field holds cannot be written at all.
    if (is_fast_index(table.bytes.view())) {
        table.release();
        leave_index(path, "already a fast index", false);
        return 0;
    }
    std::size_t asked = 0;
    IxtParse parsed = IxtParse::no_memory;
    try {
        parsed = parse_ixt_1a_at_most(table, asked, FAST_INDEX_MAX_ENTRIES);
    } catch (const std::bad_alloc&) {
        dos::set_last_error(ENOMEM);
    }
    if (parsed != IxtParse::parsed) table.release();
    if (parsed == IxtParse::too_many) {
        leave_index(path, "more entries than a fast index can count (99999)", true);
        return 0;
    }
    if (parsed != IxtParse::parsed) {
        report_error(REPORT_INDEX_ENTRIES, REPORT_SOURCE, FAIL_ALLOCATING, "", report_size(asked));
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
        table.release();
        dos::set_last_error(ENOMEM);
        w.no_memory = true;
        w.bytes = fast_index_reserve(count);
        return w;
    }
    table.release();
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
        report_error(REPORT_INDEX_TABLE, REPORT_SOURCE, FAIL_ALLOCATING, "", table_bytes);
        return false;
    }

    // Sub-boards that share a code share one index file: the first converts
    // it, and each later one finds a fast index there and says so.
    for (std::uint16_t sub = 0; sub < subboards.held(); ++sub) {
        unsigned reports = run_log.counts.reports, left = run_log.counts.indexes_left;
        std::size_t n = read_ixt_1a(table, sub);
        if (n == 0) {
            if (run_log.counts.reports != reports) ++run_log.counts.indexes_not_written;
            else if (run_log.counts.indexes_left == left) ++run_log.counts.indexes_missing;
            continue;
        }
        std::string path = ixt_path(sub);
        std::printf("%s\n", path.c_str());

        int fd = nopen(path.c_str(), REWRITE_ACCESS);
        if (fd < 0) {
            table.release();
            ++run_log.counts.indexes_not_written;
            report_error(REPORT_INDEX_REWRITE, REPORT_SOURCE, FAIL_OPENING, path.c_str(), REWRITE_ACCESS);
            return false;
        }
        FastIndexWrite w = write_fast_index(fd, table, n);
        dos::close(fd);
        if (w.no_memory) {
            // Nothing was written: the 1a index stays, as when its buffer
            // could not be had.
            ++run_log.counts.indexes_not_written;
            report_error(REPORT_INDEX_READ, REPORT_SOURCE, FAIL_ALLOCATING, "", report_size(w.bytes));
            continue;
        }
        if (!w.ok) {
            // The 1a index is still whole; the run ends as after a failed open.
            ++run_log.counts.indexes_not_written;
            report_error(REPORT_INDEX_REWRITE, REPORT_SOURCE, FAIL_WRITING, path.c_str(),
                         static_cast<std::uint32_t>(w.bytes));
            return false;
        }
        ++run_log.counts.indexes_converted;
        run_log.counted();
    }
    return true;
}
