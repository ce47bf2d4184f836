// The check before converting, through the real programs, on copies of the
// bundled demo installation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "demo_tree.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

struct Snapshot {
    std::map<std::string, std::pair<std::string, long long>> files;  // bytes, mtime in ns
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        ::stat(e.path().c_str(), &st);
        s.files[e.path().string()] = {testutil::read_file(e.path()),
                                      st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return s;
}

// A copy of the demo in a fresh short directory, with its drive mapping.
struct Install {
    TempDir t;
    Install() { testutil::copy_demo(t.path()); }
    std::string node1() const { return t / "NODE1"; }
    std::string env() const { return "DOS_DRIVE_C=" + t.path(); }
    testutil::RunResult check() const { return testutil::run_converter(node1(), {}, "", {env()}, CHECKER_BIN); }
    testutil::RunResult convert(std::string keys = " ") const {
        return testutil::run_converter(node1(), {}, keys, {env()});
    }
};

// The line of one check, e.g. "Checking XTRN.CFG ..... failed".
std::string line_of(const std::string& out, const std::string& what) {
    auto at = out.find("Checking " + what + " ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Check, CleanInstallationPassesAndIsLeftUntouched) {
    Install in;
    Snapshot before = snapshot(in.t.path());
    auto r = in.check();
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* f : {"NODE.CFG of node 1", "MAIN.CFG", "NODE.CFG of node 2", "GRPS.CFG", "SUBS.CFG",
                          "LIBS.CFG", "DIRS.CFG", "XTRN.CFG", "QNET.CFG", "message indexes", "user files",
                          "free space"})
        EXPECT_TRUE(ends_with(line_of(r.out, f), " ok")) << f << "\n" << r.out;
    EXPECT_NE(r.out.find("  2 nodes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The conversion would run to its end without an error."), std::string::npos);
    EXPECT_TRUE(before == snapshot(in.t.path())) << "the check changed the installation";
    // The verdict holds: the conversion ends without an error.
    EXPECT_EQ(in.convert().status, 0);
}

TEST(Check, EveryFaultIsNamedInOneRun) {
    Install in;
    // Too many editors, saved user data already there, a file held open.
    std::string xtrn = testutil::read_file(in.t / "CTRL/XTRN.CFG");
    testutil::write_file(in.t / "CTRL/XTRN.CFG", "999\r\n" + xtrn.substr(xtrn.find('\n') + 1));
    testutil::write_file(in.t / "DATA/USER/NAME.V1A", "saved earlier");
    testutil::LockHolder holder(in.t / "CTRL/DIRS.CFG", false);
    auto r = in.check();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "XTRN.CFG"), " failed")) << r.out;
    EXPECT_NE(r.out.find("    ERROR: Line 1 in XTRN.CFG\n    Number of external editors MAX_XEDITS (500)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "DIRS.CFG"), " error")) << r.out;
    EXPECT_NE(r.out.find("another program holds C:\\CTRL\\DIRS.CFG open right now"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "user files"), " failed")) << r.out;
    EXPECT_NE(r.out.find("NAME.V1A is already there"), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "QNET.CFG"), " ok")) << "later files are still checked";
}

TEST(Check, HalfConvertedInstallationIsNamedFileByFile) {
    Install in;
    std::string xtrn = testutil::read_file(in.t / "CTRL/XTRN.CFG");
    testutil::write_file(in.t / "CTRL/XTRN.CFG", "999\r\n" + xtrn.substr(xtrn.find('\n') + 1));
    ASSERT_EQ(in.convert().status, 1) << "the conversion stops at XTRN.CFG";
    auto r = in.check();
    EXPECT_EQ(r.status, 1);
    for (const char* f : {"NODE.CFG of node 1", "MAIN.CFG", "NODE.CFG of node 2", "SUBS.CFG", "DIRS.CFG"}) {
        EXPECT_TRUE(ends_with(line_of(r.out, f), " failed")) << f << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("C:\\CTRL\\SUBS.CFG is already in the 1b layout"), std::string::npos) << r.out;
    // Through the converted files the later ones are still found.
    EXPECT_TRUE(ends_with(line_of(r.out, "QNET.CFG"), " ok")) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "user files"), " ok")) << r.out;
}

// Indexes already converted, configuration given back in the 1a layout: a
// conversion would convert the fast indexes again.
TEST(Check, ConvertedIndexesAreNamed) {
    Install in;
    ASSERT_EQ(testutil::run_converter(in.node1(), {"NOUSR"}, " ", {in.env()}).status, 0);
    for (const char* dir : {"NODE1", "NODE2", "CTRL"})
        fs::copy(testutil::demo_dir() / dir, in.t / dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto r = in.check();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "SUBS.CFG"), " ok")) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "message indexes"), " failed")) << r.out;
    EXPECT_NE(r.out.find("GENERAL.IXT: already a fast index"), std::string::npos) << r.out;
}

TEST(Check, SubBoardsSharingACodeAreNamed) {
    Install in;
    std::string subs = testutil::read_file(in.t / "CTRL/SUBS.CFG");
    // The demo's third sub-board (code SYSOP) takes the second one's code.
    std::size_t code = subs.find("\r\nSYSOP\r\n0\r\n");
    ASSERT_NE(code, std::string::npos);
    subs.replace(code + 2, 5, "general");
    testutil::write_file(in.t / "CTRL/SUBS.CFG", subs);
    auto r = in.check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "message indexes"), " warning")) << r.out;
    EXPECT_NE(r.out.find("sub-boards 2 and 3 share the code GENERAL and its index (converted once)"),
              std::string::npos)
        << r.out;
}

TEST(Check, AFileHeldOpenMeansReportedErrorsAndTheConversionAgrees) {
    Install in;
    testutil::LockHolder holder(in.t / "CTRL/QNET.CFG", false);
    auto r = in.check();
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("would run to its end, but with the errors above reported"), std::string::npos);
    auto c = in.convert("  ");
    EXPECT_EQ(c.status, 2) << c.out;
    EXPECT_NE(c.out.find("NOPEN: ACCESS DENIED"), std::string::npos);
}

// A small file system under the control directory: room for the 1a files,
// not for the 1b MAIN.CFG (18510 bytes) next to the old one.
TEST(Check, FreeSpaceIsMeasuredAgainstTheNewContent) {
    Install in;
    std::string ctrl = in.t / "CTRL", saved = in.t / "CTRL.1A";
    fs::rename(ctrl, saved);
    fs::create_directory(ctrl);
    std::string mount = "mount -t tmpfs -o size=40k tmpfs " + ctrl + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::string dir;
        ~Unmount() { (void)std::system(("umount " + dir).c_str()); }
    } unmount{ctrl};
    for (auto& e : fs::directory_iterator(saved)) fs::copy(e.path(), ctrl + "/" + e.path().filename().string());
    auto r = in.check();
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "free space"), " error")) << r.out;
    EXPECT_NE(r.out.find("less than its largest file to replace (18510)"), std::string::npos) << r.out;
    // The conversion agrees: MAIN.CFG cannot be replaced, the run ends with errors.
    auto c = in.convert("          ");
    EXPECT_EQ(c.status, 2) << c.out;
    EXPECT_NE(c.out.find("action: writing"), std::string::npos) << c.out;
}

TEST(Check, WorkingDirectoryRulesAreTheConverters) {
    Install in;
    auto r = testutil::run_converter(in.node1(), {}, "", {"DOS_DRIVE_C=/nonexistent-drive"}, CHECKER_BIN);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

}  // namespace
