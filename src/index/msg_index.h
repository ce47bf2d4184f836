// The message indexes: every sub-board's SUBS\<code>.IXT, three text lines
// per message, becomes a fast index (the entry count and the last number in
// front of the same entries, normalised).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One message of an index, as both layouts carry it. No field has a default:
// the reader sets every one, and a million entries pass per run (an entry
// made with () or {} still starts as zeroes: empty texts). The reader also
// keeps what the writer would otherwise count again: the length of the
// first line as trimmed (its tag is the first 8 bytes of it, its text what
// lies past column 18) and of the other two texts.
struct MsgIndexEntry {
    char line3_text[82];        // the third line, whole (a line holds at most 81)
    char line1_tag[9];          // first line, columns 1 to 8
    char line1_text[71];        // first line, from column 19
    char line2_text[26];        // second line, from column 10, at most 25
    std::uint8_t line1_mark;    // first line, column 9, less 32
    std::uint8_t line1_length;  // the first line, trimmed
    std::uint8_t line2_text_length;
    std::uint8_t line3_text_length;
    std::uint32_t line1_number;  // first line, columns 10 to 17, hex
    std::uint32_t line2_number;  // second line, columns 1 to 8, hex
};
// The lengths sit where the fields left room: an entry is the size the
// host is asked for, and a failure's report shows it.
static_assert(sizeof(MsgIndexEntry) == 200);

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
};
// The size of one slot of the table as the host is asked for it.
constexpr std::size_t ENTRY_SLOT_BYTES = sizeof(void*);

// A 1a index line is at most this long with its line end; longer ones split.
constexpr std::size_t IXT_LINE_MAX = 81;

// What reading a 1a index loses without a word: lines longer than the
// rule (their rest is read as the next line, and every later entry shifts)
// and a last entry that the file ends inside (its missing lines are empty).
struct IxtLoss {
    std::size_t split_lines = 0;
    std::size_t lines = 0;  // as the reader counts them
};
IxtLoss ixt_1a_losses(std::string_view buffer);

// The index file of a sub-board: index_dir, SUBS\, its code, .IXT.
std::string ixt_path(std::uint16_t sub);

// What parsing a whole 1a index gave.
enum class IxtParse { parsed, no_memory, too_many };

// Parses a whole 1a index held in memory into `table` (appending, one
// allocation per entry). An index of more than `max_entries` entries is not
// parsed: the table is emptied and too_many returned. It is counted only
// once it outgrows the table's room (most indexes never do), and then
// before the table grows. On an allocation failure the table is emptied,
// `asked` holds the bytes asked for, and no_memory is returned.
IxtParse parse_ixt_1a_at_most(std::string_view buffer, EntryTable& table, std::size_t& asked,
                              std::size_t max_entries);
// The same for an index of any size: whether it was parsed.
bool parse_ixt_1a(std::string_view buffer, EntryTable& table, std::size_t& asked);

// The fast index of the first `count` entries of `table`, as bytes, and
// the size a failure to find room for them reports.
std::string fast_index_bytes(const EntryTable& table, std::size_t count);
std::size_t fast_index_reserve(std::size_t count);

// Reads the 1a index of sub-board `sub` into `table` (emptied first) and
// returns the number of entries; 0 when there is nothing to convert (a
// missing or empty file, or a failure already reported).
std::size_t read_ixt_1a(EntryTable& table, std::uint16_t sub);

struct FastIndexWrite {
    bool ok = false;
    bool no_memory = false;  // the new content could not be built
    std::size_t bytes = 0;   // the size of the new content (asked for, without memory)
};
// Replaces the content of the index open on `handle` with the fast index of
// the first `count` entries and releases every entry. On failure the old
// content stays as it was.
FastIndexWrite write_fast_index(int handle, EntryTable& table, std::size_t count);

// The index phase: every sub-board's index in turn. False when the run must
// end (no memory for the table, an index that cannot be rewritten).
bool convert_sub_indexes();
