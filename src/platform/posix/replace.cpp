// Replacing a file on a POSIX host: the new content in a temporary file
// beside it, flushed and renamed over the old one while the lock is held;
// and the rename that never replaces.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos {

using namespace posix;

bool replace(int handle, std::string_view content) {
    if (rehearse::active()) return rehearse::replace(handle, content);
    if (refuse_write("replace a file")) return false;
    HandleInfo* found = handles().find(handle);
    if (!found) {
        set_last_error(EBADF);
        return false;
    }
    HandleInfo& info = *found;
    // Through a symbolic link the file is replaced where the link points,
    // which open() found to be a regular file inside a drive: every step
    // goes through the handle of the directory that holds it.
    const std::shared_ptr<const FilePaths> paths = info.paths;
    const Dir& dir = *paths->at.dir;
    const char* name = paths->at.name.c_str();

    auto fail = [&](int err, int tmp_fd) {
        if (tmp_fd >= 0) sys::close(tmp_fd);
        remove_temp();
        if (info.created) {
            sys::unlink(dir.fd, name, 0);
            note_own_change(dir, "", paths->at.name);
            info.created = false;
        }
        set_last_error(err);
        return false;
    };

    // A name in another letter case is this name as well: which of the two
    // the board reads is not ours to choose. Refused before anything moves.
    if (has_case_variant(dir, paths->at.name)) return fail(EEXIST, -1);

    int tmp = -1;
    {
        // A signal that arrives while the file is made is taken once the
        // handlers know it, so that they remove it.
        HoldEndSignals hold;
        for (int attempt = 0; attempt < 100 && tmp < 0; ++attempt) {
            std::snprintf(g_temp_name, sizeof g_temp_name, "~1ato1b.%ld.%d", static_cast<long>(::getpid()),
                          attempt);
            tmp =
                sys::openat(dir.fd, g_temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (tmp < 0 && errno != EEXIST) return fail(errno, -1);
        }
        if (tmp < 0) return fail(EEXIST, -1);
        g_temp_dir = dir.fd;
        g_temp_active = 1;
    }

    if (!write_all(tmp, content.data(), content.size())) return fail(errno, tmp);
    struct stat st;
    if (sys::fstat(handle, &st) != 0) return fail(errno, tmp);
    mode_t mode = st.st_mode & 07777;
    if (info.created) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        keep_owner(tmp, st);  // before the bits: a new owner clears set-id bits
    }
    if (sys::fchmod(tmp, mode) != 0) return fail(errno, tmp);
    if (sys::fsync(tmp) != 0) return fail(errno, tmp);
    if (sys::close(tmp) != 0) return fail(errno, -1);
    // The name must still be the file that is held: nothing else put there
    // since the open is replaced.
    struct statx now;
    if (sys::statx(dir.fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &now) != 0 ||
        makedev(now.stx_dev_major, now.stx_dev_minor) != st.st_dev ||
        static_cast<ino_t>(now.stx_ino) != st.st_ino)
        return fail(EACCES, -1);
    // Where the kernel has no renameat2, the plain rename does the same.
    {
        // Renamed and no longer ours to remove: one step for the handlers.
        HoldEndSignals hold;
        int moved = sys::renameat2(dir.fd, g_temp_name, dir.fd, name, 0);
        if (moved != 0 && (errno == ENOSYS || errno == EINVAL))
            moved = sys::rename(dir.fd, g_temp_name, dir.fd, name);
        if (moved != 0) return fail(errno, -1);
        g_temp_active = 0;
    }
    // Names unchanged; the time moved.
    note_own_change(dir, "", "");
    info.created = false;
    // The content is in place already: a failed flush has nothing to undo.
    if (dir.readable) {
        sys::fsync_dir(dir.fd);
    } else {
        int dfd = sys::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            sys::fsync_dir(dfd);
            sys::close(dfd);
        }
    }
    return true;
}

namespace {

// The name of an existing entry of `at` (a link stays a link), matched
// without regard to case; false (ENOENT) when there is none.
bool existing_name(Place& at) {
    at.name = match_name(*at.dir, at.name);
    struct statx sx;
    return sys::statx(at.dir->fd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0;
}

}  // namespace

bool rename_noreplace(std::string_view from, std::string_view to) {
    if (rehearse::active()) return rehearse::rename_noreplace(from, to);
    if (refuse_write("rename a file")) return false;
    Place pf, pt;
    if (!place_of(from, pf) || !place_of(to, pt)) {
        set_last_error(errno == EXDEV ? EACCES : errno);
        return false;
    }
    if (!existing_name(pf)) {
        set_last_error(errno);
        return false;
    }
    // A DOS device name is no file to rename to.
    if (path::is_device_name(pt.name)) {
        set_last_error(EACCES);
        return false;
    }
    // A case variant of the new name counts as the new name.
    int lfd = sys::openat(pt.dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* d = lfd >= 0 ? sys::fdopendir(lfd) : nullptr) {
        bool same_dir = pf.dir->host == pt.dir->host;
        bool clash = false;
        while (struct dirent* e = sys::readdir(d))
            if (ascii_iequal(e->d_name, pt.name.c_str()) && !(same_dir && pf.name == e->d_name)) clash = true;
        sys::closedir(d);
        if (clash) {
            set_last_error(EEXIST);
            return false;
        }
    } else if (lfd >= 0) {
        sys::close(lfd);
    }
    auto renamed = [&] {
        forget_checked_name(*pf.dir, pf.name);
        note_own_change(*pf.dir, "", pf.name);
        note_own_change(*pt.dir, pt.name, "");
        return true;
    };
    const char* f = pf.name.c_str();
    const char* t = pt.name.c_str();
    if (sys::renameat2(pf.dir->fd, f, pt.dir->fd, t, RENAME_NOREPLACE) == 0) return renamed();
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (sys::link(pf.dir->fd, f, pt.dir->fd, t, 0) == 0) {
            if (sys::unlink(pf.dir->fd, f, 0) == 0) return renamed();
            int err = errno;
            sys::unlink(pt.dir->fd, t, 0);
            set_last_error(err);
            return false;
        }
    }
    set_last_error(errno);
    return false;
}

}  // namespace dos
