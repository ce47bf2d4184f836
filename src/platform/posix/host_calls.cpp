// The table of host calls, its fault wrapper, and the failure seams of
// dos.h expressed through them.
#include "platform/posix/host_calls.h"

#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/call_faults.h"
#include "platform/dos.h"
#include "platform/posix/internal.h"

namespace dos::host {

namespace {

// The calls whose host form does not take the table's arguments as they stand.
int openat2_syscall(int dirfd, const char* path, const struct open_how* how, std::size_t size) {
#ifdef SYS_openat2
    return static_cast<int>(::syscall(SYS_openat2, dirfd, path, how, size));
#else
    (void)dirfd, (void)path, (void)how, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}
int fcntl_lock(int fd, int cmd, struct flock* lock) {
    return lock ? ::fcntl(fd, cmd, lock) : ::fcntl(fd, cmd);
}
int dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int get_nofile(struct rlimit* rl) { return ::getrlimit(RLIMIT_NOFILE, rl); }
int set_nofile(const struct rlimit* rl) { return ::setrlimit(RLIMIT_NOFILE, rl); }

// The host's own entries: each the host's function with the same arguments.
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) \
    result host_##name params { return host_fn args; }
#include "platform/posix/host_calls.def"

const Calls kHost = {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) .name = host_##name,
#include "platform/posix/host_calls.def"
};

// The copy that tests may change; kHost stays const so that reset() can restore from it.
Calls g_calls = kHost;

CallFaults<Call, int> g_faults;

}  // namespace

Calls& calls() { return g_calls; }
const Calls& host_calls() { return kHost; }

void reset() {
    g_calls = kHost;
    g_faults.reset();
}

void fail_nth(Call c, long nth, int err) { g_faults.fail_nth(c, nth, err); }
long count(Call c) { return g_faults.count(c); }
long sequence() { return g_faults.sequence(); }

bool hit(Call c) {
    int err = 0;
    if (!g_faults.hit(c, err)) return false;
    errno = err;
    return true;
}

const char* name(Call c) {
    static const char* const names[] = {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) #name,
#define DOS_HOST_CALL_AS(result, name, params, args, failed, host_fn, as)
#define DOS_HOST_STEP(name) #name,
#include "platform/posix/host_calls.def"
    };
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(Call::count_),
                  "one name per entry");
    return names[static_cast<std::size_t>(c)];
}

}  // namespace dos::host

namespace dos {

// The seams are the calls that end a step of a replacement or a read: a
// write of new bytes, the flush of a temporary file, a rename, a read.
namespace {
// The write and read seams also count pwrite and pread. Flush means fsync alone, not fsync_dir,
// and rename leaves the plain rename entry untouched.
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

// The size plays no part. The last error is ENOMEM even when fail_nth() was given another errno
// for alloc.
bool alloc_ok(std::size_t) {
    if (!host::hit(host::Call::alloc)) return true;
    set_last_error(ENOMEM);
    return false;
}

}  // namespace dos
