// The configuration line format and the small value conversions that every
// reader and writer shares.
#pragma once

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

// Reads one line (at most 255 bytes, up to its LF) into `value`, cut to
// `max_len` and trimmed; counts it. At end of file returns false and leaves
// `value` and `line_no` as they were.
bool read_cfg_line(std::int16_t& line_no, char* value, int max_len, dos::InStream& stream);

// Ends the text at its first TAB and drops trailing bytes 0..32 and
// 128..255. Returns the new length.
std::size_t trim_value(char* text);
// The length that trim_value() leaves of `text` (which ends at a NUL as a C
// text would), without touching it: for callers that trim lines in place
// in a bigger buffer.
std::size_t trimmed_length(std::string_view text);

// Appends one labelled line of the 1b layout: the value (at most 40), TABs
// up to column 41, the label (at most 40), CR LF. Returns the bytes added.
std::size_t write_cfg_line(std::string& out, std::string_view value, std::string_view label);
// The longest line write_cfg_line() writes. Writers of big files reserve
// by it: a text grown by doubling holds the old and the new block at once.
constexpr std::size_t CFG_LINE_MAX = 82;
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
