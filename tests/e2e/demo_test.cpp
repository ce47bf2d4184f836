// Whole-installation runs of the real converter on a copy of the bundled demo
// (examples/demo): two nodes, every configuration file, three sub-board
// indexes (ordinary, empty, missing) and four users. After each run every
// file of the tree is compared byte for byte with what the run must leave:
// the release 1b files under demo_expected/, the untouched release 1a files,
// and nothing else (no leftover temporary file, no stray output).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_tree.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::write_file;

namespace {

const fs::path kRepo = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path& kDemo = testutil::demo_dir();
const fs::path& kExpected = testutil::demo_expected_dir();

using testutil::first_difference;
using testutil::snapshot;
using testutil::Tree;

void expect_tree(const Tree& want, const fs::path& root) {
    Tree got = snapshot(root);
    for (auto& [path, bytes] : want) {
        auto it = got.find(path);
        if (it == got.end()) {
            ADD_FAILURE() << path << ": missing";
            continue;
        }
        if (it->second != bytes) ADD_FAILURE() << path << ": " << first_difference(bytes, it->second);
    }
    for (auto& [path, bytes] : got)
        if (!want.count(path)) ADD_FAILURE() << path << ": not expected (" << bytes.size() << " bytes)";
}

void expect_console(const std::string& want, const std::string& got) {
    EXPECT_TRUE(want == got) << "console transcript: " << first_difference(want, got);
}

// ---- the console, as the operator sees it -----------------------------------

using testutil::kPrompt;

std::string reading(const std::string& name) { return testutil::announced(name); }

const std::string kConfigPhase = "\nConverting config files...\n" + reading("NODE.CFG") +
                                 reading("MAIN.CFG") + reading("NODE.CFG") + reading("GRPS.CFG") +
                                 reading("SUBS.CFG") + reading("LIBS.CFG") + reading("DIRS.CFG") +
                                 reading("XTRN.CFG") + reading("QNET.CFG");

const std::string kIndexHeading = "\nConverting sub-board indexes to fast indexes...\n";
const std::string kUserHeading = "\nConverting user data...\n";

// The users as the user phase lists them, after the two file names.
const std::string kUserList =
    "C:\\DATA\\USER\\NAME.DAT\r\n"
    "C:\\DATA\\USER\\USER.DAT\r\n"
    "1    Sam Sysop\r\n"
    "2    Guest\r\n"
    "3    NightOwl\r\n"
    "4    TwentyFiveCharacterAlias!\r\n";

const std::string kDone = "\nDone.\n";

// ---- the installation under test ----------------------------------------------

class Demo : public ::testing::Test {
protected:
    void SetUp() override { testutil::copy_demo(dir.path()); }

    // Runs the converter from NODE1 with drive C: mapped to the copy, so the
    // DOS working directory is C:\NODE1. Fault switches need the test
    // build of the converter.
    testutil::RunResult run(const std::vector<std::string>& args, std::string_view keys,
                            std::vector<std::string> env = {}, const std::string& binary = CONVERTER_BIN) {
        env.push_back("DOS_DRIVE_C=" + dir.path());
        env.push_back("TZ=UTC");
        return testutil::run_converter(dir / "NODE1", args, keys, env, binary);
    }

    fs::path at(const std::string& rel) const { return fs::path(dir.path()) / rel; }

    testutil::TempDir dir;
};

TEST_F(Demo, FullRunConvertsEveryFile) {
    auto r = run({}, " ");
    expect_console(kPrompt + kConfigPhase + kIndexHeading +
                       // the 1a table order: NETCHAT comes first in the old SUBS.CFG
                       "..\\INDX\\SUBS\\NETCHAT.IXT\n"
                       "..\\INDX\\SUBS\\GENERAL.IXT\n" +
                       kUserHeading + kUserList + kDone,
                   r.out);
    EXPECT_EQ(r.status, 0);
    expect_tree(testutil::converted_demo(), dir.path());
}

// The keywords in any case and among other arguments; all three skip every
// phase, and the installation stays as it was.
TEST_F(Demo, AllThreeKeywordsChangeNothing) {
    auto r = run({"noCfg", "/NOIXT", "NOIXT", "nousr"}, "x");
    expect_console(kPrompt + kDone, r.out);
    EXPECT_EQ(r.status, 0);
    expect_tree(snapshot(kDemo), dir.path());
}

struct AbortCase {
    const char* name;
    std::string keys;
    int status;
};

class DemoAbort : public Demo, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(DemoAbort, StartPromptLeavesTheInstallationAlone) {
    auto r = run({}, GetParam().keys);
    expect_console(kPrompt + "\n\nAborted\n", r.out);
    EXPECT_EQ(r.status, GetParam().status);
    expect_tree(snapshot(kDemo), dir.path());
}

INSTANTIATE_TEST_SUITE_P(Keys, DemoAbort,
                         ::testing::Values(AbortCase{"Escape", "\x1b", 0}, AbortCase{"EndOfInput", "", 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// The staged way: the configuration first, then the rest with NOCFG, which
// loads the converted NODE.CFG, MAIN.CFG, GRPS.CFG and SUBS.CFG through the
// release 1b readers. The result is the same as one full run.
TEST_F(Demo, NocfgAfterConfigurationOnlyRun) {
    auto first = run({"NOIXT", "NOUSR"}, " ");
    expect_console(kPrompt + kConfigPhase + kDone, first.out);
    EXPECT_EQ(first.status, 0);

    auto second = run({"NOCFG"}, " ");
    expect_console(kPrompt + kIndexHeading + reading("NODE.CFG") + reading("MAIN.CFG") + reading("GRPS.CFG") +
                       reading("SUBS.CFG") + "\r\n\n" +
                       // the 1b table order: group by group, Main before Net
                       "..\\INDX\\SUBS\\GENERAL.IXT\n"
                       "..\\INDX\\SUBS\\NETCHAT.IXT\n" +
                       kUserHeading + kUserList + kDone,
                   second.out);
    EXPECT_EQ(second.status, 0);
    expect_tree(testutil::converted_demo(), dir.path());
}

// NOCFG with NOIXT: the user phase alone loads NODE.CFG and MAIN.CFG in the
// release 1b layout for the data directory, and nothing more.
TEST_F(Demo, NocfgNoixtConvertsTheUsersOfAConvertedConfiguration) {
    auto first = run({"NOUSR"}, " ");
    EXPECT_EQ(first.status, 0);

    auto second = run({"NOCFG", "NOIXT"}, " ");
    expect_console(
        kPrompt + kUserHeading + reading("NODE.CFG") + reading("MAIN.CFG") + "\r\n\n" + kUserList + kDone,
        second.out);
    EXPECT_EQ(second.status, 0);
    expect_tree(testutil::converted_demo(), dir.path());
}

// After a full conversion the old user files are kept as .V1A: converting
// the users again is refused at the first rename, before anything changes.
TEST_F(Demo, UserPhaseAfterFullConversionIsRefused) {
    ASSERT_EQ(run({}, " ").status, 0);

    auto again = run({"NOCFG", "NOIXT"}, " ");
    expect_console(kPrompt + kUserHeading + reading("NODE.CFG") + reading("MAIN.CFG") + "\r\n\n" +
                       "Error renaming C:\\DATA\\USER\\NAME.DAT to C:\\DATA\\USER\\NAME.V1A\r\n",
                   again.out);
    EXPECT_EQ(again.status, 1);
    expect_tree(testutil::converted_demo(), dir.path());
}

// A second full run reads the release 1b NODE.CFG as if it were 1a: its
// line 23 (an empty wait-for-call line) stands where the temporary
// directory stood, and the run stops before it has written anything.
TEST_F(Demo, SecondFullRunStopsAtTheFirstNodeFile) {
    ASSERT_EQ(run({}, " ").status, 0);

    auto again = run({}, " ");
    expect_console(kPrompt + "\nConverting config files...\n" + "\nReading NODE.CFG..." +
                       "\a\nERROR: Line 23 in NODE.CFG\n\n"
                       "Temp directory cannot be blank\r\n",
                   again.out);
    EXPECT_EQ(again.status, 1);
    expect_tree(testutil::converted_demo(), dir.path());
}

// A fatal configuration problem half way: the files converted before it are
// in the 1b layout, every later file, index and user file is untouched.
TEST_F(Demo, FatalReaderErrorHalfWay) {
    std::string dirs = read_file(at("CTRL/DIRS.CFG"));
    ASSERT_EQ(dirs.substr(dirs.size() - 4), "da\r\n");
    dirs.replace(dirs.size() - 4, 2, "XX");
    write_file(at("CTRL/DIRS.CFG"), dirs);
    Tree want = snapshot(dir.path());

    auto r = run({}, " ");
    expect_console(kPrompt + "\nConverting config files...\n" + reading("NODE.CFG") + reading("MAIN.CFG") +
                       reading("NODE.CFG") + reading("GRPS.CFG") + reading("SUBS.CFG") + reading("LIBS.CFG") +
                       "\nReading DIRS.CFG..." +
                       // the count line and 19 lines for each of three directories
                       "\a\nERROR: Line 58 in DIRS.CFG\n\n"
                       "Unknown sort type 'XX'\r\n",
                   r.out);
    EXPECT_EQ(r.status, 1);
    for (const char* done : {"NODE1/NODE.CFG", "NODE2/NODE.CFG", "CTRL/MAIN.CFG", "CTRL/SUBS.CFG"})
        want[done] = read_file(kExpected / done);
    expect_tree(want, dir.path());
}

// A file that another program holds (as a node under a DOS emulator would)
// outlasts the retries: the reader cannot open it and the run stops there.
TEST_F(Demo, LockedFileStopsTheRunAtItsReader) {
    Tree want = snapshot(dir.path());
    for (const char* done :
         {"NODE1/NODE.CFG", "NODE2/NODE.CFG", "CTRL/MAIN.CFG", "CTRL/SUBS.CFG", "CTRL/DIRS.CFG"})
        want[done] = read_file(kExpected / done);

    testutil::RunResult r;
    {
        testutil::LockHolder lock(at("CTRL/XTRN.CFG").string(), true);
        r = run({}, " ");
    }
    expect_console(kPrompt + "\nConverting config files...\n" + reading("NODE.CFG") + reading("MAIN.CFG") +
                       reading("NODE.CFG") + reading("GRPS.CFG") + reading("SUBS.CFG") + reading("LIBS.CFG") +
                       reading("DIRS.CFG") +
                       "\a\nNOPEN: ACCESS DENIED\n\a\n"
                       "\a\nError opening C:\\CTRL\\XTRN.CFG for read.\n",
                   r.out);
    EXPECT_EQ(r.status, 1);
    expect_tree(want, dir.path());
}

// A writer whose new content cannot be put in place (the 4th file write of
// the run, SUBS.CFG, fails): the old file stays whole, the error report
// waits for its key, the rest of the run goes on, and the exit status says
// that an error was shown.
TEST_F(Demo, WriterThatCannotReplaceItsFileKeepsTheOldOne) {
    const std::size_t subs_1b_size = read_file(kExpected / "CTRL/SUBS.CFG").size();

    auto r = run({}, "  ", {"ONEATOONEB_FAIL_WRITE=4"}, FAULTS_CONVERTER_BIN);
    expect_console(kPrompt + "\nConverting config files...\n" + reading("NODE.CFG") + reading("MAIN.CFG") +
                       reading("NODE.CFG") + reading("GRPS.CFG") + reading("SUBS.CFG") +
                       testutil::report_block(1486, "writing", "C:\\CTRL\\SUBS.CFG", subs_1b_size) +
                       testutil::error_no_line(EIO) + reading("LIBS.CFG") + reading("DIRS.CFG") +
                       reading("XTRN.CFG") + reading("QNET.CFG") + kIndexHeading +
                       "..\\INDX\\SUBS\\NETCHAT.IXT\n"
                       "..\\INDX\\SUBS\\GENERAL.IXT\n" +
                       kUserHeading + kUserList + kDone,
                   r.out);
    EXPECT_EQ(r.status, 2);
    Tree want = testutil::converted_demo();
    want["CTRL/SUBS.CFG"] = read_file(kDemo / "CTRL/SUBS.CFG");
    expect_tree(want, dir.path());
}

}  // namespace

// ---- make demo --------------------------------------------------------------------

struct ScriptRun {
    int status;
    std::string out;
};

// tools/demo.sh with its copies under `tmpdir`.
ScriptRun run_demo_script(const std::string& tmpdir, const std::string& converter) {
    std::string out_file = tmpdir + "/demo.out";
    std::string cmd = "TZ=UTC TMPDIR='" + tmpdir + "' sh '" + (kRepo / "tools/demo.sh").string() + "' '" +
                      converter + "' >'" + out_file + "' 2>&1";
    int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(out_file)};
}

// The demo's one copy of the installation, under `tmpdir`.
fs::path demo_copy(const std::string& tmpdir) {
    for (auto& e : fs::directory_iterator(tmpdir))
        if (e.is_directory() && e.path().filename().string().rfind("1ato1b-demo.", 0) == 0) return e.path();
    return {};
}

TEST(DemoScript, ConvertsACopyAndLeavesTheBundledDemoAlone) {
    const Tree before = snapshot(kDemo);
    testutil::TempDir tmp;
    auto r = run_demo_script(tmp.path(), CONVERTER_BIN);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nDone.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1ato1b ended with exit status 0"), std::string::npos) << r.out;
    fs::path copy = demo_copy(tmp.path());
    ASSERT_FALSE(copy.empty()) << r.out;
    EXPECT_NE(r.out.find("The converted installation is in " + copy.string()), std::string::npos);
    expect_tree(testutil::converted_demo(), copy);
    EXPECT_TRUE(snapshot(kDemo) == before) << "examples/demo was changed";
}

// Whatever the converter ends with, make demo ends with the same status.
TEST(DemoScript, ExitsWithTheConvertersStatus) {
    for (int status : {0, 1, 2}) {
        testutil::TempDir tmp;
        std::string fake = tmp / "fake-1ato1b";
        write_file(fake, "#!/bin/sh\ncat >/dev/null\nexit " + std::to_string(status) + "\n");
        fs::permissions(fake, fs::perms::owner_all);
        auto r = run_demo_script(tmp.path(), fake);
        EXPECT_EQ(r.status, status) << r.out;
        EXPECT_NE(r.out.find("ended with exit status " + std::to_string(status)), std::string::npos) << r.out;
    }
}
