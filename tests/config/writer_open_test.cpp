// Every configuration writer when its file cannot be opened or replaced: the
// report names the writer's own line and the file its path function names (the
// one the step list names), the pending system error follows the key, nothing
// is created and an old file stays as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "config/store.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "test_util.h"

namespace {

struct Writer {
    const char* file;
    void (*write)();
    std::string (*text)();  // what it writes for the store as it stands
    int report_line;
    // Makes the writer write into `dir` (a DOS directory ending in '\').
    void (*place)(const char* dir);
    // Where the step list says the writer writes.
    std::string (*path)();
};

void in_ctrl_dir(const char* dir) { set_text(node_settings.ctrl_dir, dir); }
// NODE.CFG goes to the directory MAIN.CFG lists for the node.
void in_node_dir(const char* dir) {
    sys_settings.total_nodes = 1;
    sys_settings.node_dirs = {dir};
    node_settings.node_number = 1;
}

const Writer kWriters[] = {
    {"NODE.CFG", write_node_cfg_1b, [] { return node_cfg_1b_text(node_settings); }, 1294, in_node_dir,
     node_cfg_1b_path},
    {"MAIN.CFG", write_main_cfg_1b, [] { return main_cfg_1b_text(sys_settings); }, 1371, in_ctrl_dir,
     main_cfg_path},
    {"SUBS.CFG", write_subs_cfg_1b, subs_cfg_1b_text, 1486, in_ctrl_dir, subs_cfg_path},
    {"QNET.CFG", write_qnet_cfg_1b, qnet_cfg_1b_text, 1544, in_ctrl_dir, qnet_cfg_path},
    {"DIRS.CFG", write_dirs_cfg_1b, dirs_cfg_1b_text, 1591, in_ctrl_dir, dirs_cfg_path},
    {"XTRN.CFG", write_xtrn_cfg_1b, xtrn_cfg_1b_text, 1649, in_ctrl_dir, xtrn_cfg_path},
};

TEST(Writers, ReportAFileThatCannotBeOpenedAndCreateNothing) {
    testutil::ScratchDrive dir;
    // A directory that is not there, and a drive that is not mapped.
    for (const char* where : {"C:\\NOSUCH\\", "Q:\\"}) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(where) + w.file);
            reset_store();
            reset_error_shown();
            w.place(where);
            EXPECT_EQ(w.path(), std::string(where) + w.file);
            std::string out = testutil::capture_stdout([&] { w.write(); }, " ");
            EXPECT_EQ(out,
                      testutil::report_block(w.report_line, "opening", std::string(where) + w.file, 770) +
                          testutil::error_no_line(ENOENT));
            EXPECT_TRUE(error_was_shown());
            EXPECT_FALSE(testutil::exists(dir / "NOSUCH"));
        }
    }
}

TEST(Writers, ReportAFailedReplaceAndKeepTheOldFile) {
    testutil::ScratchDrive dir;
    testutil::make_dirs(dir / "CTRL");
    for (dos::Seam seam : {dos::Seam::write, dos::Seam::rename}) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(w.file) + (seam == dos::Seam::write ? " write" : " rename"));
            reset_store();
            reset_error_shown();
            dos::reset_seams();
            w.place("C:\\CTRL\\");
            const std::string old = "the old file\r\n";
            testutil::write_file(dir / "CTRL/" + w.file, old);
            const std::size_t size = w.text().size();
            dos::fail_at(seam, 1);
            std::string out = testutil::capture_stdout([&] { w.write(); }, " ");
            EXPECT_EQ(out, testutil::report_block(w.report_line, "writing",
                                                  std::string("C:\\CTRL\\") + w.file, size) +
                               testutil::error_no_line(EIO));
            EXPECT_TRUE(error_was_shown());
            EXPECT_EQ(testutil::read_file(dir / "CTRL/" + w.file), old);
        }
    }
}

}  // namespace
