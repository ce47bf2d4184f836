// The check before converting, through the real programs, on copies of the
// bundled demo installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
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
    testutil::RunResult check() const {
        // A key waits on standard input, as the conversion will need one.
        return testutil::run_converter(node1(), {}, " ", {env()}, CHECKER_BIN);
    }
    testutil::RunResult convert(std::string keys = " ") const {
        return testutil::run_converter(node1(), {}, keys, {env()});
    }
};

// The line of one check, e.g. "Checking XTRN.CFG ..... failed".
// A host directory as the programs under test are given it: the Windows
// programs run under Wine, whose drive Z: is the POSIX root.
std::string as_given(const std::string& dir) {
    if (!testutil::kWindowsPrograms) return dir;
    std::string win = "Z:" + dir;
    std::replace(win.begin(), win.end(), '/', '\\');
    return win;
}

// A host path as the programs under test name it, below drive C: at `root`
// (the Windows programs see that drive as X:\), as a POSIX path.
std::string as_posix(const std::string& host, const std::string& root) {
    if (!testutil::kWindowsPrograms || host.rfind("X:\\", 0) != 0) return host;
    std::string rest = host.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return root + "/" + rest;
}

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
                          "LIBS.CFG", "DIRS.CFG", "XTRN.CFG", "QNET.CFG", "message indexes", "user files"})
        EXPECT_TRUE(ends_with(line_of(r.out, f), " ok")) << f << "\n" << r.out;
    EXPECT_NE(r.out.find("  2 nodes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  4 users\n"), std::string::npos) << r.out;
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
    EXPECT_NE(r.out.find("error report: opening C:\\CTRL\\DIRS.CFG (Permission denied)"), std::string::npos)
        << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "user files"), " failed")) << r.out;
    EXPECT_NE(r.out.find("Error renaming C:\\DATA\\USER\\NAME.DAT to C:\\DATA\\USER\\NAME.V1A"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "QNET.CFG"), " ok")) << "later files are still checked";
    EXPECT_NE(r.out.find("The conversion would stop at XTRN.CFG"), std::string::npos) << r.out;
}

TEST(Check, HalfConvertedInstallationIsNamedFileByFile) {
    Install in;
    std::string xtrn = testutil::read_file(in.t / "CTRL/XTRN.CFG");
    testutil::write_file(in.t / "CTRL/XTRN.CFG", "999\r\n" + xtrn.substr(xtrn.find('\n') + 1));
    ASSERT_EQ(in.convert().status, 1) << "the conversion stops at XTRN.CFG";
    auto r = in.check();
    EXPECT_EQ(r.status, 1);
    for (const char* f : {"NODE.CFG of node 1", "NODE.CFG of node 2", "SUBS.CFG", "DIRS.CFG"})
        EXPECT_TRUE(ends_with(line_of(r.out, f), " failed")) << f << "\n" << r.out;
    // Read as 1a without a fatal end: written back garbled, not stopped.
    EXPECT_TRUE(ends_with(line_of(r.out, "MAIN.CFG"), " warning")) << r.out;
    EXPECT_NE(r.out.find("C:\\CTRL\\SUBS.CFG is already in the 1b layout"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("..\\CTRL\\MAIN.CFG is already in the 1b layout: the conversion reads it as 1a, and "
                         "writes what it read that way back"),
              std::string::npos)
        << r.out;
    // Through the converted files the later ones are still found.
    EXPECT_TRUE(ends_with(line_of(r.out, "QNET.CFG"), " ok")) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "user files"), " ok")) << r.out;
    EXPECT_EQ(in.convert().status, r.status);
}

// A TAB inside a 1a value (a command line) is no sign of the 1b layout.
TEST(Check, TabsInOneAValuesAreNoFalseAlarm) {
    Install in;
    std::string node = testutil::read_file(in.t / "NODE1/NODE.CFG");
    std::size_t at = node.find("EDIT %f\r\n");
    ASSERT_NE(at, std::string::npos);
    node.replace(at, 7, "EDIT\t%f");
    testutil::write_file(in.t / "NODE1/NODE.CFG", node);
    std::string main = testutil::read_file(in.t / "CTRL/MAIN.CFG");
    main.replace(0, 10, "Demo\tBoard");
    testutil::write_file(in.t / "CTRL/MAIN.CFG", main);
    auto r = in.check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("1b layout"), std::string::npos) << r.out;
    EXPECT_EQ(in.convert().status, 0);
}

// Every place the conversion writes is tried: here node 1's new NODE.CFG
// goes to a directory that MAIN.CFG names and that does not exist.
TEST(Check, NodeDirectoryThatDoesNotExistIsAMissedWriteNoMore) {
    Install in;
    std::string main = testutil::read_file(in.t / "CTRL/MAIN.CFG");
    std::size_t at = main.find("C:\\node1\r\n");
    ASSERT_NE(at, std::string::npos);
    main.replace(at, 8, "C:\\nowhere");
    testutil::write_file(in.t / "CTRL/MAIN.CFG", main);
    auto r = in.check();
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "NODE.CFG of node 1"), " error")) << r.out;
    EXPECT_NE(r.out.find("error report: opening C:\\NOWHERE\\NODE.CFG (No such file or directory)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(in.convert("          ").status, 2);
}

// The staged runs: each keyword set foretold as that run goes.
TEST(Check, KeywordsForetellTheStagedRun) {
    Install in;
    // Configuration first: indexes and users stay in the 1a layout.
    auto cfg_only = testutil::run_converter(in.node1(), {"noixt", "NoUsr"}, " ", {in.env()}, CHECKER_BIN);
    EXPECT_EQ(cfg_only.status, 0) << cfg_only.out;
    EXPECT_EQ(line_of(cfg_only.out, "message indexes"), "") << cfg_only.out;
    ASSERT_EQ(testutil::run_converter(in.node1(), {"NOIXT", "NOUSR"}, " ", {in.env()}).status, 0);
    // The next stage loads the converted configuration; the full run would
    // read it as 1a and stop.
    auto full = in.check();
    EXPECT_EQ(full.status, 1) << full.out;
    auto next = testutil::run_converter(in.node1(), {"NOUSR", "NOCFG"}, " ", {in.env()}, CHECKER_BIN);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find("  2 message indexes\n"), std::string::npos) << next.out;
    // Loaded, not converted: the configuration is not counted.
    EXPECT_EQ(next.out.find("nodes"), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find("sub-boards"), std::string::npos) << next.out;
    EXPECT_EQ(line_of(next.out, "user files"), "") << next.out;
    EXPECT_EQ(testutil::run_converter(in.node1(), {"NOUSR", "NOCFG"}, " ", {in.env()}).status, 0);
}

// A FIFO where a file is looked for is never waited on.
TEST(Check, SpecialFilesNeverBlockAndAreNamed) {
    Install in;
    fs::remove(in.t / "CTRL/QNET.CFG");
    ASSERT_EQ(::mkfifo((in.t / "CTRL/QNET.CFG").c_str(), 0644), 0);
    auto r = in.check();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "QNET.CFG"), " failed")) << r.out;
    EXPECT_NE(r.out.find("warning (not a regular file): C:\\CTRL\\QNET.CFG"), std::string::npos) << r.out;
}

TEST(Check, HelpAndVersionNeedNoInstallation) {
    TempDir t;
    auto help = testutil::run_converter(t.path(), {"--help"}, "", {}, CHECKER_BIN);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(
        help.out.rfind("Usage: 1ato1b-check [--strict] [--list] [--into DIR] [NOCFG] [NOIXT] [NOUSR]\n", 0),
        0u)
        << help.out;
    auto version = testutil::run_converter(t.path(), {"--version"}, "", {}, CHECKER_BIN);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(
                  "1ato1b-check " ONEATOONEB_VERSION "\nCopyright (c) 2026-2027 the 1ato1b authors.\n", 0),
              0u)
        << version.out;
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
    for (auto& e : fs::directory_iterator(saved))
        fs::copy(e.path(), ctrl + "/" + e.path().filename().string());
    auto r = in.check();
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "MAIN.CFG"), " error")) << r.out;
    EXPECT_NE(r.out.find("error report: writing ..\\CTRL\\MAIN.CFG (No space left on device)"),
              std::string::npos)
        << r.out;
    // The conversion agrees: MAIN.CFG cannot be replaced, the run ends with errors.
    auto c = in.convert("          ");
    EXPECT_EQ(c.status, 2) << c.out;
    EXPECT_NE(c.out.find("action: writing"), std::string::npos) << c.out;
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

// A case variant beside a file that the conversion replaces is the same
// DOS name: the replacement is refused, both files keep their bytes, and
// the check says so before.
TEST(Check, ACaseVariantBesideAFileIsRefusedAndForetold) {
    struct Case {
        const char* file;
        const char* variant;
        const char* report;  // as the check names it
        int status;          // an index not written ends its phase
    };
    const Case cases[] = {
        {"CTRL/QNET.CFG", "CTRL/qnet.cfg", "    error report: writing C:\\CTRL\\QNET.CFG (File exists)\n", 2},
        {"INDX/SUBS/NETCHAT.IXT", "INDX/SUBS/netchat.ixt",
         "    error report: writing ..\\INDX\\SUBS\\NETCHAT.IXT (File exists)\n", 1},
    };
    for (const auto& c : cases) {
        Install in;
        testutil::write_file(in.t / c.variant, "not the board's file\r\n");
        const std::string file = testutil::read_file(in.t / c.file);
        auto r = in.check();
        EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.out;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.file << "\n" << r.out;
        auto run = in.convert("  ");
        EXPECT_EQ(run.status, c.status) << c.file << "\n" << run.out;
        EXPECT_NE(run.out.find("  error no: 11h File exists"), std::string::npos) << c.file << "\n"
                                                                                  << run.out;
        EXPECT_EQ(testutil::read_file(in.t / c.file), file) << c.file;
        EXPECT_EQ(testutil::read_file(in.t / c.variant), "not the board's file\r\n") << c.variant;
        EXPECT_NE(testutil::read_file(in.t / "CTRL/MAIN.CFG"),
                  testutil::read_file(testutil::demo_dir() / "CTRL/MAIN.CFG"))
            << "the other files are converted";
        for (auto& e : fs::recursive_directory_iterator(in.t.path()))
            EXPECT_NE(e.path().filename().string().rfind("~1ato1b", 0), 0u) << e.path() << " is left";
    }
}

// An index held open: its report is followed on the console by the next
// index's line, with no line end between them. The check tells the report
// and counts the index as the run log has them.
TEST(Check, AReportAmongTheIndexesIsToldAsTheRunLogHasIt) {
    Install in;
    testutil::LockHolder holder(in.t / "INDX/SUBS/NETCHAT.IXT", true);
    auto r = in.check();
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "message indexes"), " error")) << r.out;
    EXPECT_NE(r.out.find("    NOPEN: ACCESS DENIED\n"
                         "    error report: opening ..\\INDX\\SUBS\\NETCHAT.IXT (Permission denied)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  1 message indexes\n"), std::string::npos) << r.out;
    auto c = in.convert("  ");
    EXPECT_EQ(c.status, 2) << c.out;
    EXPECT_NE(c.out.find("error no: 0Dh Permission denied..\\INDX\\SUBS\\GENERAL.IXT\n"), std::string::npos)
        << c.out;
}

// Nothing on the disk, not even a temporary file: the check runs where
// /tmp is read-only, and foretells that the conversion fails there.
TEST(Check, WorksWithAReadOnlyTmp) {
    Install in;
    auto run = [&](const std::string& program) {
        std::string cmd = "cd " + in.node1() +
                          " && unshare -m sh -c 'mount --bind /tmp /tmp && "
                          "mount -o remount,bind,ro /tmp || exit 77; " +
                          in.env() + " " + program + " >/dev/null 2>&1; echo $?' 2>/dev/null";
        std::FILE* f = ::popen(cmd.c_str(), "r");
        int status = -1;
        if (f && std::fscanf(f, "%d", &status) != 1) status = -1;
        if (f) ::pclose(f);
        return status;
    };
    int check = run("printf \\  | " + std::string(CHECKER_BIN));
    if (check == 77 || check < 0) GTEST_SKIP() << "no private read-only /tmp here";
    EXPECT_NE(check, 0);
    EXPECT_EQ(check, run("printf \\  | " + std::string(CONVERTER_BIN)));
}

// What the conversion would drop without a word is named, with the file,
// and the verdict stays the conversion's.
TEST(Check, SilentLossesAreWarnedFileByFile) {
    struct Case {
        const char* name;
        void (*damage)(const Install&);
        const char* warning;
    } cases[] = {
        {"QNET.CFG with CR-only line ends",
         [](const Install& in) {
             std::string q = testutil::read_file(in.t / "CTRL/QNET.CFG");
             for (std::size_t at; (at = q.find("\r\n")) != std::string::npos;) q.erase(at + 1, 1);
             testutil::write_file(in.t / "CTRL/QNET.CFG", q);
         },
         "warning (CR-only line ends): C:\\CTRL\\QNET.CFG: "},
        {"DIRS.CFG with an over-long first line",
         [](const Install& in) {
             std::string d = testutil::read_file(in.t / "CTRL/DIRS.CFG");
             testutil::write_file(in.t / "CTRL/DIRS.CFG", std::string(300, ' ') + d);
         },
         "warning (content left unread): C:\\CTRL\\DIRS.CFG"},
        {"an empty NODE.CFG of node 2",
         [](const Install& in) { testutil::write_file(in.t / "NODE2/NODE.CFG", std::string(40, '\0')); },
         "warning (empty NODE.CFG): ..\\NODE2\\NODE.CFG holds nothing"},
        {"an index line over the line rule",
         [](const Install& in) {
             std::string i = testutil::read_file(in.t / "INDX/SUBS/GENERAL.IXT");
             testutil::write_file(in.t / "INDX/SUBS/GENERAL.IXT", std::string(100, 'L') + "\r\n" + i);
         },
         "warning (index entries cut): "},
        {"a temporary file of an interrupted run",
         [](const Install& in) { testutil::write_file(in.t / "CTRL/~1ato1b.99.0", "half"); },
         "warning (leftover temporary file): "},
        {"a link out of the drives",
         [](const Install& in) {
             std::string out = in.t / "../outside-" + std::to_string(::getpid());
             fs::rename(in.t / "CTRL/XTRN.CFG", out);
             fs::create_symlink(out, in.t / "CTRL/XTRN.CFG");
         },
         "warning (link out of the drives): C:\\CTRL\\XTRN.CFG: it leads to "},
    };
    for (const auto& c : cases) {
        Install in;
        c.damage(in);
        auto r = in.check();
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(in.convert("      ").status, r.status) << c.name << "\n" << r.out;
        std::error_code ec;
        fs::remove(in.t / ("../outside-" + std::to_string(::getpid())), ec);
    }
}

// Indexes already converted, configuration given back in the 1a layout:
// the conversion leaves each fast index as it is, names it, and ends with
// status 0.
TEST(Check, ConvertedIndexesAreNamed) {
    Install in;
    ASSERT_EQ(testutil::run_converter(in.node1(), {"NOUSR"}, " ", {in.env()}).status, 0);
    for (const char* dir : {"NODE1", "NODE2", "CTRL"})
        fs::copy(testutil::demo_dir() / dir, in.t / dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto r = in.check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(line_of(r.out, "message indexes"), " ok")) << r.out;
    EXPECT_NE(r.out.find("GENERAL.IXT: already a fast index, left as it is"), std::string::npos) << r.out;
    // An index left as it is loses nothing.
    EXPECT_EQ(r.out.find("index entries cut"), std::string::npos) << r.out;
    EXPECT_EQ(in.convert("      ").status, 0);
}

// Two sub-boards with one code (SUBS.CFG allows it) share one index file:
// the check names both, and the conversion converts it for the first and
// names it as a fast index for the second, with no error.
TEST(Check, SubBoardsThatShareAnIndexAreNamed) {
    Install in;
    const fs::path subs = in.t / "CTRL/SUBS.CFG";
    std::string cfg = testutil::read_file(subs);
    const std::string sysop = "\r\nSYSOP\r\nSYSOP\r\n";
    ASSERT_NE(cfg.find(sysop), std::string::npos);
    cfg.replace(cfg.find(sysop), sysop.size(), "\r\nSYSOP\r\ngeneral\r\n");
    testutil::write_file(subs, cfg);
    auto r = in.check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("note (shared index): ..\\INDX\\SUBS\\GENERAL.IXT is the index of the sub-boards "
                         "GENERAL (\"General\"), GENERAL (\"Sysop\")"),
              std::string::npos)
        << r.out;
    auto c = in.convert();
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("..\\INDX\\SUBS\\GENERAL.IXT\n..\\INDX\\SUBS\\GENERAL.IXT: already a fast index, "
                         "left as it is\n"),
              std::string::npos)
        << c.out;
    EXPECT_EQ(testutil::read_file(in.t / "INDX/SUBS/GENERAL.IXT"),
              testutil::read_file(testutil::demo_expected_dir() / "INDX/SUBS/GENERAL.IXT"));
}

// The checker with its standard error caught too: into a file, or onto a
// terminal (a pseudo-terminal whose other side is read here).
struct Told {
    int status = -1;
    std::string out, err;
};
Told check_told(const std::string& cwd, const std::vector<std::string>& args,
                const std::vector<std::string>& env, bool err_on_terminal = false) {
    char in_name[] = "/tmp/t1abciXXXXXX", out_name[] = "/tmp/t1abcoXXXXXX", err_name[] = "/tmp/t1abceXXXXXX";
    int in = ::mkstemp(in_name), out = ::mkstemp(out_name), err = ::mkstemp(err_name);
    ::unlink(in_name);
    ::unlink(out_name);
    ::unlink(err_name);
    // The key the conversion would wait for.
    if (::write(in, " ", 1) != 1 || ::lseek(in, 0, SEEK_SET) != 0) return {};
    int master = -1, slave = -1;
    if (err_on_terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err_on_terminal ? slave : err, 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        for (auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(CHECKER_BIN)};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CHECKER_BIN, argv.data());
        ::_exit(127);
    }
    Told t;
    if (err_on_terminal) {
        ::close(slave);
        // Read while it runs: a terminal holds only so much.
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // EIO once the last writer is gone
            t.err.append(buf, static_cast<std::size_t>(n));
        }
        ::close(master);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    t.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    auto slurp = [](int fd) {
        std::string s;
        ::lseek(fd, 0, SEEK_SET);
        char buf[65536];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return s;
    };
    ::close(in);
    t.out = slurp(out);
    if (!err_on_terminal) t.err = slurp(err);
    else ::close(err);
    return t;
}

// Each status means one thing: the conversion's 0, 1 and 2; 3 a warning
// under --strict; 4 no check made.
TEST(Check, StatusesEachMeanOneThing) {
    auto cr_only = [](const Install& in) {
        std::string q = testutil::read_file(in.t / "CTRL/QNET.CFG");
        for (std::size_t at; (at = q.find("\r\n")) != std::string::npos;) q.erase(at + 1, 1);
        testutil::write_file(in.t / "CTRL/QNET.CFG", q);
    };
    auto bad_xtrn = [](const Install& in) {
        std::string x = testutil::read_file(in.t / "CTRL/XTRN.CFG");
        testutil::write_file(in.t / "CTRL/XTRN.CFG", "999\r\n" + x.substr(x.find('\n') + 1));
        testutil::write_file(in.t / "DATA/USER/NAME.V1A", "saved earlier");
    };
    auto no_node_dir = [](const Install& in) {
        std::string m = testutil::read_file(in.t / "CTRL/MAIN.CFG");
        m.replace(m.find("C:\\node1\r\n"), 8, "C:\\nowhere");
        testutil::write_file(in.t / "CTRL/MAIN.CFG", m);
    };
    struct Case {
        const char* name;
        void (*damage)(const Install&);
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard output, or on standard error for status 4
    } cases[] = {
        {"clean, strict", nullptr, {"--strict"}, 0, "without an error"},
        {"a warning", cr_only, {}, 0, "warning (CR-only line ends)"},
        {"a warning, strict", cr_only, {"--strict", "NOIXT"}, 3, "With --strict, the warnings above"},
        {"a stop and a warning, strict", bad_xtrn, {"--strict"}, 1, "would stop at XTRN.CFG"},
        {"errors on the way, strict, no warning",
         no_node_dir,
         {"--strict"},
         2,
         "with the errors above reported"},
        {"an unknown option", nullptr, {"NOCFG", "--stirct"}, 4, "unknown option --stirct\nUsage: "},
        {"a converter's argument after ours", nullptr, {"--strict", "/X", "-q"}, 0, "without an error"},
    };
    for (const auto& c : cases) {
        Install in;
        if (c.damage) c.damage(in);
        Told t = check_told(in.node1(), c.args, {in.env()});
        EXPECT_EQ(t.status, c.status) << c.name << "\n" << t.out << t.err;
        EXPECT_NE((c.status == 4 ? t.err : t.out).find(c.says), std::string::npos) << c.name << "\n"
                                                                                   << t.out << t.err;
        if (c.status == 4) {
            EXPECT_EQ(t.out, "") << c.name;
            continue;
        }
        if (c.status == 3) continue;
        std::vector<std::string> keywords;
        for (auto& a : c.args)
            if (a.rfind("--", 0) != 0) keywords.push_back(a);
        EXPECT_EQ(testutil::run_converter(in.node1(), keywords, "      ", {in.env()}).status, c.status)
            << c.name;
    }
}

// Standard input as the conversion will find it: where no key would come,
// the conversion stops at its start prompt, and the check says so.
TEST(Check, AStartPromptWithoutAKeyIsForetold) {
    Install in;
    testutil::write_file(in.t / "empty", "");
    testutil::write_file(in.t / "key", " ");
    struct Case {
        const char* name;
        const char* input;  // the shell's redirection or pipe into the program
        int status;
        const char* says;
    } cases[] = {
        {"a file at its end", "<../empty", 1, "standard input is at its end"},
        {"the null device", "</dev/null", 1, "standard input is the null device"},
        {"a directory", "<..", 1, "standard input is a directory"},
        {"closed", "<&-", 1, "standard input is closed"},
        {"a pipe nobody writes to", "pipe", 1, "standard input is at its end (nobody writes to it)"},
        {"a key in a file", "<../key", 0, ""},  // last: the conversion converts
    };
    auto run = [&](const std::string& program, const Case& c, std::string* err) {
        std::string errfile = in.t / "err";
        std::string cmd = "cd " + in.node1() + " && " + in.env() + " ";
        if (std::string(c.input) == "pipe")
            cmd = ": | { sleep 0.2; " + cmd + program + " >/dev/null 2>" + errfile + "; }";
        else cmd += program + " >/dev/null 2>" + errfile + " " + c.input;
        int st = std::system(cmd.c_str());
        if (err) *err = testutil::read_file(errfile);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    for (const auto& c : cases) {
        // Under Wine a closed standard input is shown to the program as a
        // directory, and a POSIX pipe cannot be peeked at: the Windows
        // checker is held to these two on Windows itself only.
        std::string input = c.input;
        if (!testutil::kWindowsPrograms || (input != "<&-" && input != "pipe")) {
            std::string err;
            EXPECT_EQ(run(CHECKER_BIN, c, &err), c.status) << c.name << "\n" << err;
            EXPECT_NE(err.find(c.says), std::string::npos) << c.name << "\n" << err;
        }
        EXPECT_EQ(run(CONVERTER_BIN, c, nullptr), c.status) << c.name;
    }
}

// The verdict names the state the installation is in and the next step,
// as a command for this host; each stage is then run as advised.
TEST(Check, TheStateAndTheNextStepAreNamed) {
    Install in;
    auto state_of = [&](std::vector<std::string> keywords) {
        auto r = testutil::run_converter(in.node1(), keywords, " ", {in.env()}, CHECKER_BIN);
        auto at = r.out.find("\nState: ");
        return at == std::string::npos ? r.out : r.out.substr(at + 1);
    };
    // The command of this host's shell (the drive mapping on POSIX; on
    // Windows the variables stay set where the check was run).
    auto command = [&](const std::string& program) {
        return testutil::kWindowsPrograms ? program : in.env() + " " + program;
    };
    auto next = [&](const std::string& keywords) {
        return "Next: run, from here:\n    " + command("1ato1b") + keywords + "\n";
    };
    EXPECT_EQ(
        state_of({}),
        "State: the configuration is release 1a, the message indexes are release 1a, the user files are "
        "release 1a.\n" +
            next(""));
    ASSERT_EQ(testutil::run_converter(in.node1(), {"NOIXT", "NOUSR"}, " ", {in.env()}).status, 0);
    EXPECT_EQ(state_of({"NOCFG"}),
              "State: the configuration is converted, the message indexes are release 1a, the user files are "
              "release 1a.\n" +
                  next(" NOCFG"));
    ASSERT_EQ(testutil::run_converter(in.node1(), {"NOCFG", "NOUSR"}, " ", {in.env()}).status, 0);
    EXPECT_EQ(
        state_of({"NOCFG"}),
        "State: the configuration is converted, every message index is a fast index, the user files are "
        "release 1a.\n" +
            next(" NOCFG NOIXT"));
    // An index phase cut short: one index back in the 1a layout.
    fs::copy_file(testutil::demo_dir() / "INDX/SUBS/GENERAL.IXT", in.t / "INDX/SUBS/GENERAL.IXT",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(state_of({"NOCFG", "NOUSR"}),
              "State: the configuration is converted, the index phase was cut short: 1 of 2 indexes are fast "
              "indexes (a resumed run leaves them as they are).\n" +
                  next(" NOCFG NOUSR"));
    EXPECT_EQ(testutil::run_converter(in.node1(), {"NOCFG", "NOUSR"}, " ", {in.env()}).status, 0);
    // A run with the configuration phase reads the 1b files as 1a: the rest
    // is seen with NOCFG.
    EXPECT_EQ(state_of({}),
              "State: the configuration is converted (a run with the configuration phase reads it as 1a).\n"
              "Next: check the rest as it would go on, from here:\n    " +
                  command("1ato1b-check") + " NOCFG\n");
    // A user phase cut short: the name list moved aside, a part of the new
    // one written. The advice, followed, converts.
    std::string user = in.t / "DATA/USER";
    fs::rename(user + "/NAME.DAT", user + "/NAME.V1A");
    testutil::write_file(
        user + "/NAME.DAT",
        testutil::read_file(testutil::demo_expected_dir() / "DATA/USER/NAME.DAT").substr(0, 30));
    std::string move_back = testutil::kWindowsPrograms
                                ? R"(move /Y "X:\DATA\USER\NAME.V1A" "X:\DATA\USER\NAME.DAT")"
                                : "mv -f " + user + "/NAME.V1A " + user + "/NAME.DAT";
    EXPECT_EQ(
        state_of({"NOCFG"}),
        "State: the configuration is converted, every message index is a fast index, the user phase was "
        "cut short (NAME.DAT is incomplete beside NAME.V1A, USER.DAT is not converted).\n"
        "Next: put the old user files back under their own names:\n    " +
            move_back + "\nthen " + next(" NOCFG NOIXT").substr(6));
    // In NAME.DAT's place a directory: no move goes over it.
    fs::remove(user + "/NAME.DAT");
    fs::create_directory(user + "/NAME.DAT");
    EXPECT_EQ(
        state_of({"NOCFG"}),
        "State: the user files cannot be told: " +
            (testutil::kWindowsPrograms ? std::string("X:\\DATA\\USER\\NAME.DAT") : user + "/NAME.DAT") +
            " is no regular file.\n"
            "Next: mend what failed above and that, then check again, from here:\n    " +
            command("1ato1b-check") + " NOCFG\n");
    fs::remove(user + "/NAME.DAT");
    fs::rename(user + "/NAME.V1A", user + "/NAME.DAT");
    EXPECT_EQ(testutil::run_converter(in.node1(), {"NOCFG", "NOIXT"}, " ", {in.env()}).status, 0);
    EXPECT_EQ(state_of({"NOCFG"}), "State: already converted: nothing to do.\n");
}

// A configuration phase cut short is named with the files in each layout,
// on every host: where the check cannot look past the stop in a second
// process (Windows, or a POSIX host that refuses one), each configuration
// file's layout is still read from its first lines. The next step restores
// the 1a files and checks again, with a mend first when a file still in 1a
// fails on its own.
TEST(Check, AConfigurationPhaseCutShortIsNamed) {
    const std::string cut_short =
        "State: the configuration phase was cut short: NODE.CFG of node 1, MAIN.CFG, NODE.CFG of node 2, "
        "SUBS.CFG, DIRS.CFG in the 1b layout, XTRN.CFG, QNET.CFG still 1a.\n"
        "Next: no run converts the rest (a second configuration phase would read the 1b files\n"
        "as 1a): put the 1a files back from the copy of release 1a, ";
    struct Case {
        const char* name;
        bool faulty_xtrn;  // XTRN.CFG's count out of range stops the run there
        const char* next;  // the rest of the next step, before the command
        const char* program;
    } cases[] = {
        {"a fault of its own in a 1a file", true,
         "mend what failed above\nin the files still 1a, then check again, from here:\n", "1ato1b-check"},
        {"the 1a files sound", false, "then check again, from here:\n", "1ato1b-check"},
    };
    for (const Case& c : cases) {
        Install in;
        if (c.faulty_xtrn) {
            std::string xtrn = testutil::read_file(in.t / "CTRL/XTRN.CFG");
            testutil::write_file(in.t / "CTRL/XTRN.CFG", "999\r\n" + xtrn.substr(xtrn.find('\n') + 1));
            ASSERT_EQ(in.convert().status, 1) << c.name;
        } else {
            // A whole configuration phase, then the last two files as 1a again.
            ASSERT_EQ(testutil::run_converter(in.node1(), {"NOIXT", "NOUSR"}, " ", {in.env()}).status, 0);
            for (const char* f : {"CTRL/XTRN.CFG", "CTRL/QNET.CFG"})
                fs::copy_file(testutil::demo_dir() / f, in.t / f, fs::copy_options::overwrite_existing);
        }
        std::string want = cut_short + c.next + "    " + (testutil::kWindowsPrograms ? "" : in.env() + " ") +
                           c.program + "\n";
        auto r = in.check();
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.out.find("\n" + want), std::string::npos) << c.name << "\n" << r.out;
        if (!testutil::kWindowsPrograms) {
            // No second process: the same state.
            auto alone = testutil::run_converter(
                in.node1(), {}, " ", {in.env(), "ONEATOONEB_FAIL_CALL=fork:1:11"}, FAULTS_CHECKER_BIN);
            EXPECT_NE(alone.out.find("were looked at for their layout only"), std::string::npos) << alone.out;
            EXPECT_NE(alone.out.find("\n" + want), std::string::npos) << c.name << "\n" << alone.out;
        }
        if (c.faulty_xtrn) continue;
        // Followed, the advice comes back to release 1a, which converts.
        for (const char* f :
             {"NODE1/NODE.CFG", "NODE2/NODE.CFG", "CTRL/MAIN.CFG", "CTRL/SUBS.CFG", "CTRL/DIRS.CFG"})
            fs::copy_file(testutil::demo_dir() / f, in.t / f, fs::copy_options::overwrite_existing);
        auto again = in.check();
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_NE(again.out.find("State: the configuration is release 1a"), std::string::npos) << again.out;
        EXPECT_EQ(in.convert().status, 0) << c.name;
        auto after = testutil::run_converter(in.node1(), {"NOCFG"}, " ", {in.env()}, CHECKER_BIN);
        EXPECT_NE(after.out.find("State: already converted: nothing to do.\n"), std::string::npos)
            << after.out;
    }
}

// --list names every file the conversion changes, with the sizes it
// leaves; a real conversion of the same tree is the measure.
TEST(Check, ListNamesWhatARealConversionChanges) {
    Install in;
    auto r = testutil::run_converter(in.node1(), {"--list"}, " ", {in.env()}, CHECKER_BIN);
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, long> listed;  // host path -> size after (a renamed file: under its new name)
    std::istringstream lines(r.out.substr(r.out.find("The conversion would change")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream f(line);
        std::string kind, path, arrow, to;
        f >> kind >> path;
        path = as_posix(path, in.t.path());
        if (kind == "renamed") {
            f >> arrow >> to;
            to = as_posix(to, in.t.path());
            listed.emplace(to, -2);  // its size is the old file's
            listed.emplace(path + " (renamed)", -2);
            continue;
        }
        long after = std::stol(line.substr(line.rfind("-> ") + 3));
        listed[path] = after;
    }
    Snapshot before = snapshot(in.t.path());
    ASSERT_EQ(in.convert().status, 0);
    Snapshot after = snapshot(in.t.path());
    for (const auto& [path, content] : after.files) {
        auto was = before.files.find(path);
        if (was != before.files.end() && was->second.first == content.first) continue;
        auto it = listed.find(path);
        ASSERT_NE(it, listed.end()) << path << " changed and is not listed\n" << r.out;
        if (it->second >= 0) {
            EXPECT_EQ(static_cast<long>(content.first.size()), it->second) << path;
        }
    }
    for (const auto& [path, size] : listed) {
        if (size >= 0) {
            EXPECT_TRUE(after.files.count(path)) << path << " listed and not there";
        }
    }
}

// Every regular file below `root` by its path below it, and every other
// entry (a directory, a link) by its path with a mark.
std::map<std::string, std::string> tree_below(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = e.path().string().substr(root.size() + 1);
        if (e.is_symlink()) out[rel] = "(link)";
        else if (e.is_directory()) out[rel + "/"] = "(directory)";
        else out[rel] = testutil::read_file(e.path());
    }
    return out;
}

// --into writes under DIR/C what a real conversion of a copy writes, and
// only that: every file it rewrites, creates or renames, byte for byte,
// also where the run stops and with the keywords of a staged run.
TEST(Check, IntoHoldsWhatARealConversionWrites) {
    auto bad_xtrn = [](Install& in) {
        std::string xtrn = testutil::read_file(in.t / "CTRL/XTRN.CFG");
        testutil::write_file(in.t / "CTRL/XTRN.CFG", "999\r\n" + xtrn.substr(xtrn.find('\n') + 1));
    };
    auto saved_names = [](Install& in) {
        testutil::write_file(in.t / "DATA/USER/NAME.V1A", "saved earlier");
    };
    auto cfg_done = [](Install& in) {
        ASSERT_EQ(testutil::run_converter(in.node1(), {"NOIXT", "NOUSR"}, " ", {in.env()}).status, 0);
    };
    struct Case {
        const char* name;
        void (*stage)(Install&);
        std::vector<std::string> keywords;
        int status;
    };
    const Case cases[] = {
        {"the whole run", nullptr, {}, 0},
        {"NOIXT", nullptr, {"NOIXT"}, 0},
        {"NOCFG after the configuration phase", cfg_done, {"NOCFG"}, 0},
        {"a stop in the configuration phase", bad_xtrn, {}, 1},
        {"a stop in the user phase", saved_names, {}, 1},
    };
    for (const auto& c : cases) {
        Install real, checked;
        if (c.stage) {
            c.stage(real);
            c.stage(checked);
        }
        Snapshot untouched = snapshot(checked.t.path());
        TempDir out;
        std::string into = out / "into";
        std::vector<std::string> args = c.keywords;
        args.insert(args.begin(), {"--into", as_given(into)});
        auto r = testutil::run_converter(checked.node1(), args, " ", {checked.env()}, CHECKER_BIN);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(untouched == snapshot(checked.t.path()))
            << c.name << ": the check changed the installation";

        auto was = tree_below(real.t.path());
        ASSERT_EQ(testutil::run_converter(real.node1(), c.keywords, " ", {real.env()}).status, c.status)
            << c.name;
        std::map<std::string, std::string> written;
        for (const auto& [rel, content] : tree_below(real.t.path())) {
            auto it = was.find(rel);
            if (rel.back() != '/' && (it == was.end() || it->second != content)) written[rel] = content;
        }
        ASSERT_FALSE(written.empty()) << c.name;
        std::map<std::string, std::string> got;
        for (const auto& [rel, content] : tree_below(into))
            if (rel.back() != '/') got[rel] = content;
        for (const auto& [rel, content] : written) {
            auto it = got.find("C/" + rel);
            ASSERT_NE(it, got.end()) << c.name << ": " << rel << " is not in DIR\n" << r.out;
            EXPECT_TRUE(it->second == content) << c.name << ": " << rel << " differs from the conversion's";
            got.erase(it);
        }
        for (const auto& [rel, content] : got) ADD_FAILURE() << c.name << ": " << rel << " is in DIR only";
    }
}

// A DIR that is not outside every drive, not empty, or not a directory of
// its own is refused before anything is written: one line on standard
// error, status 4.
TEST(Check, IntoRefusesADirectoryItMayNotFill) {
    Install in;
    TempDir outside;
    fs::create_directory(outside / "full");
    testutil::write_file(outside / "full/KEEP", "x");
    testutil::write_file(outside / "file", "f");
    fs::create_directory(outside / "empty");
    fs::create_directory_symlink(outside / "empty", outside / "link");
    fs::create_directory_symlink(in.t / "CTRL", outside / "to_drive");
    struct Case {
        std::string dir;
        std::string cause;
        bool joined = false;  // as --into=DIR
    };
    // Under Wine the drive is X:, and no POSIX link shows as a link.
    const std::string inside =
        "it lies inside drive C: (" +
        (testutil::kWindowsPrograms ? std::string("X:\\") : fs::canonical(in.t.path()).string()) + ")";
    const Case cases[] = {
        {in.t / "OUT", inside},
        {in.t.path(), inside},
        {outside / "to_drive/OUT", inside, true},
        {outside / "full", "it is not empty"},
        {outside / "file", "it is not a directory"},
        {outside / "link", "it is a symbolic link", true},
        {outside / "link/", "it is a symbolic link"},
        {outside / "none/OUT", "No such file or directory"},
    };
    for (const auto& c : cases) {
        if (testutil::kWindowsPrograms && c.cause == "it is a symbolic link") continue;
        auto drive = tree_below(in.t.path()), there = tree_below(outside.path());
        std::vector<std::string> args = {"--into", as_given(c.dir)};
        if (c.joined) args = {"--into=" + as_given(c.dir)};
        auto r = testutil::run_converter(in.node1(), args, " ", {in.env()}, CHECKER_BIN);
        EXPECT_EQ(r.status, 4) << c.dir << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << c.dir;
        EXPECT_EQ(r.err, "1ato1b-check: --into " + as_given(c.dir) + ": " + c.cause + "\n") << c.dir;
        EXPECT_TRUE(drive == tree_below(in.t.path())) << c.dir << ": something was written in the drive";
        EXPECT_TRUE(there == tree_below(outside.path())) << c.dir << ": something was written";
    }
    auto bare = testutil::run_converter(in.node1(), {"--into"}, " ", {in.env()}, CHECKER_BIN);
    EXPECT_EQ(bare.status, 4);
    EXPECT_EQ(bare.err.rfind("1ato1b-check: --into needs a directory\nUsage: ", 0), 0u) << bare.err;
}

// Files that cannot all be written under DIR are no account of the run.
TEST(Check, IntoThatCannotBeWrittenIsStatusFour) {
    Install in;
    TempDir out;
    // The first directory below DIR (the second made, after DIR itself).
    auto r = testutil::run_converter(in.node1(), {"--into", out / "into"}, " ",
                                     {in.env(), "ONEATOONEB_FAIL_CALL=mkdirat:2:28"}, FAULTS_CHECKER_BIN);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("The conversion would run to its end without an error."), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "1ato1b-check: --into " + out / "into" + ": " + out / "into" +
                         "/C: " + std::strerror(ENOSPC) + "\n");
}

// The check's own means failing is no verdict on the installation.
TEST(Check, NoCheckMadeIsStatusFour) {
    Install in;
    auto r = testutil::run_converter(in.node1(), {}, "", {in.env(), "ONEATOONEB_FAIL_CALL=memfd_create:1:12"},
                                     FAULTS_CHECKER_BIN);
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find("The check could not be made"), std::string::npos) << r.out;
}

// On a terminal the two long phases count as they go, on standard error;
// into a file there are the plain lines only.
TEST(Check, LongPhasesCountOnATerminalOnly) {
    Install in;
    Told term = check_told(in.node1(), {}, {in.env()}, true);
    EXPECT_EQ(term.status, 0) << term.out;
    EXPECT_NE(term.err.find("\rindexes 2 of 2"), std::string::npos) << term.err;
    EXPECT_NE(term.err.find("\rusers 4 of 4"), std::string::npos) << term.err;
    Told file = check_told(in.node1(), {}, {in.env()});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.err, "");
    EXPECT_EQ(file.out, term.out);
    EXPECT_EQ(file.out.find('\r'), std::string::npos);
}

// The whole host as drive C: is allowed, but then nothing is confined: the
// check says so, and only then.
TEST(Check, TheWholeHostAsADriveIsWarnedOf) {
    Install in;
    const std::string warning = "warning (drives): DOS_DRIVE_C maps the whole host";
    auto whole = testutil::run_converter(in.node1(), {}, " ", {"DOS_DRIVE_C=/"}, CHECKER_BIN);
    EXPECT_NE(whole.out.find(warning), std::string::npos) << whole.out;
    auto own = in.check();
    EXPECT_EQ(own.out.find(warning), std::string::npos) << own.out;
}

TEST(Check, WorkingDirectoryRulesAreTheConverters) {
    Install in;
    testutil::TempDir elsewhere;
    auto r = testutil::run_converter(in.node1(), {}, "", {"DOS_DRIVE_C=" + elsewhere.path()}, CHECKER_BIN);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

}  // namespace
