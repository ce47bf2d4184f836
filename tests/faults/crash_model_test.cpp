// The power-cut model on small traces of its own: which states it builds,
// which of them it counts as possible on ext4, what a flush makes sure, and
// where "Done." falls.
#include "crash_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using crash::Kind;
using crash::Op;

Op rename(const std::string& from, const std::string& to) {
    Op op = crash::step(Kind::rename);
    op.path = from;
    op.to = to;
    return op;
}
Op create(const std::string& path, int file) {
    Op op = crash::step(Kind::create);
    op.path = path;
    op.file = file;
    return op;
}
Op write(int file, const std::string& bytes, long long at = 0) {
    Op op = crash::step(Kind::write);
    op.file = file;
    op.bytes = bytes;
    op.offset = at;
    return op;
}
Op flush_file(int file) {
    Op op = crash::step(Kind::flush_file);
    op.file = file;
    return op;
}
Op flush_dir(const std::string& dir) {
    Op op = crash::step(Kind::flush_dir);
    op.path = dir;
    return op;
}

// D/A holds "old" (file 0); the steps move it aside to D/B and write a new
// D/A (file 1).
crash::Trace moved_aside(std::vector<Op> ops) {
    crash::Trace t;
    t.names["D/A"] = 0;
    t.bytes = {"old", ""};
    t.ops = std::move(ops);
    return t;
}

std::string old_nowhere(const crash::Disk& d, bool) {
    const std::string *a = d.at("D/A"), *b = d.at("D/B");
    return (a && *a == "old") || (b && *b == "old") ? "" : "old bytes lost";
}
std::string new_not_complete(const crash::Disk& d, bool) {
    const std::string* a = d.at("D/A");
    const std::string* b = d.at("D/B");
    return b && *b == "old" && a && *a != "new" ? "new file short" : "";
}

TEST(CrashModel, AMoveAsideWithoutAFlushLosesTheOldBytesOnlyWithoutOrder) {
    // The create kept and the rename lost: only a directory without order.
    crash::Found f = crash::explore(
        moved_aside({rename("D/A", "D/B"), create("D/A", 1), write(1, "new"), flush_file(1)}), old_nowhere);
    EXPECT_GT(f.bad, 0);
    EXPECT_EQ(f.bad_on_ext4, 0);
    // Flushed before the create, no state loses them.
    f = crash::explore(moved_aside({rename("D/A", "D/B"), flush_dir("D"), create("D/A", 1), write(1, "new")}),
                       old_nowhere);
    EXPECT_EQ(f.bad, 0);
    EXPECT_GT(f.states, 4);
}

TEST(CrashModel, NamesCommittedBeforeTheirDataGiveAnEmptyFileOnExt4) {
    // The journal keeps the renames and the create; the write is not out.
    crash::Found f = crash::explore(moved_aside({rename("D/A", "D/B"), flush_dir("D"), create("D/A", 1),
                                                 write(1, "new"), flush_dir("D")}),
                                    new_not_complete);
    EXPECT_GT(f.bad_on_ext4, 0);
    // The file's own flush after its write, then the directory's: no cut
    // after the last step finds it short.
    crash::Trace t = moved_aside({rename("D/A", "D/B"), flush_dir("D"), create("D/A", 1), write(1, "new"),
                                  flush_file(1), flush_dir("D")});
    t.console = "\nDone.\n";
    f = crash::explore(t,
                       [](const crash::Disk& d, bool done) { return done ? new_not_complete(d, done) : ""; });
    EXPECT_EQ(f.bad, 0);
}

TEST(CrashModel, ATornOrZeroFilledWriteIsNoExt4State) {
    crash::Trace t = moved_aside({create("D/A2", 1), write(1, std::string(1000, 'x')), flush_dir("D")});
    auto torn = [](const crash::Disk& d, bool) {
        const std::string* a = d.at("D/A2");
        return a && !a->empty() && *a != std::string(1000, 'x') ? "torn" : "";
    };
    crash::Found f = crash::explore(t, torn);
    // Torn at half, after 512 bytes, zero-filled: at each of two moments.
    EXPECT_EQ(f.bad, 6);
    EXPECT_EQ(f.bad_on_ext4, 0);
}

TEST(CrashModel, DoneCountsFromTheStepItIsShownBefore) {
    crash::Trace t = moved_aside({create("D/A2", 1), write(1, "new")});
    t.console = "x\nDone.\n";
    t.ops[0].shown = 0;
    t.ops[1].shown = t.console.size();  // "Done." shown before the write
    long after_done = 0;
    crash::Found f = crash::explore(t, [&](const crash::Disk&, bool done) {
        after_done += done;
        return "";
    });
    // Every state but the one before the first step.
    EXPECT_EQ(after_done, f.states - 1);
    EXPECT_GT(after_done, 0);
}

}  // namespace
