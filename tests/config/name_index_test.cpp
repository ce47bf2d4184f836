/*
 * Checks a lookup from names to the places they were added with, where the first place of a
 * repeated name wins and -1 means not found. The index gets its capacity and its case folding when
 * it is made, then names are added, then looked up. Small tables cover lengths, folding and the
 * empty name; a std::map serves as reference for a large set, and the last test fills an index
 * beyond its capacity.
 */
#include "config/name_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(NameIndex, FirstRecordOfANameWinsAndAbsentNamesAreNotFound) {
    struct Case {
        bool fold;
        const char* name;
        long place;
    } cases[] = {
        {false, "MAIN", 0},
        {false, "main", 2},
        {false, "Main", -1},
        {false, "", 3},
        {false, "MAI", -1},
        {false, "MAIN1", -1},
        {true, "main", 0},
        {true, "MaIn", 0},
        {true, "", 3},
        {true, "0123456789ABCDEF", 4},  // all 16 bytes count
        {true, "0123456789ABCDEG", -1},
        {true, "0123456789ABCDE", -1},
        {true, "0123456789ABCDEFG", -1},  // longer than any name
        {true, "\xe4", 5},                // only ASCII letters fold
        {true, "\xc4", -1},
    };
    const char* names[] = {"MAIN", "MAIN", "main", "", "0123456789abcdef", "\xe4"};
    for (const auto& c : cases) {
        NameIndex index(std::size(names), c.fold);
        for (std::size_t i = 0; i < std::size(names); ++i) index.add(names[i], static_cast<std::uint16_t>(i));
        EXPECT_EQ(index.find(c.name), c.place) << c.name << (c.fold ? " folded" : "");
    }
}

// Many names, as the limits have them, against a map: every one found at
// its first place, none that was not entered.
TEST(NameIndex, ManyNamesAsAMapFindsThem) {
    std::map<std::string, long> first;
    NameIndex index(20000, false);
    for (unsigned i = 0; i < 20000; ++i) {
        // Since 7919 and 100000 share no factor, the first 15000 values of i give distinct names;
        // the last 5000 repeat the earliest, so i = 15000 gives S0 again and its place must stay
        // 0. emplace keeps the first entry in the same way.
        std::string name = "S" + std::to_string(i % 15000 * 7919 % 100000);
        first.emplace(name, i);
        index.add(name, static_cast<std::uint16_t>(i));
    }
    for (const auto& [name, place] : first) ASSERT_EQ(index.find(name), place) << name;
    for (unsigned i = 0; i < 1000; ++i) {
        std::string other = "T" + std::to_string(i);
        ASSERT_EQ(index.find(other), -1) << other;
    }
}

// Capacity counts distinct names: the second A takes no room, so B still fits and C is dropped. An
// index made for no names can still be searched.
TEST(NameIndex, TakesNoMoreNamesThanItWasMadeFor) {
    NameIndex index(2, false);
    index.add("A", 0);
    index.add("A", 1);
    index.add("B", 2);
    index.add("C", 3);
    EXPECT_EQ(index.find("A"), 0);
    EXPECT_EQ(index.find("B"), 2);
    EXPECT_EQ(index.find("C"), -1);
    NameIndex none(0, true);
    none.add("A", 0);
    EXPECT_EQ(none.find("A"), -1);
    EXPECT_EQ(none.find(""), -1);
}

}  // namespace
