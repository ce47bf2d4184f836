// Fixed-width records as tables of {offset, length, encoding}: the rows of a
// table must follow each other without gap or overlap and end at the
// record's size, and each text row's slot must agree with its member of the
// user record (Row::fits()), which the compiler checks in one pass.
#pragma once

#include <cstddef>
#include <type_traits>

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
