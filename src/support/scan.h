// Every byte scan and digit step that the readers and writers share, in one
// room: each primitive has its bodies side by side, sixteen bytes a step
// (SSE2), eight (a 64-bit word) and one, and its plain twin in
// `plain_scan`, the byte loop alone, which the tests hold every body to.
//
// Built with PLAIN_SCAN the primitives are the twins; with SCAN_NO_SSE2
// they keep their word and byte bodies only. A caller never picks a body:
// it names the bytes it looks for, as its format has them.
//
// Bodies that read whole blocks read only bytes they are given: the last
// block of a piece ends where the piece ends and looks again at bytes
// already seen, which hold no hit. Where a primitive says so, the caller
// gives it more room (a whole window, eight bytes from a field's start).
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && !defined(PLAIN_SCAN) && !defined(SCAN_NO_SSE2)
#define SCAN_SSE2 1
#include <emmintrin.h>
#else
#define SCAN_SSE2 0
#endif

#if defined(PLAIN_SCAN)
inline constexpr bool kPlainScan = true;
#else
inline constexpr bool kPlainScan = false;
#endif
// Whether the word bodies are used: they count bytes in memory order.
inline constexpr bool kScanWords = !kPlainScan && std::endian::native == std::endian::little;

// A byte as a hex digit, as hex_to_ulong counts it: its low four bits, and
// nine more for a letter (any byte with the 0x40 bit).
constexpr std::uint32_t hex_digit_value(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b & 0x0Fu) + ((b >> 6) & 1u) * 9u;
}

// The values of two runs of eight hex digits.
struct HexPair {
    std::uint32_t first, second;
};

// The decimal digits at the start of a piece: how many, and their value.
struct DecDigits {
    unsigned count;
    std::uint64_t value;
};

// ==== the plain twins: one byte a step ======================================

namespace plain_scan {

template <char... Stops>
constexpr bool is_stop(char c) {
    return ((c == Stops) || ...);
}

// Where the first of `Stops` is in p[0..n), or n.
template <char... Stops>
inline std::size_t first_of(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && !is_stop<Stops...>(p[i])) ++i;
    return i;
}

// Where the first byte below `Limit` (without sign) is in p[0..n), or n.
template <unsigned char Limit>
inline std::size_t first_below(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && static_cast<unsigned char>(p[i]) >= Limit) ++i;
    return i;
}

// Where the first of `Stops` is in the window of `Room` bytes at `p`, or
// Room.
template <std::size_t Room, char... Stops>
inline std::size_t first_of_in(const char* p) {
    return first_of<Stops...>(p, Room);
}

// Where the first byte below `Limit` as a signed byte is in the window of
// `Room` bytes at `p` (every byte above 127 is one), or Room.
template <std::size_t Room, signed char Limit>
inline std::size_t first_signed_below_in(const char* p) {
    std::size_t i = 0;
    while (i < Room && static_cast<signed char>(p[i]) >= Limit) ++i;
    return i;
}

// The bytes of the 64 at `p` that are `C`, one bit each, the first byte
// the lowest bit.
template <char C>
inline std::uint64_t marks_of(const char* p) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < 64; ++i)
        if (p[i] == C) m |= std::uint64_t{1} << i;
    return m;
}

// The characters of `text` up to its first NUL, at most `length`, at `at`.
// The bytes of `at` after them must hold `Fill` already: the faster bodies
// may write it there again.
template <char Fill>
inline void copy_to_nul(char* at, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) at[i] = text[i];
}

// memcpy for the few bytes of a value.
inline void copy_short(char* to, const char* from, std::size_t n) {
    if (n) std::memcpy(to, from, n);
}

// Upper-cases the letters a..z of the text in `text`, up to its first NUL
// or its N bytes (a name key of 16 characters holds no NUL).
template <std::size_t N>
inline void upper_text(char (&text)[N]) {
    for (std::size_t i = 0; i < N && text[i]; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
}

// The value of the first `n` (at most 8) bytes at `p` as hex digits, the
// first the highest; eight bytes from `p` may be read.
inline std::uint32_t hex_digits(const char* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 16 + hex_digit_value(p[i]);
    return v;
}
inline std::uint32_t hex_digits8(const char* p) { return hex_digits(p, 8); }

// Whether none of the eight bytes at `p` is one of `Stops`; if so, their
// value as hex digits in `v`.
template <char... Stops>
inline bool hex_digits8_clear(const char* p, std::uint32_t& v) {
    if (first_of<Stops...>(p, 8) != 8) return false;
    v = hex_digits8(p);
    return true;
}

// The same for the eight bytes at `a` and the eight at `b` at once.
template <char... Stops>
inline bool hex_digits8_pair_clear(const char* a, const char* b, HexPair& v) {
    if (first_of<Stops...>(a, 8) != 8 || first_of<Stops...>(b, 8) != 8) return false;
    v = {hex_digits8(a), hex_digits8(b)};
    return true;
}

// The decimal digits that begin the first min(n, 8) bytes at `p`; eight
// bytes from `p` may be read.
inline DecDigits dec_digits(const char* p, std::size_t n) {
    DecDigits d{0, 0};
    for (std::size_t most = std::min<std::size_t>(n, 8); d.count < most; ++d.count) {
        char c = p[d.count];
        if (c < '0' || c > '9') break;
        d.value = d.value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return d;
}

// The eight lower-case hex digits of `v` at `at`, the highest first.
inline void hex_lower8(char* at, std::uint32_t v) {
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 8; i-- > 0; v >>= 4) at[i] = digits[v & 0x0F];
}
// Two of them, each at its own place.
inline void hex_lower8_pair(char* first_at, std::uint32_t first, char* second_at, std::uint32_t second) {
    hex_lower8(first_at, first);
    hex_lower8(second_at, second);
}

// A fixed field filled out after its value: exactly `width` (at most 16)
// bytes at `at`, the number's characters and `fill` after them, a number
// longer than the field cut. The decimal digits of `magnitude` (a minus
// before them when `negative`), or the lower-case hex digits of `value`,
// without leading zeros.
inline void put_dec_filled(char* at, std::size_t width, std::uint32_t magnitude, bool negative, char fill) {
    char text[16 + 12];
    char* p = text;
    if (negative) *p++ = '-';
    p = std::to_chars(p, p + 10, magnitude).ptr;
    std::memset(p, fill, 16);
    std::memcpy(at, text, width);
}
inline void put_hex_filled(char* at, std::size_t width, std::uint32_t value, char fill) {
    char text[16 + 8];
    std::memset(std::to_chars(text, text + 8, value, 16).ptr, fill, 16);
    std::memcpy(at, text, width);
}

// The decimal digits of `value` (at most 8 of them), a minus before them
// when below zero, at `at`, which has room for 16 bytes; returns their
// count.
inline std::size_t put_dec_short(char* at, int value) {
    return static_cast<std::size_t>(std::to_chars(at, at + 16, value).ptr - at);
}

// For each of the first N (at most 32) bits of `bits`, lowest first, a byte
// at `at`: the byte of `on` at its place where the bit is set, `off` where
// it is clear.
template <std::size_t N>
inline void pick_by_bits(char* at, std::uint32_t bits, const char* on, char off) {
    static_assert(N <= 32);
    for (std::size_t i = 0; i < N; ++i) at[i] = (bits >> i) & 1u ? on[i] : off;
}

}  // namespace plain_scan

// ==== eight bytes a step =====================================================

namespace scan_words {

// The bytes at `at` as one word, in memory order.
template <class W>
inline W load(const char* at) {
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
// The same for every byte that is one of `Stops`.
template <char... Stops>
constexpr std::uint64_t stop_marks(std::uint64_t w) {
    return (zero_marks(w ^ bytes_of(static_cast<unsigned char>(Stops))) | ...);
}
// Where in the word, in memory order, the lowest mark of `marks` (not 0) is.
constexpr std::size_t first_marked(std::uint64_t marks) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}
// The bytes of a word below the lowest mark of `marks` (not 0), all ones.
constexpr std::uint64_t bytes_below(std::uint64_t marks) { return ((marks & (0 - marks)) >> 7) - 1; }
// The first `n` bytes of `w` in memory order, the others zero.
constexpr std::uint64_t first_bytes(std::uint64_t w, std::size_t n) {
    return n >= 8 ? w : w & ((std::uint64_t{1} << (8 * n)) - 1);
}

// Where the lowest mark of `marks(word)` is over p[0..n), n >= 8, or n.
template <class Marks>
[[gnu::always_inline]] inline std::size_t first_marked_in(const char* p, std::size_t n, Marks marks) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (std::uint64_t m = marks(load<std::uint64_t>(p + i))) return i + first_marked(m);
    if (i == n) return n;
    std::uint64_t m = marks(load<std::uint64_t>(p + n - 8));
    return m ? n - 8 + first_marked(m) : n;
}

template <char... Stops>
[[gnu::always_inline]] inline std::size_t first_of(const char* p, std::size_t n) {
    return first_marked_in(p, n, [](std::uint64_t w) { return stop_marks<Stops...>(w); });
}

// A byte below `Limit` (at most 128) borrows in w - Limit and keeps its
// high bit clear in ~w: the lowest mark is exact.
template <unsigned char Limit>
[[gnu::always_inline]] inline std::size_t first_below(const char* p, std::size_t n) {
    static_assert(Limit <= 128);
    return first_marked_in(p, n, [](std::uint64_t w) { return (w - bytes_of(Limit)) & ~w & bytes_of(0x80); });
}

// The same with every byte above 127 marked too (it is below 0 as a
// signed byte).
template <std::size_t Room, signed char Limit>
[[gnu::always_inline]] inline std::size_t first_signed_below_in(const char* p) {
    static_assert(Limit > 0 && Room >= 8);
    return first_marked_in(p, Room, [](std::uint64_t w) {
        return (((w - bytes_of(static_cast<unsigned char>(Limit))) & ~w) | w) & bytes_of(0x80);
    });
}

// Every byte of `w` that is `C`, exactly, as its high bit; then those bits
// gathered into the top byte, the first byte's lowest.
template <char C>
inline std::uint64_t marks_of(const char* p) {
    constexpr std::uint64_t low7 = bytes_of(0x7F);
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < 64; i += 8) {
        std::uint64_t x = load<std::uint64_t>(p + i) ^ bytes_of(static_cast<unsigned char>(C));
        std::uint64_t exact = ~(((x & low7) + low7) | x) & bytes_of(0x80);
        m |= ((exact * 0x0002040810204081ull) >> 56) << i;
    }
    return m;
}

// A word at a time: the word that holds the NUL keeps `Fill` from the NUL
// on, and no word after it is written.
template <char Fill>
[[gnu::always_inline]] inline void copy_to_nul(char* at, const char* text, std::size_t length) {
    auto put = [&](std::size_t i) {
        auto w = load<std::uint64_t>(text + i);
        std::uint64_t m = zero_marks(w);
        if (m) {
            std::uint64_t keep = bytes_below(m);
            w = (w & keep) | (bytes_of(static_cast<unsigned char>(Fill)) & ~keep);
        }
        std::memcpy(at + i, &w, 8);
        return m != 0;
    };
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8)
        if (put(i)) return;
    if (i != length) put(length - 8);
}

// Blocks that overlap rather than go past the end.
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t n) {
    auto copy16 = [&](std::size_t i) {
        char block[16];
        std::memcpy(block, from + i, 16);
        std::memcpy(to + i, block, 16);
    };
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16) copy16(i);
        copy16(n - 16);
    } else if (n >= 8) {
        auto a = load<std::uint64_t>(from), b = load<std::uint64_t>(from + n - 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        auto a = load<std::uint32_t>(from), b = load<std::uint32_t>(from + n - 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Eight bytes a step, N >= 8; the last step may go over bytes already done,
// which stay as they are.
template <std::size_t N>
[[gnu::always_inline]] inline void upper_text(char (&text)[N]) {
    static_assert(N >= 8);
    constexpr std::uint64_t high = bytes_of(0x80);
    for (std::size_t i = 0;; i += 8) {
        std::size_t at = i + 8 <= N ? i : N - 8;
        auto w = load<std::uint64_t>(text + at);
        // A byte below 0x80 from 'a' to 'z' loses the 0x20 bit.
        std::uint64_t low7 = w & bytes_of(0x7F);
        std::uint64_t lower = (low7 + bytes_of(0x80 - 'a')) & ~(low7 + bytes_of(0x80 - 'z' - 1)) & ~w & high;
        std::uint64_t nul = zero_marks(w);
        if (nul) lower &= bytes_below(nul);
        w ^= lower >> 2;
        std::memcpy(text + at, &w, 8);
        if (nul || at + 8 == N) return;
    }
}

// The value of eight digit bytes in memory order; a digit is at most 15 +
// 9, so every step's lanes keep their sums.
constexpr std::uint32_t hex_word(std::uint64_t w) {
    std::uint64_t d = (w & bytes_of(0x0F)) + ((w >> 6) & BYTES_01) * 9;
    constexpr std::uint64_t lanes8 = 0x00FF00FF00FF00FFull, lanes16 = 0x0000FFFF0000FFFFull;
    std::uint64_t pairs = ((d & lanes8) << 4) + ((d >> 8) & lanes8);
    std::uint64_t quads = ((pairs & lanes16) << 8) + ((pairs >> 16) & lanes16);
    return static_cast<std::uint32_t>(quads) * 0x10000u + static_cast<std::uint32_t>(quads >> 32);
}

// How many of the eight bytes of `w` (in memory order) are decimal digits
// before the first other byte: a digit is 0x30..0x39, its high half 3 and
// its low half below 10.
constexpr unsigned leading_digits(std::uint64_t w) {
    std::uint64_t a = w ^ bytes_of('0');
    std::uint64_t others = (a & bytes_of(0xF0)) | ((a + bytes_of(6)) & bytes_of(0xF0));
    return others ? static_cast<unsigned>(first_marked(others)) : 8;
}

// The value of the first `n` digits of `w`, the first the highest: the
// digits move to the word's end, zeros in front, then pairs, fours and
// eights of them are added up in place.
constexpr std::uint64_t digits_value(std::uint64_t w, unsigned n) {
    if (n == 0) return 0;
    std::uint64_t d = (w & bytes_of(0x0F)) << (8 * (8 - n));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
    return (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
}

[[gnu::always_inline]] inline DecDigits dec_digits(const char* p, std::size_t n) {
    std::uint64_t w = first_bytes(load<std::uint64_t>(p), n);
    unsigned count = leading_digits(w);
    return {count, digits_value(w, count)};
}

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

// The eight lower-case hex digits of `v`, the highest first in memory
// order: one nibble per byte, the lowest first, then digits and letters at
// once.
constexpr std::uint64_t hex_lower_chars(std::uint32_t v) {
    std::uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    std::uint64_t letters = ((x + BYTES_01 * 6) >> 4) & BYTES_01;
    x += BYTES_01 * '0' + letters * ('a' - '0' - 10);
    return __builtin_bswap64(x);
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

[[gnu::always_inline]] inline void put_dec_filled(char* at, std::size_t width, std::uint32_t magnitude,
                                                  bool negative, char fill) {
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
        std::uint64_t first = top < 10 ? '0' + top : ('0' + top / 10) | (std::uint64_t{'0' + top % 10} << 8);
        lo = first | (chars << lead);
        hi = (chars >> (64 - lead)) | (fills << lead);
    }
    if (negative) {
        hi = (hi << 8) | (lo >> 56);
        lo = (lo << 8) | '-';
    }
    put_two_words(at, width, lo, hi);
}

// A byte for each nibble of zeros in front; 0 is one digit.
[[gnu::always_inline]] inline void put_hex_filled(char* at, std::size_t width, std::uint32_t value, char fill,
                                                  std::uint64_t chars) {
    const std::uint64_t fills = bytes_of(static_cast<unsigned char>(fill));
    auto skip = static_cast<unsigned>(2 * (std::countl_zero(value | 1u) & ~3));
    put_two_words(at, width, drop_leading(chars, skip, fills), fills);
}

// Eight digit bytes with the zeros in front dropped (0 keeps its one
// digit), after a minus when below zero.
inline std::size_t put_dec_short(char* at, int value) {
    bool minus = value < 0;
    at[0] = '-';
    auto magnitude = static_cast<std::uint32_t>(minus ? -value : value);
    std::uint64_t digits = dec_digit_bytes8(magnitude);
    auto skip = static_cast<unsigned>(std::countr_zero(digits | (std::uint64_t{1} << 56)) & ~7);
    std::uint64_t chars = (digits + bytes_of('0')) >> skip;
    std::memcpy(at + minus, &chars, 8);
    return minus + 8 - skip / 8;
}

// For each value of a byte: a word with 0xFF in the place of each bit that
// is set, lowest bit first (in memory order).
inline constexpr auto kBitBytes = [] {
    struct Masks {
        std::uint64_t of[256] = {};
    } m;
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (1u << k)) m.of[b] |= std::uint64_t{0xFF} << (8 * k);
    return m;
}();

// K (at most 8) bytes for the eight bits of `byte`.
template <std::size_t K>
[[gnu::always_inline]] inline void pick_by_byte(char* at, std::uint32_t byte, const char* on,
                                                std::uint64_t offs) {
    std::uint64_t ons = 0;
    std::memcpy(&ons, on, K);
    std::uint64_t w = offs ^ ((ons ^ offs) & kBitBytes.of[byte & 0xFFu]);
    std::memcpy(at, &w, K);
}

// Eight bytes a step: each byte of `on` where its bit is set, else `off`.
// The steps are spelled out, so that every copy has its size fixed.
template <std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline void pick_by_bytes(char* at, std::uint32_t bits, const char* on,
                                                 std::uint64_t offs, std::index_sequence<I...>) {
    (pick_by_byte<(N - 8 * I < 8 ? N - 8 * I : 8)>(at + 8 * I, bits >> (8 * I), on + 8 * I, offs), ...);
}
template <std::size_t N>
[[gnu::always_inline]] inline void pick_by_bits(char* at, std::uint32_t bits, const char* on, char off) {
    static_assert(N <= 32);
    pick_by_bytes<N>(at, bits, on, bytes_of(static_cast<unsigned char>(off)),
                     std::make_index_sequence<(N + 7) / 8>{});
}

}  // namespace scan_words

// ==== sixteen bytes a step ===================================================

#if SCAN_SSE2
namespace scan_sse2 {

inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load8(const char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline unsigned lanes(__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); }

// The lanes of `v` that hold one of `Stops`.
template <char... Stops>
inline __m128i stop_lanes(__m128i v) {
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
    return hit;
}

template <char... Stops>
[[gnu::always_inline]] inline std::size_t first_of(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (unsigned m = lanes(stop_lanes<Stops...>(load16(p + i))))
            return i + static_cast<std::size_t>(std::countr_zero(m));
    if (i == n) return n;
    unsigned m = lanes(stop_lanes<Stops...>(load16(p + n - 16)));
    return m ? n - 16 + static_cast<std::size_t>(std::countr_zero(m)) : n;
}

// Every step reads sixteen bytes of the window without a look at where the
// piece ends.
template <std::size_t Room, char... Stops>
[[gnu::always_inline]] inline std::size_t first_of_in(const char* p) {
    static_assert(Room % 16 == 0);
    for (std::size_t i = 0; i < Room; i += 16)
        if (unsigned m = lanes(stop_lanes<Stops...>(load16(p + i))))
            return i + static_cast<std::size_t>(std::countr_zero(m));
    return Room;
}

// A byte is below the limit where the limit less than it, saturated, is
// below 0: the sign bits are the marks, one step of arithmetic for sixteen
// bytes. The first 64 bytes are tested at once, so that the one test
// taken seldom goes another way than the last (lines end within them at
// lengths that vary from line to line).
template <std::size_t Room, signed char Limit>
[[gnu::always_inline]] inline std::size_t first_signed_below_in(const char* p) {
    static_assert(Room % 16 == 0 && Room > 64 && Room <= 128);
    const __m128i limit = _mm_set1_epi8(Limit);
    auto lows = [&](std::size_t at) {
        return static_cast<std::uint64_t>(lanes(_mm_subs_epi8(load16(p + at), limit)));
    };
    if (std::uint64_t m = lows(0) | lows(16) << 16 | lows(32) << 32 | lows(48) << 48)
        return static_cast<std::size_t>(std::countr_zero(m));
    std::uint64_t m = 0;
    for (std::size_t at = 64; at < Room; at += 16) m |= lows(at) << (at - 64);
    return m ? 64 + static_cast<std::size_t>(std::countr_zero(m)) : Room;
}

template <char C>
[[gnu::always_inline]] inline std::uint64_t marks_of(const char* p) {
    const __m128i c = _mm_set1_epi8(C);
    auto in = [&](std::size_t at) {
        return static_cast<std::uint64_t>(lanes(_mm_cmpeq_epi8(load16(p + at), c)));
    };
    return in(0) | in(16) << 16 | in(32) << 32 | in(48) << 48;
}

// Sixteen bytes a step, as the word body does eight.
template <char Fill>
[[gnu::always_inline]] inline void copy_to_nul(char* at, const char* text, std::size_t length) {
    const __m128i fill = _mm_set1_epi8(Fill);
    auto put = [&](std::size_t i) {
        __m128i x = load16(text + i);
        unsigned nuls = lanes(_mm_cmpeq_epi8(x, _mm_setzero_si128()));
        if (nuls) {
            // The bytes below the first NUL kept, the fill from it on.
            auto first = static_cast<char>(std::countr_zero(nuls));
            const __m128i lane = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            __m128i keep = _mm_cmplt_epi8(lane, _mm_set1_epi8(first));
            x = _mm_or_si128(_mm_and_si128(keep, x), _mm_andnot_si128(keep, fill));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), x);
        return nuls != 0;
    };
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16)
        if (put(i)) return;
    if (i != length) put(length - 16);
}

// The digit values of the bytes of `x`, as hex_digit_value() counts them.
inline __m128i digit_lanes(__m128i x) {
    __m128i letter = _mm_and_si128(_mm_srli_epi16(x, 6), _mm_set1_epi8(1));
    return _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)),
                        _mm_add_epi8(letter, _mm_slli_epi16(letter, 3)));
}

// The value of the eight digit bytes in the low half of `x`: the digits in
// 16-bit lanes, then pairs and fours of them summed in one multiply-add
// each.
inline std::uint32_t hex_low(__m128i x) {
    __m128i d = digit_lanes(x);
    __m128i pairs =
        _mm_madd_epi16(_mm_unpacklo_epi8(d, _mm_setzero_si128()), _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16));
    __m128i fours =
        _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set_epi16(1, 256, 1, 256, 1, 256, 1, 256));
    auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(fours));
    auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(fours, 32)));
    return high * 0x10000u + low;
}

// The same for the first run in the low half of `x`, the second in the
// high: four 16-bit halves, the high one of each number first; each high
// half then moves up onto its low one, and a low half of more than 16 bits
// carries as the digits added one by one would.
inline HexPair hex_pair(__m128i x) {
    __m128i d = digit_lanes(x);
    const __m128i zero = _mm_setzero_si128(), by16 = _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16);
    __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), by16),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), by16));
    __m128i halves = _mm_madd_epi16(pairs, _mm_set_epi16(1, 256, 1, 256, 1, 256, 1, 256));
    __m128i both = _mm_add_epi32(_mm_slli_epi32(halves, 16), _mm_srli_epi64(halves, 32));
    return {static_cast<std::uint32_t>(_mm_cvtsi128_si32(both)),
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both)))};
}

template <char... Stops>
[[gnu::always_inline]] inline bool hex_digits8_clear(const char* p, std::uint32_t& v) {
    __m128i x = load8(p);
    // The high eight lanes are zero: only the low eight count.
    if ((lanes(stop_lanes<Stops...>(x)) & 0xFFu) != 0) return false;
    v = hex_low(x);
    return true;
}

template <char... Stops>
[[gnu::always_inline]] inline bool hex_digits8_pair_clear(const char* a, const char* b, HexPair& v) {
    __m128i x = _mm_unpacklo_epi64(load8(a), load8(b));
    if (lanes(stop_lanes<Stops...>(x)) != 0) return false;
    v = hex_pair(x);
    return true;
}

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

#if defined(__x86_64__)
inline std::uint64_t hex_lower_chars(std::uint32_t v) {
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(v)));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(hex_lower_lanes(x)));
}
#else
inline std::uint64_t hex_lower_chars(std::uint32_t v) { return scan_words::hex_lower_chars(v); }
#endif

// The second's digits in the low eight lanes, the first's in the high.
inline void hex_lower8_pair(char* first_at, std::uint32_t first, char* second_at, std::uint32_t second) {
    std::uint64_t both = __builtin_bswap64(first | static_cast<std::uint64_t>(second) << 32);
    __m128i digits = hex_lower_lanes(_mm_set_epi64x(0, static_cast<long long>(both)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(second_at), digits);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(first_at), _mm_unpackhi_epi64(digits, digits));
}

}  // namespace scan_sse2
#endif

// ==== the primitives: the widest body the piece allows =======================

template <char... Stops>
[[gnu::always_inline]] inline std::size_t first_of(const char* p, std::size_t n) {
#if SCAN_SSE2
    if (n >= 16) return scan_sse2::first_of<Stops...>(p, n);
#endif
    if constexpr (kScanWords)
        if (n >= 8) return scan_words::first_of<Stops...>(p, n);
    return plain_scan::first_of<Stops...>(p, n);
}

template <unsigned char Limit>
[[gnu::always_inline]] inline std::size_t first_below(const char* p, std::size_t n) {
    if constexpr (kScanWords)
        if (n >= 8) return scan_words::first_below<Limit>(p, n);
    return plain_scan::first_below<Limit>(p, n);
}

template <std::size_t Room, char... Stops>
[[gnu::always_inline]] inline std::size_t first_of_in(const char* p) {
#if SCAN_SSE2
    return scan_sse2::first_of_in<Room, Stops...>(p);
#else
    if constexpr (kScanWords && Room >= 8) return scan_words::first_of<Stops...>(p, Room);
    else return plain_scan::first_of_in<Room, Stops...>(p);
#endif
}

template <std::size_t Room, signed char Limit>
[[gnu::always_inline]] inline std::size_t first_signed_below_in(const char* p) {
#if SCAN_SSE2
    return scan_sse2::first_signed_below_in<Room, Limit>(p);
#else
    if constexpr (kScanWords) return scan_words::first_signed_below_in<Room, Limit>(p);
    else return plain_scan::first_signed_below_in<Room, Limit>(p);
#endif
}

template <char C>
[[gnu::always_inline]] inline std::uint64_t marks_of(const char* p) {
#if SCAN_SSE2
    return scan_sse2::marks_of<C>(p);
#else
    if constexpr (kScanWords) return scan_words::marks_of<C>(p);
    else return plain_scan::marks_of<C>(p);
#endif
}

template <char Fill>
[[gnu::always_inline]] inline void copy_to_nul(char* at, const char* text, std::size_t length) {
#if SCAN_SSE2
    if (length >= 16) return scan_sse2::copy_to_nul<Fill>(at, text, length);
#endif
    if constexpr (kScanWords)
        if (length >= 8) return scan_words::copy_to_nul<Fill>(at, text, length);
    plain_scan::copy_to_nul<Fill>(at, text, length);
}

[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t n) {
    if constexpr (kPlainScan) plain_scan::copy_short(to, from, n);
    else scan_words::copy_short(to, from, n);
}

template <std::size_t N>
[[gnu::always_inline]] inline void upper_text(char (&text)[N]) {
    if constexpr (kScanWords && N >= 8) scan_words::upper_text(text);
    else plain_scan::upper_text(text);
}

[[gnu::always_inline]] inline std::uint32_t hex_digits(const char* p, std::size_t n) {
    if constexpr (kScanWords) {
        if (n == 0) return 0;
        auto w = scan_words::load<std::uint64_t>(p) << (8 * (8 - n));
#if SCAN_SSE2
        return scan_sse2::hex_low(_mm_set_epi64x(0, static_cast<long long>(w)));
#else
        return scan_words::hex_word(w);
#endif
    } else {
        return plain_scan::hex_digits(p, n);
    }
}
[[gnu::always_inline]] inline std::uint32_t hex_digits8(const char* p) { return hex_digits(p, 8); }

template <char... Stops>
[[gnu::always_inline]] inline bool hex_digits8_clear(const char* p, std::uint32_t& v) {
#if SCAN_SSE2
    return scan_sse2::hex_digits8_clear<Stops...>(p, v);
#else
    if constexpr (kScanWords) {
        auto w = scan_words::load<std::uint64_t>(p);
        if (scan_words::stop_marks<Stops...>(w) != 0) return false;
        v = scan_words::hex_word(w);
        return true;
    } else {
        return plain_scan::hex_digits8_clear<Stops...>(p, v);
    }
#endif
}

template <char... Stops>
[[gnu::always_inline]] inline bool hex_digits8_pair_clear(const char* a, const char* b, HexPair& v) {
#if SCAN_SSE2
    return scan_sse2::hex_digits8_pair_clear<Stops...>(a, b, v);
#else
    if constexpr (kScanWords)
        return hex_digits8_clear<Stops...>(a, v.first) && hex_digits8_clear<Stops...>(b, v.second);
    else return plain_scan::hex_digits8_pair_clear<Stops...>(a, b, v);
#endif
}

[[gnu::always_inline]] inline DecDigits dec_digits(const char* p, std::size_t n) {
    if constexpr (kScanWords) return scan_words::dec_digits(p, n);
    else return plain_scan::dec_digits(p, n);
}

[[gnu::always_inline]] inline void hex_lower8(char* at, std::uint32_t v) {
    if constexpr (kScanWords) {
#if SCAN_SSE2
        std::uint64_t x = scan_sse2::hex_lower_chars(v);
#else
        std::uint64_t x = scan_words::hex_lower_chars(v);
#endif
        std::memcpy(at, &x, 8);
    } else {
        plain_scan::hex_lower8(at, v);
    }
}

[[gnu::always_inline]] inline void hex_lower8_pair(char* first_at, std::uint32_t first, char* second_at,
                                                   std::uint32_t second) {
#if SCAN_SSE2
    scan_sse2::hex_lower8_pair(first_at, first, second_at, second);
#else
    hex_lower8(first_at, first);
    hex_lower8(second_at, second);
#endif
}

[[gnu::always_inline]] inline void put_dec_filled(char* at, std::size_t width, std::uint32_t magnitude,
                                                  bool negative, char fill) {
    if constexpr (kScanWords) scan_words::put_dec_filled(at, width, magnitude, negative, fill);
    else plain_scan::put_dec_filled(at, width, magnitude, negative, fill);
}

[[gnu::always_inline]] inline void put_hex_filled(char* at, std::size_t width, std::uint32_t value,
                                                  char fill) {
    if constexpr (kScanWords) {
#if SCAN_SSE2
        scan_words::put_hex_filled(at, width, value, fill, scan_sse2::hex_lower_chars(value));
#else
        scan_words::put_hex_filled(at, width, value, fill, scan_words::hex_lower_chars(value));
#endif
    } else {
        plain_scan::put_hex_filled(at, width, value, fill);
    }
}

[[gnu::always_inline]] inline std::size_t put_dec_short(char* at, int value) {
    if constexpr (kScanWords) return scan_words::put_dec_short(at, value);
    else return plain_scan::put_dec_short(at, value);
}

template <std::size_t N>
[[gnu::always_inline]] inline void pick_by_bits(char* at, std::uint32_t bits, const char* on, char off) {
    if constexpr (kScanWords) scan_words::pick_by_bits<N>(at, bits, on, off);
    else plain_scan::pick_by_bits<N>(at, bits, on, off);
}
