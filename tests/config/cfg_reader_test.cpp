// The counted list of the reader object, on a list of two-line records: the
// idiom every list file shares, held in one place.
#include "config/cfg_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

struct Pair {
    char name[11] = {};
    std::uint16_t value = 0;
};

constexpr CfgLine<Pair> value_line[] = {dec_row<&Pair::value>("", 5)};

constexpr CountedList kStrict = {3, "More than MAX (%u)\r\n", "None at all\r\n", "Count incorrect.\r\n"};
constexpr CountedList kLenient = {3, "More than MAX (%u)\r\n"};

class CountedListTest : public ConfigFiles {
protected:
    // Reads LIST.CFG as a list of {name, value} records under `list`.
    testutil::ExitRun read(const std::string& bytes, const CountedList& list) {
        put("LIST.CFG", bytes);
        table.reset();
        return testutil::run_to_exit([&] {
            CfgReader r(txt, ctrl_dir_file("LIST.CFG"), "LIST.CFG");
            r.read_list(table, list, [&] {
                r.read<10>();
                if (r.eof()) return false;
                Pair& p = r.add(table);
                set_text(p.name, r.work);
                r.rows<Pair>(p, value_line);
                return !r.eof();
            });
            r.finish();
        });
    }
    // What a fatal end at `line` shows after the announcement.
    static std::string fatal(int line, const std::string& message) {
        return "\nReading LIST.CFG...\a\nERROR: Line " + std::to_string(line) + " in LIST.CFG\n\n" + message;
    }

    CountedTable<std::unique_ptr<Pair>> table;
};

TEST_F(CountedListTest, ReadsEveryRecordOfTheCount) {
    auto run = read(testutil::crlf({"2", "one", "1", "two", "2", "three", "3"}), kStrict);
    EXPECT_FALSE(run.exit_status);
    EXPECT_EQ(run.out, announced("LIST.CFG"));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_STREQ(table[1]->name, "two");
    EXPECT_EQ(table[1]->value, 2);
}

TEST_F(CountedListTest, ARecordCutByTheEndIsDropped) {
    // The last line has no LF: the file ends as it is read.
    auto lenient = read("3\r\none\r\n1\r\ntwo\r\n2", kLenient);
    EXPECT_FALSE(lenient.exit_status);
    EXPECT_EQ(lenient.out, announced("LIST.CFG"));
    EXPECT_EQ(table.count, 3) << "the count stays what the file said";
    ASSERT_EQ(table.size(), 1u) << "the cut record is not kept";

    auto strict = read("3\r\none\r\n1\r\ntwo\r\n2", kStrict);
    EXPECT_EQ(strict.exit_status, 1);
    EXPECT_EQ(strict.out, fatal(5, "Count incorrect.\r\n"));
}

TEST_F(CountedListTest, CountChecksAndAllocations) {
    auto over = read(testutil::crlf({"4"}), kStrict);
    EXPECT_EQ(over.exit_status, 1);
    EXPECT_EQ(over.out, fatal(1, "More than MAX (3)\r\n"));
    EXPECT_EQ(table.count, 4);

    auto none = read(testutil::crlf({"0"}), kStrict);
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.out, fatal(1, "None at all\r\n"));

    dos::reset_seams();
    auto empty = read(testutil::crlf({"0"}), kLenient);
    EXPECT_FALSE(empty.exit_status);
    EXPECT_EQ(dos::seam_calls(dos::Seam::alloc), 1) << "the stream only: no table for no records";

    dos::reset_seams();
    dos::fail_at(dos::Seam::alloc, 3);  // stream, table, first record
    auto refused = read(testutil::crlf({"1", "one", "1"}), kStrict);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out,
              fatal(2, "\a\nError allocating " + std::to_string(sizeof(Pair)) + " bytes of memory\n"));
}

}  // namespace
