// Shared by the fault tests: the demo helpers (demo_tree.h), runs of the real
// converter with host limits, and the error reports read back from its
// console output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_tree.h"
#include "test_util.h"

namespace faults {

namespace fs = std::filesystem;

// Copies, snapshots and the converted demo, as the fault tests name them.
using testutil::converted_demo;
using testutil::copy_demo;
using testutil::demo_dir;
using testutil::snapshot;
using testutil::Tree;

// A fresh copy of the demo for each test, its snapshot before the run and
// the tree a complete conversion leaves.
class DemoCopy : public ::testing::Test {
protected:
    void SetUp() override {
        copy_demo(dir.path());
        before = snapshot(dir.path());
        converted = converted_demo();
    }
    std::string path(const std::string& rel) const { return dir / rel; }
    testutil::TempDir dir;
    Tree before, converted;
};

// Whether the console transcript ends with the closing "Done.".
inline bool ends_done(const std::string& out) {
    static const std::string done = "\nDone.\n";
    return out.size() >= done.size() && out.compare(out.size() - done.size(), done.size(), done) == 0;
}

struct Limits {
    long file_size = 0;           // RLIMIT_FSIZE in bytes, 0 for none (SIGXFSZ ignored)
    bool unprivileged = false;    // run as nobody, the tree handed over to it (status 124: not possible)
    long long address_space = 0;  // RLIMIT_AS in bytes, 0 for none (a memory limit, as ulimit -v)
};

// Runs the test build of the converter (with its fault switches) in
// `root`/`cwd` with DOS_DRIVE_C=`root`, `keys` on
// standard input, extra environment entries and host limits.
testutil::RunResult run_in(const fs::path& root, const std::string& cwd, const std::vector<std::string>& args,
                           const std::string& keys, const std::vector<std::string>& env = {},
                           Limits limits = {});

// One error report block as the console shows it.
struct Report {
    int line = 0;
    std::string action, object;
    unsigned long access = 0;
};
std::vector<Report> reports(const std::string& out);

// The tree key (DIR/NAME, upper case) of a DOS path such as ..\CTRL\SUBS.CFG.
std::string key_of_dos_path(const std::string& dos_path);
// The same key of a relative tree path such as CTRL/SUBS.CFG.
std::string key_of_tree_path(const std::string& rel);

// Checks that nothing of `before` is lost in `after`: every file holds its
// old bytes or its complete new bytes (from `converted`), the old user files
// are whole under their old or their .V1A name, and nothing else is left.
// A new NAME.DAT or USER.DAT that is incomplete is allowed only when
// `error_shown` (the run reported a failure).
void expect_nothing_lost(const Tree& before, const Tree& converted, const Tree& after, bool error_shown,
                         const std::string& context);

// A console transcript readable in a failure message, one line per line.
inline std::string printable(const std::string& s) { return testutil::printable(s, true); }

}  // namespace faults
