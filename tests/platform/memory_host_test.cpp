// The memory host of the fuzz harnesses against the disk: the calls the
// layer makes give the same results and errors on both, and a whole
// conversion of the demo installation leaves the same bytes on both.
#include "memory_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "demo_tree.h"
#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "test_util.h"

namespace fs = std::filesystem;
namespace host = dos::host;

namespace {

// What a call gave: its result, and errno when it failed.
std::string said(long r) { return r < 0 ? "-1 " + std::string(std::strerror(errno)) : std::to_string(r); }
// For calls whose success value belongs to one host, such as a descriptor number: success
// collapses to "ok", while a failure still shows its errno text. Like `said`, it has to run before
// another call can change errno.
std::string said_ok(long r) { return r < 0 ? said(r) : "ok"; }

// One scene of calls, run from a directory handle `top` of a directory
// that holds SUB/IN ("inner") alone; its transcript is compared between
// the hosts. Descriptors are
// numbers of one host only, so a scene writes what they did, never them.
struct Scene {
    const char* name;
    // Returns the transcript. It must hold nothing that may differ between two correct hosts:
    // descriptor and inode numbers and directory sizes are reduced to "ok", yes or no, or a type.
    std::function<std::string(const host::Calls& c, int top)> run;
};

// O_EXCL makes a second put of the same name report "File exists" instead of overwriting, which
// the scenes use on purpose. On success the text is the byte count, so putting "old" gives "3".
std::string put(const host::Calls& c, int top, const char* name, const std::string& bytes) {
    int fd = c.openat(top, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return said(fd);
    long n = c.write(fd, bytes.data(), bytes.size());
    c.close(fd);
    return said(n);
}

// Reads at offset 0 with pread, so the handle's own position stays where the scene left it. It
// shows at most 64 bytes, and the quotes tell an empty file ('') from an error.
std::string bytes_of(const host::Calls& c, int fd) {
    char buf[64];
    long n = c.pread(fd, buf, sizeof buf, 0);
    return n < 0 ? said(n) : "'" + std::string(buf, static_cast<std::size_t>(n)) + "'";
}

// The zeroed l_start and l_len with SEEK_SET cover the whole file, however long it grows, and
// l_pid must be 0 for an open-file lock. F_OFD_SETLK does not wait: a conflict comes back as an
// error at once.
std::string lock(const host::Calls& c, int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return said_ok(c.fcntl(fd, F_OFD_SETLK, &fl));
}

// By default a link is looked at itself, not followed. With an empty name and AT_EMPTY_PATH, `dir`
// may be any descriptor and is itself the thing measured; a three-byte file gives "file 3".
std::string size_of(const host::Calls& c, int dir, const char* name, int flags = AT_SYMLINK_NOFOLLOW) {
    struct statx sx;
    if (c.statx(dir, name, flags, STATX_TYPE | STATX_SIZE, &sx) != 0) return said(-1);
    return std::string(S_ISDIR(sx.stx_mode)   ? "dir "
                       : S_ISREG(sx.stx_mode) ? "file "
                                              : "other ") +
           std::to_string(sx.stx_size);
}

std::string names_in(const host::Calls& c, int top) {
    // Opening "." anew gives the listing its own read position, so `top` can be listed again
    // later.
    int fd = c.openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    DIR* d = fd >= 0 ? c.fdopendir(fd) : nullptr;
    if (!d) return said(-1);
    std::set<std::string> names;
    while (struct dirent* e = c.readdir(d)) names.insert(e->d_name);
    // fdopendir took over the descriptor, so closedir closes it too; a separate close would hit a
    // number already released.
    c.closedir(d);
    std::string out;
    // The set has sorted the names, because the order of readdir differs between file systems.
    for (auto& n : names) out += n + " ";
    return out;
}

// Each scene runs in a fresh directory, so scenes may reuse names and do not depend on their order
// here.
const Scene kScenes[] = {
    {"the walk from a drive's handle",
     [](const host::Calls& c, int top) {
         // Zeroed because openat2 refuses a nonzero mode when nothing is to be created.
         struct open_how how {};
         how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
         // RESOLVE_BENEATH refuses a path that leaves `top`: "SUB/../.." climbs above it and
         // "/tmp" is absolute, so both fail although the directories exist. "SUB/IN" stays inside
         // but fails on O_DIRECTORY, being a file.
         how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
         std::string t;
         for (const char* p : {"SUB", "SUB/", "NONE", "SUB/IN", "SUB/../..", "/tmp", "sub"}) {
             int fd = c.openat2(top, p, &how, sizeof how);
             t += std::string(p) + " " + said_ok(fd) + "; ";
             if (fd >= 0) c.close(fd);
         }
         int sub = c.openat(top, "SUB", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
         // Only "dir" is kept for the directory itself, since its size depends on the file system;
         // the size of IN is fixed at 5 and is compared.
         t += "IN " + size_of(c, sub, "IN") + ", . " + std::string(size_of(c, sub, ".").substr(0, 3));
         int up = c.openat(sub, "..", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
         t += "; back up: SUB " + std::string(size_of(c, up, "SUB").substr(0, 3));
         char buf[64];
         // readlinkat on something that is no link fails with EINVAL, on a missing name with
         // ENOENT; telling the two apart takes both calls.
         t += "; readlinkat of a file " + said(c.readlinkat(sub, "IN", buf, sizeof buf));
         t += ", of nothing " + said(c.readlinkat(sub, "NONE", buf, sizeof buf));
         int in = c.openat(sub, "IN", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
         t += "; a file as a directory " + said_ok(in);
         t += "; " + names_in(c, sub);
         c.close(up);
         c.close(sub);
         return t;
     }},
    {"opens and their refusals",
     [](const host::Calls& c, int top) {
         std::string t = put(c, top, "A.CFG", "old") + "; " + put(c, top, "A.CFG", "again");
         int fd = c.openat(top, "A.CFG", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
         t += "; dir " + said_ok(fd);
         fd = c.openat(top, "NONE", O_RDONLY | O_CLOEXEC, 0);
         t += "; missing " + said_ok(fd);
         // O_CREAT makes only the last component, so the missing parent NONE is still an error.
         fd = c.openat(top, "NONE/X", O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
         t += "; under missing " + said_ok(fd);
         fd = c.openat(top, "A.CFG/X", O_RDONLY | O_CLOEXEC, 0);
         t += "; under a file " + said_ok(fd);
         fd = c.openat(top, ".", O_WRONLY | O_CLOEXEC, 0);
         t += "; write a dir " + said_ok(fd);
         if (fd >= 0) c.close(fd);
         fd = c.openat(top, "A.CFG", O_RDWR | O_TRUNC | O_CLOEXEC, 0);
         t += "; truncated " + size_of(c, fd, "", AT_EMPTY_PATH);
         c.close(fd);
         // The number is not in use again, as nothing was opened since the first close, so the
         // second one must fail with EBADF.
         t += "; close twice " + said_ok(c.close(fd));
         return t;
     }},
    {"positions, reads at an offset, lengths",
     [](const host::Calls& c, int top) {
         int fd = c.openat(top, "F", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         std::string t = said(c.write(fd, "abcdef", 6));
         // Writing XY at 2 turns "abcdef" into "abXYef" and leaves the position at 4. On the next
         // line one before the end is 5, and ten back from there would be negative, so that seek
         // fails and the position stays 5.
         t += "; " + said(c.lseek(fd, 2, SEEK_SET)) + " " + said(c.write(fd, "XY", 2));
         t += "; " + said(c.lseek(fd, -1, SEEK_END)) + " " + said(c.lseek(fd, -10, SEEK_CUR));
         // Writing at 8 in a six-byte file leaves a gap at 6 and 7 that reads as zeros and makes
         // the size 9. pwrite does not move the position.
         t += "; " + said(c.pwrite(fd, "Z", 1, 8)) + " " + size_of(c, fd, "", AT_EMPTY_PATH);
         std::string b = bytes_of(c, fd);
         // The gap's zero bytes become the digit 0 so that the transcript stays printable:
         // 'abXYef00Z'.
         for (char& ch : b)
             if (ch == '\0') ch = '0';
         t += " " + b;
         char buf[4];
         t += "; read at the end " + said(c.read(fd, buf, sizeof buf));
         t += "; " + said_ok(c.ftruncate(fd, 3)) + " " + bytes_of(c, fd);
         c.close(fd);
         int ro = c.openat(top, "F", O_RDONLY | O_CLOEXEC, 0);
         // The two refusals differ: writing through a read-only handle gives EBADF, truncating
         // through it EINVAL.
         t += "; write a read-only handle " + said(c.write(ro, "q", 1));
         t += "; truncate it " + said_ok(c.ftruncate(ro, 0));
         c.close(ro);
         return t;
     }},
    {"an O_PATH handle: looked at, opened again through /proc, never read",
     [](const host::Calls& c, int top) {
         std::string t = put(c, top, "U.DAT", "user bytes");
         // An O_PATH handle names the file without opening its content: statx and fstat work on
         // it, while read and locking fail with EBADF.
         int p = c.openat(top, "U.DAT", O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
         char buf[8];
         t += "; read " + said(c.read(p, buf, sizeof buf));
         t += "; look " + size_of(c, p, "", AT_EMPTY_PATH);
         t += "; lock " + lock(c, p, F_RDLCK);
         char link[40];
         std::snprintf(link, sizeof link, "/proc/self/fd/%d", p);
         // Opening the /proc link gives a new, writable handle on the very file `p` refers to,
         // without walking its name again. `p` must stay open for as long as `link` is used, which
         // includes the access call below.
         int fd = c.open(link, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
         t += "; reopened " + said_ok(fd);
         struct stat a, b;
         c.fstat(p, &a);
         c.fstat(fd, &b);
         t += std::string("; same file ") + (a.st_ino == b.st_ino && a.st_dev == b.st_dev ? "yes" : "no");
         t += "; " + said(c.pwrite(fd, "USER", 4, 0)) + " " + bytes_of(c, fd);
         t += "; access " + said_ok(c.access(link, W_OK));
         c.close(fd);
         c.close(p);
         return t;
     }},
    {"open-file locks between two opens of one file",
     [](const host::Calls& c, int top) {
         std::string t = put(c, top, "L", "x");
         // Two separate opens, so their locks conflict although one process holds both; open-file
         // locks belong to the open, not to the process.
         int a = c.openat(top, "L", O_RDWR | O_CLOEXEC, 0);
         int b = c.openat(top, "L", O_RDONLY | O_CLOEXEC, 0);
         t += "; a write " + lock(c, a, F_WRLCK) + ", b read " + lock(c, b, F_RDLCK);
         // Asking again through `a` turns its write lock into a read lock, which `b` can then
         // share.
         t += "; a read " + lock(c, a, F_RDLCK) + ", b read " + lock(c, b, F_RDLCK);
         t += ", b write on a read handle " + lock(c, b, F_WRLCK);
         struct flock fl {};
         fl.l_type = F_WRLCK;
         fl.l_whence = SEEK_SET;
         // The query does not count a's own lock. The read lock of `b` stands in the way of a
         // write lock, so `fl` comes back overwritten with F_RDLCK.
         c.fcntl(a, F_OFD_GETLK, &fl);
         t += std::string("; a asks for a write lock: held ") + (fl.l_type == F_RDLCK ? "read" : "other");
         // The dup shares a's open file, so closing `a` alone does not release its lock; that
         // takes the close of `d` as well.
         int d = c.dup(a);
         c.close(a);
         t += "; after a's close, b write " + lock(c, b, F_WRLCK);
         c.close(d);
         t += "; after its dup's close too: " + lock(c, b, F_WRLCK);
         t += "; unlock " + lock(c, b, F_UNLCK);
         c.close(b);
         return t;
     }},
    {"the temporary's way: exclusive create, rename over, the old file kept by its handle",
     [](const host::Calls& c, int top) {
         std::string t = put(c, top, "MAIN.CFG", "old");
         int held = c.openat(top, "MAIN.CFG", O_RDONLY | O_CLOEXEC, 0);
         t += "; " + put(c, top, "~1ato1b.1.0", "new bytes") + " " + put(c, top, "~1ato1b.1.0", "again");
         // Refused because MAIN.CFG exists, and the temporary keeps its name, so the plain rename
         // that follows still has a source.
         t += "; noreplace " + said_ok(c.renameat2(top, "~1ato1b.1.0", top, "MAIN.CFG", RENAME_NOREPLACE));
         t += "; rename " + said_ok(c.renameat2(top, "~1ato1b.1.0", top, "MAIN.CFG", 0));
         t += "; " + size_of(c, top, "MAIN.CFG") + ", temporary " + size_of(c, top, "~1ato1b.1.0");
         // The rename took away only the old file's name; the open handle keeps its content, so
         // this reads 'old' and not 'new bytes'.
         t += "; the held handle reads " + bytes_of(c, held);
         t += "; flush " + said_ok(c.fsync(held)) + " " + said_ok(c.fsync_dir(top));
         c.close(held);
         t += "; rename a missing name " + said_ok(c.rename(top, "NONE", top, "X"));
         return t;
     }},
    {"renames aside, links and removals",
     [](const host::Calls& c, int top) {
         std::string t = put(c, top, "NAME.DAT", "names");
         t += "; aside " + said_ok(c.renameat2(top, "NAME.DAT", top, "NAME.V1A", RENAME_NOREPLACE));
         // A hard link gives the file both names. The repeat fails because the name is now taken,
         // and removing NAME.V1A leaves the five bytes under NAME.DAT.
         t += "; link " + said_ok(c.link(top, "NAME.V1A", top, "NAME.DAT", 0));
         t += " " + said_ok(c.link(top, "NAME.V1A", top, "NAME.DAT", 0));
         t += "; " + said_ok(c.unlink(top, "NAME.V1A", 0)) + " " + size_of(c, top, "NAME.DAT");
         t += "; remove a missing name " + said_ok(c.unlink(top, "NAME.V1A", 0));
         t += "; mkdir " + said_ok(c.mkdirat(top, "NEW", 0755)) + " " + said_ok(c.mkdirat(top, "NEW", 0755));
         t += " " + said_ok(c.mkdirat(top, "NONE/NEW", 0755)) + " " + said_ok(c.mkdirat(top, ".", 0755));
         // Four outcomes of one call: a directory without AT_REMOVEDIR, a directory that still
         // holds IN, a file with AT_REMOVEDIR, and an empty directory, the one that goes.
         t += "; unlink a dir " + said_ok(c.unlink(top, "NEW", 0)) + ", a full one " +
              said_ok(c.unlink(top, "SUB", AT_REMOVEDIR)) + ", a file as one " +
              said_ok(c.unlink(top, "NAME.DAT", AT_REMOVEDIR)) + ", empty " +
              said_ok(c.unlink(top, "NEW", AT_REMOVEDIR));
         t += "; " + names_in(c, top);
         return t;
     }},
};

// A directory handle of an empty directory on the disk.
class Disk {
public:
    Disk() : fd_(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Disk() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    // Declared before `fd_`, whose initialiser opens its path. The destructor body closes the
    // handle before this member is destroyed.
    testutil::TempDir dir_;
    int fd_;
};

// The disk's transcript is the expected value, so no errno text is written down here. Both sides
// start from SUB/IN holding "inner", built anew for each scene.
TEST(MemoryHost, EveryCallOfTheLayerGivesWhatTheDiskGives) {
    for (const Scene& s : kScenes) {
        SCOPED_TRACE(s.name);
        Disk disk;
        ASSERT_EQ(::mkdirat(disk.fd(), "SUB", 0755), 0);
        int in = ::openat(disk.fd(), "SUB/IN", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(in, "inner", 5), 5);
        ::close(in);
        std::string want = s.run(host::host_calls(), disk.fd());
        memory_host::clear();
        memory_host::install();
        // Copied while the memory host is installed, so the scene keeps calling that table after
        // the reset below.
        const host::Calls calls = host::calls();
        host::reset();
        memory_host::put_file("/scene/SUB/IN", "inner");
        int top = calls.open("/scene", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        ASSERT_GE(top, memory_host::kFirstFd);
        std::string got = s.run(calls, top);
        calls.close(top);
        EXPECT_EQ(got, want);
        // Every scene must close what it opens, on failed paths too, or this count is not 0.
        EXPECT_EQ(memory_host::open_descriptors(), 0);
    }
    memory_host::clear();
}

TEST(MemoryHost, TheDemoConvertsToTheSameBytesAsOnTheDisk) {
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the temporary tree goes.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const char* drive = std::getenv("DOS_DRIVE_C");
    // Copied at once, since the pointer from getenv may not outlive the setenv calls below.
    const std::string saved_drive = drive ? drive : "";

    testutil::TempDir disk;
    testutil::copy_demo(disk.path());
    ::setenv("DOS_DRIVE_C", disk.path().c_str(), 1);
    ASSERT_EQ(::chdir((disk / "NODE1").c_str()), 0);
    const std::string on_disk = testutil::convert_in_process();
    ASSERT_EQ(::chdir(cwd), 0);
    // Taken before the memory run, so each tree shows the work of one conversion alone.
    const testutil::Tree disk_tree = testutil::snapshot(disk.path());

    memory_host::clear();
    // Filled from the untouched demo, not from `disk`, which has been converted by now.
    for (auto& [path, bytes] : testutil::snapshot(testutil::demo_dir()))
        memory_host::put_file("/bbs/" + path, bytes);
    memory_host::set_cwd("/bbs/NODE1");
    ::setenv("DOS_DRIVE_C", "/bbs", 1);
    memory_host::install();
    const std::string in_memory = testutil::convert_in_process();
    host::reset();
    const testutil::Tree memory_tree = memory_host::files_below("/bbs");
    // An EXPECT and not an ASSERT, so that a failure here still reaches the clearing and the
    // restoring of DOS_DRIVE_C.
    EXPECT_EQ(memory_host::open_descriptors(), 0) << "the layer left memory descriptors open";
    memory_host::clear();

    if (saved_drive.empty()) ::unsetenv("DOS_DRIVE_C");
    else ::setenv("DOS_DRIVE_C", saved_drive.c_str(), 1);
    dos::reset_paths();

    EXPECT_TRUE(in_memory == on_disk) << testutil::first_difference(on_disk, in_memory);
    // Two runs that failed alike would still match each other, so the disk's tree is also held
    // against the known result.
    EXPECT_TRUE(disk_tree == testutil::converted_demo()) << "the disk run itself is not the whole conversion";
    // Equal counts, with each disk path found in memory below, mean that neither side has a file
    // the other lacks.
    ASSERT_EQ(memory_tree.size(), disk_tree.size());
    for (auto& [path, bytes] : disk_tree) {
        auto it = memory_tree.find(path);
        // Must stop the test here, as the next line dereferences `it`.
        ASSERT_NE(it, memory_tree.end()) << path << " is not in memory";
        EXPECT_TRUE(it->second == bytes) << path << ": " << testutil::first_difference(bytes, it->second);
    }
}

}  // namespace
