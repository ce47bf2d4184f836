// Files held by a second process with an OFD lock, one test per kind of
// open of the conversion: the plain stream of NODE.CFG fails at once; every
// open through the retries tries 51 times over about 2 seconds, shows
// NOPEN: ACCESS DENIED, and then takes the failure path of its step.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fault_util.h"

namespace {

using faults::ends_done;
using faults::Tree;
using testutil::LockHolder;

const std::string kDenied = "\a\nNOPEN: ACCESS DENIED\n\a\n";

struct Timed {
    testutil::RunResult run;
    double seconds;
};

Timed timed_run(const std::string& root, const std::vector<std::string>& args = {}) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = faults::run_in(root, "NODE1", args, " ");
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return {r, d.count()};
}

// The retries of one denied open: at least the 40 pauses of 50 ms.
void expect_retried_once(const Timed& t) {
    EXPECT_GE(t.seconds, 1.9);
    EXPECT_LT(t.seconds, 6.0);
    std::size_t first = t.run.out.find(kDenied);
    ASSERT_NE(first, std::string::npos) << faults::printable(t.run.out);
    EXPECT_EQ(t.run.out.find(kDenied, first + 1), std::string::npos) << "one denied open";
}

// A whole run while a second process holds `rel` (alone, or shared with
// readers); the lock is let go when the run has ended.
Timed run_while_held(const std::string& root, const std::string& rel, bool exclusive) {
    LockHolder hold(root + "/" + rel, exclusive);
    return timed_run(root);
}

// Whether `path` holds in `after` what it holds in `want`: which steps ran.
bool holds(const Tree& after, const Tree& want, const std::string& path) {
    return after.count(path) && want.count(path) && after.at(path) == want.at(path);
}

class Locked : public faults::DemoCopy {};

TEST_F(Locked, NodeCfgStreamFailsAtOnce) {
    Timed t = run_while_held(dir.path(), "NODE1/NODE.CFG", true);
    EXPECT_LT(t.seconds, 1.0) << "a plain stream takes one try";
    EXPECT_EQ(t.run.out.find("NOPEN"), std::string::npos);
    EXPECT_NE(t.run.out.find("Converting config files...\n\a\nError opening C:\\NODE1\\NODE.CFG for read.\n"),
              std::string::npos)
        << faults::printable(t.run.out);
    EXPECT_EQ(t.run.status, 1);
    EXPECT_TRUE(faults::snapshot(dir.path()) == before) << "nothing written";
}

TEST_F(Locked, ConfigReaderGivesUpAfterTheRetries) {
    Timed t = run_while_held(dir.path(), "CTRL/MAIN.CFG", true);
    expect_retried_once(t);
    EXPECT_NE(t.run.out.find(kDenied + "\a\nError opening ..\\CTRL\\MAIN.CFG for read.\n"), std::string::npos)
        << faults::printable(t.run.out);
    EXPECT_EQ(t.run.status, 1);
    EXPECT_TRUE(faults::snapshot(dir.path()) == before) << "nothing written";
}

TEST_F(Locked, ConfigWriterSkipsItsFile) {
    // Shared: the reader gets in, the writer that wants it alone does not.
    Timed t = run_while_held(dir.path(), "CTRL/SUBS.CFG", false);
    expect_retried_once(t);
    auto reps = faults::reports(t.run.out);
    ASSERT_EQ(reps.size(), 1u) << faults::printable(t.run.out);
    EXPECT_EQ(reps[0].action, "opening");
    EXPECT_EQ(faults::key_of_dos_path(reps[0].object), "CTRL/SUBS.CFG");
    EXPECT_EQ(reps[0].access, 770u);
    EXPECT_LT(t.run.out.find(kDenied), t.run.out.find("ERROR -   source"));
    EXPECT_TRUE(ends_done(t.run.out));
    EXPECT_EQ(t.run.status, 2);
    Tree after = faults::snapshot(dir.path());
    EXPECT_TRUE(holds(after, before, "CTRL/SUBS.CFG"));
    for (const char* p : {"CTRL/DIRS.CFG", "CTRL/QNET.CFG", "INDX/SUBS/GENERAL.IXT", "DATA/USER/USER.DAT"})
        EXPECT_TRUE(holds(after, converted, p)) << p << ": the run went on";
}

TEST_F(Locked, IndexThatCannotBeRewrittenEndsTheRun) {
    Timed t = run_while_held(dir.path(), "INDX/SUBS/GENERAL.IXT", false);
    expect_retried_once(t);
    auto reps = faults::reports(t.run.out);
    ASSERT_EQ(reps.size(), 1u) << faults::printable(t.run.out);
    EXPECT_EQ(reps[0].line, 2851);
    EXPECT_EQ(reps[0].action, "opening");
    EXPECT_EQ(faults::key_of_dos_path(reps[0].object), "SUBS/GENERAL.IXT");
    EXPECT_EQ(reps[0].access, 0x0202u);
    EXPECT_FALSE(ends_done(t.run.out));
    EXPECT_EQ(t.run.out.find("Converting user data"), std::string::npos);
    EXPECT_EQ(t.run.status, 1);
    Tree after = faults::snapshot(dir.path());
    EXPECT_TRUE(holds(after, before, "INDX/SUBS/GENERAL.IXT"));
    EXPECT_TRUE(holds(after, before, "DATA/USER/USER.DAT"));
    EXPECT_FALSE(after.count("DATA/USER/USER.V1A"));
}

TEST_F(Locked, IndexThatCannotBeReadIsSkipped) {
    Timed t = run_while_held(dir.path(), "INDX/SUBS/GENERAL.IXT", true);
    expect_retried_once(t);
    auto reps = faults::reports(t.run.out);
    ASSERT_EQ(reps.size(), 1u) << faults::printable(t.run.out);
    EXPECT_EQ(reps[0].line, 2705);
    EXPECT_EQ(reps[0].action, "opening");
    EXPECT_EQ(reps[0].access, 1u);
    EXPECT_TRUE(ends_done(t.run.out));
    EXPECT_EQ(t.run.status, 2);
    Tree after = faults::snapshot(dir.path());
    EXPECT_TRUE(holds(after, before, "INDX/SUBS/GENERAL.IXT"));
    EXPECT_TRUE(holds(after, converted, "INDX/SUBS/NETCHAT.IXT"));
    EXPECT_TRUE(holds(after, converted, "DATA/USER/USER.DAT"));
}

TEST_F(Locked, NameListThatCannotBeReadEndsTheUserPhase) {
    // The lock goes with the file when NAME.DAT is moved aside.
    Timed t = run_while_held(dir.path(), "DATA/USER/NAME.DAT", true);
    expect_retried_once(t);
    auto reps = faults::reports(t.run.out);
    ASSERT_EQ(reps.size(), 1u) << faults::printable(t.run.out);
    EXPECT_EQ(reps[0].line, 2878);
    EXPECT_EQ(faults::key_of_dos_path(reps[0].object), "USER/NAME.V1A");
    EXPECT_EQ(reps[0].access, 1u);
    EXPECT_FALSE(ends_done(t.run.out));
    EXPECT_EQ(t.run.status, 1);
    Tree after = faults::snapshot(dir.path());
    EXPECT_TRUE(after.at("DATA/USER/NAME.V1A") == before.at("DATA/USER/NAME.DAT"));
    EXPECT_FALSE(after.count("DATA/USER/NAME.DAT"));
    EXPECT_TRUE(holds(after, before, "DATA/USER/USER.DAT"));
}

TEST_F(Locked, UserRecordThatCannotBeReadIsRefusedByTheWriter) {
    // One user, so that one denied open stands for the whole loop.
    const std::string one_user = before.at("DATA/USER/USER.DAT").substr(0, 448);
    testutil::write_file(path("DATA/USER/USER.DAT"), one_user);
    Timed t = run_while_held(dir.path(), "DATA/USER/USER.DAT", true);
    expect_retried_once(t);
    auto reps = faults::reports(t.run.out);
    ASSERT_EQ(reps.size(), 1u) << faults::printable(t.run.out);
    EXPECT_EQ(reps[0].line, 2587);
    EXPECT_EQ(reps[0].action, "checking");
    EXPECT_EQ(reps[0].object, "user number");
    EXPECT_TRUE(ends_done(t.run.out));
    EXPECT_EQ(t.run.status, 2);
    Tree after = faults::snapshot(dir.path());
    EXPECT_TRUE(after.at("DATA/USER/USER.V1A") == one_user);
    EXPECT_FALSE(after.count("DATA/USER/USER.DAT")) << "nothing written for the user";
}

}  // namespace
