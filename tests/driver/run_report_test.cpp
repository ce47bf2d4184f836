// The summary's words for the ends that whole runs of the demo reach only
// through a host that fails: a phase that stops half way, a console that
// went away, a stop before anything was written.
#include "driver/run_report.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

using testutil::row_of;

// Each case fills a RunSummary by hand and checks the text made from it, so no converter runs and
// no files are needed.
TEST(RunReportText, SummaryRowsFollowHowEachPhaseEnded) {
    RunSummary stopped_in_indexes;
    stopped_in_indexes.config = PhaseEnd::skipped;
    stopped_in_indexes.indexes = PhaseEnd::stopped;
    stopped_in_indexes.users = PhaseEnd::not_reached;
    // This name appears in two rows: the phase's own "stopped at ..." and the "exit status 1" row.
    stopped_in_indexes.stopped_at = "message indexes";
    // With indexes_left unset, the row must read "3 converted, 0 left as they are, 1 not written".
    // As something was converted, the next step is a fresh copy.
    stopped_in_indexes.tally.indexes_converted = 3;
    stopped_in_indexes.tally.indexes_not_written = 1;
    stopped_in_indexes.tally.reports = 1;
    stopped_in_indexes.status = 1;

    // All phases completed, yet the status is 2: the "next" row must still ask for a fresh
    // conversion, because the account is incomplete.
    RunSummary console_lost;
    console_lost.config = console_lost.indexes = console_lost.users = PhaseEnd::completed;
    console_lost.tally.users_converted = 1;
    console_lost.status = 2;
    console_lost.console_lost = true;

    // The tally stays at its defaults, so the row counts 0 and 0, and the advice is to run again
    // on the same copy.
    RunSummary nothing_written;
    nothing_written.stopped_at = "NODE.CFG of node 1";
    nothing_written.config = PhaseEnd::stopped;
    nothing_written.status = 1;

    struct Case {
        const char* name;
        // A reference, so the summaries above must outlive the table.
        const RunSummary& s;
        // Only the rows listed here are compared; a case may leave out others.
        std::vector<std::pair<std::string, std::string>> rows;
    } cases[] = {
        {"stopped in the index phase",
         stopped_in_indexes,
         {{"configuration", "skipped (NOCFG)"},
          {"message indexes",
           "stopped at message indexes; before that: 3 converted, 0 left as they are, 1 not written"},
          {"user data", "not reached"},
          {"error reports", "1 shown"},
          {"exit status 1", "the run ended early, at message indexes"},
          {"next",
           "this copy is half converted: throw it away, mend what is named above in the original, and convert a "
           "fresh copy"}}},
        {"console gone",
         console_lost,
         {{"user data", "1 user converted, 0 not written"},
          {"exit status 2",
           "the run ended with \"Done.\", but the console account could not be written in full"},
          {"next", "the account is incomplete: convert a fresh copy with the account kept in a log"}}},
        {"stopped before anything was written",
         nothing_written,
         {{"configuration", "stopped at NODE.CFG of node 1; before that: 0 files converted, 0 not written"},
          {"next", "nothing was written: mend what is named above and run again"}}},
    };
    for (auto& c : cases) {
        std::string text = summary_text(c.s);
        // Searching back from position 0 can match only at the start, so the summary must begin
        // with its heading.
        EXPECT_EQ(text.rfind(testutil::kSummaryHead, 0), 0u) << c.name;
        EXPECT_FALSE(row_of(text, "old user files")) << c.name << ": no user phase ran";
        for (auto& [label, want] : c.rows) EXPECT_EQ(row_of(text, label), want) << c.name << "\n" << text;
    }
}

}  // namespace
