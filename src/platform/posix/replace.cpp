// Replacing a file on a POSIX host: the new content in a temporary file
// beside it, flushed and renamed over the old one while the lock is held;
// and the rename that never replaces.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/rehearse.h"
#include "platform/posix/state.h"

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
    // which open() found to be a regular file inside a drive.
    const std::string target = info.paths->real;
    std::string dir = target.substr(0, target.rfind('/'));
    if (dir.empty()) dir = "/";

    auto fail = [&](int err, int tmp_fd) {
        if (tmp_fd >= 0) sys::close(tmp_fd);
        remove_temp();
        if (info.created) {
            sys::unlink(info.paths->host.c_str());
            note_own_change(dir_of(info.paths->host), "", base_of(info.paths->host));
            info.created = false;
        }
        set_last_error(err);
        return false;
    };

    int tmp = -1;
    {
        // A signal that arrives while the file is made is taken once the
        // handlers know it, so that they remove it.
        HoldEndSignals hold;
        for (int attempt = 0; attempt < 100 && tmp < 0; ++attempt) {
            std::snprintf(g_temp_path, sizeof g_temp_path, "%s/~1ato1b.%ld.%d", dir == "/" ? "" : dir.c_str(),
                          static_cast<long>(::getpid()), attempt);
            tmp = sys::open(g_temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (tmp < 0 && errno != EEXIST) return fail(errno, -1);
        }
        if (tmp < 0) return fail(EEXIST, -1);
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
    struct stat now;
    if (sys::lstat(target.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return fail(EACCES, -1);
    // Where the kernel has no renameat2, the plain rename does the same.
    {
        // Renamed and no longer ours to remove: one step for the handlers.
        HoldEndSignals hold;
        int moved = sys::renameat2(AT_FDCWD, g_temp_path, AT_FDCWD, target.c_str(), 0);
        if (moved != 0 && (errno == ENOSYS || errno == EINVAL))
            moved = sys::rename(g_temp_path, target.c_str());
        if (moved != 0) return fail(errno, -1);
        g_temp_active = 0;
    }
    // Names unchanged; the time moved. Lookups know the directory by the
    // name it was reached under, which the real path need not be.
    note_own_change(dir, "", "");
    if (dir_of(info.paths->host) != dir) note_own_change(dir_of(info.paths->host), "", "");
    info.created = false;
    int dfd = sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        sys::fsync_dir(dfd);  // the content is in place already: nothing to undo
        sys::close(dfd);
    }
    return true;
}

bool rename_noreplace(std::string_view from, std::string_view to) {
    if (rehearse::active()) return rehearse::rename_noreplace(from, to);
    if (refuse_write("rename a file")) return false;
    auto hf = host_path(from);
    auto ht = host_path(to);
    if (!hf || !ht) return false;
    // A case variant of the new name counts as the new name.
    std::string dir = ht->substr(0, ht->rfind('/'));
    if (dir.empty()) dir = "/";
    std::string base = ht->substr(ht->rfind('/') + 1);
    if (DIR* d = sys::opendir(dir.c_str())) {
        bool clash = false;
        while (struct dirent* e = sys::readdir(d))
            if (ascii_iequal(e->d_name, base.c_str()) && join(dir, e->d_name) != *hf) clash = true;
        sys::closedir(d);
        if (clash) {
            set_last_error(EEXIST);
            return false;
        }
    }
    auto renamed = [&] {
        note_own_change(dir_of(*hf), "", base_of(*hf));
        note_own_change(dir, base, "");
        return true;
    };
    if (sys::renameat2(AT_FDCWD, hf->c_str(), AT_FDCWD, ht->c_str(), RENAME_NOREPLACE) == 0) return renamed();
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (sys::link(hf->c_str(), ht->c_str()) == 0) {
            if (sys::unlink(hf->c_str()) == 0) return renamed();
            int err = errno;
            sys::unlink(ht->c_str());
            set_last_error(err);
            return false;
        }
    }
    set_last_error(errno);
    return false;
}

}  // namespace dos
