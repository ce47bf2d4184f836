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

#include "support/scan.h"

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

// The blanks that a decimal text may begin with.
constexpr bool is_dec_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The longest text dec_value_in() reads in digit steps.
constexpr std::size_t DECIMAL_WIDEST = 16;

// dec_value over the `length` bytes at `text`, which need not end with NUL:
// the value ends where a NUL would end it, or at the end. Inline: a user
// record holds seventeen numbers. A text of at most sixteen bytes is read
// eight digits a step (sixteen digits fit 64 bits, whose low 32 are those
// of the digits added up one by one).
[[gnu::always_inline]] inline std::uint32_t dec_value_in(const char* text, std::size_t length) {
    if (length > DECIMAL_WIDEST) {
        const char* p = text;
        const char* end = p + length;
        while (p != end && is_dec_blank(*p)) ++p;
        bool neg = false;
        if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        std::uint32_t v = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<std::uint32_t>(*p - '0');
        return neg ? 0u - v : v;
    }
    // The text, NUL after it: two steps from any place in it stay inside.
    char copy[2 * DECIMAL_WIDEST] = {};
    std::memcpy(copy, text, length);
    const char* p = copy;
    while (is_dec_blank(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    DecDigits first = dec_digits(p, 8);
    std::uint64_t v = first.value;
    if (first.count == 8) {
        constexpr std::uint64_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        DecDigits second = dec_digits(p + 8, 8);
        v = v * tens[second.count] + second.value;
    }
    auto low = static_cast<std::uint32_t>(v);
    return neg ? 0u - low : low;
}

// ---- hexadecimal -----------------------------------------------------------

// The digits without prefix or leading zeros.
NumText hex_upper_text(std::uint32_t value);
NumText hex_lower_text(std::uint32_t value);
// The same digits put at `at`, which has room for 8; returns their end.
char* put_hex(char* at, std::uint32_t value, bool upper);

// Exactly `width` lower-case digits of the low bits of `value` at `at`;
// returns the end. Inline: the fast index puts two per message.
inline char* put_hex_lower_fixed(char* at, std::uint32_t value, std::size_t width) {
    if (width == 8) {
        hex_lower8(at, value);
        return at + 8;
    }
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = width; i-- > 0; value >>= 4) at[i] = digits[value & 0x0F];
    return at + width;
}

std::uint32_t hex_to_ulong_any(std::string_view text);

// Hexadecimal text to number, up to a NUL or a blank; every other byte
// counts as a digit by its low four bits (letters add nine). Inline for
// the most common text, eight digits alone or before a blank: the fast
// index reads two per message.
inline std::uint32_t hex_to_ulong(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint32_t v;
    if (n >= 8 && (n == 8 || p[8] == ' ' || p[8] == '\0') && hex_digits8_clear<'\0', ' '>(p, v)) return v;
    return hex_to_ulong_any(text);
}
std::uint32_t hex_to_ulong(const char* text);

// A fixed field filled out after its number (put_dec_filled(),
// put_hex_filled()) is put by the scan room: a user record writes
// thirty-four.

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
