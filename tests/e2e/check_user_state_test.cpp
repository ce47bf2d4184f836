// The checker on user files that a user phase left, whole or cut short:
// their state named under the user files' line, with the next step, through
// the real programs on copies of the demo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_tree.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    bool converted_first;  // a whole conversion ran before the cut was made
    std::vector<std::pair<const char*, const char*>> renames;
    std::vector<const char*> emptied;
    std::vector<std::pair<const char*, const char*>> copies;  // a file copied over another name
    const char* warning;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CheckUserState : public ::testing::TestWithParam<Case> {};

TEST_P(CheckUserState, IsNamedWithTheNextStep) {
    const Case& c = GetParam();
    testutil::TempDir t;
    testutil::copy_demo(t.path());
    const std::string env = "DOS_DRIVE_C=" + t.path(), node1 = t / "NODE1", user = t / "DATA/USER/";
    if (c.converted_first) {
        ASSERT_EQ(testutil::run_converter(node1, {}, " ", {env}).status, 0);
    }
    for (auto& [from, to] : c.renames) fs::rename(user + from, user + to);
    for (const char* f : c.emptied) testutil::write_file(user + f, "");
    for (auto& [from, to] : c.copies) fs::copy_file(user + from, user + to);
    std::vector<std::string> keys;
    if (c.converted_first) keys = {"NOCFG", "NOIXT"};
    auto r = testutil::run_converter(node1, keys, "", {env}, CHECKER_BIN);
    EXPECT_NE(r.out.find("\n    warning (user files): " + std::string(c.warning) + "\n"), std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    States, CheckUserState,
    ::testing::Values(
        Case{"NameListMovedAside",
             false,
             {{"NAME.DAT", "NAME.V1A"}},
             {},
             {},
             "NAME.DAT is missing beside NAME.V1A, USER.DAT is not converted; a cut-short user phase: remove "
             "NAME.DAT if there, rename NAME.V1A to NAME.DAT, then run the user phase again (1ato1b NOCFG "
             "NOIXT)"},
        Case{"NewUserFileEmpty",
             true,
             {},
             {"USER.DAT"},
             {},
             "NAME.DAT is converted, USER.DAT is incomplete beside USER.V1A; a cut-short user phase: remove "
             "NAME.DAT if there, rename NAME.V1A to NAME.DAT, remove USER.DAT if there, rename USER.V1A to "
             "USER.DAT, then run the user phase again (1ato1b NOCFG NOIXT)"},
        // A .V1A file from elsewhere beside the old name list: no cut
        // leaves that, and no move back is given.
        Case{
            "NameListBesideAV1AFromElsewhere",
            false,
            {},
            {},
            {{"USER.DAT", "NAME.V1A"}},
            "NAME.DAT is no conversion of the NAME.V1A beside it, whole or cut short; compare the user files "
            "with the copy"},
        Case{"Converted", true, {}, {}, {}, "the user files are converted"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
