// Fixed-width records as tables of {offset, length, encoding}: the rows of a
// table must follow each other without gap or overlap and end at the
// record's size, and each text row's slot must agree with its member of the
// user record (Row::fits()), which the compiler checks in one pass.
#pragma once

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

// ---- numbers in fields ------------------------------------------------------

namespace field_bytes {

// How far past a field's start its reader may load whole words: eight
// bytes, sixteen for a field wider than eight. A table checks each of its
// rows against its record's size.
constexpr std::size_t word_reach(std::size_t length) { return length > 8 ? 16 : 8; }

// Blanks or a sign first: the byte-wise reading, out of the way of the
// records that have none.
[[gnu::noinline]] inline std::uint32_t dec_value_rare(const char* p, std::size_t length) {
    return dec_value_in(p, length);
}

// dec_value_in over the `length` (at most 16) bytes at `p`, read in place
// eight bytes a step: the caller lets word_reach(length) bytes from `p` be
// read. A field that starts with a digit is the common case; blanks or a
// sign first take the byte-wise reading.
[[gnu::always_inline]] inline std::uint32_t dec_value_at(const char* p, std::size_t length) {
    if (length > 16) return dec_value_in(p, length);
    DecDigits first = dec_digits(p, length);
    if (first.count == 0) return dec_value_rare(p, length);
    std::uint64_t v = first.value;
    if (length > 8 && first.count == 8) {
        constexpr std::uint64_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        DecDigits second = dec_digits(p + 8, length - 8);
        v = v * tens[second.count] + second.value;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace field_bytes
