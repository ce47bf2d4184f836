// Every allocation of a whole conversion of the demo installation fails in
// turn (the Nth, for N = 1, 2, ... until the run no longer reaches an Nth),
// once with the 1a readers and once with the configuration already
// converted (NOCFG: the 1b readers load it).
// A configuration reader ends the run with its line and allocation messages
// (or its fdopen message for the stream) and exit status 1; the index phase
// skips the sub-board whose buffer or entry could not be had, and ends the
// run when its entry table cannot be had. Nothing is ever lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fault_util.h"

namespace {

using faults::ends_done;
using faults::Tree;

// The console after the last "Reading X..." of a configuration reader.
const std::regex kReaderAllocEnd(
    "\nReading ([A-Z]+\\.CFG)\\.\\.\\.\a\nERROR: Line [0-9]+ in ([A-Z]+\\.CFG)\n\n"
    "\a\nError allocating [0-9]+ bytes of memory\n$");
const std::regex kReaderStreamEnd("\a\nfdopen\\(\\) error with ([^\n]*)\n$");
// NODE.CFG is opened as a plain stream before its heading is shown.
const std::regex kNodeStreamEnd("\a\nError opening ([^\n]*NODE\\.CFG) for read\\.\n$");

void write_tree(const std::string& root, const Tree& t) {
    for (auto& [path, bytes] : t) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
        testutil::write_file(root + "/" + path, bytes);
    }
}

struct Start {
    const char* name;
    std::vector<std::string> args;
    bool config_converted;
};

void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

// The tree a run starts from: the demo, or the demo with its configuration
// in the 1b layout and its indexes and user files still to convert.
Tree start_tree(const Start& s) {
    Tree t = faults::snapshot(faults::demo_dir());
    if (!s.config_converted) return t;
    Tree conv = faults::converted_demo();
    for (auto& [path, bytes] : conv)
        if (path.compare(0, 5, "INDX/") != 0 && path.compare(0, 5, "DATA/") != 0) t[path] = bytes;
    return t;
}

class AllocationFailures : public ::testing::TestWithParam<Start> {};

TEST_P(AllocationFailures, EachAllocationOfTheRun) {
    const Start& start = GetParam();
    const Tree before = start_tree(start);
    const Tree converted = faults::converted_demo();

    testutil::TempDir clean;
    write_tree(clean.path(), before);
    const auto whole = faults::run_in(clean.path(), "NODE1", start.args, " ");
    ASSERT_EQ(whole.status, 0);
    ASSERT_TRUE(faults::snapshot(clean.path()) == converted) << "the run without failures";

    // Every reader of the run fails at one allocation or another.
    std::set<std::string> readers, failed_readers;
    static const std::regex heading("\nReading ([A-Z]+\\.CFG)\\.\\.\\.");
    for (std::sregex_iterator it(whole.out.begin(), whole.out.end(), heading), end; it != end; ++it)
        readers.insert((*it)[1]);

    int reader_ends = 0, index_skips = 0, index_ends = 0;
    bool past_last_call = false;
    for (int n = 1; n <= 2000 && !past_last_call; ++n) {
        const std::string ctx = "allocation " + std::to_string(n);
        testutil::TempDir dir;
        write_tree(dir.path(), before);
        auto r = faults::run_in(dir.path(), "NODE1", start.args, " ",
                                {"ONEATOONEB_FAIL_ALLOC=" + std::to_string(n)});
        const Tree after = faults::snapshot(dir.path());
        ASSERT_LT(r.status, 128) << ctx << ": ended by a signal";
        faults::expect_nothing_lost(before, converted, after, r.status != 0, ctx);
        if (r.status == 0 && after == converted && r.out == whole.out) {
            past_last_call = true;
            break;
        }
        std::smatch m;
        auto reps = faults::reports(r.out);
        if (std::regex_search(r.out, m, kReaderAllocEnd)) {
            EXPECT_EQ(m[1], m[2]) << ctx << ": the message names the file being read";
            EXPECT_EQ(r.status, 1) << ctx;
            EXPECT_TRUE(reps.empty()) << ctx;
            failed_readers.insert(m[2]);
            ++reader_ends;
        } else if (std::regex_search(r.out, m, kReaderStreamEnd) ||
                   std::regex_search(r.out, m, kNodeStreamEnd)) {
            EXPECT_EQ(r.status, 1) << ctx;
            EXPECT_TRUE(reps.empty()) << ctx;
            std::string key = faults::key_of_dos_path(m[1]);
            failed_readers.insert(key.substr(key.find('/') + 1));
            ++reader_ends;
        } else {
            // The index phase: one report of the memory it asked for.
            ASSERT_EQ(reps.size(), 1u) << ctx << "\n" << faults::printable(r.out);
            EXPECT_EQ(reps[0].action, "allocating memory") << ctx;
            EXPECT_EQ(reps[0].object, "") << ctx;
            EXPECT_GT(reps[0].access, 0u) << ctx << ": the bytes asked for";
            if (reps[0].line == 2842) {
                EXPECT_EQ(r.status, 1) << ctx;
                EXPECT_FALSE(ends_done(r.out)) << ctx;
                ++index_ends;
            } else {
                EXPECT_TRUE(reps[0].line == 2710 || reps[0].line == 2730) << ctx << ": line " << reps[0].line;
                EXPECT_EQ(r.status, 2) << ctx;
                EXPECT_TRUE(ends_done(r.out)) << ctx;
                // Only the skipped sub-board keeps its old index.
                int old_indexes = 0;
                for (auto& [path, bytes] : after)
                    if (path.compare(0, 10, "INDX/SUBS/") == 0 && bytes != converted.at(path)) ++old_indexes;
                EXPECT_EQ(old_indexes, 1) << ctx;
                ++index_skips;
            }
        }
    }
    EXPECT_TRUE(past_last_call) << "the run still failed after 2000 allocations";
    EXPECT_GT(reader_ends, 0);
    EXPECT_EQ(failed_readers, readers);
    EXPECT_EQ(index_ends, 1) << "the entry table is asked for once";
    EXPECT_GT(index_skips, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, AllocationFailures,
                         ::testing::Values(Start{"release_1a", {}, false},
                                           Start{"config_converted", {"NOCFG"}, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
