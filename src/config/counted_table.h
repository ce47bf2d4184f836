// The counted lists of the configuration files: a count line, then that
// many records, of which a file that ends early holds fewer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The records of a table that its count names: as many as the count says,
// and no more than were read (a file that ends early holds fewer).
template <class T>
std::size_t held(const std::vector<T>& table, std::size_t count) {
    return std::min(count, table.size());
}

// A table as its file gives it: the records read, and the count that the
// file said.
template <class T>
struct CountedTable : std::vector<T> {
    std::uint16_t count = 0;

    // The records that the count names (held()).
    std::size_t held() const { return ::held<T>(*this, count); }
    // Empty, its memory given back, its count 0.
    void reset() {
        std::vector<T>().swap(*this);
        count = 0;
    }
};
