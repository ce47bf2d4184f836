// Every call that the POSIX host layer makes into the host goes through one
// table. A test may swap any entry (a kernel that refuses OFD locks or
// renameat2, a clock that does not sleep, reads that come a few bytes at a
// time), and any entry can be made to fail at its Nth call with a chosen
// errno by one generic wrapper, which the failure seams of dos.h use.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

namespace dos::host {

struct Calls {
    int (*open)(const char* path, int flags, mode_t mode);
    // Names resolved one at a time from a directory's handle: a drive's,
    // a directory's on the way, the one that holds a file.
    int (*openat)(int dirfd, const char* name, int flags, mode_t mode);
    // The kernel's confined resolution (`how` is a struct open_how); ENOSYS
    // where it has none.
    int (*openat2)(int dirfd, const char* path, const struct open_how* how, std::size_t size);
    ssize_t (*readlinkat)(int dirfd, const char* name, char* buf, std::size_t len);
    DIR* (*fdopendir)(int fd);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, std::size_t len);
    ssize_t (*write)(int fd, const void* buf, std::size_t len);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);      // a file's content
    int (*fsync_dir)(int fd);  // a directory's names, after a rename
    // Locks and descriptor flags; `lock` is null for the commands without one.
    int (*fcntl)(int fd, int cmd, struct flock* lock);
    int (*renameat2)(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags);
    // Where renameat2 is not there: renameat, linkat and unlinkat.
    int (*rename)(int olddirfd, const char* from, int newdirfd, const char* to);
    int (*link)(int olddirfd, const char* from, int newdirfd, const char* to, int flags);
    int (*unlink)(int dirfd, const char* name, int flags);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*fstat)(int fd, struct stat* st);
    // What is asked for only (`mask`): a look that leaves out the times
    // does not make the file's next write take a fine-grained time.
    int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct statx* out);
    ssize_t (*readlink)(const char* path, char* buf, std::size_t len);
    char* (*realpath)(const char* path, char* resolved);
    char* (*getcwd)(char* buf, std::size_t len);
    int (*access)(const char* path, int mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t uid, gid_t gid);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*statvfs)(const char* path, struct statvfs* vfs);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    int (*nanosleep)(const struct timespec* want, struct timespec* left);
    // Reads and writes at a position; counted and failed as reads and writes.
    ssize_t (*pread)(int fd, void* buf, std::size_t len, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buf, std::size_t len, off_t offset);
    // The checker's memory files and the descriptors it moves about.
    int (*memfd_create)(const char* name, unsigned flags);
    int (*dup)(int fd);  // close-on-exec
    int (*dup2)(int fd, int to);
    int (*ftruncate)(int fd, off_t length);
    // The directories under which the checker writes the rehearsal's files.
    int (*mkdirat)(int dirfd, const char* name, mode_t mode);
    // The checker's second process.
    pid_t (*fork)();
    pid_t (*waitpid)(pid_t pid, int* status, int options);
};

// One name per entry, for the fault wrapper; `alloc` is the layer's own
// allocation check (no host call), counted the same way.
enum class Call {
    open,
    openat,
    openat2,
    readlinkat,
    fdopendir,
    close,
    read,
    write,
    lseek,
    fsync,
    fsync_dir,
    fcntl,
    renameat2,
    rename,
    link,
    unlink,
    stat,
    lstat,
    fstat,
    statx,
    readlink,
    realpath,
    getcwd,
    access,
    fchmod,
    fchown,
    opendir,
    readdir,
    closedir,
    statvfs,
    clock_gettime,
    nanosleep,
    memfd_create,
    dup,
    dup2,
    ftruncate,
    mkdirat,
    fork,
    waitpid,
    alloc,
    count_
};

// The table the layer calls through, and the host's own entries.
Calls& calls();
const Calls& host_calls();
// Every entry back to the host's own, every count and failure cleared.
void reset();

// The generic wrapper: the `nth` call of `c` (counted since the last reset,
// 0 for never) fails with `err` without reaching the entry.
void fail_nth(Call c, long nth, int err);
long count(Call c);
// Counts one call of `c`; true (errno set) when it is the one to fail.
bool hit(Call c);
// The calls counted so far, every entry together and never cleared: two
// equal readings have no call between them.
long sequence();
// The entry's name, as the fault switches of the test build spell it.
const char* name(Call c);

}  // namespace dos::host

// The calls as the rooms make them: counted, failed when asked, then the
// table's entry.
namespace dos::sys {

#define DOS_HOST_CALL(ret, fn, params, args, failed)                \
    inline ret fn params {                                          \
        if (::dos::host::hit(::dos::host::Call::fn)) return failed; \
        return ::dos::host::calls().fn args;                        \
    }

DOS_HOST_CALL(int, open, (const char* path, int flags, mode_t mode = 0), (path, flags, mode), -1)
DOS_HOST_CALL(int, openat, (int dirfd, const char* name, int flags, mode_t mode = 0),
              (dirfd, name, flags, mode), -1)
DOS_HOST_CALL(int, openat2, (int dirfd, const char* path, const struct open_how* how, std::size_t size),
              (dirfd, path, how, size), -1)
DOS_HOST_CALL(ssize_t, readlinkat, (int dirfd, const char* name, char* buf, std::size_t len),
              (dirfd, name, buf, len), -1)
DOS_HOST_CALL(DIR*, fdopendir, (int fd), (fd), nullptr)
DOS_HOST_CALL(int, close, (int fd), (fd), -1)
DOS_HOST_CALL(ssize_t, read, (int fd, void* buf, std::size_t len), (fd, buf, len), -1)
DOS_HOST_CALL(ssize_t, write, (int fd, const void* buf, std::size_t len), (fd, buf, len), -1)
DOS_HOST_CALL(off_t, lseek, (int fd, off_t offset, int whence), (fd, offset, whence), -1)
DOS_HOST_CALL(int, fsync, (int fd), (fd), -1)
DOS_HOST_CALL(int, fsync_dir, (int fd), (fd), -1)
DOS_HOST_CALL(int, fcntl, (int fd, int cmd, struct flock* lock = nullptr), (fd, cmd, lock), -1)
DOS_HOST_CALL(int, renameat2, (int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags),
              (olddirfd, from, newdirfd, to, flags), -1)
DOS_HOST_CALL(int, rename, (int olddirfd, const char* from, int newdirfd, const char* to),
              (olddirfd, from, newdirfd, to), -1)
DOS_HOST_CALL(int, link, (int olddirfd, const char* from, int newdirfd, const char* to, int flags),
              (olddirfd, from, newdirfd, to, flags), -1)
DOS_HOST_CALL(int, unlink, (int dirfd, const char* name, int flags), (dirfd, name, flags), -1)
DOS_HOST_CALL(int, stat, (const char* path, struct stat* st), (path, st), -1)
DOS_HOST_CALL(int, lstat, (const char* path, struct stat* st), (path, st), -1)
DOS_HOST_CALL(int, fstat, (int fd, struct stat* st), (fd, st), -1)
DOS_HOST_CALL(int, statx, (int dirfd, const char* path, int flags, unsigned mask, struct statx* out),
              (dirfd, path, flags, mask, out), -1)
DOS_HOST_CALL(ssize_t, readlink, (const char* path, char* buf, std::size_t len), (path, buf, len), -1)
DOS_HOST_CALL(char*, realpath, (const char* path, char* resolved), (path, resolved), nullptr)
DOS_HOST_CALL(char*, getcwd, (char* buf, std::size_t len), (buf, len), nullptr)
DOS_HOST_CALL(int, access, (const char* path, int mode), (path, mode), -1)
DOS_HOST_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode), -1)
DOS_HOST_CALL(int, fchown, (int fd, uid_t uid, gid_t gid), (fd, uid, gid), -1)
DOS_HOST_CALL(DIR*, opendir, (const char* path), (path), nullptr)
DOS_HOST_CALL(struct dirent*, readdir, (DIR * dir), (dir), nullptr)
DOS_HOST_CALL(int, closedir, (DIR * dir), (dir), -1)
DOS_HOST_CALL(int, statvfs, (const char* path, struct statvfs* vfs), (path, vfs), -1)
DOS_HOST_CALL(int, clock_gettime, (clockid_t clock, struct timespec* now), (clock, now), -1)
DOS_HOST_CALL(int, nanosleep, (const struct timespec* want, struct timespec* left), (want, left), -1)
DOS_HOST_CALL(int, memfd_create, (const char* name, unsigned flags), (name, flags), -1)
DOS_HOST_CALL(int, dup, (int fd), (fd), -1)
DOS_HOST_CALL(int, dup2, (int fd, int to), (fd, to), -1)
DOS_HOST_CALL(int, ftruncate, (int fd, off_t length), (fd, length), -1)
DOS_HOST_CALL(int, mkdirat, (int dirfd, const char* name, mode_t mode), (dirfd, name, mode), -1)
DOS_HOST_CALL(pid_t, fork, (), (), -1)
DOS_HOST_CALL(pid_t, waitpid, (pid_t pid, int* status, int options), (pid, status, options), -1)

#undef DOS_HOST_CALL

inline ssize_t pread(int fd, void* buf, std::size_t len, off_t offset) {
    if (::dos::host::hit(::dos::host::Call::read)) return -1;
    return ::dos::host::calls().pread(fd, buf, len, offset);
}
inline ssize_t pwrite(int fd, const void* buf, std::size_t len, off_t offset) {
    if (::dos::host::hit(::dos::host::Call::write)) return -1;
    return ::dos::host::calls().pwrite(fd, buf, len, offset);
}

}  // namespace dos::sys
