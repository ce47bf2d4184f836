// What the index phase decides from an index's bytes before converting it:
// already a fast index, and how many entries a 1a index gives.
#include "index/index_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "index/msg_index.h"

namespace {

const std::string kIxt = "ALL     !0000001F Subj\r\n0000002A To\r\nBody\r\n";
const std::string kFast = "00001\r\n0000002a\r\nALL     !0000001f Subj\r\n0000002a To\r\nBody\r\n";

struct KindCase {
    const char* name;
    std::string bytes;
    bool fast;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FastIndexKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(FastIndexKind, HeaderAndLineCount) { EXPECT_EQ(is_fast_index(GetParam().bytes), GetParam().fast); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FastIndexKind,
    ::testing::Values(KindCase{"one_entry", kFast, true},
                      KindCase{"no_entries", "00000\r\n00000000\r\n", true},
                      KindCase{"upper_case_hex_header", "00001\r\n0000002A\r\n" + kFast.substr(17), true},
                      KindCase{"two_entries", "00002\r\n0000002a\r\n" + kFast.substr(17) + kFast.substr(17),
                               true},
                      KindCase{"lf_only_entry_lines", "00001\r\n0000002a\r\na\nb\nc\n", true},
                      KindCase{"empty_entry_lines", "00001\r\n00000000\r\n\r\n\r\n\r\n", true},
                      // the size does not match the count: more or fewer lines, or an unended one
                      KindCase{"count_too_high", "00002\r\n0000002a\r\n" + kFast.substr(17), false},
                      KindCase{"count_too_low", "00000\r\n0000002a\r\n" + kFast.substr(17), false},
                      KindCase{"last_line_unended", kFast.substr(0, kFast.size() - 2), false},
                      KindCase{"bytes_after_last_line", kFast + "x", false},
                      // not the header's form
                      KindCase{"a_1a_index", kIxt, false},
                      KindCase{"four_digit_count", "0001\r\n0000002a\r\n" + kFast.substr(17), false},
                      KindCase{"seven_digit_number", "00001\r\n000002a\r\n" + kFast.substr(17), false},
                      KindCase{"lf_header", "00001\n0000002a\n" + kFast.substr(17), false},
                      KindCase{"blank_in_count", "0 001\r\n0000002a\r\n" + kFast.substr(17), false},
                      KindCase{"header_cut_short", kFast.substr(0, 16), false}, KindCase{"empty", "", false}),
    [](const auto& p) { return std::string(p.param.name); });

// What the converter writes is recognised, whatever the entries hold.
TEST(FastIndexKind, EveryConvertedIndexIsRecognised) {
    for (const std::string& ixt : {kIxt, kIxt + kIxt + kIxt, std::string("A\r\n"), std::string(200, 'x'),
                                   std::string("\n\n\n\n"), kIxt + "TAIL    !0000FFFF cut"}) {
        EntryTable table;
        std::size_t asked = 0;
        ASSERT_TRUE(parse_ixt_1a(ixt, table, asked));
        std::string fast = fast_index_bytes(table, table.size());
        EXPECT_TRUE(is_fast_index(fast)) << fast;
        EXPECT_FALSE(is_fast_index(ixt)) << ixt;
    }
}

struct CountCase {
    const char* name;
    std::string bytes;
    std::size_t stop_above;
    std::size_t entries;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class EntryCount : public ::testing::TestWithParam<CountCase> {};

// The count agrees with what the parser makes of the same bytes.
TEST_P(EntryCount, ByTheLineRule) {
    const CountCase& c = GetParam();
    EXPECT_EQ(count_ixt_1a_entries(c.bytes, c.stop_above), c.entries);
    if (c.stop_above == SIZE_MAX) {
        EntryTable table;
        std::size_t asked = 0;
        ASSERT_TRUE(parse_ixt_1a(c.bytes, table, asked));
        EXPECT_EQ(table.size(), c.entries);
    }
}

std::string lines(std::size_t n) { return std::string(n, '\n'); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryCount,
    ::testing::Values(
        CountCase{"empty", "", SIZE_MAX, 0}, CountCase{"one_line", "x\r\n", SIZE_MAX, 1},
        CountCase{"one_entry", kIxt, SIZE_MAX, 1}, CountCase{"partial_second_entry", kIxt + "x", SIZE_MAX, 2},
        // 200 bytes without a line end are three lines of 81, 81 and 38
        CountCase{"long_line_split", std::string(200, 'x'), SIZE_MAX, 1},
        CountCase{"long_line_split_past_an_entry", std::string(244, 'x'), SIZE_MAX, 2},
        CountCase{"count_field_full", lines(3 * FAST_INDEX_MAX_ENTRIES), SIZE_MAX, FAST_INDEX_MAX_ENTRIES},
        CountCase{"one_line_past_it", lines(3 * FAST_INDEX_MAX_ENTRIES + 1), SIZE_MAX,
                  FAST_INDEX_MAX_ENTRIES + 1},
        CountCase{"stops_past_the_limit", lines(3000), 10, 11}, CountCase{"at_the_limit", lines(30), 10, 10},
        CountCase{"below_the_limit", lines(29), 10, 10}),
    [](const auto& p) { return std::string(p.param.name); });

// Pieces of every length around the 81-byte rule and the scan's sixteen-
// byte steps: the count is what the parser makes of them, and a count that
// stops gives no more than one past its limit.
TEST(EntryCount, RandomPiecesAgreeWithTheParser) {
    std::mt19937 rng(16);
    const char bytes[] = {'a', 'b', ' ', '\r', '\n', '\t', '\0', '\xe9'};
    for (int round = 0; round < 4000; ++round) {
        std::size_t len = rng() % 400;
        // Few line ends in some pieces, so that long lines split.
        auto lf_one_in = static_cast<unsigned>(1 + rng() % (round % 2 ? 8 : 160));
        std::string piece;
        for (std::size_t i = 0; i < len; ++i)
            piece += rng() % lf_one_in == 0 ? '\n' : bytes[rng() % (sizeof bytes - 1)];
        EntryTable table;
        std::size_t asked = 0;
        ASSERT_TRUE(parse_ixt_1a(piece, table, asked));
        ASSERT_EQ(count_ixt_1a_entries(piece), table.size()) << "round " << round;
        std::size_t stop = rng() % 6;
        ASSERT_EQ(count_ixt_1a_entries(piece, stop), std::min(table.size(), stop + 1)) << "round " << round;
    }
}

TEST(EntryCount, CountFieldLimit) {
    EXPECT_TRUE(fits_fast_index(0));
    EXPECT_TRUE(fits_fast_index(99999));
    EXPECT_FALSE(fits_fast_index(100000));
}

}  // namespace
