// What the checker asks of a POSIX host without touching anything: locks
// held by others, directories that take new files, free space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/state.h"

namespace dos {

using namespace posix;

int held_by_other(std::string_view dos_path) {
    auto host = host_path(dos_path);
    if (!host) return -1;
    // Only a regular file is examined; none is waited on.
    struct stat st;
    if (sys::stat(host->c_str(), &st) != 0) {
        set_last_error(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        set_last_error(EACCES);
        return -1;
    }
    int fd = sys::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_last_error(errno);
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
    auto host = host_path(dos_dir);
    return host && sys::access(host->c_str(), W_OK | X_OK) == 0;
}

long long free_bytes(std::string_view dos_dir) {
    auto host = host_path(dos_dir);
    struct statvfs vfs;
    if (!host || sys::statvfs(host->c_str(), &vfs) != 0) return -1;
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}

}  // namespace dos
