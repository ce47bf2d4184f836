// What the checker asks of a POSIX host without touching anything: locks
// held by others, directories that take new files, free space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"

namespace dos {

using namespace posix;

int held_by_other(std::string_view dos_path) {
    // Only a regular file inside the drives is examined; none is waited on.
    Place at;
    FileLook look;
    int opath = place_of(dos_path, at) ? pin(at, look) : -1;
    if (opath < 0) {
        set_last_error(errno == EXDEV ? EACCES : errno);
        return -1;
    }
    if (!S_ISREG(look.mode)) {
        sys::close(opath);
        set_last_error(EACCES);
        return -1;
    }
    int fd = reopen(opath, at, look, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int err = errno;
    sys::close(opath);
    if (fd < 0) {
        set_last_error(err);
        return -1;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int held = -1;
    if (sys::fcntl(fd, F_OFD_GETLK, &fl) == 0) {
        held = fl.l_type != F_UNLCK;
    } else if (errno == EINVAL) {
        fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (sys::fcntl(fd, F_GETLK, &fl) == 0) held = fl.l_type != F_UNLCK;
    }
    sys::close(fd);
    return held;
}

bool dir_writable(std::string_view dos_dir) {
    DirRef dir = dir_of_dos(dos_dir);
    return dir && sys::access(handle_path(dir->fd, dir->host).c_str(), W_OK | X_OK) == 0;
}

long long free_bytes(std::string_view dos_dir) {
    DirRef dir = dir_of_dos(dos_dir);
    struct statvfs vfs;
    if (!dir || sys::statvfs(handle_path(dir->fd, dir->host).c_str(), &vfs) != 0) return -1;
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}

}  // namespace dos
