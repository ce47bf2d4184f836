// Flushes on a POSIX host: what the user phase makes durable itself, since
// it renames and creates where a replacement would flush for it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos {

using namespace posix;

bool flush(int handle) {
    // A rehearsal's files are never written: nothing to make durable.
    if (rehearse::active()) return true;
    if (sys::fsync(handle) != 0) {
        set_last_error(errno);
        return false;
    }
    return true;
}

bool flush_dir_of(std::string_view dos_path) {
    if (rehearse::active()) return true;
    // Through the handle of the directory that the walk finds.
    Place at;
    if (!place_of(dos_path, at)) {
        set_last_error(errno == EXDEV ? EACCES : errno);
        return false;
    }
    int dfd =
        at.dir->readable ? at.dir->fd : sys::openat(at.dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        set_last_error(errno);
        return false;
    }
    bool flushed = sys::fsync_dir(dfd) == 0;
    int err = errno;
    if (dfd != at.dir->fd) sys::close(dfd);
    if (!flushed) set_last_error(err);
    return flushed;
}

}  // namespace dos
