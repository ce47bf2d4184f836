// Owner, group and mode of one file onto another on a POSIX host: what a
// new file or a replacement takes over from the file it stands for.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos::posix {

// Owner and group of `st` onto `fd` where the process may set them: a run
// as root must not hand the board's files to root; an unprivileged run
// keeps at least the group when it belongs to it. A file that has them
// already is left alone: even a change to the same owner costs, on a file
// system without a journal, a longer search for every later new inode.
void keep_owner(int fd, const struct stat& st) {
    struct statx sx;
    if (sys::statx(fd, "", AT_EMPTY_PATH, STATX_UID | STATX_GID, &sx) == 0 &&
        (sx.stx_mask & (STATX_UID | STATX_GID)) == (STATX_UID | STATX_GID) && sx.stx_uid == st.st_uid &&
        sx.stx_gid == st.st_gid)
        return;
    if (sys::fchown(fd, st.st_uid, st.st_gid) == 0) return;
    (void)sys::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
}

}  // namespace dos::posix

namespace dos {

using namespace posix;

namespace {

// The bits of `from_dos` onto `to_handle`, the owner's write bit added
// where `writable`; with its owner and group first where `owner`.
bool copy_from(std::string_view from_dos, int to_handle, bool owner, bool writable) {
    // A rehearsal's new file lives in memory: it keeps the bits for the
    // opens after this one (and the old file may be renamed only there).
    if (rehearse::active()) return rehearse::copy_mode(from_dos, to_handle, writable);
    // Looked at by its name in its directory; a link is followed by hand.
    Place at;
    struct stat st {};
    struct statx sx;
    constexpr unsigned want = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID;
    bool placed = place_of(from_dos, at);
    if (placed) at.name = match_name(*at.dir, at.name);
    if (placed && sys::statx(at.dir->fd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, want, &sx) == 0 &&
        (sx.stx_mask & want) == want && !S_ISLNK(sx.stx_mode)) {
        st.st_mode = sx.stx_mode;
        st.st_uid = sx.stx_uid;
        st.st_gid = sx.stx_gid;
    } else {
        FileLook look;
        int opath = placed ? pin(at, look) : -1;
        if (opath < 0 || sys::fstat(opath, &st) != 0) {
            int err = errno;
            if (opath >= 0) sys::close(opath);
            set_last_error(err == EXDEV ? EACCES : err);
            return false;
        }
        sys::close(opath);
    }
    if (owner) keep_owner(to_handle, st);
    // After the owner: a change of owner clears the set-id bits.
    mode_t mode = st.st_mode & 07777;
    if (writable) mode |= S_IWUSR;
    if (sys::fchmod(to_handle, mode) != 0) {
        set_last_error(errno);
        return false;
    }
    return true;
}

}  // namespace

bool copy_owner(std::string_view from_dos, int to_handle) {
    return copy_from(from_dos, to_handle, true, true);
}

bool copy_mode(std::string_view from_dos, int to_handle) {
    return copy_from(from_dos, to_handle, false, false);
}

}  // namespace dos
