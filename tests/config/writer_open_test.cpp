// The writers of the control directory's files, when the file cannot be
// opened: the report names the writer's own line and the file, the pending
// system error follows the key, nothing is created.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "config/store.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "test_util.h"

namespace {

struct Writer {
    const char* file;
    void (*write)();
    int report_line;
};

const Writer kWriters[] = {
    {"MAIN.CFG", write_main_cfg_1b, 1371},
    {"SUBS.CFG", write_subs_cfg_1b, 1486},
    {"QNET.CFG", write_qnet_cfg_1b, 1544},
    {"DIRS.CFG", write_dirs_cfg_1b, 1591},
    {"XTRN.CFG", write_xtrn_cfg_1b, 1649},
};

TEST(WriterOpen, EveryWriterReportsItsFileAndCreatesNothing) {
    testutil::ScratchDrive dir;
    // A directory that is not there, and a drive that is not mapped.
    for (const char* ctrl : {"C:\\NOSUCH\\", "Q:\\"}) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(ctrl) + w.file);
            reset_store();
            reset_error_shown();
            set_text(node_settings.ctrl_dir, ctrl);
            std::string out = testutil::capture_stdout([&] { w.write(); }, " ");
            EXPECT_EQ(out, testutil::report_block(w.report_line, "opening", std::string(ctrl) + w.file, 770) +
                               testutil::error_no_line(ENOENT));
            EXPECT_TRUE(error_was_shown());
            EXPECT_FALSE(testutil::exists(dir / "NOSUCH"));
        }
    }
}

}  // namespace
