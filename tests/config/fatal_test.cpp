// Every fatal end of the NODE.CFG and MAIN.CFG readers, run through the real
// program: the messages with their line numbers, exit status 1, and nothing
// written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_fixtures.h"
#include "config/node_cfg.h"
#include "test_util.h"

namespace {

using fixtures::join_1a;
using fixtures::join_1b;

using testutil::kPrompt;
const std::string kConfig = kPrompt + "\nConverting config files...\n";
const std::string kNodeRead = "\nReading NODE.CFG...";
// The carriage return redraws the line on a screen, but captured output is plain bytes, so both
// texts must appear in the expected string. The trailing spaces are the padding that covers the
// longer "Reading" text and have to match exactly.
const std::string kNodeDone = kNodeRead + "\rRead NODE.CFG       ";
const std::string kMainRead = "\nReading MAIN.CFG...";
// With NOCFG NOIXT the user phase loads the 1b files.
const std::string kUsers = kPrompt + "\nConverting user data...\n";

// Builds the shared heading of a reader error. It ends in an empty line, so a case appends its own
// message text straight after it.
std::string line_error(int line, const char* name) {
    return "\a\nERROR: Line " + std::to_string(line) + " in " + name + "\n\n";
}

// Drops the last two bytes, which are the line end of the final line, so the file stops right
// after that line's text. The input needs at least two characters: for a shorter one the unsigned
// subtraction wraps and substr returns the string unchanged.
std::string without_last_line_end(std::string s) { return s.substr(0, s.size() - 2); }

// NODE.CFG 1a whose control directory is ..\CTRL\.
std::vector<std::string> node_1a() {
    auto l = fixtures::node_1a();
    l[20] = "..";
    return l;
}

std::vector<fixtures::Line1b> node_1b() {
    auto l = fixtures::node_1b();
    l[19].value = "..";
    return l;
}

const std::vector<fixtures::Line1b> kNodeLine = {{"..\\NODE1", 4, "Node 1 Directory"}};

// One run of the converter. An empty node_cfg or main_cfg means that the file is not created, a
// non-empty env also selects the fault build, and out is the complete expected output, compared
// exactly.
struct FatalCase {
    const char* name;
    std::string node_cfg;
    std::string main_cfg;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FatalCase. A failing case is then shown by its name instead of a dump of its contents.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

// The cases start from fixtures that get through the readers and break one thing each, so the
// expected text shows how far the run came before it stopped.
std::vector<FatalCase> fatal_cases() {
    std::vector<FatalCase> cases;
    const std::string main_1a = join_1a(fixtures::main_1a({"..\\node1"}));
    const std::string main_1b = join_1b(fixtures::main_1b(kNodeLine));
    auto node_with = [](int line, const char* value) {
        auto l = node_1a();
        l[static_cast<std::size_t>(line - 1)] = value;
        return join_1a(l);
    };
    auto node_lines = [](std::size_t n) {
        auto l = node_1a();
        l.resize(n);
        return join_1a(l);
    };
    auto main_with = [](std::vector<std::string> dirs, std::size_t index, const char* value) {
        auto l = fixtures::main_1a(dirs);
        l[index] = value;
        return join_1a(l);
    };
    auto main_lines = [](std::size_t n) {
        auto l = fixtures::main_1a({"..\\node1"});
        l.resize(n);
        return join_1a(l);
    };
    const std::string node_fatal = kConfig + kNodeRead;
    // Contains kNodeDone, so a case using it also proves that NODE.CFG was read to its end without
    // an error.
    const std::string main_fatal = kConfig + kNodeDone + kMainRead;

    // Opening fails before the progress text is printed, hence no kNodeRead here.
    cases.push_back({"NodeCfgMissing",
                     "",
                     main_1a,
                     {},
                     {},
                     kConfig + "\a\nError opening C:\\NODE1\\NODE.CFG for read.\n"});
    // A value of spaces alone counts as blank, not just an empty line.
    cases.push_back({"TempBlank",
                     node_with(23, "   "),
                     main_1a,
                     {},
                     {},
                     node_fatal + line_error(23, "NODE.CFG") + "Temp directory cannot be blank\r\n"});
    // 501 is one above the limit. The error names the count's own line, 36, so the count is
    // refused before any result line is read.
    cases.push_back(
        {"ResultCount501",
         node_with(36, "501"),
         main_1a,
         {},
         {},
         node_fatal + line_error(36, "NODE.CFG") + "Number of result codes exceeds MAX_RESULTS (500)\r\n"});
    cases.push_back(
        {"ResultCodeLineMissing",
         node_lines(40),
         main_1a,
         {},
         {},
         node_fatal + line_error(40, "NODE.CFG") + "Number of modem result codes incorrect.\r\n\n"});
    cases.push_back(
        {"ResultCodeLastWithoutLineEnd",
         without_last_line_end(node_lines(41)),
         main_1a,
         {},
         {},
         node_fatal + line_error(41, "NODE.CFG") + "Number of modem result codes incorrect.\r\n\n"});
    cases.push_back(
        {"ResultCpsLineMissing",
         node_lines(42),
         main_1a,
         {},
         {},
         node_fatal + line_error(42, "NODE.CFG") + "Number of modem result codes incorrect.\r\n\n"});
    cases.push_back(
        {"ResultCpsLastWithoutLineEnd",
         without_last_line_end(node_lines(43)),
         main_1a,
         {},
         {},
         node_fatal + line_error(43, "NODE.CFG") + "Number of modem result codes incorrect.\r\n\n"});
    cases.push_back({"ResultListAllocation",
                     join_1a(node_1a()),
                     main_1a,
                     {},
                     {"ONEATOONEB_FAIL_ALLOC=2"},
                     node_fatal + line_error(36, "NODE.CFG") + "\a\nError allocating " +
                         std::to_string(2 * sizeof(std::unique_ptr<ModemResult>)) + " bytes of memory\n"});
    cases.push_back({"ResultRecordAllocation",
                     join_1a(node_1a()),
                     main_1a,
                     {},
                     {"ONEATOONEB_FAIL_ALLOC=4"},
                     node_fatal + line_error(41, "NODE.CFG") + "\a\nError allocating " +
                         std::to_string(sizeof(ModemResult)) + " bytes of memory\n"});

    const std::string node_ok = join_1a(node_1a());
    cases.push_back({"MainCfgMissing",
                     node_ok,
                     "",
                     {},
                     {},
                     kConfig + kNodeDone + "\a\nError opening ..\\CTRL\\MAIN.CFG for read.\n"});
    // The failure falls between opening the file and the progress text, so kMainRead must not
    // appear.
    cases.push_back({"MainStreamAllocation",
                     node_ok,
                     main_1a,
                     {},
                     {"ONEATOONEB_FAIL_ALLOC=5"},
                     kConfig + kNodeDone + "\a\nfdopen() error with ..\\CTRL\\MAIN.CFG\n"});
    cases.push_back({"NodeListAllocation",
                     node_ok,
                     main_1a,
                     {},
                     {"ONEATOONEB_FAIL_ALLOC=6"},
                     main_fatal + line_error(7, "MAIN.CFG") + "\a\nError allocating " +
                         std::to_string(sizeof(std::string)) + " bytes of memory\n"});
    // The directory ..\node1 is eight characters long and the failed request is two bytes larger,
    // so this number is tied to the fixture's directory name.
    cases.push_back({"NodeDirAllocation",
                     node_ok,
                     main_1a,
                     {},
                     {"ONEATOONEB_FAIL_ALLOC=7"},
                     main_fatal + line_error(8, "MAIN.CFG") + "\a\nError allocating 10 bytes of memory\n"});
    cases.push_back({"TotalNodesZero",
                     node_ok,
                     main_with({"..\\node1"}, 6, "0"),
                     {},
                     {},
                     main_fatal + line_error(7, "MAIN.CFG") + "Total nodes on system must be non-zero.\r\n"});
    cases.push_back({"TotalNodes251",
                     node_ok,
                     main_with({"..\\node1"}, 6, "251"),
                     {},
                     {},
                     main_fatal + line_error(7, "MAIN.CFG") + "Total nodes exceeds MAX_NODES (250)\r\n"});
    // Two directories are supplied to match the count of 2, which leaves the node number 3 from
    // NODE.CFG as the only conflict. It can only be found once both files are in play.
    cases.push_back(
        {"TotalNodesBelowNodeNumber",
         node_with(1, "3"),
         main_with({"..\\node1", "..\\node2"}, 6, "2"),
         {},
         {},
         main_fatal + line_error(7, "MAIN.CFG") + "Total nodes (2) < node number in NODE.CFG (3)\r\n"});
    // 1 node: the body ends at line 43, the sets at 103, level n at 103 + 4n.
    cases.push_back({"NinetyNineLevels",
                     node_ok,
                     main_lines(103 + 4 * 99),
                     {},
                     {},
                     main_fatal + line_error(499, "MAIN.CFG") +
                         "Insufficient User Level Information\r\n99 user levels read, 100 needed.\r\n"});
    // 103 + 4 * 99 + 3 gives 502 lines, so the hundredth level has three of its four lines. A
    // partial level is not counted and the total stays at 99, while the line number still includes
    // the unfinished line.
    cases.push_back({"LastLevelEndsAtItsThirdLineWithoutLineEnd",
                     node_ok,
                     without_last_line_end(main_lines(103 + 4 * 99 + 3)),
                     {},
                     {},
                     main_fatal + line_error(502, "MAIN.CFG") +
                         "Insufficient User Level Information\r\n99 user levels read, 100 needed.\r\n"});
    cases.push_back({"EndsInsideTheValidationSets",
                     node_ok,
                     main_lines(46),
                     {},
                     {},
                     main_fatal + line_error(46, "MAIN.CFG") +
                         "Insufficient User Level Information\r\n0 user levels read, 100 needed.\r\n"});

    // The 1b readers, loaded for the user phase.
    const std::vector<std::string> nocfg = {"NOCFG", "NOIXT"};
    // Replaces only the value of a 1-based line and keeps the rest of that line as the fixture has
    // it.
    auto node_1b_with = [](int line, const char* value) {
        auto l = node_1b();
        l[static_cast<std::size_t>(line - 1)].value = value;
        return join_1b(l);
    };
    cases.push_back({"Node1bTempBlank",
                     node_1b_with(22, ""),
                     main_1b,
                     nocfg,
                     {},
                     kUsers + kNodeRead + line_error(22, "NODE.CFG") + "Temp directory cannot be blank\r\n"});
    cases.push_back({"Node1bResultCount501",
                     node_1b_with(58, "501"),
                     main_1b,
                     nocfg,
                     {},
                     kUsers + kNodeRead + line_error(58, "NODE.CFG") +
                         "Number of result codes exceeds MAX_RESULTS (500)\r\n"});
    // The lambda is called on the spot, so the shortened file is built inside the initializer.
    cases.push_back(
        {"Node1bCpsLineMissing",
         [] {
             auto l = node_1b();
             l.resize(64);
             return join_1b(l);
         }(),
         main_1b,
         nocfg,
         {},
         kUsers + kNodeRead + line_error(64, "NODE.CFG") + "Number of modem result codes incorrect.\r\n\n"});
    cases.push_back({"Main1bTotalNodes251",
                     join_1b(node_1b()),
                     [] {
                         auto l = fixtures::main_1b({{"..\\NODE1", 4, "Node 1 Directory"}});
                         l[6].value = "251";
                         return join_1b(l);
                     }(),
                     nocfg,
                     {},
                     kUsers + kNodeDone + kMainRead + line_error(7, "MAIN.CFG") +
                         "Total nodes exceeds MAX_NODES (250)\r\n"});
    cases.push_back({"Main1bFiftyLevels",
                     join_1b(node_1b()),
                     [] {
                         auto l = fixtures::main_1b(kNodeLine);
                         // Seven lines up to the node count, one directory, 45 and 60 further
                         // lines, then 50 levels of four lines: 113 + 200 = 313, the line number
                         // expected below.
                         l.resize(7 + 1 + 45 + 60 + 4 * 50);
                         return join_1b(l);
                     }(),
                     nocfg,
                     {},
                     kUsers + kNodeDone + kMainRead + line_error(313, "MAIN.CFG") +
                         "Insufficient User Level Information\r\n50 user levels read, 100 needed.\r\n"});
    return cases;
}

class ReaderFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(ReaderFatal, PrintsItsMessagesAndEndsWithStatus1) {
    const FatalCase& c = GetParam();
    testutil::TempDir dir;
    // Both directories exist in every case, so a missing-file case fails on the file itself and
    // not on its directory.
    testutil::make_dirs(dir / "NODE1");
    testutil::make_dirs(dir / "CTRL");
    // An empty string stands for "no file", so a case cannot describe a file that exists but is
    // empty.
    if (!c.node_cfg.empty()) testutil::write_file(dir / "NODE1/NODE.CFG", c.node_cfg);
    if (!c.main_cfg.empty()) testutil::write_file(dir / "CTRL/MAIN.CFG", c.main_cfg);
    // Maps drive C: to the temporary directory, which lets the expected text say C:\NODE1 wherever
    // that directory is.
    std::vector<std::string> env = {"DOS_DRIVE_C=" + dir.path()};
    env.insert(env.end(), c.env.begin(), c.env.end());
    // Fault switches need the test build of the converter.
    auto r = testutil::run_converter(dir / "NODE1", c.args, " ", env,
                                     c.env.empty() ? CONVERTER_BIN : FAULTS_CONVERTER_BIN);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // Reading the input back shows that a run which failed partway did not rewrite it.
    if (!c.node_cfg.empty()) {
        EXPECT_EQ(testutil::read_file(dir / "NODE1/NODE.CFG"), c.node_cfg) << "left alone";
    }
    if (!c.main_cfg.empty()) {
        EXPECT_EQ(testutil::read_file(dir / "CTRL/MAIN.CFG"), c.main_cfg) << "left alone";
    }
}

// The name becomes part of the test name, so it must be unique among the cases and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(NodeAndMain, ReaderFatal, ::testing::ValuesIn(fatal_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
