/*
 * Turns numbers and times into text held by value in NumText, and reads such text back. The
 * writers fill the buffer from its start and take the length from the end they reach; they add no
 * NUL, so the result is read by its length. The readers report no error: they stop where the
 * number ends and wrap in 32 bits.
 */
#include "support/codec.h"

#include <bit>
#include <cstring>

NumText dec_text_padded(std::uint32_t value, std::size_t width) {
    NumText digits = dec_text(value);
    // The cap keeps the zeros and digits inside NumText's 24 bytes. For 42 at width 5, three zeros
    // go before the two digits: 00042.
    if (width > 20) width = 20;
    if (digits.len >= width) return digits;
    NumText t;
    std::size_t zeros = width - digits.len;
    std::memset(t.buf, '0', zeros);
    std::memcpy(t.buf + zeros, digits.buf, digits.len);
    t.len = width;
    return t;
}

std::int32_t dec_value(const char* text) {
    const char* p = text;
    while (is_dec_blank(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    std::uint32_t v = 0;
    // Unsigned arithmetic makes a long number wrap instead of overflowing: 4294967295 comes back
    // as -1.
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<std::uint32_t>(*p - '0');
    if (neg) v = 0u - v;
    return static_cast<std::int32_t>(v);
}

char* put_hex(char* at, std::uint32_t value, bool upper) {
    char* end = std::to_chars(at, at + 8, value, 16).ptr;
    if (upper)
        for (char* p = at; p != end; ++p) *p = ascii_upper(*p);
    return end;
}

NumText hex_lower_text(std::uint32_t value) {
    NumText t;
    t.len = static_cast<std::size_t>(put_hex(t.buf, value, false) - t.buf);
    return t;
}

NumText hex_upper_text(std::uint32_t value) {
    NumText t;
    t.len = static_cast<std::size_t>(put_hex(t.buf, value, true) - t.buf);
    return t;
}

std::uint32_t hex_to_ulong_any(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    // The digits end at the first stop; v * 16 wraps in 32 bits, so only
    // the last eight digits before it count.
    std::size_t len = first_of<'\0', ' '>(p, n);
    // Nine digits 123456789 are read as 23456789, since the first is shifted out of 32 bits.
    if (len >= 8) return hex_digits8(p + len - 8);
    // Fewer digits: eight bytes are there to read when the text has them.
    if (n >= 8) return hex_digits(p, len);
    // The text is shorter than eight bytes, so a read of eight at once would pass its end.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < len; ++i) v = v * 16 + hex_digit_value(p[i]);
    return v;
}

std::uint32_t hex_to_ulong(const char* text) { return hex_to_ulong(std::string_view(text)); }

namespace {

// At least two digits after the sign, as "%2.2d" gives them.
std::size_t put_two_digits(char* at, int value) {
    std::size_t n = 0;
    auto magnitude = static_cast<unsigned>(value);
    if (value < 0) {
        at[n++] = '-';
        // Negating as unsigned also holds for the lowest int, whose magnitude no int can hold.
        magnitude = 0u - magnitude;
    }
    if (magnitude < 10) at[n++] = '0';
    n += static_cast<std::size_t>(std::to_chars(at + n, at + 12, magnitude).ptr - (at + n));
    return n;
}

}  // namespace

// Quotient and remainder each carry their own sign: 125 gives 02:05, -65 gives -01:-05 and -5
// gives 00:-05.
NumText hh_mm_text(int minutes) {
    NumText t;
    t.len = put_two_digits(t.buf, minutes / 60);
    t.buf[t.len++] = ':';
    t.len += put_two_digits(t.buf + t.len, minutes % 60);
    return t;
}

std::uint32_t hh_mm_minutes(const char* text) {
    // dec_value() stops at the colon, so 2:05 gives 120 + 5; without a colon, 7 gives 420.
    auto minutes = static_cast<std::uint32_t>(dec_value(text)) * 60u;
    if (const char* colon = std::strchr(text, ':'))
        minutes += static_cast<std::uint32_t>(dec_value(colon + 1));
    return minutes;
}

void upper_in_place(char* text) {
    for (char* p = text; *p; ++p) *p = ascii_upper(*p);
}
