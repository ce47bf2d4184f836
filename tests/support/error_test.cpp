/*
 * Checks the error block shown on the console, the words for failed actions, and the file opening
 * and config writing that end in such a block. The tests share a fixture that moves into a scratch
 * directory and resets the host call table, so bare file names land there and a replaced call or
 * planned failure stays within its test. Output is captured and compared as text; where a report
 * waits for a key, the second argument of the capture supplies it.
 */
#include "support/error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "test_util.h"

namespace {

class Support : public ::testing::Test {
protected:
    // The old directory is saved before the move because TearDown needs it to get back.
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        saved_cwd_ = buf;
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        dos::host::reset();
    }
    // Runs before the members are destroyed, so the process has left the scratch directory by the
    // time dir_ goes away.
    void TearDown() override {
        dos::host::reset();
        ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
    }
    testutil::ScratchDrive dir_;
    std::string saved_cwd_;
};

// The caller passes no line number: 1371 comes with the report constant. The access value is
// printed twice, 770 being 3 * 256 + 2 and so 302h.
TEST_F(Support, ErrorReportBlockByteForByte) {
    std::string out = testutil::capture_stdout(
        [] { report_error(REPORT_MAIN_CFG_WRITE, "1ato1b", FAIL_OPENING, "C:\\BBS\\CTRL\\MAIN.CFG", 770); },
        "x");
    EXPECT_EQ(out,
              "\a\r\nERROR -   source: 1ato1b"
              "\a\r\n            line: 1371"
              "\a\r\n          action: opening"
              "\a\r\n          object: C:\\BBS\\CTRL\\MAIN.CFG"
              "\a\r\n          access: 770 (302h)"
              "\r\n\r\n<Hit any key>\n");
    EXPECT_TRUE(error_was_shown());
}

// ENOENT is 2, hence 02h. The first report clears the pending error, so the second must end at the
// key prompt.
TEST_F(Support, PendingSystemErrorFollowsTheKeyOnceOnly) {
    dos::set_last_error(ENOENT);
    std::string first = testutil::capture_stdout(
        [] { report_error(REPORT_INDEX_OPEN, "1ato1b", FAIL_OPENING, "X", 1); }, "x");
    std::string tail = "<Hit any key>\n\r\n  error no: 02h " + std::string(std::strerror(ENOENT));
    ASSERT_GE(first.size(), tail.size());
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << "no line end of its own";
    EXPECT_EQ(dos::last_error(), 0);
    std::string second = testutil::capture_stdout(
        [] { report_error(REPORT_INDEX_OPEN, "1ato1b", FAIL_OPENING, "X", 1); }, "x");
    // The prompt and its line end are 14 characters, so this also proves that nothing follows
    // them.
    EXPECT_EQ(second.substr(second.size() - 14), "<Hit any key>\n");
}

// Empty input ends the key wait at once; reaching the check at all shows that report_error
// returned.
TEST_F(Support, EndOfInputAtTheKeyWaitLetsTheRunGoOn) {
    std::string out = testutil::capture_stdout(
        [] { report_error(REPORT_NODE_CFG_WRITE, "1ato1b", FAIL_WRITING, "", 0); }, "");
    EXPECT_NE(out.find("<Hit any key>"), std::string::npos);
}

// The last two cases fit a code cut to its low eight bits: -1 becomes 255, which has no word, and
// 256 becomes 0, "opening".
TEST_F(Support, ActionWords) {
    struct Case {
        int code;
        const char* word;
    } cases[] = {
        {0, "opening"},  {1, "closeing"},          {2, "fdopen"},   {3, "reading"},         {4, "writing"},
        {5, "removing"}, {6, "allocating memory"}, {7, "checking"}, {8, "checking length"}, {9, "executing"},
        {10, "UNKNOWN"}, {255, "UNKNOWN"},         {-1, "UNKNOWN"}, {256, "opening"},
    };
    for (auto& c : cases) EXPECT_STREQ(error_action_word(c.code), c.word) << c.code;
}

TEST_F(Support, AccessShownInDecimalAndLowerHex) {
    std::string out = testutil::capture_stdout(
        [] { report_error(REPORT_INDEX_TABLE, "1ato1b", FAIL_ALLOCATING, "", 0xABCDEFu); }, "x");
    EXPECT_NE(out.find("access: 11259375 (abcdefh)"), std::string::npos);
}

// nopen's pauses, taken from the host table's clock instead of waited.
int g_pauses = 0;
// Returns 0 as a completed sleep does, but without waiting. The fixture does not clear the
// counter, so a test that uses it sets it to zero first.
int count_pause(const struct timespec*, struct timespec*) {
    ++g_pauses;
    return 0;
}

TEST_F(Support, NopenOfAMissingFileTriesOnceQuietly) {
    g_pauses = 0;
    dos::host::calls().nanosleep = count_pause;
    // Starts at a value nopen is not expected to return, so -1 below must come from the call.
    int fd = -2;
    std::string out = testutil::capture_stdout([&] { fd = nopen("NONE.DAT", OPEN_READ); });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(dos::last_error(), ENOENT);
    EXPECT_EQ(g_pauses, 0);
    EXPECT_EQ(dos::host::count(dos::host::Call::open), 0);  // found missing before any open
}

// This hold shuts out even a reader, so every try fails and the denial is printed once, after the
// last one.
TEST_F(Support, NopenRetriesWhileAnotherProgramHoldsTheFile) {
    testutil::write_file(dir_ / "USER.DAT", "x");
    testutil::LockHolder holder(dir_ / "USER.DAT", true);
    g_pauses = 0;
    dos::host::calls().nanosleep = count_pause;
    int fd = -2;
    std::string out = testutil::capture_stdout([&] { fd = nopen("USER.DAT", OPEN_READ); });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(out, "\a\nNOPEN: ACCESS DENIED\n\a\n");
    EXPECT_EQ(dos::last_error(), EACCES);
    // 51 tries, the last 40 after a pause each.
    EXPECT_EQ(dos::host::count(dos::host::Call::open), 51);
    // That leaves the first 11 tries following one another without a pause.
    EXPECT_EQ(g_pauses, 40);
}

// Passing false makes a hold that readers can share; the same kind of hold turns a writer away in
// WriteCfgFileReportsADeniedOpen.
TEST_F(Support, NopenSharesWithReadersOnly) {
    testutil::write_file(dir_ / "NAME.DAT", "x");
    testutil::LockHolder holder(dir_ / "NAME.DAT", false);
    int fd = nopen("NAME.DAT", OPEN_READ);
    EXPECT_GE(fd, 0);
    if (fd >= 0) dos::close(fd);
}

// An empty file gives 0 and a missing one -1, so a caller must test for a negative size, not for
// zero.
TEST_F(Support, FileSizeByName) {
    testutil::write_file(dir_ / "EMPTY", "");
    EXPECT_EQ(file_size_by_name("EMPTY"), 0);
    EXPECT_EQ(file_size_by_name("MISSING"), -1);
}

// The first write is made to fail, yet the old contents must survive it. For a failed write the
// access value is the length of the text: "twelve bytes" has 12 characters, shown as c and the h
// suffix.
TEST_F(Support, WriteCfgFileReportsAndKeepsTheOldFile) {
    testutil::write_file(dir_ / "XTRN.CFG", "old");
    dos::fail_at(dos::Seam::write, 1);
    bool ok = true;
    std::string out = testutil::capture_stdout(
        [&] { ok = write_cfg_file(REPORT_XTRN_CFG_WRITE, "XTRN.CFG", "twelve bytes"); }, "x");
    EXPECT_FALSE(ok);
    EXPECT_EQ(testutil::read_file(dir_ / "XTRN.CFG"), "old");
    EXPECT_NE(out.find("line: 1649\a\r\n          action: writing\a\r\n          object: XTRN.CFG"
                       "\a\r\n          access: 12 (ch)"),
              std::string::npos)
        << out;
}

TEST_F(Support, WriteCfgFileReportsADeniedOpen) {
    testutil::write_file(dir_ / "DIRS.CFG", "old");
    testutil::LockHolder holder(dir_ / "DIRS.CFG", false);
    std::string out =
        testutil::capture_stdout([] { write_cfg_file(REPORT_DIRS_CFG_WRITE, "DIRS.CFG", "new"); }, "x");
    // Searching backwards from position 0 can match only at the start, so nopen's own message must
    // come first and the report right after it.
    EXPECT_EQ(
        out.rfind("\a\nNOPEN: ACCESS DENIED\n\a\n\a\r\nERROR -   source: 1ato1b\a\r\n            line: 1591"
                  "\a\r\n          action: opening",
                  0),
        0u)
        << out;
    EXPECT_NE(out.find("access: 770 (302h)"), std::string::npos);
    EXPECT_EQ(testutil::read_file(dir_ / "DIRS.CFG"), "old");
}

}  // namespace
