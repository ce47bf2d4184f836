// What the checker asks of a POSIX host without touching anything: locks
// held by others, directories that take new files, free space; and the
// probes of its rehearsal (rehearse_host.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <set>

#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"
#include "platform/rehearse_host.h"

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

// ---- the rehearsal's probes ----
namespace rehearse::probe {

namespace {

std::set<std::string> g_scanned_dirs;

// The room a directory's file system has, asked again every so many
// writes (the user phase writes once per user).
struct Room {
    long long bytes = -1;
    unsigned asks = 0;
};
std::map<std::string, Room> g_room;

std::string dir_part(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}
std::string base_part(const std::string& host) { return host.substr(host.rfind('/') + 1); }

// What a DOS path leads to, as the conversion's open would find it: from
// the drive's handle, a link followed only inside the drives. Holds no
// descriptor beyond the look itself: the conversion's own opens meet the
// same limit as in a real run.
struct Sight {
    bool placed = false;  // its directory was found
    Place at;             // after every link
    bool found = false;   // something is there
    int err = 0;          // why nothing was (EXDEV: a link out of the drives)
    bool via_link = false;
    FileLook look;
};

void sight(std::string_view dos, Sight& s) {
    s.placed = place_of(dos, s.at);
    int pinned = s.placed ? pin(s.at, s.look, &s.via_link) : -1;
    if (pinned < 0) s.err = errno;
    else sys::close(pinned);
    s.found = pinned >= 0;
}

// A directory the conversion writes into is looked through once for the
// temporary files that an interrupted run leaves; named in DOS form
// beside `dos_file` when that names a file in `dir`.
void look_for_leftovers(const Dir& dir, std::string_view dos_file, bool dos_is_dir) {
    if (!g_scanned_dirs.insert(dir.host).second) return;
    int fd = sys::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? sys::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) sys::close(fd);
        return;
    }
    std::string dos_dir;
    if (dos_is_dir) dos_dir = std::string(dos_file.substr(0, dos_file.find_last_of("\\/:") + 1));
    while (struct dirent* e = sys::readdir(d)) {
        if (std::string_view(e->d_name).substr(0, 7) == "~1ato1b")
            see(Sighting::leftover_temp, dos_is_dir ? dos_dir + e->d_name : dir.host + "/" + e->d_name,
                "a temporary file of an earlier, interrupted conversion");
    }
    sys::closedir(d);
}

// Whether a file may be made in `dir`, as the host would answer.
bool takes_files(const Dir& dir) {
    return sys::access(handle_path(dir.fd, dir.host).c_str(), W_OK | X_OK) == 0 || fail(errno);
}

bool room_in(const Dir& dir, long long bytes) {
    Room& r = g_room[dir.host];
    if (r.asks++ % 256 == 0) {
        struct statvfs vfs;
        r.bytes = sys::statvfs(handle_path(dir.fd, dir.host).c_str(), &vfs) != 0
                      ? -1
                      : static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    }
    return r.bytes < 0 || r.bytes >= bytes || fail(ENOSPC);
}

// The directory that holds a DOS path's last name.
DirRef dir_holding(std::string_view dos) {
    Place at;
    if (!place_of(dos, at)) {
        fail(errno == EXDEV ? EACCES : errno);
        return nullptr;
    }
    return at.dir;
}

}  // namespace

std::optional<Located> locate(std::string_view dos) {
    Bypass b;
    auto host = host_path(dos);
    if (!host) return std::nullopt;
    return Located{*host, *host};
}

std::string shown(const std::string& host) { return host; }

bool device(std::string_view dos) {
    std::size_t cut = dos.find_last_of("\\/:");
    return path::is_device_name(cut == std::string_view::npos ? dos : dos.substr(cut + 1));
}

Look look(std::string_view dos, const Located&) {
    Sight sn;
    sight(dos, sn);
    if (sn.found) {
        if (S_ISREG(sn.look.mode)) return {Look::regular, {}};
        return {Look::special, S_ISDIR(sn.look.mode) ? "a directory" : "it is not a regular file"};
    }
    if (sn.err == EXDEV) {
        struct statx sx;
        if (sn.placed && sys::statx(sn.at.dir->fd, sn.at.name.c_str(), 0, STATX_TYPE, &sx) == 0 &&
            !S_ISREG(sx.stx_mode))
            return {Look::outside_special, {}};
        // A link out of the drives, named with where it leads.
        char buf[PATH_MAX];
        ssize_t n = sn.placed ? sys::readlinkat(sn.at.dir->fd, sn.at.name.c_str(), buf, sizeof buf - 1) : -1;
        return {Look::outside, n > 0 ? "it leads to " + std::string(buf, static_cast<std::size_t>(n))
                                     : std::string("a directory on its way leads")};
    }
    // A broken link or a path that cannot be searched.
    if (sn.err != ENOENT || sn.via_link || !sn.placed) return {Look::other, {}};
    return {Look::missing, {}};
}

bool exists(std::string_view dos, const Located&) {
    Place at;
    if (!place_of(dos, at)) return fail(errno == EXDEV ? EACCES : errno);
    struct statx sx;
    return sys::statx(at.dir->fd, match_name(*at.dir, at.name).c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE,
                      &sx) == 0 ||
           fail(ENOENT);
}

long disk_size(const std::string& host) {
    struct stat st;
    return sys::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
}

int mode_of(std::string_view dos) {
    Sight sn;
    sight(dos, sn);
    return sn.found ? static_cast<int>(sn.look.mode & 07777) : -1;
}

bool over_modes() {
    static const bool root = ::geteuid() == 0;
    return root;
}

bool may_create(std::string_view dos, const Located&) {
    DirRef dir = dir_holding(dos);
    if (!dir || !takes_files(*dir)) return false;
    look_for_leftovers(*dir, dos, true);
    return true;
}

bool may_replace(int handle, bool on_disk, std::string_view dos, const Located& at, long long bytes) {
    // Replaced where a link points: the directory the open found.
    DirRef dir;
    const HandleInfo* info = on_disk ? handles().find(handle) : nullptr;
    if (info) dir = info->paths->at.dir;
    else dir = dir_holding(dos);
    if (!dir) return false;
    // Refused as the conversion refuses it: a case variant beside the file.
    if (info && has_case_variant(*dir, info->paths->at.name)) return fail(EEXIST);
    if (!takes_files(*dir) || !room_in(*dir, bytes)) return false;
    look_for_leftovers(*dir, dos, dir->host == dir_part(at.host));
    return true;
}

bool has_room(std::string_view dos, long long bytes) {
    Place at;
    return !place_of(dos, at) || room_in(*at.dir, bytes);
}

bool same_name(const std::string& a, const std::string& b) {
    return dir_part(a) == dir_part(b) && ascii_iequal(base_part(a).c_str(), base_part(b).c_str());
}

bool name_taken(std::string_view to_dos, const Located& to, const Located& from,
                const std::function<bool(const std::string&)>& moved) {
    Place pt;
    if (!place_of(to_dos, pt)) return false;
    std::string dir = dir_part(to.key), base = base_part(to.key);
    int fd = sys::openat(pt.dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? sys::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) sys::close(fd);
        return false;
    }
    bool clash = false;
    while (struct dirent* e = sys::readdir(d)) {
        if (!ascii_iequal(e->d_name, base.c_str())) continue;
        std::string host = dir == "/" ? "/" + std::string(e->d_name) : dir + "/" + e->d_name;
        if (host != from.key && !moved(host)) clash = true;
    }
    sys::closedir(d);
    return clash;
}

bool may_rename(std::string_view from, std::string_view to, const Located&, const Located&, bool) {
    Place pf, pt;
    if (!place_of(from, pf) || !place_of(to, pt)) return fail(errno == EXDEV ? EACCES : errno);
    return takes_files(*pf.dir) && takes_files(*pt.dir);
}

void reset() {
    g_room.clear();
    g_scanned_dirs.clear();
}

}  // namespace rehearse::probe

}  // namespace dos
