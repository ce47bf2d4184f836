// Fixed-width records as tables of {offset, length, encoding}: the rows of a
// table must follow each other without gap or overlap and end at the
// record's size, which the compiler checks.
#pragma once

#include <cstddef>

template <class Row, std::size_t N>
consteval bool tiles(const Row (&rows)[N], std::size_t size) {
    std::size_t at = 0;
    for (const Row& r : rows) {
        if (r.offset != at || r.length == 0) return false;
        at += r.length;
    }
    return at == size;
}
