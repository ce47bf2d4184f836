// The user phase as the driver runs it (NOCFG NOIXT), in-process so that
// data_dir can be set directly: "Done." and its status after a converted
// run, an early end with status 1 and no "Done." when the phase stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/cfg_fixtures.h"
#include "driver/convert.h"
#include "user_fixtures.h"

namespace {

using testutil::kPrompt;
// NOCFG NOIXT: the converted NODE.CFG and MAIN.CFG are loaded first.
const std::string kUserPhase = "\nConverting user data...\n" + fixtures::kLoaded1b + "\r\n\n";
// These are the paths as the console prints them; the drive and directory must agree with the
// data_dir that userfix::Install sets, C:\DATA\.
const std::string kNameDat = "C:\\DATA\\USER\\NAME.DAT";
const std::string kUserDat = "C:\\DATA\\USER\\USER.DAT";

// The console text holds the keys <NAME.DAT>, <USER.DAT> and <REPORT>, which the test body expands
// before comparing, so the table itself stays short.
struct RunCase {
    const char* name;
    bool second_run;   // NAME.V1A already there
    bool write_fails;  // the first user's write
    const char* console;
    int status;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class UserPhaseRun : public ::testing::TestWithParam<RunCase> {
protected:
    userfix::Install inst;
    std::string saved_cwd;

    void SetUp() override {
        char buf[4096];
        saved_cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
        fixtures::write_converted_node_main(inst.root());
        ASSERT_EQ(::chdir((inst.root() + "/NODE1").c_str()), 0);
        dos::reset_paths();
    }
    // Runs before inst is destroyed, so the process has already left NODE1 when the scratch
    // drive's object goes away.
    void TearDown() override {
        if (::chdir(saved_cwd.c_str()) != 0) std::perror("chdir");
    }
};

TEST_P(UserPhaseRun, EndsAsTheUserPhaseSays) {
    const RunCase& c = GetParam();
    // One 1a name record: 3 letters and 29 NULs make the 32 bytes.
    std::string names = std::string("ONE") + std::string(29, '\0');
    std::string users = userfix::plain_user_1a("ONE", "");
    inst.put("NAME.DAT", names);
    inst.put("USER.DAT", users);
    if (c.second_run) inst.put("NAME.V1A", "old");
    if (c.write_fails) dos::fail_at(dos::Seam::write, 2);  // the name list is write 1

    int status = -1;
    std::string out = testutil::capture_stdout(
        [&] {
            // The switches differ in letter case on purpose of the check: both must be accepted
            // for the expected console to appear. They are arrays because argv needs writable char
            // pointers.
            char prog[] = "1ato1b", nocfg[] = "NOCFG", noixt[] = "noixt";
            char* argv[] = {prog, nocfg, noixt, nullptr};
            status = run_converter(3, argv);
        },
        "  ");
    std::string console = c.console;
    // Each search starts again from the beginning, so a value must not contain its own key or the
    // loop would never end.
    auto put = [&](const std::string& key, const std::string& value) {
        for (std::size_t at; (at = console.find(key)) != std::string::npos;)
            console.replace(at, key.size(), value);
    };
    put("<NAME.DAT>", kNameDat);
    put("<USER.DAT>", kUserDat);
    put("<REPORT>",
        userfix::report(2682, "writing", kUserDat, 834) + "\r\n  error no: 05h Input/output error");
    EXPECT_EQ(out, kPrompt + kUserPhase + console);
    EXPECT_EQ(status, c.status);
    // The name list is renamed first, so a NAME.V1A already there stops the phase before USER.DAT
    // is touched.
    if (c.second_run) {
        EXPECT_EQ(inst.get("NAME.DAT"), names);
        EXPECT_EQ(inst.get("NAME.V1A"), "old");
        EXPECT_EQ(inst.get("USER.DAT"), users);
        EXPECT_FALSE(inst.has("USER.V1A"));
    } else {
        // The old records survive under USER.V1A even when the write fails; with one user and its
        // only write lost, USER.DAT reads as empty.
        EXPECT_EQ(inst.get("USER.V1A"), users);
        EXPECT_EQ(inst.get("USER.DAT"), c.write_fails ? "" : userfix::plain_user_1b("ONE", ""));
    }
}

// Status 2 still comes with "Done.", because a failed write is reported and the run goes on to its
// end; status 1 comes without it, because the phase stopped.
INSTANTIATE_TEST_SUITE_P(
    Runs, UserPhaseRun,
    ::testing::Values(
        RunCase{"converted", false, false, "<NAME.DAT>\r\n<USER.DAT>\r\n1    ONE\r\n\nDone.\n", 0},
        RunCase{"write_fails", false, true, "<NAME.DAT>\r\n<USER.DAT>\r\n1    ONE\r\n<REPORT>\nDone.\n", 2},
        RunCase{"second_run", true, false, "Error renaming <NAME.DAT> to C:\\DATA\\USER\\NAME.V1A\r\n", 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
