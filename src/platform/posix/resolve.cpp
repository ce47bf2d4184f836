// Resolution by handles on a POSIX host: a DOS path's names are walked
// from its drive's directory handle one at a time, so that nothing that
// changes the tree during the run (a directory swapped for a link, a file
// for a FIFO) can lead a step out of the drives, and no whole host path has
// to fit PATH_MAX. A symbolic link is read and followed by hand, and only
// where its target lies inside a mapped drive; the walk then goes on from
// that drive's handle.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"

namespace dos::posix {

Dir::~Dir() {
    if (fd >= 0) sys::close(fd);
}

std::string Place::host() const { return join(dir->host, name); }

namespace {

// Links followed on one way, as the kernel counts them.
constexpr int kMaxLinks = 40;

// The directories found, by the host path of their names as written: the
// conversion opens many files in few directories. A handle stays good for
// the directory it was opened on, wherever that is moved or whatever is put
// under its name since.
std::unordered_map<std::string, DirRef> g_dirs;
constexpr std::size_t kMaxDirs = 256;
// The directories that open files hold, shared with the next open of a file
// there also where the descriptor limit leaves no room for the cache.
std::unordered_map<std::string, std::weak_ptr<const Dir>> g_held;
bool g_no_openat2 = false;
// Whether /proc shows this process's descriptors: looked at once, at the
// first need, until the directories are forgotten.
enum class Proc { unknown, there, missing } g_proc = Proc::unknown;

DirRef make_dir(int fd, bool readable, std::string host) {
    auto d = std::make_shared<Dir>();
    d->fd = fd;
    d->readable = readable;
    d->host = std::move(host);
    return d;
}

// One name of a walk as a directory, never following a link: a handle, or
// -1 with errno (ELOOP or ENOTDIR for a link or a file).
int open_dir_at(int at, const char* name, bool& readable) {
    readable = true;
    int fd = sys::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A directory that may be searched but not listed.
        readable = false;
        fd = sys::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

void split(std::string_view s, std::vector<std::string>& out) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == '/') {
            if (i > start) out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
}

// "." and ".." of an absolute host path applied by their names.
std::vector<std::string> normal_names(std::string_view abs) {
    std::vector<std::string> raw, out;
    split(abs, raw);
    for (auto& n : raw) {
        if (n == ".") continue;
        if (n == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(std::move(n));
    }
    return out;
}

bool under(const std::vector<std::string>& names, const std::string& root, std::size_t& depth) {
    std::vector<std::string> r = normal_names(root);
    if (r.size() > names.size()) return false;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (names[i] != r[i]) return false;
    depth = r.size();
    return true;
}

// The drive whose directory holds the absolute host path `names` (the
// deepest one), and how many of its names are the drive's.
bool drive_of_host(const std::vector<std::string>& names, std::size_t& drive, std::size_t& skip) {
    bool found = false;
    for (std::size_t i = 0; i < 26; ++i) {
        if (drive_fd(i) < 0) continue;
        std::size_t d = 0;
        for (const std::string* root : {&*drive_host(i), &drive_real(i)})
            if (under(names, *root, d) && (!found || d > skip)) {
                found = true;
                drive = i;
                skip = d;
            }
    }
    return found;
}

// Where the directory really is, for a link's relative target.
std::string real_dir(const Dir& dir) {
    char link[32], buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir.fd);
    ssize_t n = sys::readlink(link, buf, sizeof buf - 1);
    if (n > 0 && buf[0] == '/') return std::string(buf, static_cast<std::size_t>(n));
    return dir.host;
}

DirRef walk_names(std::size_t drive, const std::vector<std::string>& names, std::size_t count, int links);

// The directory that a link's target names, with `rest` below it.
DirRef follow_dir_link(const Dir& at, const std::string& target, const std::vector<std::string>& rest,
                       int links) {
    if (links >= kMaxLinks) {
        errno = ELOOP;
        return nullptr;
    }
    std::string abs = target[0] == '/' ? target : real_dir(at) + "/" + target;
    std::vector<std::string> names = normal_names(abs);
    std::size_t drive = 0, skip = 0;
    if (!drive_of_host(names, drive, skip)) {
        errno = EXDEV;  // out of every drive
        return nullptr;
    }
    std::vector<std::string> below(names.begin() + static_cast<std::ptrdiff_t>(skip), names.end());
    below.insert(below.end(), rest.begin(), rest.end());
    return walk_names(drive, below, below.size(), links + 1);
}

// The first `count` of `names` below drive `drive`, by hand.
DirRef walk_names(std::size_t drive, const std::vector<std::string>& names, std::size_t count, int links) {
    DirRef cur = make_dir(-1, true, *drive_host(drive));
    int at = drive_fd(drive);
    auto own = [&](int fd, bool readable, const std::string& name) {
        cur = make_dir(fd, readable, join(cur->host, name));
        at = fd;
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = names[i];
        bool readable = true;
        int fd = open_dir_at(at, name.c_str(), readable);
        if (fd < 0 && errno == ENOENT) {
            // The drive's own handle is not ours to list through a Dir that
            // closes it: a listing of it goes through a Dir of its own.
            if (cur->fd < 0) {
                int dup = sys::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dup >= 0) cur = make_dir(dup, true, cur->host);
            }
            if (cur->fd >= 0) {
                std::string matched = match_name(*cur, name);
                if (matched != name) {
                    name = matched;
                    fd = open_dir_at(at, name.c_str(), readable);
                } else {
                    errno = ENOENT;
                }
            }
        }
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            char buf[PATH_MAX];
            ssize_t n = sys::readlinkat(at, name.c_str(), buf, sizeof buf - 1);
            if (n <= 0) {
                errno = ENOTDIR;  // a file where a directory is looked for
                return nullptr;
            }
            std::vector<std::string> rest(names.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          names.begin() + static_cast<std::ptrdiff_t>(count));
            DirRef holder = cur;
            if (holder->fd < 0) {
                int dup = sys::openat(at, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (dup < 0) return nullptr;
                holder = make_dir(dup, false, cur->host);
            }
            return follow_dir_link(*holder, std::string(buf, static_cast<std::size_t>(n)), rest, links);
        }
        if (fd < 0) return nullptr;
        own(fd, readable, name);
    }
    if (cur->fd < 0) {
        // The drive's directory itself: a handle of its own, so that the
        // drive's stays open whatever becomes of this one.
        bool readable = true;
        int fd = sys::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            readable = false;
            fd = sys::openat(at, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0) return nullptr;
        cur = make_dir(fd, readable, cur->host);
    }
    return cur;
}

// The kernel's confined resolution, for a way without links that lead out
// of the drive and names as written: one call. Anything else is the walk's.
DirRef beneath(std::size_t drive, const std::string& rel, const std::string& host) {
    if (g_no_openat2 || rel.empty()) return nullptr;
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = sys::openat2(drive_fd(drive), rel.c_str(), &how, sizeof how);
    if (fd >= 0) return make_dir(fd, true, host);
    if (errno == ENOSYS || errno == E2BIG) g_no_openat2 = true;
    return nullptr;
}

DirRef dir_at(std::size_t drive, const std::vector<std::string_view>& names, std::size_t count) {
    std::string rel;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) rel += '/';
        rel += names[i];
    }
    std::string key = rel.empty() ? *drive_host(drive) : join(*drive_host(drive), rel);
    if (auto it = g_dirs.find(key); it != g_dirs.end()) return it->second;
    auto held = g_held.find(key);
    if (held != g_held.end())
        if (DirRef d = held->second.lock()) return d;
    DirRef d = beneath(drive, rel, key);
    if (!d) {
        std::vector<std::string> owned(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
        d = walk_names(drive, owned, count, 0);
    }
    if (!d) return d;
    if (g_held.size() >= kMaxDirs)
        for (auto it = g_held.begin(); it != g_held.end();)
            it = it->second.expired() ? g_held.erase(it) : ++it;
    g_held[key] = d;
    if (!spare_descriptors()) return d;
    if (g_dirs.size() >= kMaxDirs) g_dirs.clear();
    g_dirs.emplace(std::move(key), d);
    return d;
}

}  // namespace

void forget_dirs() {
    g_dirs.clear();
    g_held.clear();
    g_proc = Proc::unknown;
}

// The caches hold descriptors: only where the limit leaves plenty, so that a
// run under a tight limit needs no more than the files it has open.
bool spare_descriptors() {
    static const bool plenty = [] {
        struct rlimit rl;
        // A limit that cannot be looked at is taken as tight.
        return sys::nofile_limit(&rl) == 0 && (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= 2 * kMaxDirs);
    }();
    return plenty;
}

bool place_of(std::string_view dos, Place& out) {
    std::size_t drive = 0;
    const std::vector<std::string_view>* names = nullptr;
    if (!parse_dos(dos, drive, names)) return false;
    if (names->empty()) {
        // The drive's directory itself has no name to open as a file.
        errno = EISDIR;
        return false;
    }
    DirRef d = dir_at(drive, *names, names->size() - 1);
    if (!d) return false;
    out.dir = std::move(d);
    out.name = std::string(names->back());
    return true;
}

DirRef dir_of_dos(std::string_view dos) {
    std::size_t drive = 0;
    const std::vector<std::string_view>* names = nullptr;
    if (!parse_dos(dos, drive, names)) return nullptr;
    return dir_at(drive, *names, names->size());
}

int pin(Place& at, FileLook& look, bool* via_link) {
    if (via_link) *via_link = false;
    for (int links = 0;; ++links) {
        int fd = sys::openat(at.dir->fd, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            std::string matched = match_name(*at.dir, at.name);
            if (matched != at.name) {
                at.name = matched;
                fd = sys::openat(at.dir->fd, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            } else {
                errno = ENOENT;
            }
        }
        if (fd < 0) return -1;
        if (!look_at(fd, look)) {
            int err = errno;
            sys::close(fd);
            errno = err;
            return -1;
        }
        if (!S_ISLNK(look.mode)) return fd;
        char buf[PATH_MAX];
        ssize_t n = sys::readlinkat(fd, "", buf, sizeof buf - 1);
        int err = errno;
        sys::close(fd);
        if (n <= 0) {
            errno = n == 0 ? ENOENT : err;
            return -1;
        }
        if (via_link) *via_link = true;
        if (links >= kMaxLinks) {
            errno = ELOOP;
            return -1;
        }
        std::string target(buf, static_cast<std::size_t>(n));
        std::string abs = target[0] == '/' ? target : real_dir(*at.dir) + "/" + target;
        std::vector<std::string> names = normal_names(abs);
        std::size_t drive = 0, skip = 0;
        if (!drive_of_host(names, drive, skip) || names.size() == skip) {
            errno = EXDEV;
            return -1;
        }
        std::vector<std::string> below(names.begin() + static_cast<std::ptrdiff_t>(skip), names.end() - 1);
        DirRef d = walk_names(drive, below, below.size(), links + 1);
        if (!d) return -1;
        at.dir = std::move(d);
        at.name = names.back();
    }
}

std::string handle_path(int fd, const std::string& fallback) {
    if (g_proc == Proc::unknown)
        g_proc = sys::access("/proc/self/fd", X_OK) == 0 ? Proc::there : Proc::missing;
    if (g_proc == Proc::missing) return fallback;
    return "/proc/self/fd/" + std::to_string(fd);
}

int reopen(int opath, const Place& at, const FileLook& look, int flags) {
    // The handle's own file, through /proc: no name is looked up again, so
    // nothing put in the file's place since (a device, a FIFO) is opened.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", opath);
    int fd = sys::open(link, flags | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Without /proc: by the name, never following a link, never blocking,
    // and only when it is still the same file.
    fd = sys::openat(at.dir->fd, at.name.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A directory put in the file's place refuses a writer this way.
        if (errno == EISDIR) errno = EACCES;
        return -1;
    }
    FileLook now;
    if (look_at(fd, now) && now.dev == look.dev && now.ino == look.ino) return fd;
    sys::close(fd);
    errno = EACCES;
    return -1;
}

}  // namespace dos::posix
