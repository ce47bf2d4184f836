// A read that fails halfway through each kind of configuration file. A
// failed read delivers no line and is no end of file: the reader goes on as
// its layout says for lines that are not there, and the stream reads
// nothing more. So the outcome (console, exit, what the reader stored) may
// not depend on any byte after the failure, and no read follows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"
#include "demo_tree.h"
#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "support/error.h"
#include "test_util.h"

namespace {

namespace host = dos::host;

constexpr std::size_t kChunk = 16;  // bytes per read, so that a file takes many

ssize_t trickle_read(int fd, void* buf, std::size_t len) {
    return host::host_calls().read(fd, buf, std::min(len, kChunk));
}

struct Kind {
    const char* name;
    const char* file;  // in the demo tree
    // The readers that must have run before this one.
    std::function<void(const CfgReadText&)> before;
    std::function<void(const CfgReadText&)> read;
    // What the reader stored, as the writer would put it (empty: read only).
    std::function<std::string()> stored;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

void node_and_main(const CfgReadText& t) {
    read_node_cfg_1a(t);
    read_main_cfg_1a(t);
}

const Kind kKinds[] = {
    {"NodeCfg", "NODE1/NODE.CFG", nullptr, [](auto& t) { read_node_cfg_1a(t); },
     [] { return node_cfg_1b_text(node_settings); }},
    {"MainCfg", "CTRL/MAIN.CFG", [](auto& t) { read_node_cfg_1a(t); }, [](auto& t) { read_main_cfg_1a(t); },
     [] { return main_cfg_1b_text(sys_settings); }},
    {"GrpsCfg", "CTRL/GRPS.CFG", node_and_main, [](auto& t) { read_grps_cfg(t); }, nullptr},
    {"SubsCfg", "CTRL/SUBS.CFG", [](auto& t) { node_and_main(t), read_grps_cfg(t); },
     [](auto& t) { read_subs_cfg_1a(t); }, [] { return subs_cfg_1b_text(); }},
    {"LibsCfg", "CTRL/LIBS.CFG", node_and_main, [](auto& t) { read_libs_cfg_1a(t); }, nullptr},
    {"DirsCfg", "CTRL/DIRS.CFG", [](auto& t) { node_and_main(t), read_libs_cfg_1a(t); },
     [](auto& t) { read_dirs_cfg_1a(t); },
     [] {
         set_dir_flags();
         return dirs_cfg_1b_text();
     }},
    {"XtrnCfg", "CTRL/XTRN.CFG", node_and_main, [](auto& t) { read_xtrn_cfg_1a(t); },
     [] { return xtrn_cfg_1b_text(); }},
    {"QnetCfg", "CTRL/QNET.CFG", [](auto& t) { node_and_main(t), read_grps_cfg(t), read_subs_cfg_1a(t); },
     [](auto& t) { read_qnet_cfg_1a(t); },
     [] {
         set_hub_defaults();
         return qnet_cfg_1b_text();
     }},
};

struct Outcome {
    std::string out;
    std::optional<int> exit_status;
    std::string stored;
    long reads = 0;
};

class ReadError : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        saved_cwd_ = buf;
    }
    void TearDown() override {
        host::reset();
        reset_store();
        ASSERT_EQ(::chdir(saved_cwd_.c_str()), 0);
        ::unsetenv("DOS_DRIVE_C");
        dos::reset_paths();
    }

    // The demo tree with the kind's file as `bytes`, the file read with its
    // `nth` read failing.
    Outcome run(const std::string& bytes, long nth) {
        testutil::TempDir tree;
        testutil::copy_demo(tree.path());
        testutil::write_file(tree / GetParam().file, bytes);
        ::setenv("DOS_DRIVE_C", tree.path().c_str(), 1);
        EXPECT_EQ(::chdir((tree / "NODE1").c_str()), 0);
        dos::reset_paths();
        host::reset();
        reset_store();
        reset_error_shown();
        set_text(node_settings.node_dir, "C:\\NODE1\\");
        const CfgReadText txt = default_cfg_read_text();
        Outcome o;
        if (GetParam().before) {
            auto pre = testutil::run_to_exit([&] { GetParam().before(txt); });
            EXPECT_FALSE(pre.exit_status) << pre.out;
        }
        host::reset();
        host::calls().read = trickle_read;
        host::fail_nth(host::Call::read, nth, EIO);
        auto r = testutil::run_to_exit([&] { GetParam().read(txt); });
        o.reads = host::count(host::Call::read);
        host::reset();
        o.out = r.out;
        o.exit_status = r.exit_status;
        if (GetParam().stored) o.stored = GetParam().stored();
        EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
        return o;
    }

    std::string saved_cwd_;
};

TEST_P(ReadError, HalfwayTakesNothingAfterIt) {
    const std::string bytes = testutil::read_file(testutil::demo_dir() / GetParam().file);
    ASSERT_GT(bytes.size(), 3 * kChunk) << "too small to fail halfway";
    const long nth = static_cast<long>(bytes.size() / kChunk / 2);
    const std::size_t failed_at = static_cast<std::size_t>(nth - 1) * kChunk;

    // Another tail after the failing read: every letter and digit changed.
    std::string other = bytes;
    for (std::size_t i = failed_at; i < other.size(); ++i) {
        char& c = other[i];
        if (c >= '0' && c <= '8') ++c;
        else if (c >= 'A' && c <= 'Y') ++c;
        else if (c >= 'a' && c <= 'y') ++c;
    }
    ASSERT_NE(other, bytes);

    Outcome a = run(bytes, nth), b = run(other, nth);
    std::string ctx = std::string(GetParam().name) + ", read " + std::to_string(nth) + " fails";
    EXPECT_EQ(a.out, b.out) << ctx << "\n"
                            << testutil::printable(a.out, true) << "\nvs\n"
                            << testutil::printable(b.out, true);
    EXPECT_EQ(a.exit_status, b.exit_status) << ctx;
    EXPECT_EQ(a.stored, b.stored) << ctx << ": bytes after the failed read were taken";
    // The stream asks nothing more of the host after the failure.
    EXPECT_EQ(a.reads, nth) << ctx;

    // Without the failure the same file reads to its end, so the failure
    // did change what was read.
    Outcome whole = run(bytes, 0);
    EXPECT_GT(whole.reads, nth) << ctx;
    EXPECT_FALSE(whole.exit_status) << ctx << "\n" << testutil::printable(whole.out, true);
}

INSTANTIATE_TEST_SUITE_P(EachKind, ReadError, ::testing::ValuesIn(kKinds),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
