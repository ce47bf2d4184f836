// The encodings that the configuration rows, the user records and the fast
// index share, each in one place: decimal and hexadecimal numbers as text
// and back, the time of day as hh:mm, the case of ASCII letters.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

// A number's text, kept by value.
struct NumText {
    char buf[24];
    std::size_t len = 0;
    std::string_view view() const { return {buf, len}; }
    operator std::string_view() const { return view(); }
};

// ---- decimal ---------------------------------------------------------------

// The digits without leading zeros, a minus before a negative value; a byte
// is written as its number.
// The same digits put at `at`, which has room for 21; returns their end.
template <class T>
char* put_dec(char* at, T value) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if constexpr (sizeof(T) == 1) return std::to_chars(at, at + 21, static_cast<int>(value)).ptr;
    else return std::to_chars(at, at + 21, value).ptr;
}
template <class T>
NumText dec_text(T value) {
    NumText t;
    t.len = static_cast<std::size_t>(put_dec(t.buf, value) - t.buf);
    return t;
}
// Exactly `width` digits (at most 20), zeros in front; a value of more
// digits keeps them all.
NumText dec_text_padded(std::uint32_t value, std::size_t width);

// Decimal text to number: leading blanks, an optional sign, the digits up to
// the first other character, as a 32-bit value (fields keep its low bits).
std::int32_t dec_value(const char* text);

// ---- hexadecimal -----------------------------------------------------------

// The digits without prefix or leading zeros.
NumText hex_upper_text(std::uint32_t value);
NumText hex_lower_text(std::uint32_t value);
// The same digits put at `at`, which has room for 8; returns their end.
char* put_hex(char* at, std::uint32_t value, bool upper);
// Exactly `width` lower-case digits of the low bits of `value` at `at`;
// returns the end. Inline: the fast index puts two per message.
inline char* put_hex_lower_fixed(char* at, std::uint32_t value, std::size_t width) {
    if (std::endian::native == std::endian::little && width == 8) {
        // One nibble per byte, the lowest first, then digits and letters
        // at once, the highest digit first in memory.
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        std::uint64_t x = value;
        x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
        x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
        x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
        std::uint64_t letters = ((x + ones * 6) >> 4) & ones;
        x += ones * '0' + letters * ('a' - '0' - 10);
        x = __builtin_bswap64(x);
        std::memcpy(at, &x, 8);
        return at + 8;
    }
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = width; i-- > 0; value >>= 4) at[i] = digits[value & 0x0F];
    return at + width;
}

// ---- bytes a word at a time ------------------------------------------------
// The scans of lines, fields and numbers look at eight bytes a step.

// The bytes at `at` as one word, in memory order.
template <class W>
W load_word(const char* at) {
    W w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

constexpr std::uint64_t BYTES_01 = 0x0101010101010101ull;
// The byte `c` in every byte of a word.
constexpr std::uint64_t bytes_of(unsigned char c) { return BYTES_01 * c; }
// A mark in the high bit of every NUL byte of `w` (and perhaps of a byte
// above one, never below): only the lowest mark counts.
constexpr std::uint64_t zero_marks(std::uint64_t w) { return (w - BYTES_01) & ~w & bytes_of(0x80); }
// The same for every byte that is `c`.
constexpr std::uint64_t byte_marks(std::uint64_t w, char c) {
    return zero_marks(w ^ bytes_of(static_cast<unsigned char>(c)));
}
// Where in the word, in memory order, the lowest mark of `marks` (not 0) is.
constexpr std::size_t first_marked(std::uint64_t marks) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}
// The bytes of a word below the lowest mark of `marks` (not 0), all ones.
constexpr std::uint64_t bytes_below(std::uint64_t marks) { return ((marks & (0 - marks)) >> 7) - 1; }

namespace codec_detail {

// The marks of every NUL or blank byte of `w`.
inline std::uint64_t hex_stops(std::uint64_t w) { return zero_marks(w) | byte_marks(w, ' '); }

// The value of eight digit bytes in memory order, each counted as
// hex_to_ulong counts it; a zero byte counts as the digit 0.
inline std::uint32_t hex_digits8(std::uint64_t w) {
    // A digit is at most 15 + 9: every step's lanes keep their sums.
    std::uint64_t d = (w & (BYTES_01 * 0x0F)) + ((w >> 6) & BYTES_01) * 9;
    constexpr std::uint64_t lanes8 = 0x00FF00FF00FF00FFull, lanes16 = 0x0000FFFF0000FFFFull;
    std::uint64_t pairs = ((d & lanes8) << 4) + ((d >> 8) & lanes8);
    std::uint64_t quads = ((pairs & lanes16) << 8) + ((pairs >> 16) & lanes16);
    return static_cast<std::uint32_t>(quads) * 0x10000u + static_cast<std::uint32_t>(quads >> 32);
}

std::uint32_t hex_to_ulong_any(std::string_view text);

}  // namespace codec_detail

// Hexadecimal text to number, up to a NUL or a blank; every other byte
// counts as a digit by its low four bits (letters add nine). Inline for
// the most common text, eight digits alone or before a blank: the fast
// index reads two per message.
inline std::uint32_t hex_to_ulong(std::string_view text) {
    using namespace codec_detail;
    const char* p = text.data();
    std::size_t n = text.size();
    if (std::endian::native == std::endian::little && n >= 8) {
        std::uint64_t first = load_word<std::uint64_t>(p);
        if (hex_stops(first) == 0 && (n == 8 || p[8] == ' ' || p[8] == '\0')) return hex_digits8(first);
    }
    return hex_to_ulong_any(text);
}
std::uint32_t hex_to_ulong(const char* text);

// ---- time of day -----------------------------------------------------------

// Minutes after midnight as hh:mm, each part at least two digits (a part
// below zero keeps its minus).
NumText hh_mm_text(int minutes);
// hh:mm to minutes after midnight: the hours (dec_value) times 60, plus the
// minutes after the first colon when there is one; in 32 bits without sign,
// so any number wraps instead of overflowing.
std::uint32_t hh_mm_minutes(const char* text);

// ---- ASCII case ------------------------------------------------------------

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// Upper-cases the letters a..z in place.
void upper_in_place(char* text);
// Equal when ASCII letters are upper-cased.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}
