// Small installations converted end to end by the real program: NODE.CFG of
// every node and MAIN.CFG, compared byte for byte with the 1b layouts, then
// loaded again in the 1b layout with NOCFG.
//
// The output is checked up to the end of the node loop: the configuration
// steps after it read files these installations do not need to have.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/cfg_fixtures.h"
#include "test_util.h"

namespace {

using fixtures::join_1a;
using fixtures::join_1b;
using fixtures::Line1b;

using testutil::kPrompt;
const std::string kNodeDone = testutil::announced("NODE.CFG");
const std::string kMainDone = testutil::announced("MAIN.CFG");

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
}

void expect_prefix(const std::string& out, const std::string& prefix) {
    EXPECT_EQ(out.substr(0, prefix.size()), prefix);
}

// One node under C:\BBS, directories named by drive letter, names on disk in
// other letter cases than the files write them.
TEST(ConvertConfig, OneNodeWithDriveMappedDirectories) {
    testutil::TempDir dir;
    testutil::make_dirs(dir / "bbs/Node1");
    testutil::make_dirs(dir / "bbs/ctrl");
    testutil::write_file(dir / "bbs/Node1/node.cfg", join_1a(fixtures::node_1a()));
    testutil::write_file(dir / "bbs/ctrl/Main.Cfg", join_1a(fixtures::main_1a({"c:\\bbs\\node1"})));

    auto r =
        testutil::run_converter(dir / "bbs/Node1", {"NOIXT", "NOUSR"}, " ", {"DOS_DRIVE_C=" + dir.path()});
    expect_prefix(r.out, kPrompt + "\nConverting config files...\n" + kNodeDone + kMainDone);
    EXPECT_EQ(testutil::read_file(dir / "bbs/Node1/node.cfg"), join_1b(fixtures::node_1b()));
    EXPECT_EQ(testutil::read_file(dir / "bbs/ctrl/Main.Cfg"),
              join_1b(fixtures::main_1b({{"C:\\BBS\\NODE1", 4, "Node 1 Directory"}})));
    EXPECT_EQ(names_in(dir / "bbs/Node1"), std::set<std::string>{"node.cfg"});
    EXPECT_EQ(names_in(dir / "bbs/ctrl"), std::set<std::string>{"Main.Cfg"});
}

class ThreeNodes : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::vector<std::string> env;

    void SetUp() override {
        env = {"DOS_DRIVE_C=" + dir.path()};
        for (const char* d : {"NODE1", "node2", "NODE3", "CTRL"}) testutil::make_dirs(dir / d);
        auto n1 = fixtures::node_1a();
        n1[20] = "..";  // control directory ..\CTRL\ .
        n1[21] = "..";
        testutil::write_file(dir / "NODE1/NODE.CFG", join_1a(n1));
        // Node 2: no result codes, screen length 0 (keeps node 1's 25).
        auto n2 = n1;
        n2.resize(36);
        n2[0] = "2";
        n2[1] = "Second Node";
        n2[19] = "0";
        n2[35] = "0";
        testutil::write_file(dir / "node2/Node.Cfg", join_1a(n2));
        auto n3 = n1;
        n3[0] = "3";
        n3[1] = "Third";
        n3[19] = "30";
        testutil::write_file(dir / "NODE3/NODE.CFG", join_1a(n3));
        testutil::write_file(dir / "CTRL/MAIN.CFG",
                             join_1a(fixtures::main_1a({"..\\NODE1", "..\\NODE2", "..\\node3"})));
    }

    static std::vector<Line1b> node_1b(const char* number, const char* name, int name_tabs,
                                       const char* screen) {
        auto l = fixtures::node_1b();
        l[0].value = number;
        l[1] = {name, name_tabs, "Node Name"};
        l[18].value = screen;
        l[19].value = "..";
        l[20].value = "..";
        return l;
    }
};

TEST_F(ThreeNodes, EveryNodeIsWrittenWhereMainCfgListsIt) {
    auto r = testutil::run_converter(dir / "NODE1", {"NOIXT", "NOUSR"}, " ", env);
    expect_prefix(r.out,
                  kPrompt + "\nConverting config files...\n" + kNodeDone + kMainDone + kNodeDone + kNodeDone);

    EXPECT_EQ(testutil::read_file(dir / "NODE1/NODE.CFG"), join_1b(node_1b("1", "Main Node", 4, "25")));
    auto n2 = node_1b("2", "Second Node", 4, "25");
    n2.resize(58);
    n2[57].value = "0";
    EXPECT_EQ(testutil::read_file(dir / "node2/Node.Cfg"), join_1b(n2));
    EXPECT_EQ(testutil::read_file(dir / "NODE3/NODE.CFG"), join_1b(node_1b("3", "Third", 5, "30")));
    EXPECT_EQ(testutil::read_file(dir / "CTRL/MAIN.CFG"),
              join_1b(fixtures::main_1b({{"..\\NODE1", 4, "Node 1 Directory"},
                                         {"..\\NODE2", 4, "Node 2 Directory"},
                                         {"..\\NODE3", 4, "Node 3 Directory"}})));
    EXPECT_EQ(names_in(dir / "node2"), std::set<std::string>{"Node.Cfg"});
    EXPECT_EQ(names_in(dir / "NODE3"), std::set<std::string>{"NODE.CFG"});
}

// NOCFG loads the converted files in the 1b layout and leaves them alone.
TEST_F(ThreeNodes, NocfgLoadsTheConvertedFilesAgain) {
    testutil::run_converter(dir / "NODE1", {"NOIXT", "NOUSR"}, " ", env);
    const std::string node1 = testutil::read_file(dir / "NODE1/NODE.CFG");
    const std::string main = testutil::read_file(dir / "CTRL/MAIN.CFG");

    auto users = testutil::run_converter(dir / "NODE1", {"NOCFG", "nOiXt"}, " ", env);
    expect_prefix(users.out, kPrompt + "\nConverting user data...\n" + kNodeDone + kMainDone + "\r\n\n");
    auto indexes = testutil::run_converter(dir / "NODE1", {"NOCFG", "NOUSR"}, " ", env);
    expect_prefix(indexes.out,
                  kPrompt + "\nConverting sub-board indexes to fast indexes...\n" + kNodeDone + kMainDone);
    auto none = testutil::run_converter(dir / "NODE1", {"NOCFG", "NOIXT", "NOUSR"}, " ", env);
    EXPECT_EQ(none.out, kPrompt + "\nDone.\n") << "nothing to load for no phase";

    EXPECT_EQ(testutil::read_file(dir / "NODE1/NODE.CFG"), node1);
    EXPECT_EQ(testutil::read_file(dir / "CTRL/MAIN.CFG"), main);
}

// A 1b file read back as 1a is no NODE.CFG of release 1a: converting twice
// stops at the first reader's checks before anything is written.
TEST_F(ThreeNodes, AConvertedInstallationIsNotConvertedAgain) {
    testutil::run_converter(dir / "NODE1", {"NOIXT", "NOUSR"}, " ", env);
    const std::string node1 = testutil::read_file(dir / "NODE1/NODE.CFG");
    auto r = testutil::run_converter(dir / "NODE1", {"NOIXT", "NOUSR"}, " ", env);
    // Line 23 of the 1b file, taken for the temp directory, is the first
    // wait-for-call line: no value.
    EXPECT_EQ(r.out, kPrompt + "\nConverting config files...\n\nReading NODE.CFG..." +
                         "\a\nERROR: Line 23 in NODE.CFG\n\nTemp directory cannot be blank\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testutil::read_file(dir / "NODE1/NODE.CFG"), node1);
}

}  // namespace
