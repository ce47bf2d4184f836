// What the converter tells the operator on standard error beside its
// account: the block before the prompt and the summary after the run, on
// whole runs of the demo. Standard output stays the account alone (the demo
// tests compare it byte for byte); here it is only checked to hold none of
// these lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "demo_tree.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

using testutil::row_of;
using testutil::split_err;

// Each test copies the demo into a temporary directory, runs the real converter there through
// run_demo, and compares labelled rows of the text it wrote to standard error. split_err cuts that
// text into the context block, the summary and whatever lies between, and row_of looks up one row
// by its label. The first test stops at the prompt and reads the context; the second lets the run
// go on and reads the summary. Both are tables of cases, and every case gets its own fresh copy,
// because a run changes the tree it works on.
struct Run {
    testutil::RunResult r;
    testutil::ErrParts err;
};

// The environment is taken by value so that the drive and zone settings can be added without
// touching the caller's list. The checks on standard output do not stop the test, so the caller
// still gets the run and can report more about it.
Run run_demo(const testutil::TempDir& dir, const std::vector<std::string>& args, std::string_view keys,
             std::vector<std::string> env = {}, const std::string& binary = CONVERTER_BIN) {
    // Drive C is the temporary copy itself, which is why the tests expect DOS paths such as
    // C:\NODE1 for its NODE1 directory.
    env.push_back("DOS_DRIVE_C=" + dir.path());
    env.push_back("TZ=UTC");
    Run run;
    run.r = testutil::run_converter(dir / "NODE1", args, keys, env, binary);
    run.err = split_err(run.r.err);
    EXPECT_EQ(run.r.out.find(testutil::kContextHead), std::string::npos)
        << "standard output is the account's";
    EXPECT_EQ(run.r.out.find(testutil::kSummaryHead), std::string::npos)
        << "standard output is the account's";
    return run;
}

// The block before the prompt names the places and settings the run uses.
TEST(RunReport, ContextBeforeThePromptNamesDirectoryDrivesPhasesAndZone) {
    // The second case gives its switches in lower case and in reverse order, yet expects "NOCFG,
    // NOUSR": the block has its own spelling and order, not those of the command line.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string phases, zone;
    } cases[] = {
        {"whole run", {}, "configuration, message indexes, user data", "TZ=UTC"},
        {"NOCFG NOUSR", {"nousr", "NOCFG"}, "message indexes (skipped: NOCFG, NOUSR)", "not used (NOUSR)"},
        {"every phase off",
         {"NOCFG", "NOIXT", "NOUSR"},
         "none (skipped: NOCFG, NOIXT, NOUSR)",
         "not used (NOUSR)"},
    };
    for (auto& c : cases) {
        testutil::TempDir dir;
        testutil::copy_demo(dir.path());
        // ESC answers the prompt, so the run ends there and standard error should hold the context
        // block alone.
        auto run = run_demo(dir, c.args, "\x1b");
        const std::string& block = run.err.context;
        ASSERT_EQ(block.rfind(testutil::kContextHead, 0), 0u) << c.name << "\n" << run.r.err;
        // Nothing after ESC but the block: the run never started.
        EXPECT_EQ(run.r.err, block) << c.name;
        // The rest of this row is a host path that differs with each temporary directory, so only
        // its start is compared. A missing row becomes an empty string, which fails the comparison
        // instead of reading an empty optional.
        EXPECT_EQ(row_of(block, "working directory").value_or("").rfind("C:\\NODE1 (host ", 0), 0u) << block;
        EXPECT_TRUE(row_of(block, "drive C:")) << block;
        EXPECT_EQ(row_of(block, "phases"), c.phases) << block;
        EXPECT_EQ(row_of(block, "time zone").value_or("").rfind(c.zone, 0), 0u) << block;
    }
}

// The summary after the run: per phase what was converted, left and not
// written, the reports, the old user files, the status and the next step.
TEST(RunReport, SummaryAfterTheRunSaysWhatItDidAndWhatComesNext) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;  // on the copy, before the run
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::vector<std::pair<std::string, std::string>> rows;  // label, text (prefix with "...")
    } cases[] = {
        {"whole run",
         nullptr,
         {},
         {},
         0,
         {{"configuration", "7 files converted, 0 not written, 2 read and left as they are"},
          {"message indexes", "2 converted, 0 left as they are, 0 not written, 2 sub-boards without one"},
          {"user data", "4 users converted, 0 not written"},
          {"error reports", "0 shown"},
          {"old user files", "C:\\DATA\\USER\\NAME.V1A and USER.V1A (host ..."},
          {"exit status 0", "the run ended with \"Done.\" and no error was reported"},
          {"next", "look at the converted files, then put this copy in service and keep the original"}}},
        {"a configuration file not written",
         nullptr,
         {"NOIXT", "NOUSR"},
         {"ONEATOONEB_FAIL_WRITE=4"},
         2,
         {{"configuration", "6 files converted, 1 not written, 2 read and left as they are"},
          {"message indexes", "skipped (NOIXT)"},
          {"user data", "skipped (NOUSR)"},
          {"error reports", "1 shown"},
          {"exit status 2",
           "the run ended with \"Done.\", but error reports or refusals were shown on the way"},
          {"next", "read the error reports and the lines \"left as it is\" above; ..."}}},
        {"a fatal reader half way",
         [](const fs::path& root) {
             // Overwrites the fourth and third bytes from the end and keeps the last two, so the
             // file's length and ending stay the same.
             std::string dirs = testutil::read_file(root / "CTRL/DIRS.CFG");
             dirs.replace(dirs.size() - 4, 2, "XX");  // an unknown sort type
             testutil::write_file(root / "CTRL/DIRS.CFG", dirs);
         },
         {},
         {},
         1,
         {{"configuration",
           "stopped at DIRS.CFG; before that: 4 files converted, 0 not written, 2 read and left as they are"},
          {"message indexes", "not reached"},
          {"user data", "not reached"},
          {"exit status 1", "the run ended early, at DIRS.CFG"},
          {"next", "this copy is half converted: throw it away, ..."}}},
        {"an index that already is a fast index",
         [](const fs::path& root) {
             // This index is already in its converted form, so the expected counts move from 2
             // converted and 0 left to 1 and 1.
             testutil::write_file(
                 root / "INDX/SUBS/GENERAL.IXT",
                 testutil::read_file(testutil::demo_expected_dir() / "INDX/SUBS/GENERAL.IXT"));
         },
         {"NOUSR"},
         {},
         -1,  // as the index rules have it
         {{"user data", "skipped (NOUSR)"},
          {"message indexes", "1 converted, 1 left as it is, 0 not written, 2 sub-boards without one"}}},
        {"the user files moved aside before",
         [](const fs::path& root) {
             // The rename has to come first: writing the empty NAME.DAT before it would destroy
             // the old bytes and move an empty file aside.
             fs::rename(root / "DATA/USER/NAME.DAT", root / "DATA/USER/NAME.V1A");
             testutil::write_file(root / "DATA/USER/NAME.DAT", "");
         },
         {"NOIXT"},
         {},
         1,
         {{"user data", "stopped at user files; before that: 0 users converted, 0 not written"},
          {"old user files", "C:\\DATA\\USER\\NAME.V1A and USER.V1A (host ..."},
          {"exit status 1", "the run ended early, at user files"},
          {"next", "this copy is half converted: ..."}}},
    };
    for (auto& c : cases) {
        testutil::TempDir dir;
        testutil::copy_demo(dir.path());
        if (c.prepare) c.prepare(dir.path());
        // Only a case that sets a fault variable uses the fault build. Its failed write moves one
        // file between the counts: 7 + 0 + 2 becomes 6 + 1 + 2, still nine files.
        auto run = run_demo(dir, c.args, "   ", c.env, c.env.empty() ? CONVERTER_BIN : FAULTS_CONVERTER_BIN);
        // A negative status means that the case does not fix one; the exit status row is still
        // checked below against the status the run really returned.
        if (c.status >= 0) {
            EXPECT_EQ(run.r.status, c.status) << c.name;
        }
        EXPECT_EQ(run.err.context.rfind(testutil::kContextHead, 0), 0u) << c.name << "\n" << run.r.err;
        EXPECT_EQ(run.err.between, "") << c.name;
        const std::string& summary = run.err.summary;
        EXPECT_TRUE(row_of(summary, "exit status " + std::to_string(run.r.status))) << c.name << "\n"
                                                                                    << summary;
        for (auto& [label, text] : c.rows) {
            auto got = row_of(summary, label);
            // A missing row ends the whole test here, since the lines below dereference the
            // result.
            ASSERT_TRUE(got) << c.name << ": no row " << label << "\n" << summary;
            // A trailing "..." marks a prefix: "this copy is half converted: ..." is compared up
            // to and including the space after the colon. A text of just three dots would be
            // compared in full.
            bool prefix = text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0;
            if (prefix) {
                EXPECT_EQ(got->rfind(text.substr(0, text.size() - 3), 0), 0u) << c.name << ": " << *got;
            } else {
                EXPECT_EQ(*got, text) << c.name;
            }
        }
    }
}

}  // namespace
