// The index phase over real files: which sub-boards are converted, what the
// console shows, and what every failure leaves behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/main_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "index/msg_index.h"
#include "platform/dos.h"
#include "support/error.h"
#include "test_util.h"

using testutil::read_file;
using testutil::write_file;

namespace {

// An entry of a 1a index, as the board writes it (upper-case hex), and the
// same entry as the fast index layout gives it back.
struct Entry {
    std::string tag = "ALL     ";
    char mark = '!';
    unsigned long number1 = 0, number2 = 0;
    std::string text1, text2, text3;
};

std::string ixt_1a(const std::vector<Entry>& entries) {
    std::string s;
    char buf[128];
    for (const Entry& e : entries) {
        std::snprintf(buf, sizeof buf, "%s%c%08lX %s\r\n", e.tag.c_str(), e.mark, e.number1, e.text1.c_str());
        s += buf;
        std::snprintf(buf, sizeof buf, "%08lX %s\r\n", e.number2, e.text2.c_str());
        s += buf;
        s += e.text3 + "\r\n";
    }
    return s;
}

std::string fast_index(const std::vector<Entry>& entries) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%05u\r\n%08lx\r\n", static_cast<unsigned>(entries.size()),
                  entries.back().number2);
    std::string s = buf;
    for (const Entry& e : entries) {
        std::snprintf(buf, sizeof buf, "%s%c%08lx %s\r\n", e.tag.c_str(), e.mark, e.number1, e.text1.c_str());
        s += buf;
        std::snprintf(buf, sizeof buf, "%08lx %s\r\n", e.number2, e.text2.c_str());
        s += buf;
        s += e.text3 + "\r\n";
    }
    return s;
}

std::vector<Entry> many(unsigned n) {
    std::vector<Entry> v(n);
    for (unsigned i = 0; i < n; ++i) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "T%07u", i);
        v[i].tag = tag;
        v[i].mark = static_cast<char>('!' + i % 90);
        v[i].number1 = 0xA0000000ul + i * 7919ul;
        v[i].number2 = 0x0FEDC000ul + i;
        v[i].text1 = "Subject number " + std::to_string(i);
        v[i].text2 = "Recipient " + std::to_string(i);
        v[i].text3 = "From the sender of message " + std::to_string(i);
    }
    return v;
}

// The error report, from its layout; `err` is the system error shown after
// the key, 0 for none.
std::string report(int line, const char* action, const std::string& object, unsigned long access, int err) {
    return testutil::report_block(line, action, object, access) + (err ? testutil::error_no_line(err) : "");
}

class IndexPhase : public ::testing::Test {
protected:
    testutil::ScratchDrive dir;

    void SetUp() override {
        testutil::make_dirs(dir / "IDX/SUBS");
        set_text(sys_settings.index_dir, "C:\\IDX\\");
    }

    void add_sub(const char* code) {
        auto s = std::make_unique<SubBoard>();
        set_text(s->code, code);
        subboards.push_back(std::move(*s));
        subboards.count = static_cast<std::uint16_t>(subboards.size());
    }
    std::string host(const char* code) const { return dir / ("IDX/SUBS/" + std::string(code) + ".IXT"); }
    static std::string dos_path(const char* code) { return std::string("C:\\IDX\\SUBS\\") + code + ".IXT"; }

    // Runs the phase with keys for any error report; its result in `ok`.
    std::string run(bool& ok) {
        return testutil::capture_stdout([&] { ok = convert_sub_indexes(); }, "          ");
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir((dir / "IDX/SUBS").c_str())) {
            while (struct dirent* e = ::readdir(d))
                if (std::string(e->d_name).rfind("~1ato1b", 0) == 0) names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
};

TEST_F(IndexPhase, MissingAndEmptyIndexesAreSkippedSilently) {
    std::vector<Entry> one(1);
    one[0] = Entry{"SYSOP   ", '"', 0x1F, 0xABC, "Welcome", "All", "First message"};
    add_sub("MISSING");
    add_sub("EMPTY");
    add_sub("ONE");
    write_file(host("EMPTY"), "");
    write_file(host("ONE"), ixt_1a(one));

    bool ok = false;
    std::string out = run(ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, dos_path("ONE") + "\n");
    EXPECT_FALSE(testutil::exists(host("MISSING")));
    EXPECT_EQ(read_file(host("EMPTY")), "");
    EXPECT_EQ(read_file(host("ONE")),
              "00001\r\n00000abc\r\nSYSOP   \"0000001f Welcome\r\n00000abc All\r\nFirst message\r\n");
    EXPECT_FALSE(error_was_shown());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(IndexPhase, LowerCaseCodeFindsTheFileAnyCase) {
    add_sub("general");
    write_file(host("GENERAL"), ixt_1a(many(2)));
    bool ok = false;
    EXPECT_EQ(run(ok), dos_path("general") + "\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(host("GENERAL")), fast_index(many(2)));
}

// Two sub-boards with one code share an index: the first converts it, the
// second finds a fast index there and is named with it, which is no error.
TEST_F(IndexPhase, AnIndexSharedByTwoSubBoardsIsConvertedOnce) {
    add_sub("GENERAL");
    add_sub("OTHER");
    add_sub("general");
    write_file(host("GENERAL"), ixt_1a(many(2)));
    bool ok = false;
    EXPECT_EQ(run(ok),
              dos_path("GENERAL") + "\n" + dos_path("general") + ": already a fast index, left as it is\n");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(error_was_shown());
    EXPECT_EQ(read_file(host("GENERAL")), fast_index(many(2)));
}

// An index that already is a fast index (a resumed run) is left and named,
// for each sub-board that has it; the phase goes on, and it is no error.
TEST_F(IndexPhase, AFastIndexIsLeftAndNamedNoError) {
    add_sub("GENERAL");
    add_sub("NEXT");
    add_sub("general");
    write_file(host("GENERAL"), fast_index(many(2)));
    write_file(host("NEXT"), ixt_1a(many(1)));
    bool ok = false;
    EXPECT_EQ(run(ok), dos_path("GENERAL") + ": already a fast index, left as it is\n" + dos_path("NEXT") +
                           "\n" + dos_path("general") + ": already a fast index, left as it is\n");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(error_was_shown());
    EXPECT_EQ(read_file(host("GENERAL")), fast_index(many(2)));
    EXPECT_EQ(read_file(host("NEXT")), fast_index(many(1)));
}

// An index left in the 1a layout is an error, named for each sub-board
// that shares it.
TEST_F(IndexPhase, AnIndexLeftIn1aIsAnErrorForEachSubBoard) {
    add_sub("OVER");
    add_sub("over");
    std::string over;
    for (int i = 0; i < 100000; ++i) over += "\n\n\n";
    write_file(host("OVER"), over);
    bool ok = false;
    const std::string left = ": more entries than a fast index can count (99999), left as it is\n";
    EXPECT_EQ(run(ok), dos_path("OVER") + left + dos_path("over") + left);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(error_was_shown());
    EXPECT_EQ(read_file(host("OVER")), over);
}

// Entries of empty lines are the shortest there are: 99999 of them are the
// most a file of three bytes each can hold and still fit the count field,
// one more is left as it is.
// In either order: after the index that fits, the table's room already
// holds more than a fast index can count; before it, the table has its
// first room only.
class CountLimit : public IndexPhase, public ::testing::WithParamInterface<bool> {};

TEST_P(CountLimit, ShortestEntriesAtTheLimit) {
    bool over_first = GetParam();
    if (over_first) add_sub("OVER");
    add_sub("FITS");
    if (!over_first) add_sub("OVER");
    std::string fits, over;
    for (int i = 0; i < 99999; ++i) fits += "\n\n\n";
    over = fits + "\n\n\n";
    write_file(host("FITS"), fits);
    write_file(host("OVER"), over);
    bool ok = false;
    std::string over_left =
        dos_path("OVER") + ": more entries than a fast index can count (99999), left as it is\n";
    EXPECT_EQ(run(ok),
              over_first ? over_left + dos_path("FITS") + "\n" : dos_path("FITS") + "\n" + over_left);
    EXPECT_TRUE(ok);
    std::string fast = read_file(host("FITS"));
    EXPECT_EQ(fast.substr(0, 17), "99999\r\n00000000\r\n");
    EXPECT_EQ(fast.size(), 17u + 99999u * 25u);
    EXPECT_EQ(read_file(host("OVER")), over);
}

INSTANTIATE_TEST_SUITE_P(Orders, CountLimit, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "over_first" : "fits_first"); });

struct SizeCase {
    const char* name;
    unsigned entries;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class IndexSizes : public IndexPhase, public ::testing::WithParamInterface<SizeCase> {};

// Every entry is converted, also past the table's first room, and files over
// 64 KB are read whole.
TEST_P(IndexSizes, ConvertedWhole) {
    auto entries = many(GetParam().entries);
    std::string old = ixt_1a(entries);
    ASSERT_GT(old.size(), 65536u);
    add_sub("BIG");
    add_sub("NEXT");
    write_file(host("BIG"), old);
    write_file(host("NEXT"), ixt_1a(many(3)));

    bool ok = false;
    EXPECT_EQ(run(ok), dos_path("BIG") + "\n" + dos_path("NEXT") + "\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(host("BIG")), fast_index(entries));
    EXPECT_EQ(read_file(host("NEXT")), fast_index(many(3)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, IndexSizes,
                         ::testing::Values(SizeCase{"over_64k", 1000}, SizeCase{"max_posts", 5000},
                                           SizeCase{"past_max_posts", 12001}),
                         [](const auto& p) { return std::string(p.param.name); });

// Allocation failures, counted from the start of the phase: the table, then
// per index file its buffer and then one allocation per entry.
struct AllocCase {
    const char* name;
    long nth;
    int line;
    unsigned long access;  // bytes asked for, or 0 for the file length
    bool run_goes_on;
};
void PrintTo(const AllocCase& c, std::ostream* os) { *os << c.name; }

class AllocFailure : public IndexPhase, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(AllocFailure, ReportedAndFollowedAsTheLayoutSays) {
    const AllocCase& c = GetParam();
    auto first = many(5001);
    std::string old_first = ixt_1a(first);
    std::string old_second = ixt_1a(many(2));
    add_sub("FIRST");
    add_sub("SECOND");
    write_file(host("FIRST"), old_first);
    write_file(host("SECOND"), old_second);

    dos::fail_at(dos::Seam::alloc, c.nth);
    bool ok = false;
    std::string out = run(ok);

    unsigned long access = c.access ? c.access : old_first.size();
    std::string expected = report(c.line, "allocating memory", "", access, ENOMEM);
    if (c.run_goes_on) expected += dos_path("SECOND") + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ok, c.run_goes_on);
    EXPECT_TRUE(error_was_shown());
    EXPECT_EQ(read_file(host("FIRST")), old_first);
    EXPECT_EQ(read_file(host("SECOND")), c.run_goes_on ? fast_index(many(2)) : old_second);
}

INSTANTIATE_TEST_SUITE_P(
    Seams, AllocFailure,
    ::testing::Values(AllocCase{"entry_table", 1, 2842, MAX_POSTS * sizeof(void*), false},
                      AllocCase{"file_buffer", 2, 2710, 0, true},
                      AllocCase{"first_entry", 3, 2730, MSG_INDEX_ENTRY_BYTES, true},
                      AllocCase{"entry_5000", 5002, 2730, MSG_INDEX_ENTRY_BYTES, true},
                      // entry 5001 needs more room than the table was first given
                      AllocCase{"table_growth", 5003, 2730, 2 * MAX_POSTS * sizeof(void*), true},
                      AllocCase{"entry_5001", 5004, 2730, MSG_INDEX_ENTRY_BYTES, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The old index stays whole when its new content cannot be made safe, and
// the run ends there.
struct WriteCase {
    const char* name;
    dos::Seam seam;
    int err;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteFailure : public IndexPhase, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteFailure, OldIndexStaysAndRunEnds) {
    const WriteCase& c = GetParam();
    auto entries = many(40);
    std::string old_first = ixt_1a(entries);
    std::string old_second = ixt_1a(many(2));
    add_sub("FIRST");
    add_sub("SECOND");
    write_file(host("FIRST"), old_first);
    write_file(host("SECOND"), old_second);

    dos::fail_at(c.seam, 1);
    bool ok = true;
    std::string out = run(ok);

    EXPECT_FALSE(ok);
    EXPECT_EQ(out, dos_path("FIRST") + "\n" +
                       report(2851, "writing", dos_path("FIRST"), fast_index(entries).size(), c.err));
    EXPECT_EQ(read_file(host("FIRST")), old_first);
    EXPECT_EQ(read_file(host("SECOND")), old_second);
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Seams, WriteFailure,
                         ::testing::Values(WriteCase{"write", dos::Seam::write, EIO},
                                           WriteCase{"flush", dos::Seam::flush, EIO},
                                           WriteCase{"rename", dos::Seam::rename, EIO}),
                         [](const auto& p) { return std::string(p.param.name); });

// A file that ends inside an entry still gives that entry: the missing
// columns and lines come out empty.
TEST_F(IndexPhase, TruncatedLastEntryStillCounts) {
    auto entries = many(3);
    std::string whole = ixt_1a(entries);
    std::string line2_of_last = "0FEDC002 Recipient 2\r\n";
    std::size_t at = whole.find(line2_of_last);
    ASSERT_NE(at, std::string::npos);
    add_sub("CUT");
    write_file(host("CUT"), whole.substr(0, at + 6));  // "0FEDC0"
    bool ok = false;
    EXPECT_EQ(run(ok), dos_path("CUT") + "\n");
    EXPECT_TRUE(ok);
    Entry last = entries[2];
    last.number2 = 0x0FEDC0;
    last.text2 = "";
    last.text3 = "";
    EXPECT_EQ(read_file(host("CUT")), fast_index({entries[0], entries[1], last}));
}

}  // namespace
