// The index phase as the driver runs it (NOCFG NOUSR), in-process so that
// the store can be set up directly: the run ends early, with status 1 and no
// "Done.", when an index cannot be rewritten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/cfg_fixtures.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "driver/convert.h"
#include "platform/dos.h"
#include "support/error.h"
#include "test_util.h"

namespace {

using testutil::kPrompt;
// Without the configuration phase, the converted NODE.CFG and MAIN.CFG and
// the message areas are loaded first.
const std::string kIndexPhase = "\nConverting sub-board indexes to fast indexes...\n" + fixtures::kLoaded1b +
                                testutil::announced("GRPS.CFG") + testutil::announced("SUBS.CFG") + "\r\n\n";
const std::string kIxt = "ALL     !0000001F Subj\r\n0000002A To\r\nBody\r\n";
const std::string kFast = "00001\r\n0000002a\r\nALL     !0000001f Subj\r\n0000002a To\r\nBody\r\n";

struct RunCase {
    const char* name;
    bool write_fails;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class IndexPhaseRun : public ::testing::TestWithParam<RunCase> {
protected:
    testutil::ScratchDrive dir;
    std::string saved_cwd;

    void SetUp() override {
        char buf[4096];
        saved_cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
        testutil::make_dirs(dir / "NODE1");
        testutil::make_dirs(dir / "INDX/SUBS");
        fixtures::write_converted_node_main(dir.path());
        ASSERT_EQ(::chdir((dir / "NODE1").c_str()), 0);
        dos::reset_paths();  // the working directory moved
        for (const char* code : {"FIRST", "SECOND"}) {
            auto s = std::make_unique<SubBoard>();
            set_text(s->code, code);
            subboards.push_back(std::move(*s));
        }
        subboards.count = 2;
        // The areas as a converted SUBS.CFG holds them, for the NOCFG load.
        set_text(node_settings.ctrl_dir, "C:\\CTRL\\");
        testutil::write_file(dir / "CTRL/GRPS.CFG", testutil::crlf({"1", "Main", "MAIN", "0", "0", ""}));
        msg_groups.emplace_back();
        set_text(msg_groups[0].short_name, "MAIN");
        msg_groups.count = 1;
        write_subs_cfg_1b();
        ASSERT_TRUE(testutil::exists(dir / "CTRL/SUBS.CFG"));
        dos::reset_seams();  // the test counts its writes from here
    }
    void TearDown() override {
        if (::chdir(saved_cwd.c_str()) != 0) std::perror("chdir");
    }
};

TEST_P(IndexPhaseRun, EndsAsTheIndexPhaseSays) {
    const RunCase& c = GetParam();
    testutil::write_file(dir / "INDX/SUBS/FIRST.IXT", kIxt);
    testutil::write_file(dir / "INDX/SUBS/SECOND.IXT", kIxt);
    if (c.write_fails) dos::fail_at(dos::Seam::write, 1);

    int status = -1;
    std::string out = testutil::capture_stdout(
        [&] {
            char prog[] = "1ato1b", nocfg[] = "NOCFG", nousr[] = "NOUSR";
            char* argv[] = {prog, nocfg, nousr, nullptr};
            status = run_converter(3, argv);
        },
        "  ");

    std::string expected = kPrompt + kIndexPhase + "C:\\INDX\\SUBS\\FIRST.IXT\n";
    if (c.write_fails) {
        expected += testutil::report_block(2851, "writing", "C:\\INDX\\SUBS\\FIRST.IXT", kFast.size()) +
                    testutil::error_no_line(EIO);
    } else {
        expected += "C:\\INDX\\SUBS\\SECOND.IXT\n\nDone.\n";
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(status, c.write_fails ? 1 : 0);
    EXPECT_EQ(testutil::read_file(dir / "INDX/SUBS/FIRST.IXT"), c.write_fails ? kIxt : kFast);
    EXPECT_EQ(testutil::read_file(dir / "INDX/SUBS/SECOND.IXT"), c.write_fails ? kIxt : kFast);
}

INSTANTIATE_TEST_SUITE_P(Runs, IndexPhaseRun,
                         ::testing::Values(RunCase{"converted", false}, RunCase{"write_fails", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
