// The rehearsal of the conversion (see dos.h). The disk is only looked at:
// files the conversion would create, replace, write or rename live in an
// overlay of memory files, keyed by host path, that every later open, size
// search and rename of the rehearsal sees first. Checks stand in for the
// host calls that are not made: the directory takes new files, the file
// system has room, the name is free.
#include "platform/posix/rehearse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"

namespace dos {

namespace {

bool g_on = false;
int g_bypass = 0;

// What the conversion would have left at a host path.
struct Overlay {
    enum State { gone, memory, renamed } state = gone;
    int memfd = -1;          // memory: the content, while a handle may need it
    std::string from_dos;    // renamed: the DOS path the file still has on disk
    int mode = -1;           // memory: the permission bits it was given, when it was
    std::string parked;      // memory, memfd -1: the content, held without a descriptor
    unsigned long used = 0;  // memory: when its descriptor was last made or handed out
    bool lent = false;       // memory: memfd is the handle the conversion has open
    long dropped = -1;       // memory: the size of a content not kept (no later step reads it)
    bool in_into = false;    // its content is written out under --into's directory, and kept current
};
unsigned long g_uses = 0;
std::map<std::string, Overlay> g_overlay;
// The memory files that hold a descriptor no handle has, by when last
// used: the first to park. Only these descriptors are the check's own.
std::map<unsigned long, std::string> g_idle;
std::size_t g_idle_max = 0;
// Off for a phase whose files no later step reads: what it writes is kept
// as a size only, but for the files read again.
bool g_keep_written = true;
std::set<std::string> g_read_again;

bool content_kept(const std::string& host) { return g_keep_written || g_read_again.count(host) != 0; }

// `o` (at `host`) was used now.
void touch(const std::string& host, Overlay& o) {
    if (o.used) g_idle.erase(o.used);
    o.used = ++g_uses;
    if (o.state == Overlay::memory && o.memfd >= 0 && !o.lent) g_idle.emplace(o.used, host);
}

struct OpenFile {
    std::string dos;   // as the conversion named it
    std::string host;  // overlay key
    bool in_memory = false;
    bool lent = false;  // the memory file's own descriptor
};
std::map<int, OpenFile> g_open;

std::vector<Seen> g_seen;
int g_own_error = 0;  // the first failure of the rehearsal's own means
std::set<std::string> g_scanned_dirs;

std::string dir_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}
std::string base_of(const std::string& host) { return host.substr(host.rfind('/') + 1); }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

void see(Sighting what, std::string path, std::string detail) {
    for (const Seen& s : g_seen)
        if (s.what == what && s.path == path) return;
    g_seen.push_back({what, std::move(path), std::move(detail)});
}

bool fail(int err) {
    set_last_error(err);
    return false;
}

// Nothing on the disk changes in a rehearsal, so a DOS path names the same
// host path every time: the user phase asks for the same few per user.
std::map<std::string, std::optional<std::string>, std::less<>> g_hosts;

std::optional<std::string> host_of(std::string_view dos_path) {
    if (auto it = g_hosts.find(dos_path); it != g_hosts.end()) return it->second;
    rehearse::Bypass b;
    auto host = host_path(dos_path);
    if (g_hosts.size() < 4096) g_hosts.emplace(std::string(dos_path), host);
    return host;
}

const Overlay* overlaid(const std::string& host) {
    auto it = g_overlay.find(host);
    return it == g_overlay.end() ? nullptr : &it->second;
}

// A failure of what only the rehearsal needs: no verdict on the conversion.
void own_failure(int err) {
    if (!g_own_error) g_own_error = err ? err : EIO;
    set_last_error(err);
}

bool park_all();

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

// The conversion's open refused for want of a descriptor: the check's own
// when --into's handle took the one the conversion would have had.
void no_descriptor(int err) {
    if (err == EMFILE && rehearse::into::took_one()) own_failure(err);
}

// A memory file stands for a descriptor the conversion would hold (the
// file it creates or opens, the temporary file of a replacement): with no
// descriptor of the check's own left to give back, the host's refusal is
// the one the conversion would meet.
int new_memfd() {
    int fd = sys::memfd_create("1ato1b-check", MFD_CLOEXEC);
    if (fd < 0 && out_of_descriptors(errno)) {
        if (!park_all()) {
            set_last_error(errno);
            no_descriptor(errno);
            return -1;
        }
        fd = sys::memfd_create("1ato1b-check", MFD_CLOEXEC);
    }
    if (fd < 0) own_failure(errno);
    return fd;
}

// A handle of its own on a memory file, at its start.
int reopen(int memfd, bool writable) {
    std::string proc = "/proc/self/fd/" + std::to_string(memfd);
    int fd = sys::open(proc.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 && out_of_descriptors(errno) && park_all())
        fd = sys::open(proc.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 && !out_of_descriptors(errno)) fd = sys::dup(memfd);
    if (fd >= 0) sys::lseek(fd, 0, SEEK_SET);
    else own_failure(errno);
    return fd;
}

bool copy_fd(int from, int to) {
    char buf[65536];
    off_t at = 0;
    for (;;) {
        ssize_t n = sys::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::pwrite(to, buf + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return own_failure(errno), false;
            done += w;
        }
        at += n;
    }
}

// A memory file's descriptor, made again for one that was parked.
int anchor(Overlay& o) {
    if (o.memfd >= 0) return o.memfd;
    int fd = new_memfd();
    if (fd < 0) return -1;
    for (std::size_t done = 0; done < o.parked.size();) {
        ssize_t n = sys::write(fd, o.parked.data() + done, o.parked.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            own_failure(errno);
            sys::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    std::string().swap(o.parked);
    o.memfd = fd;
    return fd;
}

// A memory file that no handle has open gives back its descriptor.
void park(const std::string& host) {
    auto it = g_overlay.find(host);
    if (it == g_overlay.end() || it->second.state != Overlay::memory || it->second.memfd < 0 ||
        it->second.lent)
        return;
    Overlay& o = it->second;
    struct stat mine;
    if (sys::fstat(o.memfd, &mine) != 0) return;
    for (const auto& [fd, f] : g_open) {
        struct stat st;
        if (f.in_memory && sys::fstat(fd, &st) == 0 && st.st_ino == mine.st_ino && st.st_dev == mine.st_dev)
            return;
    }
    std::string content(static_cast<std::size_t>(mine.st_size), '\0');
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n =
            sys::pread(o.memfd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // kept as it is
        done += static_cast<std::size_t>(n);
    }
    sys::close(o.memfd);
    o.memfd = -1;
    o.parked = std::move(content);
    g_idle.erase(o.used);
}

// The conversion holds a descriptor per open file only, so a board with
// more files than the descriptor limit converts: beyond half of what the
// limit leaves, the memory files used longest ago are parked. (Parking
// costs a copy; the files in use keep theirs.) The cost is the files
// parked, not the files held.
void trim() {
    for (auto it = g_idle.begin(); g_idle.size() > g_idle_max && it != g_idle.end();) {
        std::string host = it++->second;  // parking takes it off the list
        park(host);
    }
}

// Every descriptor the check holds of its own given back, when the host
// has no more to give: the conversion's own need is what counts.
bool park_all() {
    std::size_t before = g_idle.size();
    for (auto it = g_idle.begin(); it != g_idle.end();) {
        std::string host = it++->second;
        park(host);
    }
    return g_idle.size() < before;
}

void put_memory(const std::string& host, int memfd) {
    Overlay& o = g_overlay[host];
    if (o.state == Overlay::memory && o.memfd >= 0 && o.memfd != memfd && !o.lent) sys::close(o.memfd);
    if (o.used) g_idle.erase(o.used);
    o = Overlay{Overlay::memory, memfd, {}, -1, {}, 0, false, -1, false};
    touch(host, o);
}

// What a DOS path leads to, looked at as the conversion's open would find
// it: from the drive's handle, a link followed only inside the drives.
struct Sight {
    bool placed = false;  // its directory was found
    posix::Place at;      // after every link
    int pinned = -1;      // >= 0: something is there (its handle is not kept)
    int err = 0;          // why nothing was (EXDEV: a link out of the drives)
    bool via_link = false;
    posix::FileLook look;
};

// Holds no descriptor beyond the look itself: the conversion's own opens
// meet the same limit as in a real run.
void sight(std::string_view dos, Sight& s) {
    s.placed = posix::place_of(dos, s.at);
    if (s.placed) s.pinned = posix::pin(s.at, s.look, &s.via_link);
    if (s.pinned < 0) s.err = errno;
    else sys::close(s.pinned);
}

// A link out of the drives, named with where it leads.
void see_outside(std::string_view dos, const Sight& s) {
    char buf[PATH_MAX];
    ssize_t n = s.placed ? sys::readlinkat(s.at.dir->fd, s.at.name.c_str(), buf, sizeof buf - 1) : -1;
    std::string where = n > 0 ? "it leads to " + std::string(buf, static_cast<std::size_t>(n))
                              : std::string("a directory on its way leads");
    see(Sighting::outside_drives, std::string(dos), where + ", outside every mapped drive");
}

// A directory the conversion writes into is looked through once for the
// temporary files that an interrupted run leaves.
// Named in DOS form beside `dos_file` when that names a file in `dir`.
void look_for_leftovers(const posix::Dir& dir, std::string_view dos_file, bool dos_is_dir) {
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

// Whether a file may be created in `dir`, as the host would answer.
bool may_create_in(const posix::Dir& dir) {
    if (sys::access(posix::handle_path(dir.fd, dir.host).c_str(), W_OK | X_OK) != 0) return fail(errno);
    return true;
}

// The room a directory's file system has, asked again every so many
// writes (the user phase writes once per user).
struct Room {
    long long bytes = -1;
    unsigned asks = 0;
};
std::map<std::string, Room> g_room;

bool has_room(const posix::Dir& dir, long long bytes) {
    Room& r = g_room[dir.host];
    if (r.asks++ % 256 == 0) {
        struct statvfs vfs;
        r.bytes = sys::statvfs(posix::handle_path(dir.fd, dir.host).c_str(), &vfs) != 0
                      ? -1
                      : static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    }
    return r.bytes < 0 || r.bytes >= bytes || fail(ENOSPC);
}

// The directory that holds a DOS path's last name.
posix::DirRef dir_holding(std::string_view dos) {
    posix::Place at;
    if (!posix::place_of(dos, at)) {
        fail(errno == EXDEV ? EACCES : errno);
        return nullptr;
    }
    return at.dir;
}

int track(int fd, std::string_view dos, const std::string& host, bool in_memory, bool lent = false) {
    if (fd >= 0) g_open[fd] = OpenFile{std::string(dos), host, in_memory, lent};
    return fd;
}

// The memory file's own descriptor as the conversion's handle, at its
// start: no descriptor beyond the one the conversion would have.
int lend(const std::string& host, Overlay& o, std::string_view dos) {
    g_idle.erase(o.used);
    o.lent = true;
    sys::lseek(o.memfd, 0, SEEK_SET);
    return track(o.memfd, dos, host, true, true);
}

// The disk file that `o` (renamed) still is, copied into memory.
int materialise(const std::string& host, Overlay& o) {
    int fd;
    {
        rehearse::Bypass b;
        fd = dos::open(o.from_dos, OPEN_READ);
    }
    if (fd < 0) return -1;
    int mem = new_memfd();
    bool ok = mem >= 0 && copy_fd(fd, mem);
    {
        rehearse::Bypass b;
        dos::close(fd);
    }
    if (!ok) {
        if (mem >= 0) sys::close(mem);
        return -1;
    }
    put_memory(host, mem);
    return mem;
}

// A replacement's content, written out under --into's directory as it is made.
void write_out(const std::string& host, std::string_view content) {
    if (!rehearse::into::on()) return;
    Overlay& o = g_overlay[host];
    int fd = rehearse::into::create(host);
    if (fd < 0) return;
    o.in_into = rehearse::into::put(fd, content.data(), content.size(), 0);
    sys::close(fd);
}

// A file's content on the disk, copied to `to`.
bool copy_disk(const std::string& dos_path, int to) {
    rehearse::Bypass b;
    int fd = dos::open(dos_path, OPEN_READ);
    if (fd < 0) return false;
    char buf[65536];
    long n, at = 0;
    bool ok = true;
    while (ok && (n = dos::read(fd, buf, sizeof buf)) > 0) {
        ok = rehearse::into::put(to, buf, static_cast<std::size_t>(n), at);
        at += n;
    }
    dos::close(fd);
    return ok && n == 0;
}

}  // namespace

std::string finish_into() {
    if (!rehearse::into::on()) return {};
    std::string unread;
    for (auto& [host, o] : g_overlay) {
        if (o.in_into || o.state == Overlay::gone) continue;
        int fd = rehearse::into::create(host);
        if (fd < 0) continue;
        bool ok = true;
        if (o.state == Overlay::renamed) ok = copy_disk(o.from_dos, fd);
        else if (o.memfd >= 0) ok = rehearse::into::copy(o.memfd, fd);
        else ok = rehearse::into::put(fd, o.parked.data(), o.parked.size(), 0);
        if (!ok && unread.empty()) unread = host + ": " + error_text(last_error());
        sys::close(fd);
    }
    std::string failure = rehearse::into::end();
    return failure.empty() ? unread : failure;
}

void set_rehearsal(bool on) {
    g_on = on;
    if (on) {
        g_idle_max = 1 << 20;
        struct rlimit rl;
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
            // Not counting the handle of --into's directory.
            rlim_t cur = rl.rlim_cur - (rehearse::into::on() ? 1 : 0);
            g_idle_max = cur > 16 ? static_cast<std::size_t>(cur - 16) / 2 : 0;
        }
    } else {
        rehearse::into::end();
        for (auto& [host, o] : g_overlay) {
            if (o.memfd >= 0 && !o.lent) sys::close(o.memfd);
        }
        g_overlay.clear();
        g_idle.clear();
        g_hosts.clear();
        g_room.clear();
        g_scanned_dirs.clear();
    }
}

int rehearsal_failure() { return g_own_error; }

std::optional<std::vector<Change>> rehearsal_changes() {
    std::vector<Change> out;
    std::set<std::string> moved_away;
    for (const auto& [host, o] : g_overlay)
        if (o.state == Overlay::renamed)
            if (auto from = host_of(o.from_dos)) moved_away.insert(*from);
    auto disk_size = [](const std::string& host) -> long {
        struct stat st;
        return sys::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
    };
    for (const auto& [host, o] : g_overlay) {
        if (o.state == Overlay::renamed) {
            auto from = host_of(o.from_dos);
            long size = from ? disk_size(*from) : -1;
            out.push_back({Change::renamed, from.value_or(o.from_dos), host, size, size});
        } else if (o.state == Overlay::memory) {
            long after = o.dropped >= 0 ? o.dropped : o.memfd < 0 ? static_cast<long>(o.parked.size()) : -1;
            struct stat st;
            if (after < 0 && sys::fstat(o.memfd, &st) == 0) after = static_cast<long>(st.st_size);
            long before = moved_away.count(host) ? -1 : disk_size(host);
            out.push_back({before < 0 ? Change::created : Change::rewritten, host, {}, before, after});
        }
    }
    return out;
}

void keep_written(bool kept) {
    g_keep_written = kept;
    if (kept) g_read_again.clear();
}

void keep_written_of(std::string_view dos_path) {
    if (auto host = host_of(dos_path)) g_read_again.insert(*host);
}

std::vector<Seen> take_sightings() {
    std::vector<Seen> out;
    out.swap(g_seen);
    return out;
}

namespace rehearse {

bool active() { return g_on && g_bypass == 0; }
Bypass::Bypass() { ++g_bypass; }
Bypass::~Bypass() { --g_bypass; }

int open(std::string_view dos_path, std::uint16_t access) {
    bool wants_write = (access & OPEN_WRITE) != 0;
    // A DOS device name: the conversion's open is refused, as on DOS.
    std::size_t cut = dos_path.find_last_of("\\/:");
    if (path::is_device_name(cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1)))
        return fail(EACCES), -1;
    auto host = host_of(dos_path);
    if (!host) return fail(ENOENT), -1;
    if (auto it = g_overlay.find(*host); it != g_overlay.end()) {
        Overlay& o = it->second;
        if (o.state == Overlay::renamed && !wants_write) {
            Bypass b;
            return track(dos::open(o.from_dos, access), dos_path, *host, false);
        }
        if (o.state == Overlay::renamed && materialise(*host, o) < 0) return -1;
        if (o.state == Overlay::memory) {
            // The bits a new file was given hold for every later open.
            static const bool root = ::geteuid() == 0;
            if (o.mode >= 0 && !root &&
                ((wants_write && !(o.mode & S_IWUSR)) || ((access & OPEN_READ) && !(o.mode & S_IRUSR))))
                return fail(EACCES), -1;
            // No write bit at all: read-only, also for root.
            if (o.mode >= 0 && wants_write && !(o.mode & 0222)) return fail(EACCES), -1;
            // Never read again, as the check was told: it cannot tell what
            // the conversion would read here.
            if (o.dropped >= 0) return own_failure(EIO), -1;
            // A second handle on a file that one has open gets one of its own.
            if (o.lent) return track(reopen(o.memfd, true), dos_path, *host, true);
            if (anchor(o) < 0) return -1;
            touch(*host, o);
            return lend(*host, o, dos_path);
        }
        // Gone: as a file that is not there.
    } else {
        Sight sn;
        sight(dos_path, sn);
        auto as_the_conversion = [&] {
            Bypass b;
            int fd = dos::open(dos_path, static_cast<std::uint16_t>(access & ~OPEN_CREATE));
            if (fd < 0) no_descriptor(errno);
            return track(fd, dos_path, *host, false);
        };
        if (sn.pinned >= 0) {
            if (!S_ISREG(sn.look.mode)) {
                see(Sighting::special_file, std::string(dos_path),
                    std::string(S_ISDIR(sn.look.mode) ? "a directory" : "it is not a regular file") +
                        ": the conversion does not open it");
                return fail(EACCES), -1;
            }
            return as_the_conversion();
        }
        if (sn.err == EXDEV) {
            // Only looked at out there: a device is named as one.
            struct statx sx;
            if (sn.placed && sys::statx(sn.at.dir->fd, sn.at.name.c_str(), 0, STATX_TYPE, &sx) == 0 &&
                !S_ISREG(sx.stx_mode))
                see(Sighting::special_file, std::string(dos_path),
                    "it is not a regular file: the conversion does not open it");
            else see_outside(dos_path, sn);
            return as_the_conversion();
        }
        // A broken link or a path that cannot be searched.
        if (sn.err != ENOENT || sn.via_link || !sn.placed) return as_the_conversion();
    }
    if (!(access & OPEN_CREATE)) return fail(ENOENT), -1;
    posix::DirRef dir = dir_holding(dos_path);
    if (!dir || !may_create_in(*dir)) return -1;
    look_for_leftovers(*dir, dos_path, true);
    int mem = new_memfd();
    if (mem < 0) return -1;
    put_memory(*host, mem);
    return lend(*host, g_overlay[*host], dos_path);
}

bool forget(int handle) {
    // Every close asks; outside a rehearsal nothing is held.
    if (g_open.empty()) return false;
    auto it = g_open.find(handle);
    if (it == g_open.end()) return false;
    bool keep = false;
    if (it->second.lent) {
        // The memory file keeps its descriptor, now the check's own.
        auto o = g_overlay.find(it->second.host);
        if (o != g_overlay.end() && o->second.memfd == handle && o->second.lent) {
            o->second.lent = false;
            touch(o->first, o->second);
            keep = true;
        }
    }
    g_open.erase(it);
    trim();
    return keep;
}

long write(int handle, const void* buf, std::size_t len) {
    auto it = g_open.find(handle);
    if (it == g_open.end()) return fail(EROFS), -1;
    OpenFile& f = it->second;
    if (!f.in_memory) {
        // A file on the disk takes the write in a copy.
        Overlay o{Overlay::renamed, -1, f.dos, -1, {}, 0, false, -1, false};
        int mem = materialise(f.host, o);
        if (mem < 0) return -1;
        long at = sys::lseek(handle, 0, SEEK_CUR);
        // The handle becomes the memory file's descriptor.
        if (sys::dup2(mem, handle) < 0) return own_failure(errno), -1;
        Overlay& now = g_overlay[f.host];
        g_idle.erase(now.used);
        sys::close(mem);
        now.memfd = handle;
        now.lent = true;
        sys::lseek(handle, at, SEEK_SET);
        f.in_memory = true;
        f.lent = true;
    }
    long at = sys::lseek(handle, 0, SEEK_CUR);
    struct stat st;
    long long size = sys::fstat(handle, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    long long end = static_cast<long long>(at) + static_cast<long long>(len);
    if (end > size) {
        posix::DirRef dir = dir_holding(f.dos);
        if (dir && !has_room(*dir, end)) return -1;
    }
    if (rehearse::into::on()) {
        // Written out as it is written: a phase's files are not kept here.
        Overlay& o = g_overlay[f.host];
        int fd = o.in_into ? rehearse::into::open_again(f.host) : rehearse::into::create(f.host);
        // Made now: what it holds so far (a copy of the file on the disk, or nothing) first.
        if (fd >= 0 && (o.in_into || rehearse::into::copy(handle, fd)))
            o.in_into = rehearse::into::put(fd, buf, len, at);
        if (fd >= 0) sys::close(fd);
    }
    if (!content_kept(f.host)) {
        // Only where it ends: a file with holes holds no memory.
        if (end > size && sys::ftruncate(handle, static_cast<off_t>(end)) != 0) return own_failure(errno), -1;
        sys::lseek(handle, static_cast<off_t>(end), SEEK_SET);
        return static_cast<long>(len);
    }
    const char* p = static_cast<const char*>(buf);
    for (std::size_t done = 0; done < len;) {
        ssize_t n = sys::write(handle, p + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return own_failure(errno), -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(len);
}

bool replace(int handle, std::string_view content) {
    auto it = g_open.find(handle);
    if (it == g_open.end()) return fail(EBADF);
    const OpenFile& f = it->second;
    // Replaced where a link points: the directory the open found.
    posix::DirRef dir;
    if (const posix::HandleInfo* info = f.in_memory ? nullptr : posix::handles().find(handle))
        dir = info->paths->at.dir;
    else dir = dir_holding(f.dos);
    if (!dir) return false;
    if (sys::access(posix::handle_path(dir->fd, dir->host).c_str(), W_OK | X_OK) != 0) return fail(errno);
    if (!has_room(*dir, static_cast<long long>(content.size()))) return false;
    look_for_leftovers(*dir, f.dos, dir->host == dir_of(f.host));
    // The temporary file's descriptor, as the conversion needs one.
    int mem = new_memfd();
    if (mem < 0) return false;
    if (!content_kept(f.host)) {
        sys::close(mem);
        put_memory(f.host, -1);
        g_overlay[f.host].dropped = static_cast<long>(content.size());
        write_out(f.host, content);
        return true;
    }
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = sys::write(mem, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sys::close(mem);
            own_failure(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    put_memory(f.host, mem);
    write_out(f.host, content);
    trim();
    return true;
}

bool rename_noreplace(std::string_view from, std::string_view to) {
    auto hf = host_of(from), ht = host_of(to);
    if (!hf || !ht) return fail(ENOENT);
    const Overlay* src = overlaid(*hf);
    posix::Place pf, pt;
    if (!posix::place_of(from, pf) || !posix::place_of(to, pt)) return fail(errno == EXDEV ? EACCES : errno);
    bool exists = src ? src->state != Overlay::gone : [&] {
        struct statx sx;
        return sys::statx(pf.dir->fd, posix::match_name(*pf.dir, pf.name).c_str(), AT_SYMLINK_NOFOLLOW,
                          STATX_TYPE, &sx) == 0;
    }();
    if (!exists) return fail(ENOENT);
    if (path::is_device_name(pt.name)) return fail(EACCES);
    // A case variant of the new name counts as the new name.
    std::string dir = dir_of(*ht), base = base_of(*ht);
    auto taken = [&](const std::string& host) {
        if (host == *hf || !iequal(base_of(host), base)) return false;
        const Overlay* o = overlaid(host);
        return !o || o->state != Overlay::gone;
    };
    int lfd = sys::openat(pt.dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* d = lfd >= 0 ? sys::fdopendir(lfd) : nullptr) {
        bool clash = false;
        while (struct dirent* e = sys::readdir(d))
            if (taken(dir == "/" ? "/" + std::string(e->d_name) : dir + "/" + e->d_name)) clash = true;
        sys::closedir(d);
        if (clash) return fail(EEXIST);
    } else if (lfd >= 0) {
        sys::close(lfd);
    }
    for (auto& [host, o] : g_overlay)
        if (o.state != Overlay::gone && dir_of(host) == dir && taken(host)) return fail(EEXIST);
    if (sys::access(posix::handle_path(pf.dir->fd, pf.dir->host).c_str(), W_OK | X_OK) != 0 ||
        sys::access(posix::handle_path(pt.dir->fd, pt.dir->host).c_str(), W_OK | X_OK) != 0)
        return fail(errno);
    Overlay moved =
        src ? *src : Overlay{Overlay::renamed, -1, std::string(from), -1, {}, 0, false, -1, false};
    if (moved.in_into) rehearse::into::rename(*hf, *ht);
    if (moved.used) g_idle.erase(moved.used);
    g_overlay[*hf] = Overlay{};
    Overlay& now = g_overlay[*ht] = moved;
    now.used = 0;
    touch(*ht, now);
    // A handle open on the old name now has the file under the new one.
    for (auto& [fd, f] : g_open)
        if (f.host == *hf) f.host = *ht;
    return true;
}

long find_file_size(std::string_view dos_path) {
    auto host = host_of(dos_path);
    if (!host) return -1;
    if (const Overlay* o = overlaid(*host)) {
        if (o->state == Overlay::gone) return fail(ENOENT), -1;
        if (o->state == Overlay::memory) {
            struct stat st;
            if (o->dropped >= 0) return o->dropped;
            if (o->memfd < 0) return static_cast<long>(o->parked.size());
            return sys::fstat(o->memfd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
        }
        Bypass b;
        return dos::find_file_size(o->from_dos);
    }
    Sight sn;
    sight(dos_path, sn);
    if (sn.pinned >= 0 && !S_ISREG(sn.look.mode))
        see(Sighting::special_file, std::string(dos_path),
            std::string(S_ISDIR(sn.look.mode) ? "a directory" : "it is not a regular file") +
                ": the conversion takes it for missing");
    Bypass b;
    return dos::find_file_size(dos_path);
}

FileKind file_kind(std::string_view dos_path) {
    int saved = last_error();
    auto host = host_of(dos_path);
    set_last_error(saved);
    if (host) {
        if (const Overlay* o = overlaid(*host)) {
            if (o->state == Overlay::gone) return FileKind::missing;
            if (o->state == Overlay::memory) return FileKind::regular;
            Bypass b;
            return dos::file_kind(o->from_dos);
        }
    }
    Bypass b;
    return dos::file_kind(dos_path);
}

bool copy_mode(std::string_view from_dos, int to_handle, bool writable) {
    auto it = g_open.find(to_handle);
    if (it == g_open.end() || !it->second.in_memory) return true;
    auto host = host_of(from_dos);
    std::string disk(from_dos);
    if (host)
        if (const Overlay* o = overlaid(*host); o && o->state == Overlay::renamed) disk = o->from_dos;
    Sight sn;
    sight(disk, sn);
    if (sn.pinned < 0) return true;
    auto o = g_overlay.find(it->second.host);
    if (o != g_overlay.end())
        o->second.mode = static_cast<int>((sn.look.mode & 07777) | (writable ? S_IWUSR : 0));
    return true;
}

void stream_closed(int handle, long consumed) {
    auto it = g_open.find(handle);
    if (it == g_open.end() || consumed < 0) return;
    struct stat st;
    if (sys::fstat(handle, &st) != 0 || st.st_size <= consumed) return;
    // What the reader never took: content, not the blanks and end marks
    // that every reader drops anyway.
    long long lines = 0, from = -1;
    char buf[65536];
    for (off_t at = consumed; at < st.st_size;) {
        ssize_t n = sys::pread(handle, buf, sizeof buf, at);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(buf[i]);
            if (c == '\n') ++lines;
            if (from < 0 && c > 32 && c != 26) from = at + i;
        }
        at += n;
    }
    if (from < 0) return;
    long long left = static_cast<long long>(st.st_size) - consumed;
    see(Sighting::unread_tail, it->second.dos,
        "the conversion stops reading at byte " + std::to_string(consumed) + " of " +
            std::to_string(static_cast<long long>(st.st_size)) + ": the last " + std::to_string(left) +
            " bytes (" + std::to_string(lines) + " line ends) are dropped");
}

}  // namespace rehearse

}  // namespace dos
