// The configuration line format and the small value conversions that every
// reader and writer shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "support/codec.h"
#include "support/word_list.h"

// Flag set bit for '!'.
constexpr std::uint32_t FLAG_BANG = 0x08000000;

struct FidoAddress {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

namespace cfg_line_detail {

constexpr std::size_t kLineMost = 255;  // a longer line reads as several

// The first `end` bytes of a line, trimmed, as the value; counted.
inline void put_value(const char* at, std::size_t end, std::int16_t& line_no, char* value) {
    while (end > 0 && static_cast<signed char>(at[end - 1]) <= 32) --end;
    copy_short(value, at, end);
    value[end] = '\0';
    line_no = static_cast<std::int16_t>(line_no + 1);
}

// Every line that read_cfg_line() does not take at once.
bool read_other_line(std::int16_t& line_no, char* value, int max_len, dos::InStream& stream);

}  // namespace cfg_line_detail

// Reads one line (at most 255 bytes, up to its LF) into `value`, cut to
// `max_len` and trimmed; counts it. At end of file returns false and leaves
// `value` and `line_no` as they were.
//
// The line is looked at where it lies in the stream's buffer. The usual
// line, of letters, digits and blanks up to its CR LF, is taken in one pass
// for its end, in the reader's own code (a call per line costs as much as
// the line); every other goes through read_other_line().
[[gnu::always_inline]] inline bool read_cfg_line(std::int16_t& line_no, char* value, int max_len,
                                                 dos::InStream& stream) {
    using namespace cfg_line_detail;
    std::string_view avail = stream.buffered();
    const char* at = avail.data();
    std::size_t most = std::min(avail.size(), kLineMost);
    // The first byte below 11 is the first NUL, TAB or LF.
    std::size_t hit = first_below<11>(at, most);
    if (hit == most || at[hit] != '\n') return read_other_line(line_no, value, max_len, stream);
    // The LF and a CR before it go whatever max_len is: trimming takes
    // them once the value is cut.
    std::size_t end = hit > 0 && at[hit - 1] == '\r' ? hit - 1 : hit;
    put_value(at, std::min(end, static_cast<std::size_t>(max_len)), line_no, value);
    stream.skip(hit + 1);
    return true;
}

// Ends the text at its first TAB and drops trailing bytes 0..32 and
// 128..255. Returns the new length.
std::size_t trim_value(char* text);
// The length that trim_value() leaves of `text` (which ends at a NUL as a C
// text would), without touching it: for callers that trim lines in place
// in a bigger buffer.
std::size_t trimmed_length(std::string_view text);

// The TABs after a value of each length, to column 41: one past a partial
// stop, then one per stop left.
inline constexpr auto kTabsAfter = [] {
    std::array<std::uint8_t, 41> tabs{};
    for (std::size_t len = 0; len <= 40; ++len) {
        std::size_t t = len % 8 != 0 ? 1 : 0, n = len + 8 * t;
        if (n < 40) t += (40 - n + 7) / 8;
        tabs[len] = static_cast<std::uint8_t>(t);
    }
    return tabs;
}();

// What follows a value on a labelled line, made once per label: the most
// TABs a value can need, the label (at most 40), CR LF. A line takes the
// last TABs that its value's length asks for.
class CfgLabel {
public:
    static constexpr std::size_t kMaxTabs = 5;  // after an empty value
    static constexpr std::size_t kTailRoom = kMaxTabs + 40 + 2;

    constexpr CfgLabel(std::string_view label) {
        if (label.size() > 40) label = label.substr(0, 40);
        std::size_t n = 0;
        for (; n < kMaxTabs; ++n) buf_[n] = '\t';
        for (char c : label) buf_[n++] = c;
        buf_[n++] = '\r';
        buf_[n++] = '\n';
        len_ = static_cast<std::uint8_t>(n);
    }
    template <std::size_t N>
    constexpr CfgLabel(const char (&label)[N]) : CfgLabel(std::string_view(label, N - 1)) {}

    // The whole of what may follow a value, and its length.
    constexpr const char* tail() const { return buf_; }
    constexpr std::size_t tail_size() const { return len_; }

    // The label itself.
    constexpr std::string_view text() const { return {buf_ + kMaxTabs, len_ - kMaxTabs - 2u}; }
    // The TABs after a value of `value_len` (at most 40), the label, CR LF.
    constexpr std::string_view after(std::size_t value_len) const {
        std::size_t tabs = kTabsAfter[value_len];
        return {buf_ + kMaxTabs - tabs, len_ - kMaxTabs + tabs};
    }

private:
    char buf_[kTailRoom] = {};
    std::uint8_t len_ = 0;
};

// Appends one labelled line of the 1b layout: the value (at most 40), TABs
// up to column 41, the label (at most 40), CR LF.
inline void put_cfg_line(std::string& out, std::string_view value, const CfgLabel& label) {
    if (value.size() > 40) value = value.substr(0, 40);
    out.append(value).append(label.after(value.size()));
}
// The same for a label given as text. Returns the bytes added.
std::size_t write_cfg_line(std::string& out, std::string_view value, std::string_view label);
// The longest line write_cfg_line() writes. Writers of big files reserve
// by it: a text grown by doubling holds the old and the new block at once.
constexpr std::size_t CFG_LINE_MAX = 82;

// Labelled lines put straight into the end of a text. The room is made a
// few lines at a time (cleared by the string, still warm when written),
// and what the lines did not fill is given back at the end. While it
// lives, nothing else writes to the text.
class CfgLines {
public:
    explicit CfgLines(std::string& out) : out_(out) {
        at_ = out_.data() + out_.size();
        end_ = at_;
    }
    ~CfgLines() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }
    CfgLines(const CfgLines&) = delete;
    CfgLines& operator=(const CfgLines&) = delete;

    // As put_cfg_line(). The label's whole tail goes in first, as one
    // block of a fixed size, where the TABs the value needs start; the
    // value then goes before them, over the TABs it does not need (never
    // more than its own length). A line never reaches past CFG_LINE_MAX.
    [[gnu::always_inline]] void put(std::string_view value, const CfgLabel& label) {
        if (value.size() > 40) value = value.substr(0, 40);
        std::size_t skip = CfgLabel::kMaxTabs - kTabsAfter[value.size()];
        static_assert(40 - CfgLabel::kMaxTabs + CfgLabel::kTailRoom <= CFG_LINE_MAX);
        room(CFG_LINE_MAX);
        std::memcpy(at_ + value.size() - skip, label.tail(), CfgLabel::kTailRoom);
        copy_short(at_, value.data(), value.size());
        at_ += value.size() - skip + label.tail_size();
    }

    // As write_bare_line().
    void bare(std::string_view text) {
        room(text.size() + 2);
        if (!text.empty()) std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
        *at_++ = '\r';
        *at_++ = '\n';
    }

private:
    static constexpr std::size_t kChunk = 16 * CFG_LINE_MAX;

    void room(std::size_t bytes) {
        if (static_cast<std::size_t>(end_ - at_) >= bytes) return;
        std::size_t used = static_cast<std::size_t>(at_ - out_.data());
        out_.resize(used + (bytes > kChunk ? bytes : kChunk));
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* at_;
    char* end_;
};
// A bare line: the text and CR LF.
void write_bare_line(std::string& out, std::string_view text);

// The label of `line` (its line end aside) when it stands as write_cfg_line()
// puts it: after a value of 40 characters, or after the value's TABs that
// reach column 41 exactly. Empty when the line is no labelled line.
std::optional<std::string_view> label_of_1b_line(std::string_view line);
// Whether `file` is in the 1b layout whose first lines `head_1b` holds (as
// the writer writes them for any values): from the first line on, every
// labelled line of the head stands in the file, at its place, with its
// label. A file that ends early is judged by the lines it has; one without
// a single such line is not in the 1b layout.
bool written_in_1b_layout(std::string_view file, std::string_view head_1b);
// The letters of a flag set, a blank for each letter not set, then '!' when
// set (26 or 27 characters); at least 28 bytes at `out`, ended with NUL.
char* flags_to_letters(std::uint32_t flags, char* out);
std::uint32_t letters_to_flags(char* text);
FidoAddress parse_fido_addr(const char* text);

// The yes/no lines: written as the word, read by its first letter.
inline constexpr WordOf<bool> yes_no_words[] = {{true, "Yes"}, {false, "No"}};
// The line begins with the letter of "Yes" (of "No"), in either case.
bool yes_value(const char* text);
bool no_value(const char* text);
std::string_view yes_no_text(bool yes);

// Copies at most N - 1 characters of `src` into a fixed field and ends it.
template <std::size_t N>
void set_text(char (&dst)[N], std::string_view src) {
    std::size_t n = src.size() < N - 1 ? src.size() : N - 1;
    // Not a byte loop: the index phase copies every byte of every index here.
    if (n) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
