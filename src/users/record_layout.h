// Fixed-width records as tables of {offset, length, encoding}: the rows of a
// table must follow each other without gap or overlap and end at the
// record's size, and each text row's slot must agree with its member of the
// user record (Row::fits()), which the compiler checks in one pass.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "support/codec.h"

// The characters a text member holds (its size less the end).
template <class Rec, auto M>
constexpr std::size_t text_capacity() {
    using T = std::remove_cvref_t<decltype(std::declval<Rec&>().*M)>;
    static_assert(std::is_array_v<T>, "a text row needs a text member");
    return std::extent_v<T> - 1;
}

template <class Row, std::size_t N>
consteval bool tiles(const Row (&rows)[N], std::size_t size) {
    std::size_t at = 0;
    for (const Row& r : rows) {
        if (r.offset != at || r.length == 0 || !r.fits()) return false;
        at += r.length;
    }
    return at == size;
}

// ---- field bytes, eight at a time -------------------------------------------

namespace field_bytes {

constexpr bool words = std::endian::native == std::endian::little;

// The marks of every NUL or `c` byte of `w`.
constexpr std::uint64_t nul_or_marks(std::uint64_t w, char c) { return zero_marks(w) | byte_marks(w, c); }

#if defined(__SSE2__)
// The marks, one bit per byte, of every NUL or `c` of the sixteen bytes at
// `p`.
inline unsigned nul_or_lanes(const char* p, char c) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_setzero_si128()), _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

// Where the first NUL or `c` is in the `n` bytes at `p`, or `n`.
inline std::size_t end_at(const char* p, std::size_t n, char c) {
#if defined(__SSE2__)
    if (n >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
            if (unsigned m = nul_or_lanes(p + i, c)) return i + static_cast<std::size_t>(std::countr_zero(m));
        if (i == n) return n;
        // The last sixteen bytes: those already seen hold no stop.
        unsigned m = nul_or_lanes(p + n - 16, c);
        return m ? n - 16 + static_cast<std::size_t>(std::countr_zero(m)) : n;
    }
#endif
    if (words && n >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            if (std::uint64_t m = nul_or_marks(load_word<std::uint64_t>(p + i), c))
                return i + first_marked(m);
        if (i == n) return n;
        // The last eight bytes: those already seen hold no stop, so none of
        // them is marked.
        std::uint64_t m = nul_or_marks(load_word<std::uint64_t>(p + n - 8), c);
        return m ? n - 8 + first_marked(m) : n;
    }
    std::size_t i = 0;
    while (i < n && p[i] != '\0' && p[i] != c) ++i;
    return i;
}

// The first `n` bytes of `w` in memory order, the others zero (a NUL ends
// a value there).
constexpr std::uint64_t first_bytes(std::uint64_t w, std::size_t n) {
    return n >= 8 ? w : w & ((std::uint64_t{1} << (8 * n)) - 1);
}

// How far past a field's start its reader may load whole words: eight
// bytes, sixteen for a field wider than eight. A table checks each of its
// rows against its record's size.
constexpr std::size_t word_reach(std::size_t length) { return length > 8 ? 16 : 8; }

// Blanks or a sign first: the byte-wise reading, out of the way of the
// records that have none.
[[gnu::noinline]] inline std::uint32_t dec_value_rare(const char* p, std::size_t length) {
    return dec_value_in(p, length);
}

// dec_value_in over the `length` (at most 16) bytes at `p`, read as words
// in place: the caller lets word_reach(length) bytes from `p` be read. A
// field that starts with a digit is the common case; blanks or a sign
// first take the byte-wise reading.
[[gnu::always_inline]] inline std::uint32_t dec_value_at(const char* p, std::size_t length) {
    if (!words || length > 16) return dec_value_in(p, length);
    using codec_detail::digits_value;
    using codec_detail::leading_digits;
    std::uint64_t first = first_bytes(load_word<std::uint64_t>(p), length);
    unsigned n = leading_digits(first);
    if (n == 0) return dec_value_rare(p, length);
    std::uint64_t v = digits_value(first, n);
    if (length > 8 && n == 8) {
        constexpr std::uint64_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        std::uint64_t second = first_bytes(load_word<std::uint64_t>(p + 8), length - 8);
        unsigned more = leading_digits(second);
        v = v * tens[more] + digits_value(second, more);
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace field_bytes
