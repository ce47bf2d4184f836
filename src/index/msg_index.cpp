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
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "config/main_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "support/cfgline.h"
#include "support/codec.h"
#include "support/error.h"

namespace {

constexpr const char* SOURCE = "1ato1b";
constexpr std::uint16_t REWRITE_ACCESS = OPEN_WRITE | OPEN_TRUNCATE;  // 0x0202

// The next line of the buffer by the 81-byte rule, trimmed where it lies
// (every index byte passes here, so nothing is copied twice). Past the end
// the line is empty.
std::string_view take_line(std::string_view buf, std::size_t& pos) {
    std::string_view line = buf.substr(std::min(pos, buf.size()), IXT_LINE_MAX);
    if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf + 1);
    pos += line.size();
    return line.substr(0, trimmed_length(line));
}

// The text from column `col` (1-based), empty when the line ends before it.
std::string_view from_column(std::string_view line, std::size_t col) {
    return line.size() >= col ? line.substr(col - 1) : std::string_view();
}

void parse_entry(std::string_view buf, std::size_t& pos, MsgIndexEntry& e) {
    std::string_view line = take_line(buf, pos);
    e.line1_mark = line.size() >= 9 ? static_cast<std::uint8_t>(line[8] - 32) : 0;
    e.line1_number = hex_to_ulong(from_column(line, 10));
    set_text(e.line1_text, from_column(line, 19));
    set_text(e.line1_tag, line.substr(0, 8));

    line = take_line(buf, pos);
    // The number is columns 1 to 8 alone, also when column 9 holds no space.
    e.line2_number = hex_to_ulong(line.substr(0, 8));
    set_text(e.line2_text, from_column(line, 10).substr(0, 25));

    set_text(e.line3_text, take_line(buf, pos));
}

char* put_hex8(char* at, std::uint32_t v) { return put_hex_lower_fixed(at, v, 8); }

template <std::size_t N>
char* put_text(char* at, const char (&field)[N]) {
    std::size_t n = ::strnlen(field, N);
    std::memcpy(at, field, n);
    return at + n;
}

char* put_crlf(char* at) {
    at[0] = '\r';
    at[1] = '\n';
    return at + 2;
}

// One entry's three lines, put together before they are added: millions of
// entries pass here.
constexpr std::size_t ENTRY_TEXT_MAX = sizeof MsgIndexEntry::line1_tag + 1 + 8 + 1 +
                                       sizeof MsgIndexEntry::line1_text + 2 + 8 + 1 +
                                       sizeof MsgIndexEntry::line2_text + 2 +
                                       sizeof MsgIndexEntry::line3_text + 2;

std::size_t put_entry(char* lines, const MsgIndexEntry& e) {
    char* at = put_text(lines, e.line1_tag);
    *at++ = static_cast<char>(e.line1_mark + 32);
    at = put_hex8(at, e.line1_number);
    *at++ = ' ';
    at = put_crlf(put_text(at, e.line1_text));
    at = put_hex8(at, e.line2_number);
    *at++ = ' ';
    at = put_crlf(put_text(at, e.line2_text));
    at = put_crlf(put_text(at, e.line3_text));
    return static_cast<std::size_t>(at - lines);
}

// The header: the entry count and the last entry's line 2 number.
constexpr std::size_t HEAD_MAX = 32;
std::size_t put_head(char* head, std::size_t count, std::uint32_t last_number) {
    NumText digits = dec_text_padded(static_cast<std::uint32_t>(count), 5);
    std::memcpy(head, digits.buf, digits.len);
    char* at = put_crlf(put_hex8(put_crlf(head + digits.len), last_number));
    return static_cast<std::size_t>(at - head);
}

}  // namespace

std::string ixt_path(std::uint16_t sub) {
    std::string path = sys_settings.index_dir;
    path += "SUBS\\";
    path += subboards[sub]->code;
    path += ".IXT";
    return path;
}

bool parse_ixt_1a(std::string_view buffer, EntryTable& table, std::size_t& asked) {
    std::size_t pos = 0;
    while (pos < buffer.size()) {
        if (table.size() == table.capacity()) {
            // Only an index beyond the table's room gets here; doubling keeps
            // the growth linear in the number of entries.
            std::size_t room = std::max<std::size_t>(table.capacity() * 2, MAX_POSTS);
            if (!dos::alloc_ok(room * ENTRY_SLOT_BYTES)) {
                asked = room * ENTRY_SLOT_BYTES;
                table.clear();
                return false;
            }
            table.reserve(room);
        }
        if (!dos::alloc_ok(sizeof(MsgIndexEntry))) {
            asked = sizeof(MsgIndexEntry);
            table.clear();
            return false;
        }
        // Not zeroed first: parse_entry sets every field.
        MsgIndexEntry entry;
        parse_entry(buffer, pos, entry);
        table.push_back(entry);
    }
    return true;
}

std::string fast_index_bytes(const EntryTable& table, std::size_t count) {
    std::string out;
    out.reserve(16 + count * ENTRY_TEXT_MAX);
    char head[HEAD_MAX];
    out.append(head, put_head(head, count, count ? table[count - 1].line2_number : 0));
    char lines[ENTRY_TEXT_MAX];
    for (std::size_t i = 0; i < count; ++i) out.append(lines, put_entry(lines, table[i]));
    return out;
}

FastIndex::FastIndex(std::size_t room) : room_(room) {}

void FastIndex::clear() {
    bytes_.clear();
    start_ = count_ = 0;
}

char* FastIndex::input(std::size_t size) {
    if (size > input_size_) {
        // Not zeroed first: the read fills it whole or the file is not converted.
        input_ = std::make_unique_for_overwrite<char[]>(size);
        input_size_ = size;
    }
    return input_.get();
}

std::string_view FastIndex::content() const { return std::string_view(bytes_).substr(start_); }

bool FastIndex::convert(std::string_view buffer, std::size_t& asked) {
    clear();
    // Room for the header in front; it is filled in when the count is known.
    // The fast index is about as long as the 1a one.
    bytes_.reserve(HEAD_MAX + buffer.size() + buffer.size() / 8 + ENTRY_TEXT_MAX);
    bytes_.resize(HEAD_MAX);
    std::size_t pos = 0, count = 0;
    std::uint32_t last_number = 0;
    char lines[ENTRY_TEXT_MAX];
    while (pos < buffer.size()) {
        // The memory is asked for as if each entry were kept in a table of
        // entries until the index is written.
        if (count == room_) {
            std::size_t room = std::max<std::size_t>(room_ * 2, MAX_POSTS);
            if (!dos::alloc_ok(room * ENTRY_SLOT_BYTES)) {
                asked = room * ENTRY_SLOT_BYTES;
                clear();
                return false;
            }
            room_ = room;
        }
        if (!dos::alloc_ok(sizeof(MsgIndexEntry))) {
            asked = sizeof(MsgIndexEntry);
            clear();
            return false;
        }
        // Not zeroed first: parse_entry sets every field.
        MsgIndexEntry entry;
        parse_entry(buffer, pos, entry);
        bytes_.append(lines, put_entry(lines, entry));
        last_number = entry.line2_number;
        ++count;
    }
    char head[HEAD_MAX];
    std::size_t n = put_head(head, count, last_number);
    start_ = HEAD_MAX - n;
    std::memcpy(bytes_.data() + start_, head, n);
    count_ = count;
    return true;
}

std::size_t read_ixt_1a(FastIndex& index, std::uint16_t sub) {
    index.clear();
    std::string path = ixt_path(sub);
    long size = file_size_by_name(path.c_str());
    if (size <= 0) return 0;

    int fd = nopen(path.c_str(), OPEN_READ);
    if (fd < 0) {
        report_error(2705, SOURCE, FAIL_OPENING, path.c_str(), OPEN_READ);
        return 0;
    }
    long length = dos::file_length(fd);
    if (length >= 0 && !dos::alloc_ok(static_cast<std::size_t>(length))) {
        dos::close(fd);
        report_error(2710, SOURCE, FAIL_ALLOCATING, "", static_cast<std::uint32_t>(length));
        return 0;
    }
    std::size_t size_read = static_cast<std::size_t>(std::max(length, 0L));
    char* buffer = index.input(size_read);
    long got = length < 0 ? -1 : dos::read(fd, buffer, size_read);
    dos::close(fd);
    if (got != length) {
        // Converting part of a file would throw the rest of the index away.
        report_error(2710, SOURCE, FAIL_READING, path.c_str(), static_cast<std::uint32_t>(length));
        return 0;
    }

    std::size_t asked = 0;
    if (!index.convert(std::string_view(buffer, size_read), asked)) {
        report_error(2730, SOURCE, FAIL_ALLOCATING, "", static_cast<std::uint32_t>(asked));
        return 0;
    }
    return index.count();
}

FastIndexWrite write_fast_index(int handle, FastIndex& index) {
    FastIndexWrite w;
    w.bytes = index.content().size();
    w.ok = dos::replace(handle, index.content());
    index.clear();
    return w;
}

bool convert_sub_indexes() {
    constexpr std::size_t table_bytes = MAX_POSTS * ENTRY_SLOT_BYTES;
    if (!dos::alloc_ok(table_bytes)) {
        report_error(2842, SOURCE, FAIL_ALLOCATING, "", table_bytes);
        return false;
    }
    FastIndex index(MAX_POSTS);

    // Sub-boards that share a code share one index file: once it is a fast
    // index, reading it again as 1a would garble it.
    std::unordered_set<std::string> converted;
    for (std::uint16_t sub = 0; sub < subboard_count && sub < subboards.size(); ++sub) {
        std::string code = subboards[sub]->code;
        upper_in_place(code.data());
        if (converted.count(code)) continue;
        std::size_t n = read_ixt_1a(index, sub);
        if (n == 0) continue;
        converted.insert(code);
        std::string path = ixt_path(sub);
        std::printf("%s\n", path.c_str());

        int fd = nopen(path.c_str(), REWRITE_ACCESS);
        if (fd < 0) {
            index.clear();
            report_error(2851, SOURCE, FAIL_OPENING, path.c_str(), REWRITE_ACCESS);
            return false;
        }
        FastIndexWrite w = write_fast_index(fd, index);
        dos::close(fd);
        if (!w.ok) {
            // The 1a index is still whole; the run ends as after a failed open.
            report_error(2851, SOURCE, FAIL_WRITING, path.c_str(), static_cast<std::uint32_t>(w.bytes));
            return false;
        }
    }
    return true;
}
