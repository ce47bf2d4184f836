// The store's tables: a count names no more records than were read, and a
// reset leaves nothing behind.
#include "config/store.h"

#include <gtest/gtest.h>

namespace {

TEST(CountedTables, TheCountNamesNoMoreThanWereRead) {
    struct {
        std::size_t rows;
        std::uint16_t count;
        std::size_t held;
    } cases[] = {{0, 0, 0}, {3, 3, 3}, {3, 1, 1}, {2, 5, 2}, {0, 65535, 0}};
    for (const auto& c : cases) {
        CountedTable<ExternalEditor> t;
        t.resize(c.rows);
        t.count = c.count;
        EXPECT_EQ(t.held(), c.held) << c.rows << " rows, count " << c.count;
    }
}

TEST(CountedTables, ResetEmptiesTheTableAndItsCount) {
    reset_store();
    subboards.resize(4);
    subboards.count = 4;
    file_dirs.resize(2);
    file_dirs.count = 9;
    reset_store();
    EXPECT_EQ(subboards.count, 0);
    EXPECT_EQ(subboards.capacity(), 0u);
    EXPECT_EQ(file_dirs.count, 0);
    EXPECT_EQ(file_dirs.capacity(), 0u);
}

}  // namespace
