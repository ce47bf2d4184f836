// The layer on a host without /proc: a file is opened again by its name
// through its directory's handle, only when that name still leads to the
// file checked, and a link's relative target is taken from the directory's
// host path. Here the table makes every /proc path fail with ENOENT, as on
// such a host, and passes every other path through to the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "demo_tree.h"
#include "drives_fixture.h"
#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "test_util.h"

namespace fs = std::filesystem;
namespace host = dos::host;
using testutil::TempDir;

namespace {

bool in_proc(const char* path) { return std::strncmp(path, "/proc/", 6) == 0; }

long g_proc_opens = 0, g_proc_readlinks = 0, g_by_name = 0;
// Done once, at the first open through /proc: what changes the tree
// between the O_PATH open and the open of the content.
std::function<void()> g_before_reopen;
// Given to the open by name of `g_substituted` in place of the file the
// name leads to.
std::string g_substitute, g_substituted;

int no_proc_open(const char* path, int flags, mode_t mode) {
    if (!in_proc(path)) return host::host_calls().open(path, flags, mode);
    ++g_proc_opens;
    if (g_before_reopen) std::exchange(g_before_reopen, nullptr)();
    errno = ENOENT;
    return -1;
}

// The open by name of the fallback: never following a link, never blocking.
bool by_name(int flags) {
    constexpr int kBy = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    return (flags & kBy) == kBy && !(flags & O_PATH) && !(flags & O_CREAT);
}

int counting_openat(int dirfd, const char* name, int flags, mode_t mode) {
    if (by_name(flags)) {
        ++g_by_name;
        if (!g_substitute.empty() && name == g_substituted)
            return host::host_calls().open(g_substitute.c_str(), O_RDONLY | O_CLOEXEC, 0);
    }
    return host::host_calls().openat(dirfd, name, flags, mode);
}

ssize_t no_proc_readlink(const char* path, char* buf, std::size_t len) {
    if (!in_proc(path)) return host::host_calls().readlink(path, buf, len);
    ++g_proc_readlinks;
    errno = ENOENT;
    return -1;
}

int no_proc_stat(const char* path, struct stat* st) {
    if (in_proc(path)) return errno = ENOENT, -1;
    return host::host_calls().stat(path, st);
}
int no_proc_lstat(const char* path, struct stat* st) {
    if (in_proc(path)) return errno = ENOENT, -1;
    return host::host_calls().lstat(path, st);
}
int no_proc_access(const char* path, int mode) {
    if (in_proc(path)) return errno = ENOENT, -1;
    return host::host_calls().access(path, mode);
}
char* no_proc_realpath(const char* path, char* resolved) {
    if (in_proc(path)) return errno = ENOENT, nullptr;
    return host::host_calls().realpath(path, resolved);
}
int no_proc_statvfs(const char* path, struct statvfs* vfs) {
    if (in_proc(path)) return errno = ENOENT, -1;
    return host::host_calls().statvfs(path, vfs);
}

// The table of a host without /proc (from a fresh one).
void without_proc() {
    host::reset();
    host::Calls& c = host::calls();
    c.open = no_proc_open;
    c.openat = counting_openat;
    c.readlink = no_proc_readlink;
    c.stat = no_proc_stat;
    c.lstat = no_proc_lstat;
    c.access = no_proc_access;
    c.realpath = no_proc_realpath;
    c.statvfs = no_proc_statvfs;
    g_proc_opens = g_proc_readlinks = g_by_name = 0;
    g_before_reopen = nullptr;
    g_substitute.clear();
    g_substituted.clear();
}

int g_pauses = 0;
int no_pause(const struct timespec*, struct timespec*) {
    ++g_pauses;
    return 0;
}

int open_descriptors() {
    int n = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != ".";
    return n;
}

class NoProc : public Drives {
protected:
    void TearDown() override {
        host::reset();
        g_before_reopen = nullptr;
        g_substitute.clear();
        Drives::TearDown();
    }

    // The converter run in-process in NODE1 of `root` mapped as C:, on the
    // table as it is set now (pauses do not sleep); its status and output.
    std::string convert(const std::string& root) {
        map('C', root);
        cd(root + "/NODE1");
        host::calls().nanosleep = no_pause;
        return testutil::convert_in_process();
    }
};

// The checker's looks at a directory, whether it takes new files and its
// room, go by the directory's path.
TEST_F(NoProc, TheProbesOfADirectoryGoByItsPath) {
    TempDir t;
    map('C', t.path());
    ASSERT_TRUE(dos::dir_writable("C:\\"));
    ASSERT_GT(dos::free_bytes("C:\\"), 0);
    without_proc();
    map('C', t.path());
    EXPECT_TRUE(dos::dir_writable("C:\\"));
    EXPECT_GT(dos::free_bytes("C:\\"), 0);
}

TEST_F(NoProc, TheDemoConvertsToTheSameBytesAndAccount) {
    TempDir with, without;
    testutil::copy_demo(with.path());
    testutil::copy_demo(without.path());
    host::reset();
    const std::string with_out = convert(with.path());
    without_proc();
    const std::string without_out = convert(without.path());
    EXPECT_GT(g_proc_opens, 0) << "no open went to /proc first";
    EXPECT_GT(g_by_name, 0) << "no file was opened by its name";
    host::reset();

    EXPECT_TRUE(without_out == with_out) << testutil::first_difference(with_out, without_out);
    EXPECT_TRUE(testutil::snapshot(with.path()) == testutil::converted_demo()) << "the run with /proc";
    EXPECT_TRUE(testutil::snapshot(without.path()) == testutil::converted_demo()) << "the run without /proc";
}

// A file that is not the one checked, given to the open by name, is denied
// as a file held by another program is: the same report, the file kept.
TEST_F(NoProc, AnotherFileAtTheOpenByNameIsDeniedAsAHeldFile) {
    TempDir held, swapped, other;
    testutil::copy_demo(held.path());
    testutil::copy_demo(swapped.path());
    testutil::write_file(other / "OTHER", "other bytes");
    const testutil::Tree before = testutil::snapshot(swapped.path());

    host::reset();
    std::string held_out;
    {
        testutil::LockHolder holder(held / "CTRL/MAIN.CFG", true);
        held_out = convert(held.path());
    }
    const int held_pauses = g_pauses;
    without_proc();
    g_substitute = other / "OTHER";
    g_substituted = "MAIN.CFG";
    g_pauses = 0;
    const int fds = open_descriptors();
    const std::string swapped_out = convert(swapped.path());
    EXPECT_GT(g_by_name, 0);
    host::reset();

    EXPECT_NE(held_out.find("ACCESS DENIED"), std::string::npos) << testutil::printable(held_out, true);
    EXPECT_TRUE(swapped_out == held_out) << testutil::first_difference(held_out, swapped_out);
    EXPECT_EQ(g_pauses, held_pauses) << "the retries";
    EXPECT_EQ(open_descriptors(), fds) << "a descriptor left open";
    const testutil::Tree after = testutil::snapshot(swapped.path());
    EXPECT_TRUE(after.at("CTRL/MAIN.CFG") == before.at("CTRL/MAIN.CFG"));
    EXPECT_TRUE(after == testutil::snapshot(held.path())) << "not the tree the held file leaves";
    EXPECT_EQ(testutil::read_file(other / "OTHER"), "other bytes");
}

// The opens that take the handle they are given without a look of their
// own: a file opened again under the name checked last, and the lock
// probe. Given another file by the open by name, they refuse it.
TEST_F(NoProc, OpensWithoutALookOfTheirOwnRefuseAnotherFile) {
    TempDir t, other;
    testutil::write_file(t / "MAIN.CFG", "old bytes");
    testutil::write_file(other / "OTHER", "other bytes");
    map('C', t.path());
    cd(t.path());

    // Known from a first open for reading, then opened for writing: not
    // the handle kept at the close, an open of the content again.
    without_proc();
    int fd = dos::open("MAIN.CFG", dos::OPEN_READ);
    ASSERT_GE(fd, 0);
    dos::close(fd);
    g_substitute = other / "OTHER";
    g_substituted = "MAIN.CFG";
    g_by_name = 0;
    dos::clear_last_error();
    fd = dos::open("MAIN.CFG", dos::OPEN_READ | dos::OPEN_WRITE);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(dos::last_error(), EACCES) << std::strerror(dos::last_error());
    EXPECT_GE(g_by_name, 2) << "the open of the file known and the open from its name";
    if (fd >= 0) {
        char buf[16] = {};
        dos::read(fd, buf, sizeof buf);
        ADD_FAILURE() << "opened " << buf;
        dos::close(fd);
    }

    // The probe of a file that nobody holds, given one that is held, cannot tell.
    testutil::LockHolder holder(other / "OTHER", true);
    host::reset();
    dos::reset_paths();
    EXPECT_EQ(dos::held_by_other("MAIN.CFG"), 0) << "with /proc";
    without_proc();
    g_substitute = other / "OTHER";
    g_substituted = "MAIN.CFG";
    EXPECT_EQ(dos::held_by_other("MAIN.CFG"), -1);
    EXPECT_EQ(g_by_name, 1);
    g_substitute.clear();
    EXPECT_EQ(dos::held_by_other("MAIN.CFG"), 0) << "without /proc";
    host::reset();
    EXPECT_EQ(testutil::read_file(t / "MAIN.CFG"), "old bytes");
}

// What is put in the file's place between the O_PATH open and the open of
// its content, or found there from the start: every such open is denied at
// once, nothing blocks, the thing in place and the file set aside stay.
TEST_F(NoProc, WhatIsNotTheFileCheckedIsDenied) {
    enum class Put { other_file, link, fifo, dir };
    struct Row {
        const char* name;
        Put put;
        bool at_reopen;  // put between the two opens, or there before
        bool write;
    } rows[] = {
        {"another file swapped in, read", Put::other_file, true, false},
        {"another file swapped in, write", Put::other_file, true, true},
        {"link to another file swapped in, read", Put::link, true, false},
        {"link to another file swapped in, write", Put::link, true, true},
        {"FIFO swapped in, read", Put::fifo, true, false},
        {"FIFO swapped in, write", Put::fifo, true, true},
        {"directory swapped in, read", Put::dir, true, false},
        {"directory swapped in, write", Put::dir, true, true},
        {"FIFO there, read", Put::fifo, false, false},
        {"FIFO there, write", Put::fifo, false, true},
        {"directory there, read", Put::dir, false, false},
        {"directory there, write", Put::dir, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir t;
        testutil::write_file(t / "MAIN.CFG", "old bytes");
        testutil::write_file(t / "OTHER.CFG", "other bytes");
        map('C', t.path());
        cd(t.path());
        auto put = [&] {
            ASSERT_EQ(::rename((t / "MAIN.CFG").c_str(), (t / "ASIDE").c_str()), 0);
            switch (r.put) {
            case Put::other_file:
                ASSERT_EQ(::link((t / "OTHER.CFG").c_str(), (t / "MAIN.CFG").c_str()), 0);
                break;
            case Put::link: ASSERT_EQ(::symlink("OTHER.CFG", (t / "MAIN.CFG").c_str()), 0); break;
            case Put::fifo: ASSERT_EQ(::mkfifo((t / "MAIN.CFG").c_str(), 0644), 0); break;
            case Put::dir: ASSERT_EQ(::mkdir((t / "MAIN.CFG").c_str(), 0755), 0); break;
            }
        };
        without_proc();
        if (r.at_reopen) g_before_reopen = put;
        else put();
        const int fds = open_descriptors();
        dos::clear_last_error();
        int fd = dos::open("MAIN.CFG", r.write ? dos::OPEN_READ | dos::OPEN_WRITE : dos::OPEN_READ);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(dos::last_error(), EACCES) << std::strerror(dos::last_error());
        if (fd >= 0) dos::close(fd);
        EXPECT_EQ(g_proc_opens, r.at_reopen ? 1 : 0) << "the way the open took";
        EXPECT_EQ(g_by_name, r.at_reopen ? 1 : 0) << "the way the open took";
        host::reset();
        dos::reset_paths();
        EXPECT_EQ(open_descriptors(), fds) << "a descriptor left open";
        EXPECT_EQ(testutil::read_file(t / "OTHER.CFG"), "other bytes");
        if (r.at_reopen) {
            EXPECT_EQ(testutil::read_file(t / "ASIDE"), "old bytes");
        }
        struct stat st;
        ASSERT_EQ(::lstat((t / "MAIN.CFG").c_str(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), r.put == Put::fifo);
        EXPECT_EQ(S_ISDIR(st.st_mode), r.put == Put::dir);
        EXPECT_EQ(S_ISLNK(st.st_mode), r.put == Put::link);
    }
}

// A link's relative target taken from the directory's host path: one out
// of the drive is still denied, one inside still followed.
TEST_F(NoProc, LinksOutOfTheDriveAreDeniedWithoutTheDirectorysRealPath) {
    struct Row {
        const char* name;
        const char* dos;     // opened, below C:
        const char* target;  // of SUB/LINK; "@" stands for the outside directory
        bool opens;
        bool asks;  // the walk asks where the link's directory really is
    } rows[] = {
        {"file link, relative, out", "SUB\\LINK", "../../out/SECRET", false, true},
        {"file link, absolute, out", "SUB\\LINK", "@/SECRET", false, false},
        {"directory link, relative, out", "SUB\\LINK\\SECRET", "../../out", false, true},
        {"file link, relative, inside", "SUB\\LINK", "../MAIN.CFG", true, true},
        {"directory link, relative, inside", "SUB\\LINK\\MAIN.CFG", "..", true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir t;
        const std::string drive = t / "drive", out = t / "out";
        testutil::make_dirs(drive + "/SUB");
        testutil::make_dirs(out);
        testutil::write_file(drive + "/MAIN.CFG", "old bytes");
        testutil::write_file(out + "/SECRET", "secret");
        std::string target = r.target;
        if (target[0] == '@') target = out + target.substr(1);
        fs::create_symlink(target, drive + "/SUB/LINK");
        map('C', drive);
        cd(drive);
        for (bool write : {false, true}) {
            without_proc();
            dos::clear_last_error();
            int fd = dos::open(r.dos, write ? dos::OPEN_READ | dos::OPEN_WRITE : dos::OPEN_READ);
            EXPECT_EQ(fd >= 0, r.opens) << (write ? "write" : "read");
            if (fd >= 0) {
                char buf[16] = {};
                EXPECT_EQ(dos::read(fd, buf, sizeof buf), 9);
                EXPECT_STREQ(buf, "old bytes");
                dos::close(fd);
            } else {
                EXPECT_EQ(dos::last_error(), EACCES) << std::strerror(dos::last_error());
            }
            if (r.asks) {
                EXPECT_GT(g_proc_readlinks, 0) << "the real path was not asked for";
            }
            host::reset();
            dos::reset_paths();
        }
        EXPECT_EQ(testutil::read_file(out + "/SECRET"), "secret");
    }
}

}  // namespace
