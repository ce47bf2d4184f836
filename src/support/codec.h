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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A number's text, kept by value.
struct NumText {
    char buf[24];
    std::size_t len = 0;
    std::string_view view() const { return {buf, len}; }
    operator std::string_view() const { return view(); }
};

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

namespace codec_detail {

constexpr bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// How many of the eight bytes of `w` (in memory order) are digits before
// the first other byte.
inline unsigned leading_digits(std::uint64_t w) {
    // A digit is 0x30..0x39: its high half 3 and its low half below 10.
    std::uint64_t a = w ^ bytes_of('0');
    std::uint64_t others = (a & bytes_of(0xF0)) | ((a + bytes_of(6)) & bytes_of(0xF0));
    return others ? static_cast<unsigned>(first_marked(others)) : 8;
}

// The value of the first `n` digits of `w`, the first the highest.
inline std::uint64_t digits_value(std::uint64_t w, unsigned n) {
    if (n == 0) return 0;
    // The digits move to the word's end, zeros in front; then pairs, fours
    // and eights of them are added up in place.
    std::uint64_t d = (w & bytes_of(0x0F)) << (8 * (8 - n));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
    return (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
}

constexpr std::size_t kDecimalWidest = 16;

}  // namespace codec_detail

// dec_value over the `length` bytes at `text`, which need not end with NUL:
// the value ends where a NUL would end it, or at the end. Inline: a user
// record holds seventeen numbers. A text of at most sixteen bytes is read
// eight digits a step (sixteen digits fit 64 bits, whose low 32 are those
// of the digits added up one by one).
[[gnu::always_inline]] inline std::uint32_t dec_value_in(const char* text, std::size_t length) {
    using namespace codec_detail;
    if (std::endian::native != std::endian::little || length > kDecimalWidest) {
        const char* p = text;
        const char* end = p + length;
        while (p != end && is_blank(*p)) ++p;
        bool neg = false;
        if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        std::uint32_t v = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<std::uint32_t>(*p - '0');
        return neg ? 0u - v : v;
    }
    // The text, NUL after it: two words from any place in it stay inside.
    char copy[2 * kDecimalWidest] = {};
    std::memcpy(copy, text, length);
    const char* p = copy;
    while (is_blank(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    auto first = load_word<std::uint64_t>(p);
    unsigned n = leading_digits(first);
    std::uint64_t v = digits_value(first, n);
    if (n == 8) {
        constexpr std::uint64_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        auto second = load_word<std::uint64_t>(p + 8);
        unsigned more = leading_digits(second);
        v = v * tens[more] + digits_value(second, more);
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

namespace codec_detail {

#if defined(__SSE2__)
// The low eight bytes of `bytes` as sixteen lower-case digits, each byte's
// high nibble first: the nibbles as bytes, then each made a digit, sixteen
// lanes at once.
inline __m128i hex_lower_lanes(__m128i bytes) {
    const __m128i low4 = _mm_set1_epi8(0x0F);
    __m128i nibbles =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low4), _mm_and_si128(bytes, low4));
    __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}
#endif

// The eight lower-case hexadecimal digits of `v`, the highest first in
// memory order.
inline std::uint64_t hex_lower_chars8(std::uint32_t v) {
#if defined(__SSE2__) && defined(__x86_64__)
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(v)));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(hex_lower_lanes(x)));
#else
    // One nibble per byte, the lowest first, then digits and letters at
    // once.
    std::uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    std::uint64_t letters = ((x + BYTES_01 * 6) >> 4) & BYTES_01;
    x += BYTES_01 * '0' + letters * ('a' - '0' - 10);
    return __builtin_bswap64(x);
#endif
}

}  // namespace codec_detail

// Exactly `width` lower-case digits of the low bits of `value` at `at`;
// returns the end. Inline: the fast index puts two per message.
inline char* put_hex_lower_fixed(char* at, std::uint32_t value, std::size_t width) {
    if (std::endian::native == std::endian::little && width == 8) {
        std::uint64_t x = codec_detail::hex_lower_chars8(value);
        std::memcpy(at, &x, 8);
        return at + 8;
    }
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = width; i-- > 0; value >>= 4) at[i] = digits[value & 0x0F];
    return at + width;
}

// Two numbers as put_hex_lower_fixed(at, value, 8) puts each, at places of
// their own, in one step: the fast index puts two per message.
inline void put_hex_lower8_pair(char* first_at, std::uint32_t first, char* second_at, std::uint32_t second) {
#if defined(__SSE2__)
    // The second's digits in the low eight lanes, the first's in the high.
    std::uint64_t both = __builtin_bswap64(first | static_cast<std::uint64_t>(second) << 32);
    __m128i digits = codec_detail::hex_lower_lanes(_mm_set_epi64x(0, static_cast<long long>(both)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(second_at), digits);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(first_at), _mm_unpackhi_epi64(digits, digits));
#else
    put_hex_lower_fixed(first_at, first, 8);
    put_hex_lower_fixed(second_at, second, 8);
#endif
}

namespace codec_detail {

// The marks of every NUL or blank byte of `w`.
inline std::uint64_t hex_stops(std::uint64_t w) { return zero_marks(w) | byte_marks(w, ' '); }

#if defined(__SSE2__)
// The value of the eight digit bytes in the low half of `x`, each counted
// as hex_to_ulong counts it (a zero byte as the digit 0): the digits in
// 16-bit lanes, then pairs and fours of them summed in one multiply-add
// each.
inline std::uint32_t hex_digits8_low(__m128i x) {
    const __m128i low4 = _mm_set1_epi8(0x0F), one = _mm_set1_epi8(1);
    __m128i letter = _mm_and_si128(_mm_srli_epi16(x, 6), one);
    __m128i d = _mm_add_epi8(_mm_and_si128(x, low4), _mm_add_epi8(letter, _mm_slli_epi16(letter, 3)));
    __m128i pairs =
        _mm_madd_epi16(_mm_unpacklo_epi8(d, _mm_setzero_si128()), _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16));
    __m128i fours =
        _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set_epi16(1, 256, 1, 256, 1, 256, 1, 256));
    auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(fours));
    auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(fours, 32)));
    return high * 0x10000u + low;
}
#endif

// The value of eight digit bytes in memory order, each counted as
// hex_to_ulong counts it; a zero byte counts as the digit 0.
inline std::uint32_t hex_digits8(std::uint64_t w) {
#if defined(__SSE2__)
    return hex_digits8_low(_mm_set_epi64x(0, static_cast<long long>(w)));
#else
    // A digit is at most 15 + 9: every step's lanes keep their sums.
    std::uint64_t d = (w & (BYTES_01 * 0x0F)) + ((w >> 6) & BYTES_01) * 9;
    constexpr std::uint64_t lanes8 = 0x00FF00FF00FF00FFull, lanes16 = 0x0000FFFF0000FFFFull;
    std::uint64_t pairs = ((d & lanes8) << 4) + ((d >> 8) & lanes8);
    std::uint64_t quads = ((pairs & lanes16) << 8) + ((pairs >> 16) & lanes16);
    return static_cast<std::uint32_t>(quads) * 0x10000u + static_cast<std::uint32_t>(quads >> 32);
#endif
}

std::uint32_t hex_to_ulong_any(std::string_view text);

// The values of two runs of eight digit bytes, each counted as
// hex_digits8() counts it, in one step.
struct HexPair {
    std::uint32_t first, second;
};
#if defined(__SSE2__)
// The same for the first run in the low half of `x`, the second in the high.
inline HexPair hex_digits8_pair_in(__m128i x) {
    const __m128i low4 = _mm_set1_epi8(0x0F), one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    __m128i letter = _mm_and_si128(_mm_srli_epi16(x, 6), one);
    __m128i d = _mm_add_epi8(_mm_and_si128(x, low4), _mm_add_epi8(letter, _mm_slli_epi16(letter, 3)));
    const __m128i by16 = _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16);
    __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), by16),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), by16));
    // Four 16-bit halves, the high one of each number first; each high half
    // then moves up onto its low one, and a low half of more than 16 bits
    // carries as the digits added one by one would.
    __m128i halves = _mm_madd_epi16(pairs, _mm_set_epi16(1, 256, 1, 256, 1, 256, 1, 256));
    __m128i both = _mm_add_epi32(_mm_slli_epi32(halves, 16), _mm_srli_epi64(halves, 32));
    return {static_cast<std::uint32_t>(_mm_cvtsi128_si32(both)),
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both)))};
}
#endif
inline HexPair hex_digits8_pair(const char* first, const char* second) {
#if defined(__SSE2__)
    return hex_digits8_pair_in(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second))));
#else
    return {hex_digits8(load_word<std::uint64_t>(first)), hex_digits8(load_word<std::uint64_t>(second))};
#endif
}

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

// ---- numbers in filled-out fields ------------------------------------------

namespace codec_detail {

// The eight decimal digits of `v` (below 10^8), the highest first in
// memory order, each as its value 0..9 in a byte: the two halves of four
// digits split into pairs, then the pairs into digits, all lanes at once.
constexpr std::uint64_t dec_digit_bytes8(std::uint32_t v) {
    std::uint64_t x = (v / 10000) | (std::uint64_t{v % 10000} << 32);
    std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
    x = hundreds | ((x - hundreds * 100) << 16);
    std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
    return tens | ((x - tens * 10) << 8);
}

// `lo` then `hi` in memory order, the first `width` (at most 16) of their
// bytes at `at`.
[[gnu::always_inline]] inline void put_two_words(char* at, std::size_t width, std::uint64_t lo,
                                                 std::uint64_t hi) {
    if (width <= 8) {
        std::memcpy(at, &lo, width);
    } else {
        std::memcpy(at, &lo, 8);
        std::memcpy(at + 8, &hi, width - 8);
    }
}

// The characters of `chars` from its first marked byte on (in memory
// order), then fill: `skip` bits of leading bytes dropped.
constexpr std::uint64_t drop_leading(std::uint64_t chars, unsigned skip, std::uint64_t fills) {
    return (chars >> skip) | (fills & ~(~std::uint64_t{0} >> skip));
}

}  // namespace codec_detail

// A fixed field filled out after its value: exactly `width` (at most 16)
// bytes at `at`, the number's characters (as dec_text or hex_lower_text
// give them) and `fill` after them, a number longer than the field cut.
// Inline: a user record writes thirty-four, each of a width known where it
// is called.

// The decimal digits of `magnitude`, a minus before them when `negative`.
[[gnu::always_inline]] inline void put_dec_filled(char* at, std::size_t width, std::uint32_t magnitude,
                                                  bool negative, char fill) {
    using namespace codec_detail;
    if constexpr (std::endian::native != std::endian::little) {
        char text[16 + 12];
        char* p = text;
        if (negative) *p++ = '-';
        p = put_dec(p, magnitude);
        std::memset(p, fill, 16);
        std::memcpy(at, text, width);
    } else {
        const std::uint64_t fills = bytes_of(static_cast<unsigned char>(fill));
        std::uint32_t top = magnitude / 100000000, rest = magnitude % 100000000;
        std::uint64_t digits = dec_digit_bytes8(rest);
        std::uint64_t chars = digits + bytes_of('0');
        std::uint64_t lo, hi;
        if (top == 0) {
            // Zeros in front dropped; 0 keeps its one digit.
            auto skip = static_cast<unsigned>(std::countr_zero(digits | (std::uint64_t{1} << 56)) & ~7);
            lo = drop_leading(chars, skip, fills);
            hi = fills;
        } else {
            // One or two digits before the eight.
            unsigned lead = top < 10 ? 8 : 16;
            std::uint64_t first =
                top < 10 ? '0' + top : ('0' + top / 10) | (std::uint64_t{'0' + top % 10} << 8);
            lo = first | (chars << lead);
            hi = (chars >> (64 - lead)) | (fills << lead);
        }
        if (negative) {
            hi = (hi << 8) | (lo >> 56);
            lo = (lo << 8) | '-';
        }
        put_two_words(at, width, lo, hi);
    }
}

// The lower-case hexadecimal digits of `value`, without leading zeros.
[[gnu::always_inline]] inline void put_hex_filled(char* at, std::size_t width, std::uint32_t value,
                                                  char fill) {
    using namespace codec_detail;
    if constexpr (std::endian::native != std::endian::little) {
        char text[16 + 8];
        std::memset(put_hex(text, value, false), fill, 16);
        std::memcpy(at, text, width);
    } else {
        const std::uint64_t fills = bytes_of(static_cast<unsigned char>(fill));
        // A byte for each nibble of zeros in front; 0 is one digit.
        auto skip = static_cast<unsigned>(2 * (std::countl_zero(value | 1u) & ~3));
        put_two_words(at, width, drop_leading(hex_lower_chars8(value), skip, fills), fills);
    }
}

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
