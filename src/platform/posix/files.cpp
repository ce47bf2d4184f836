// Files on a POSIX host: the open with the lock that stands for the DOS
// sharing mode, only ever of a regular file inside the drives, the handles
// kept for the next open of a file checked before, the close, and what a
// name leads to (its size, its kind).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos::posix {

namespace {

// The lock that stands for the sharing mode: an OFD lock, a classic one
// where the file system refuses those.
// Set once a file system has refused OFD locks: a classic lock belongs to
// the process, not to the handle, so no closed handle is kept then.
bool g_classic_locks = false;

bool lock_whole(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (sys::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINVAL) {
        g_classic_locks = true;
        fl.l_pid = 0;
        if (sys::fcntl(fd, F_SETLK, &fl) == 0) return true;
    }
    if (errno == EAGAIN || errno == EACCES) errno = EACCES;
    return false;
}

}  // namespace

namespace {

// The file that find_file_size() found last, and when: an open() of the
// same DOS path with no host call since takes that handle and look as its
// own (the index phase asks for a file's size and then opens it).
struct SizedFile {
    std::string dos;
    Place at;
    int opath = -1;
    FileLook look;
    long at_call = -1;
};
SizedFile g_sized;

void forget_sized() {
    if (g_sized.opath >= 0) sys::close(g_sized.opath);
    g_sized = SizedFile{};
}

// The last files that passed every check of open(), by DOS path: the user
// phase opens the same two files for every user, and a name that still
// leads to the file checked (same device and inode, a regular file) needs
// no second walk. The file's O_PATH handle is kept, so that it is opened
// again through that handle, never by its name.
struct CheckedFile {
    std::string dos;
    std::shared_ptr<const FilePaths> paths;
    int opath = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    // The last handle on it that was closed, unlocked and kept with the
    // flags of its open: the next open with the same flags takes it again
    // (the user phase opens USER.DAT once per record).
    int parked = -1;
    int parked_flags = 0;
};
constexpr std::size_t kCheckedFiles = 4;
std::array<CheckedFile, kCheckedFiles> g_checked;
std::size_t g_checked_next = 0;

void drop(CheckedFile& c) {
    if (c.opath >= 0) sys::close(c.opath);
    if (c.parked >= 0) sys::close(c.parked);
    c = CheckedFile{};
}

void remember_checked(std::string_view dos, const std::shared_ptr<const FilePaths>& paths, int opath,
                      const FileLook& look) {
    if (!spare_descriptors()) {
        sys::close(opath);
        return;
    }
    CheckedFile* slot = &g_checked[g_checked_next];
    bool reused = false;
    for (CheckedFile& c : g_checked)
        if (!c.dos.empty() && c.dos == dos) {
            slot = &c;
            reused = true;
        }
    drop(*slot);
    *slot = CheckedFile{std::string(dos), paths, opath, look.dev, look.ino};
    if (!reused) g_checked_next = (g_checked_next + 1) % kCheckedFiles;
}

}  // namespace

void forget_checked_file() {
    for (CheckedFile& c : g_checked) drop(c);
    g_checked_next = 0;
    forget_sized();
}

bool park_checked(int fd, const HandleInfo& info) {
    if (info.flags < 0 || g_classic_locks || !spare_descriptors()) return false;
    for (CheckedFile& c : g_checked) {
        if (c.paths != info.paths || c.parked >= 0) continue;
        // Let go of the lock as a close would; kept only when that works.
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        if (sys::fcntl(fd, F_OFD_SETLK, &fl) != 0) return false;
        c.parked = fd;
        c.parked_flags = info.flags;
        return true;
    }
    return false;
}

// A name of `dir` changed by us: what was checked under it is looked at again.
void forget_checked_name(const Dir& dir, const std::string& name) {
    for (CheckedFile& c : g_checked)
        if (c.paths && c.paths->at.dir->host == dir.host && c.paths->at.name == name) drop(c);
}

}  // namespace dos::posix

namespace dos {

using namespace posix;

namespace {

int open_flags(bool wants_write, std::uint16_t access) {
    // Never blocking: a FIFO put in place of a file is refused, not waited
    // on. The flag does nothing to a regular file.
    return O_CLOEXEC | O_NONBLOCK | (wants_write ? ((access & OPEN_READ) ? O_RDWR : O_WRONLY) : O_RDONLY);
}

// A mode without any write bit is the read-only attribute of DOS: no open
// for writing, also for root.
bool read_only_file(mode_t mode) { return (mode & 0222) == 0; }

// Opens the file checked last under `dos` when its name still leads to it;
// -1 otherwise, with nothing left open.
int open_checked(std::string_view dos, int flags, bool wants_write, CheckedFile*& checked,
                 long* length = nullptr) {
    checked = nullptr;
    for (CheckedFile& c : g_checked)
        if (!c.dos.empty() && c.dos == dos) checked = &c;
    if (!checked) return -1;
    const Place& at = checked->paths->at;
    constexpr unsigned want = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE;
    struct statx sx;
    if (sys::statx(at.dir->fd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, want, &sx) != 0 ||
        (sx.stx_mask & want) != want || !S_ISREG(sx.stx_mode) ||
        makedev(sx.stx_dev_major, sx.stx_dev_minor) != checked->dev ||
        static_cast<ino_t>(sx.stx_ino) != checked->ino)
        return -1;
    if (wants_write && read_only_file(sx.stx_mode)) return -1;
    if (length) *length = static_cast<long>(sx.stx_size);
    // The handle kept from the last close of this very file: no open at all.
    if (checked->parked >= 0 && checked->parked_flags == flags) {
        int fd = checked->parked;
        checked->parked = -1;
        if (sys::lseek(fd, 0, SEEK_SET) == 0) return fd;
        sys::close(fd);
    }
    FileLook look;
    look.mode = sx.stx_mode;
    look.dev = checked->dev;
    look.ino = checked->ino;
    return reopen(checked->opath, at, look, flags);
}

// A file open_checked() opened, locked for its access and held in the
// table: its handle, or -1 with errno from the lock and nothing left open
// (a handle that was kept is kept again).
int lock_and_hold(int fd, CheckedFile& checked, bool wants_write, int flags) {
    if (!lock_whole(fd, wants_write ? F_WRLCK : F_RDLCK)) {
        int err = errno;
        if (checked.parked < 0 && spare_descriptors()) {
            checked.parked = fd;
            checked.parked_flags = flags;
        } else {
            sys::close(fd);
        }
        errno = err;
        return -1;
    }
    handles().put(fd, checked.paths, false, wants_write);
    handles().find(fd)->flags = flags;
    return fd;
}

int refuse(int fd) {
    if (fd >= 0) sys::close(fd);
    set_last_error(EACCES);  // as DOS refuses to open a directory or a device
    return -1;
}

// The last name of a DOS path.
std::string_view last_name(std::string_view dos) {
    std::size_t cut = dos.find_last_of("\\/:");
    return cut == std::string_view::npos ? dos : dos.substr(cut + 1);
}

}  // namespace

int open(std::string_view dos_path, std::uint16_t access) {
    if (rehearse::active()) return rehearse::open(dos_path, access);
    bool wants_write = (access & OPEN_WRITE) != 0;
    if (wants_write && refuse_write("open a file for writing")) return -1;
    // A DOS device name is a device, never a file, on every host.
    if (path::is_device_name(last_name(dos_path))) return refuse(-1);
    int flags = open_flags(wants_write, access);
    CheckedFile* checked = nullptr;
    if (int fd = open_checked(dos_path, flags, wants_write, checked); fd >= 0) {
        int held = lock_and_hold(fd, *checked, wants_write, flags);
        if (held < 0) set_last_error(errno);
        return held;
    }
    Place at;
    FileLook look;
    int opath = -1;
    bool via_link = false;
    if (g_sized.at_call == host::sequence() && g_sized.dos == dos_path && g_sized.opath >= 0) {
        at = g_sized.at;
        look = g_sized.look;
        opath = g_sized.opath;
        g_sized.opath = -1;
        g_sized.at_call = -1;
    } else {
        if (!place_of(dos_path, at)) {
            if (errno == EXDEV) return refuse(-1);
            set_last_error(errno);
            return -1;
        }
        opath = pin(at, look, &via_link);
    }
    int fd = -1;
    bool created = false;
    if (opath >= 0) {
        // Only a regular file is opened at all: opening a device may act on it.
        if (!S_ISREG(look.mode)) return refuse(opath);
        if (wants_write && read_only_file(look.mode)) return refuse(opath);
        fd = reopen(opath, at, look, flags);
        // The open handle's own look: a regular file, the one pinned.
        FileLook now;
        if (fd >= 0 &&
            (!look_at(fd, now) || !S_ISREG(now.mode) || now.ino != look.ino || now.dev != look.dev)) {
            sys::close(opath);
            return refuse(fd);
        }
        // Under a tight descriptor limit nothing is kept beyond the file.
        if (fd >= 0 && !spare_descriptors()) {
            sys::close(opath);
            opath = -1;
        }
    } else if (errno == EXDEV) {
        return refuse(-1);
    } else if (errno == ENOENT && (access & OPEN_CREATE) && !via_link) {
        // A new file, made through the directory's handle, never through a link.
        fd = sys::openat(at.dir->fd, at.name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        created = fd >= 0;
        if (created) {
            note_own_change(*at.dir, at.name, "");
            if (!look_at(fd, look)) {
                int err = errno;
                sys::close(fd);
                sys::unlink(at.dir->fd, at.name.c_str(), 0);
                set_last_error(err);
                return -1;
            }
            if (spare_descriptors())
                opath = sys::openat(at.dir->fd, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        } else if (errno == EEXIST) {
            // Made by another since the look: as any file found there.
            return open(dos_path, static_cast<std::uint16_t>(access & ~OPEN_CREATE));
        }
    }
    if (fd < 0) {
        int err = errno;
        if (opath >= 0) sys::close(opath);
        // A FIFO without a reader refuses a writer this way.
        if (err == ENXIO || err == ELOOP) return refuse(-1);
        set_last_error(err);
        return -1;
    }
    auto undo_create = [&] {
        if (!created) return;
        sys::unlink(at.dir->fd, at.name.c_str(), 0);
        note_own_change(*at.dir, "", at.name);
    };
    if (!lock_whole(fd, wants_write ? F_WRLCK : F_RDLCK)) {
        int err = errno;
        undo_create();
        sys::close(fd);
        if (opath >= 0) sys::close(opath);
        set_last_error(err);
        return -1;
    }
    std::string host = at.host();
    auto paths = std::make_shared<const FilePaths>(FilePaths{std::move(at), std::move(host)});
    if (opath >= 0) remember_checked(dos_path, paths, opath, look);
    handles().put(fd, std::move(paths), created, wants_write);
    handles().find(fd)->flags = flags;
    return fd;
}

Reopen reopen_known(std::string_view dos_path, long need, int& handle) {
    handle = -1;
    if (rehearse::active()) return Reopen::not_known;
    int saved = last_error();
    CheckedFile* checked = nullptr;
    long length = 0;
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int fd = open_checked(dos_path, flags, false, checked, &length);
    if (fd < 0) {
        set_last_error(saved);
        return Reopen::not_known;
    }
    if (length < need) {
        if (checked->parked < 0) {
            checked->parked = fd;
            checked->parked_flags = flags;
        } else {
            sys::close(fd);
        }
        return Reopen::too_short;
    }
    if (lock_and_hold(fd, *checked, false, flags) < 0) {
        set_last_error(saved);
        return Reopen::not_known;
    }
    handle = fd;
    return Reopen::opened;
}

int close(int handle) {
    if (rehearse::forget(handle)) {
        handles().erase(handle);
        return 0;
    }
    if (const HandleInfo* info = handles().find(handle); info && park_checked(handle, *info)) {
        handles().erase(handle);
        return 0;
    }
    handles().erase(handle);
    if (sys::close(handle) != 0) {
        set_last_error(errno);
        return -1;
    }
    return 0;
}

long find_file_size(std::string_view dos_path) {
    if (rehearse::active()) return rehearse::find_file_size(dos_path);
    Place at;
    if (!place_of(dos_path, at)) {
        set_last_error(errno == EXDEV ? ENOENT : errno);
        return -1;
    }
    if (listed_as_missing(*at.dir, at.name)) {
        set_last_error(ENOENT);
        return -1;
    }
    FileLook look;
    int opath = pin(at, look);
    if (opath < 0 && errno == EXDEV) {
        // A link out of the drives: found as the host finds it (its open
        // is refused and reported), never opened here.
        struct statx sx;
        if (sys::statx(at.dir->fd, at.name.c_str(), 0, STATX_TYPE | STATX_SIZE, &sx) == 0 &&
            S_ISREG(sx.stx_mode))
            return static_cast<long>(sx.stx_size);
        set_last_error(ENOENT);
        return -1;
    }
    if (opath < 0) {
        set_last_error(errno);
        return -1;
    }
    if (!S_ISREG(look.mode)) {
        sys::close(opath);
        set_last_error(ENOENT);
        return -1;
    }
    forget_sized();
    if (!spare_descriptors()) {
        sys::close(opath);
        return static_cast<long>(look.size);
    }
    g_sized.dos = std::string(dos_path);
    g_sized.at = std::move(at);
    g_sized.opath = opath;
    g_sized.look = look;
    g_sized.at_call = host::sequence();
    return static_cast<long>(look.size);
}

FileKind file_kind(std::string_view dos_path) {
    if (rehearse::active()) return rehearse::file_kind(dos_path);
    Place at;
    if (!place_of(dos_path, at)) return errno == EXDEV ? FileKind::outside : FileKind::missing;
    FileLook look;
    bool via_link = false;
    int fd = pin(at, look, &via_link);
    if (fd < 0) {
        if (errno == EXDEV) {
            // What lies outside is only looked at, as the host finds it: a
            // device there is named as one.
            struct statx sx;
            bool special =
                sys::statx(at.dir->fd, at.name.c_str(), 0, STATX_TYPE, &sx) == 0 && !S_ISREG(sx.stx_mode);
            return special ? FileKind::special : FileKind::outside;
        }
        // A link that leads nowhere is no regular file either.
        return via_link ? FileKind::special : FileKind::missing;
    }
    sys::close(fd);
    return S_ISREG(look.mode) ? FileKind::regular : FileKind::special;
}

}  // namespace dos
