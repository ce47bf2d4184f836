// A whole conversion of the demo installation, interrupted at every step
// boundary: the Nth write, flush or rename of the run fails, for N = 1, 2,
// ... until the run no longer reaches an Nth call. After every run each file
// holds either its old bytes or its complete new bytes, the old user data is
// whole, the failure was reported, and the run ended as the failing step
// demands.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fault_util.h"

namespace {

using faults::ends_done;
using faults::Report;
using faults::Tree;

struct SeamCase {
    const char* name;
    const char* env;
    bool user_writes;  // the seam also counts the user phase's writes (flushes)
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

class NothingLost : public ::testing::TestWithParam<SeamCase> {};

// What a run with one failing write, flush or rename must show: the failing
// file's report (or the user phase's rename message) and the matching end.
void expect_reported_end(const testutil::RunResult& r, const Tree& before, const Tree& after,
                         const std::string& ctx, std::set<std::string>& reported) {
    std::vector<Report> reps = faults::reports(r.out);
    if (r.out.find("Error renaming ") != std::string::npos) {
        // Moving a user file aside failed: the user phase ends the run.
        EXPECT_TRUE(reps.empty()) << ctx;
        EXPECT_EQ(r.status, 1) << ctx;
        EXPECT_FALSE(ends_done(r.out)) << ctx;
        return;
    }
    ASSERT_EQ(reps.size(), 1u) << ctx << ": one failure, one report\n" << faults::printable(r.out);
    const Report& rep = reps[0];
    EXPECT_EQ(rep.action, "writing") << ctx;
    std::string key = faults::key_of_dos_path(rep.object);
    reported.insert(key);
    bool index = key.size() > 4 && key.compare(key.size() - 4, 4, ".IXT") == 0;
    if (index) {
        // A message index that cannot be rewritten ends the run at once.
        EXPECT_EQ(rep.line, 2851) << ctx;
        EXPECT_EQ(r.status, 1) << ctx;
        EXPECT_FALSE(ends_done(r.out)) << ctx;
    } else {
        EXPECT_EQ(r.status, 2) << ctx;
        EXPECT_TRUE(ends_done(r.out)) << ctx << "\n" << faults::printable(r.out);
    }
    // A replaced file whose write failed keeps its old bytes.
    if (key.compare(0, 5, "USER/") != 0) {
        bool found = false;
        for (auto& [path, old] : before) {
            if (faults::key_of_tree_path(path) != key) continue;
            found = true;
            ASSERT_TRUE(after.count(path)) << ctx;
            EXPECT_TRUE(after.at(path) == old) << ctx << ": " << path << " not intact";
        }
        EXPECT_TRUE(found) << ctx << ": report names " << rep.object;
    }
}

TEST_P(NothingLost, AtEveryStepBoundary) {
    const Tree before = faults::snapshot(faults::demo_dir());
    const Tree converted = faults::converted_demo();

    testutil::TempDir clean;
    faults::copy_demo(clean.path());
    const testutil::RunResult whole = faults::run_in(clean.path(), "NODE1", {}, " ");
    ASSERT_EQ(whole.status, 0) << faults::printable(whole.out);
    ASSERT_TRUE(faults::snapshot(clean.path()) == converted) << "the uninterrupted run";

    // Every file the run rewrites in place has its failure reported once the
    // seam reaches it; so have the new user files for a failing write.
    std::set<std::string> rewritten, reported;
    for (auto& [path, bytes] : converted) {
        std::string key = faults::key_of_tree_path(path);
        bool user = key.compare(0, 5, "USER/") == 0;
        if (before.count(path) && before.at(path) != bytes && (!user || GetParam().user_writes))
            rewritten.insert(key);
    }

    int hits = 0;
    bool past_last_call = false;
    for (int n = 1; n <= 300 && !past_last_call; ++n) {
        const std::string ctx = std::string(GetParam().name) + " " + std::to_string(n);
        testutil::TempDir dir;
        faults::copy_demo(dir.path());
        auto r = faults::run_in(dir.path(), "NODE1", {}, " ",
                                {std::string(GetParam().env) + "=" + std::to_string(n)});
        const Tree after = faults::snapshot(dir.path());
        ASSERT_LT(r.status, 128) << ctx << ": ended by a signal";
        faults::expect_nothing_lost(before, converted, after, r.status != 0, ctx);
        if (r.status == 0 && after == converted && r.out == whole.out) {
            past_last_call = true;
            break;
        }
        ++hits;
        EXPECT_NE(r.status, 0) << ctx << ": a failure passed as success";
        expect_reported_end(r, before, after, ctx, reported);
    }
    EXPECT_EQ(reported, rewritten);
    EXPECT_TRUE(past_last_call) << "the run still failed after 300 calls";
    EXPECT_GT(hits, 0) << "no call of the seam was reached";
}

INSTANTIATE_TEST_SUITE_P(Seams, NothingLost,
                         ::testing::Values(SeamCase{"write", "ONEATOONEB_FAIL_WRITE", true},
                                           SeamCase{"flush", "ONEATOONEB_FAIL_FLUSH", true},
                                           SeamCase{"rename", "ONEATOONEB_FAIL_RENAME", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
