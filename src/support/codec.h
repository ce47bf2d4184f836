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

// Hexadecimal text to number, up to a NUL or a blank; every other byte
// counts as a digit by its low four bits (letters add nine).
std::uint32_t hex_to_ulong(std::string_view text);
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
