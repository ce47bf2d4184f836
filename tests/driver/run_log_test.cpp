// The run log as the index and user phases leave it: the events in their
// order when they are kept (the checker), the counts alone when not (the
// converter).
#include "support/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "config/main_cfg.h"
#include "config/store.h"
#include "index/msg_index.h"
#include "platform/dos.h"
#include "support/error.h"
#include "test_util.h"
#include "users/user_fixtures.h"
#include "users/users.h"

namespace {

const std::string kIxt = "ALL     !0000001F Subj\r\n0000002A To\r\nBody\r\n";
const std::string kFast = "00001\r\n0000002a\r\nALL     !0000001f Subj\r\n0000002a To\r\nBody\r\n";

// Three sub-boards: an index that is a fast index already, one that is
// converted, one whose rewrite fails (the phase ends there); then a user.
RunLog run_phases(bool keep) {
    reset_store();
    userfix::Install inst;
    testutil::make_dirs(inst.root() + "/INDX/SUBS");
    set_text(sys_settings.index_dir, "C:\\INDX\\");
    for (const char* code : {"FAST", "PLAIN", "FAILS"}) {
        subboards.emplace_back();
        set_text(subboards.back().code, code);
    }
    subboards.count = 3;
    testutil::write_file(inst.root() + "/INDX/SUBS/FAST.IXT", kFast);
    testutil::write_file(inst.root() + "/INDX/SUBS/PLAIN.IXT", kIxt);
    testutil::write_file(inst.root() + "/INDX/SUBS/FAILS.IXT", kIxt);
    inst.put("NAME.DAT", "ONE" + std::string(29, '\0'));
    inst.put("USER.DAT", userfix::plain_user_1a("ONE", ""));
    dos::reset_seams();
    dos::fail_at(dos::Seam::write, 2);  // FAILS.IXT's rewrite

    run_log.start(keep);
    bool indexes = true, users = false;
    testutil::capture_stdout(
        [&] {
            indexes = convert_sub_indexes();
            users = convert_user_data();
        },
        "  ");
    dos::reset_seams();
    EXPECT_FALSE(indexes);
    EXPECT_TRUE(users);
    RunLog log = run_log;
    run_log.start(false);
    reset_store();
    return log;
}

TEST(RunLog, HoldsWhatThePhasesDidInTheirOrder) {
    RunLog log = run_phases(true);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].kind, RunEventKind::index_fast);
    EXPECT_EQ(log.events[0].text, "C:\\INDX\\SUBS\\FAST.IXT: already a fast index, left as it is");
    const RunEvent& report = log.events[1];
    EXPECT_EQ(report.kind, RunEventKind::report);
    EXPECT_EQ(report.site, REPORT_INDEX_REWRITE);
    EXPECT_EQ(report.action, FAIL_WRITING);
    EXPECT_EQ(report.text, "C:\\INDX\\SUBS\\FAILS.IXT");
    EXPECT_EQ(report.access, kFast.size());
    EXPECT_EQ(report.error, EIO);

    EXPECT_EQ(log.counts.reports, 1u);
    EXPECT_EQ(log.counts.indexes_left, 1u);
    EXPECT_EQ(log.counts.indexes_converted, 1u);
    EXPECT_EQ(log.counts.indexes_not_written, 1u);
    EXPECT_EQ(log.counts.users_converted, 1u);
    EXPECT_EQ(log.counts.users_not_written, 0u);
}

TEST(RunLog, TheConvertersRunKeepsTheCountsAlone) {
    RunLog kept = run_phases(true), counted = run_phases(false);
    EXPECT_TRUE(counted.events.empty());
    EXPECT_EQ(counted.counts.reports, kept.counts.reports);
    EXPECT_EQ(counted.counts.indexes_left, kept.counts.indexes_left);
    EXPECT_EQ(counted.counts.indexes_converted, kept.counts.indexes_converted);
    EXPECT_EQ(counted.counts.indexes_not_written, kept.counts.indexes_not_written);
    EXPECT_EQ(counted.counts.users_converted, kept.counts.users_converted);
}

// A reader's message reaches the console byte for byte the same whether the
// log keeps it (the checker) or not (the converter), and the log holds what
// was printed.
TEST(RunLog, AReadersMessageIsKeptAsItIsPrinted) {
    const std::string printed = "\a\nERROR: Line 3 in MAIN.CFG\n\nNumber of nodes (0) out of range\n";
    for (bool keep : {true, false}) {
        run_log.start(keep);
        std::string out = testutil::capture_stdout([] {
            default_cfg_read_text().show_line_error(3, "MAIN.CFG");
            reader_say("Number of nodes (%u) out of range\n", 0u);
        });
        EXPECT_EQ(out, printed) << keep;
        std::string kept;
        for (const RunEvent& e : run_log.events) {
            EXPECT_EQ(e.kind, RunEventKind::reader_message);
            kept += e.text;
        }
        EXPECT_EQ(kept, keep ? printed : "");
    }
    run_log.start(false);
}

}  // namespace
