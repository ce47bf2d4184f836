// The user phase on the disk: the order of its renames, creates, writes and
// flushes as the host sees them, and a flush that fails: reported once, as
// the failing file's write, never retried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "demo_tree.h"
#include "platform/posix/host_calls.h"
#include "user_fixtures.h"
#include "users/users.h"

namespace {

namespace host = dos::host;
using userfix::Install;
using userfix::plain_user_1a;
using userfix::report;

// FlushCase stores the addresses of these strings, not copies, so they have to live for the whole
// run. The reports are compared with these full DOS paths, while g_steps keeps last names only.
const std::string name_dat = "C:\\DATA\\USER\\NAME.DAT";
const std::string name_v1a = "C:\\DATA\\USER\\NAME.V1A";
const std::string user_dat = "C:\\DATA\\USER\\USER.DAT";
const std::string user_v1a = "C:\\DATA\\USER\\USER.V1A";

// What reached the host, one word and a last name per durable step.
std::vector<std::string> g_steps;

// Works for a bare name as well as a path: without a slash rfind gives npos, and npos + 1 wraps to
// 0, so the whole string comes back.
std::string last_name(const char* path) {
    std::string p = path;
    return p.substr(p.rfind('/') + 1);
}
// A write or flush is handed only a descriptor, so the name is read back from the link under
// /proc/self/fd, which makes this Linux only. A directory gives its own last name, such as USER.
std::string name_of_fd(int fd) {
    char link[64], buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating NUL; the byte held back here leaves room for it.
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n <= 0) return "?";
    buf[n] = '\0';
    return last_name(buf);
}

// Logs after the call, and only a successful open with O_CREAT, so opening an old file for reading
// leaves no step. It forwards through host_calls(), not through the calls() table the test
// overwrites, or it would call itself.
int log_openat(int dirfd, const char* name, int flags, mode_t mode) {
    int fd = host::host_calls().openat(dirfd, name, flags, mode);
    if (fd >= 0 && (flags & O_CREAT)) g_steps.push_back("create " + last_name(name));
    return fd;
}
ssize_t log_write(int fd, const void* buf, std::size_t len) {
    g_steps.push_back("write " + name_of_fd(fd));
    return host::host_calls().write(fd, buf, len);
}
ssize_t log_pwrite(int fd, const void* buf, std::size_t len, off_t at) {
    g_steps.push_back("write " + name_of_fd(fd));
    return host::host_calls().pwrite(fd, buf, len, at);
}
// Logged before the call, like the writes and flushes, so a failed attempt would show in the list
// too.
int log_renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
    g_steps.push_back("rename " + last_name(from) + " " + last_name(to));
    return host::host_calls().renameat2(a, from, b, to, flags);
}
int log_fsync(int fd) {
    g_steps.push_back("flush " + name_of_fd(fd));
    return host::host_calls().fsync(fd);
}
int log_fsync_dir(int fd) {
    g_steps.push_back("flush dir " + name_of_fd(fd));
    return host::host_calls().fsync_dir(fd);
}

class UserDurable : public ::testing::Test {
protected:
    Install inst;
    bool ok = false;
    void SetUp() override {
        g_steps.clear();
        // Each entry is 3 letters and 29 NULs, 32 bytes, so the list is the 64 bytes expected of
        // NAME.V1A at the end of each failure case. The NULs are appended by count because one
        // inside a literal would end the string.
        inst.put("NAME.DAT", std::string("ONE") + std::string(29, '\0') + "TWO" + std::string(29, '\0'));
        inst.put("USER.DAT", plain_user_1a("ONE", "") + plain_user_1a("TWO", ""));
    }
    // Hands back the console output and leaves the phase's own result in ok; keys is the input for
    // a key wait.
    std::string run_phase(std::string_view keys = "") {
        return testutil::capture_stdout([&] { ok = convert_user_data(); }, keys);
    }
};

TEST_F(UserDurable, EveryRenameAsideOnTheDiskBeforeTheNewFileAndEveryNewFileBeforeTheEnd) {
    host::Calls& c = host::calls();
    c.openat = log_openat;
    c.write = log_write;
    c.pwrite = log_pwrite;
    c.renameat2 = log_renameat2;
    c.fsync = log_fsync;
    c.fsync_dir = log_fsync_dir;
    run_phase();
    // Has to come before the ASSERT, which leaves the function when it fails and would otherwise
    // leave the logging hooks in place for later tests.
    host::reset();
    ASSERT_TRUE(ok);
    // Compared whole, so an extra, missing or swapped step fails. The new NAME.DAT gets no
    // directory flush of its own: the one after USER.DAT is renamed covers it, and the last one
    // covers the new USER.DAT.
    const std::vector<std::string> want = {
        "rename NAME.DAT NAME.V1A", "flush dir USER",           "create NAME.DAT", "write NAME.DAT",
        "flush NAME.DAT",           "rename USER.DAT USER.V1A", "flush dir USER",  "create USER.DAT",
        "write USER.DAT",           "write USER.DAT",           "flush USER.DAT",  "flush dir USER",
    };
    EXPECT_EQ(g_steps, want);
}

struct FlushCase {
    const char* name;
    host::Call call;
    // Counted from 1 among calls of the same kind: directory flush 1 follows the first rename, 2
    // the second, and 3 ends the phase.
    long nth;
    int line;
    const std::string* object;
    unsigned long access;
    // True where a new file's flush fails, since the old bytes are already under .V1A; false where
    // the move aside itself could not be flushed, which stops the phase.
    bool phase_goes_on;
};
void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

class FailedFlush : public UserDurable, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FailedFlush, IsReportedOnceAndNotRetried) {
    const FlushCase& c = GetParam();
    host::fail_nth(c.call, c.nth, EIO);
    std::string out = run_phase(" ");
    std::string block =
        report(c.line, "writing", *c.object, c.access) + "\r\n  error no: 05h Input/output error";
    EXPECT_NE(out.find(block), std::string::npos) << testutil::printable(out, true);
    // Both searches also agree on npos when the block is absent, so this proves a single report
    // only together with the check above.
    EXPECT_EQ(out.find(block), out.rfind(block)) << "one report";
    EXPECT_EQ(ok, c.phase_goes_on);
    EXPECT_TRUE(error_was_shown());
    // Never a second try of the same flush: the phase's flushes stop where
    // its path stops.
    long files = host::count(host::Call::fsync), dirs = host::count(host::Call::fsync_dir);
    if (c.phase_goes_on) {
        EXPECT_EQ(files, 2);
        // When the flush of USER.DAT's contents fails, the closing directory flush is left out,
        // which gives 2; in the other continuing cases all 3 are made, the failed one counted.
        EXPECT_EQ(dirs, c.call == host::Call::fsync && c.nth == 2 ? 2 : 3);
        EXPECT_EQ(inst.get("USER.V1A"), plain_user_1a("ONE", "") + plain_user_1a("TWO", ""));
        EXPECT_EQ(testutil::read_file(inst.file("USER.DAT")).size(), 2 * USER_1B_RECORD);
    } else {
        // The failed flush is itself counted and is the last one, so the count equals nth.
        EXPECT_EQ(dirs, c.nth);
        EXPECT_EQ(out.find("Error renaming"), std::string::npos);
        // Nothing created under the old name once the move aside may not be
        // on the disk: the old bytes stay whole under the new one.
        if (c.object == &name_v1a) {
            EXPECT_FALSE(inst.has("NAME.DAT"));
            EXPECT_EQ(inst.get("USER.DAT"), plain_user_1a("ONE", "") + plain_user_1a("TWO", ""));
        } else {
            EXPECT_FALSE(inst.has("USER.DAT"));
            EXPECT_EQ(inst.get("USER.V1A"), plain_user_1a("ONE", "") + plain_user_1a("TWO", ""));
        }
    }
    EXPECT_EQ(inst.get("NAME.V1A").size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedFlush,
    ::testing::Values(FlushCase{"NameListMovedAside", host::Call::fsync_dir, 1, 2881, &name_v1a, 0, false},
                      FlushCase{"NewNameList", host::Call::fsync, 1, 2881, &name_dat, 54, true},
                      FlushCase{"UserFileMovedAside", host::Call::fsync_dir, 2, 2682, &user_v1a, 0, false},
                      FlushCase{"NewUserFile", host::Call::fsync, 2, 2682, &user_dat, 834, true},
                      FlushCase{"NewUserFileName", host::Call::fsync_dir, 3, 2682, &user_dat, 834, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
