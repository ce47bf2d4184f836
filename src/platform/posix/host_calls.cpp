// The table of host calls, its fault wrapper, and the failure seams of
// dos.h expressed through them.
#include "platform/posix/host_calls.h"

#include <stdio.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/dos.h"
#include "platform/posix/internal.h"

namespace dos::host {

namespace {

// The few calls whose host form does not fit the table's shape.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openat_call(int dirfd, const char* name, int flags, mode_t mode) {
    return ::openat(dirfd, name, flags, mode);
}
int openat2_call(int dirfd, const char* path, const struct open_how* how, std::size_t size) {
#ifdef SYS_openat2
    return static_cast<int>(::syscall(SYS_openat2, dirfd, path, how, size));
#else
    (void)dirfd, (void)path, (void)how, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}
int fcntl_call(int fd, int cmd, struct flock* lock) {
    return lock ? ::fcntl(fd, cmd, lock) : ::fcntl(fd, cmd);
}
int renameat2_call(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags) {
    return ::renameat2(olddirfd, from, newdirfd, to, flags);
}
int fstat_call(int fd, struct stat* st) { return ::fstat(fd, st); }
int statx_call(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    return ::statx(dirfd, path, flags, mask, out);
}
int stat_call(const char* path, struct stat* st) { return ::stat(path, st); }
int lstat_call(const char* path, struct stat* st) { return ::lstat(path, st); }
int statvfs_call(const char* path, struct statvfs* vfs) { return ::statvfs(path, vfs); }
int memfd_call(const char* name, unsigned flags) { return ::memfd_create(name, flags); }
int dup_call(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

const Calls kHost = {
    open_file,  openat_call,  openat2_call,    ::readlinkat, ::fdopendir, ::close,        ::read,
    ::write,    ::lseek,      ::fsync,         ::fsync,      fcntl_call,  renameat2_call, ::renameat,
    ::linkat,   ::unlinkat,   stat_call,       lstat_call,   fstat_call,  statx_call,     ::readlink,
    ::realpath, ::getcwd,     ::access,        ::fchmod,     ::fchown,    ::opendir,      ::readdir,
    ::closedir, statvfs_call, ::clock_gettime, ::nanosleep,  ::pread,     ::pwrite,       memfd_call,
    dup_call,   ::dup2,       ::ftruncate,     ::mkdirat,    ::fork,      ::waitpid,
};

Calls g_calls = kHost;

constexpr std::size_t kCalls = static_cast<std::size_t>(Call::count_);
std::array<long, kCalls> g_count{};
std::array<long, kCalls> g_fail_at{};
std::array<int, kCalls> g_fail_err{};
long g_sequence = 0;

}  // namespace

Calls& calls() { return g_calls; }
const Calls& host_calls() { return kHost; }

void reset() {
    g_calls = kHost;
    g_count.fill(0);
    g_fail_at.fill(0);
    g_fail_err.fill(0);
}

void fail_nth(Call c, long nth, int err) {
    auto i = static_cast<std::size_t>(c);
    g_fail_at[i] = nth;
    g_fail_err[i] = err;
}

long count(Call c) { return g_count[static_cast<std::size_t>(c)]; }
long sequence() { return g_sequence; }

bool hit(Call c) {
    auto i = static_cast<std::size_t>(c);
    ++g_sequence;
    ++g_count[i];
    if (g_fail_at[i] == 0 || g_count[i] != g_fail_at[i]) return false;
    errno = g_fail_err[i];
    return true;
}

const char* name(Call c) {
    static const char* const names[] = {
        "open",      "openat",  "openat2",       "readlinkat", "fdopendir",    "close",     "read",
        "write",     "lseek",   "fsync",         "fsync_dir",  "fcntl",        "renameat2", "rename",
        "link",      "unlink",  "stat",          "lstat",      "fstat",        "statx",     "readlink",
        "realpath",  "getcwd",  "access",        "fchmod",     "fchown",       "opendir",   "readdir",
        "closedir",  "statvfs", "clock_gettime", "nanosleep",  "memfd_create", "dup",       "dup2",
        "ftruncate", "mkdirat", "fork",          "waitpid",    "alloc",
    };
    static_assert(sizeof names / sizeof names[0] == kCalls, "one name per entry");
    return names[static_cast<std::size_t>(c)];
}

}  // namespace dos::host

namespace dos {

// The seams are the calls that end a step of a replacement or a read: a
// write of new bytes, the flush of a temporary file, a rename, a read.
namespace {
host::Call seam_call(Seam seam) {
    switch (seam) {
    case Seam::alloc: return host::Call::alloc;
    case Seam::write: return host::Call::write;
    case Seam::flush: return host::Call::fsync;
    case Seam::rename: return host::Call::renameat2;
    case Seam::read: return host::Call::read;
    case Seam::count_: break;
    }
    return host::Call::count_;
}
int seam_error(Seam seam) { return seam == Seam::alloc ? ENOMEM : EIO; }
}  // namespace

void fail_at(Seam seam, long nth) { host::fail_nth(seam_call(seam), nth, seam_error(seam)); }
long seam_calls(Seam seam) { return host::count(seam_call(seam)); }
void reset_seams() { host::reset(); }

bool alloc_ok(std::size_t) {
    if (!host::hit(host::Call::alloc)) return true;
    set_last_error(ENOMEM);
    return false;
}

}  // namespace dos
