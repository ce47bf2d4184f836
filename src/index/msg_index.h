// The message indexes: every sub-board's SUBS\<code>.IXT, three text lines
// per message, becomes a fast index (the entry count and the last number in
// front of the same entries, normalised).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A 1a index line is at most this long with its line end; longer ones split.
constexpr std::size_t IXT_LINE_MAX = 81;

// The bytes of a 1a index as the reader holds them: the file's own, then a
// tail of LF bytes, long enough that the scans and the field copies of the
// last entry never look for the end. The tail reads as empty lines, as the
// end of the file gives the lines missing from the last entry.
class IxtBytes {
public:
    static constexpr std::size_t TAIL = 128;
    // Room for `size` bytes of an index and the tail; where the index's
    // bytes go. Throws std::bad_alloc.
    char* take(std::size_t size);
    void assign(std::string_view bytes);
    void free() {
        data_.reset();
        size_ = 0;
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Line 1: columns 1 to 8 the tag, 9 the mark, the number from 10 (eight
// digits and a space, mostly), the text from 19.
constexpr std::size_t TAG_COLUMNS = 8;
constexpr std::size_t MARK_COLUMN = 9;
constexpr std::size_t LINE1_NUMBER_COLUMN = 10;
constexpr std::size_t LINE1_TEXT_COLUMN = 19;
// Line 2: columns 1 to 8 the number, the text from 10, 25 bytes of it kept.
constexpr std::size_t LINE2_NUMBER_COLUMNS = 8;
constexpr std::size_t LINE2_TEXT_COLUMN = 10;
constexpr std::size_t LINE2_TEXT_KEPT = 25;

// One message of an index. Its texts stay where they lie in the index's
// bytes, which the table holds for as long as its entries: the entry keeps
// where its lines start, their lengths as trimmed and the two numbers. No
// field has a default: the reader sets every one, and a million entries pass
// per run.
struct MsgIndexEntry {
    const char* line1;               // the first line in the index's bytes
    std::uint32_t line1_number;      // first line, columns 10 to 17, hex
    std::uint32_t line2_number;      // second line, columns 1 to 8, hex
    std::uint8_t line1_length;       // the first line, trimmed
    std::uint8_t line2_offset;       // the second line starts this far past the first
    std::uint8_t line3_offset;       // the third this far past the second
    std::uint8_t line2_text_length;  // second line from column 10, at most 25
    std::uint8_t line3_text_length;  // the third line, trimmed

    std::string_view tag() const { return {line1, std::min(std::size_t{line1_length}, TAG_COLUMNS)}; }
    // The mark's value: its byte less 32; 0 where the line ends before it.
    std::uint8_t mark() const {
        return line1_length >= MARK_COLUMN ? static_cast<std::uint8_t>(line1[MARK_COLUMN - 1] - 32) : 0;
    }
    std::string_view line1_text() const {
        constexpr std::size_t skip = LINE1_TEXT_COLUMN - 1;
        return line1_length > skip ? std::string_view(line1 + skip, line1_length - skip) : std::string_view();
    }
    std::string_view line2_text() const {
        return {line1 + line2_offset + (LINE2_TEXT_COLUMN - 1), line2_text_length};
    }
    std::string_view line3_text() const { return {line1 + line2_offset + line3_offset, line3_text_length}; }
};
static_assert(IXT_LINE_MAX <= UINT8_MAX, "a line's length and offset fit a byte");

// The host is asked room for each entry as the record that holds its texts
// in fields of their own (the third line, the tag, line 1's text, line 2's
// 25, each with its NUL), its mark, its three lengths and its two numbers;
// a failure's report shows that size.
constexpr std::size_t MSG_INDEX_ENTRY_BYTES =
    (IXT_LINE_MAX + 1) + (TAG_COLUMNS + 1) + 71 + (LINE2_TEXT_KEPT + 1) + 4 + 2 * 4;
static_assert(MSG_INDEX_ENTRY_BYTES == 200);

// Entries are made for the reader to fill: room in the table is not
// zeroed first.
template <class T>
struct FillLaterAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = FillLaterAllocator<U>;
    };
    FillLaterAllocator() = default;
    template <class U>
    FillLaterAllocator(const FillLaterAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The entries of one index, in file order, held in the table itself. The
// memory asked of the host is still a table of entry pointers and one entry
// per message, as the 1a layout keeps them: the table's room for MAX_POSTS
// is taken once for the whole phase, and a larger index grows it.
struct EntryTable : std::vector<MsgIndexEntry, FillLaterAllocator<MsgIndexEntry>> {
    // The entries the host has been asked room for (doubled as an index
    // needs more); the vector itself is given what the index needs at once.
    std::size_t room = 0;
    // The index the entries point into.
    IxtBytes bytes;
    // No entry and no index left (the room stays).
    void release() {
        clear();
        bytes.free();
    }
};
// The size of one slot of the table as the host is asked for it.
constexpr std::size_t ENTRY_SLOT_BYTES = sizeof(void*);

// What reading a 1a index loses without a word: lines longer than the
// rule (their rest is read as the next line, and every later entry shifts)
// and a last entry that the file ends inside (its missing lines are empty).
struct IxtLoss {
    std::size_t split_lines = 0;
    std::size_t lines = 0;  // as the reader counts them
};
IxtLoss ixt_1a_losses(std::string_view buffer);

// The directory of the sub-board indexes: index_dir, SUBS\.
std::string ixt_dir();
// The index file of a sub-board: ixt_dir(), its code, .IXT.
std::string ixt_path(std::uint16_t sub);

// What parsing a whole 1a index gave.
enum class IxtParse { parsed, no_memory, too_many };

// Parses the whole 1a index in `table.bytes` into the table's entries. An
// index of more than `max_entries` entries is not parsed: the entries are
// emptied and too_many returned. It is counted only once it outgrows the
// table's room (most indexes never do), and then before the table grows.
// Each entry is asked of the host; on a refusal the entries are emptied,
// `asked` holds the bytes asked for, and no_memory is returned.
IxtParse parse_ixt_1a_at_most(EntryTable& table, std::size_t& asked, std::size_t max_entries);
// The same for a copy of `buffer`, of any size: whether it was parsed.
bool parse_ixt_1a(std::string_view buffer, EntryTable& table, std::size_t& asked);

// The fast index of the first `count` entries of `table`, as bytes, and
// the size a failure to find room for them reports.
std::string fast_index_bytes(const EntryTable& table, std::size_t count);
std::size_t fast_index_reserve(std::size_t count);

// Reads the 1a index of sub-board `sub` into `table` (emptied first), its
// bytes and its entries, and returns the number of entries; 0 when there
// is nothing to convert (a missing or empty file, or a failure already
// reported).
std::size_t read_ixt_1a(EntryTable& table, std::uint16_t sub);

struct FastIndexWrite {
    bool ok = false;
    bool no_memory = false;  // the new content could not be built
    std::size_t bytes = 0;   // the size of the new content (asked for, without memory)
};
// Replaces the content of the index open on `handle` with the fast index of
// the first `count` entries and releases every entry and the index's
// bytes. On failure the old content stays as it was.
FastIndexWrite write_fast_index(int handle, EntryTable& table, std::size_t count);

// The index phase: every sub-board's index in turn. False when the run must
// end (no memory for the table, an index that cannot be rewritten).
bool convert_sub_indexes();
