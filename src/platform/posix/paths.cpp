// DOS paths on a POSIX host: the drive table from DOS_DRIVE_<X>, the
// working directory in its DOS form, and the match of each name against the
// host directory without regard to case, with the listings cache that keeps
// large directories from being read once per file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos::posix {

namespace {

struct DriveTable {
    bool loaded = false;
    std::array<std::optional<std::string>, 26> roots;
    std::array<std::string, 26> real;  // symlink-free form, for the working directory
    std::array<int, 26> fd;            // each drive's directory, opened once (-1: none)
    DriveFault fault;
};
DriveTable g_drives;

std::string strip_trailing_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The real (symlink-free) form of a drive's directory, for comparing with
// the working directory.
std::string real_root(const std::string& root) {
    char buf[PATH_MAX];
    if (sys::realpath(root.c_str(), buf)) return buf;
    return root;
}

void close_drives() {
    if (!g_drives.loaded) return;
    for (int fd : g_drives.fd)
        if (fd >= 0) sys::close(fd);
}

// There is no default drive: only the letters set are drives, and a
// variable that is set but empty, or whose directory cannot be opened as
// one, is a mistake that the programs report before anything else.
void load_drives() {
    if (g_drives.loaded) return;
    g_drives.loaded = true;
    g_drives.fd.fill(-1);
    bool any = false;
    auto fault = [](DriveFault f) {
        if (g_drives.fault.kind == DriveFault::none) g_drives.fault = std::move(f);
    };
    for (std::size_t i = 0; i < 26; ++i) {
        char name[] = "DOS_DRIVE_X";
        const char letter = static_cast<char>('A' + i);
        name[10] = letter;
        const char* v = std::getenv(name);
        if (!v) continue;
        any = true;
        if (!*v) {
            fault({DriveFault::empty, letter, 0, {}, nullptr});
            continue;
        }
        int fd = sys::openat(AT_FDCWD, v, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fault({DriveFault::unusable, letter, errno, v, nullptr});
            continue;
        }
        g_drives.fd[i] = fd;
        g_drives.roots[i] = strip_trailing_slashes(v);
        g_drives.real[i] = real_root(*g_drives.roots[i]);
    }
    if (!any) fault({DriveFault::no_drive, 0, 0, {}, "DOS_DRIVE_C=/srv/bbs"});
}

bool is_prefix_dir(const std::string& root, const std::string& path) {
    if (root == "/") return true;
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

int drive_fd(std::size_t i) {
    load_drives();
    return g_drives.fd[i];
}
const std::optional<std::string>& drive_host(std::size_t i) {
    load_drives();
    return g_drives.roots[i];
}
const std::string& drive_real(std::size_t i) {
    load_drives();
    return g_drives.real[i];
}

namespace {

struct CwdInfo {
    char drive;        // 'A'..'Z'
    std::string dos;   // C:\NODE1
    std::string rest;  // NODE1\SUB (no leading separator), DOS separators
};

// The converter never changes its working directory, so it is fetched once
// (reset_paths() forgets it); every path is resolved against it.
std::optional<CwdInfo> g_cwd;
int g_cwd_error = 0;  // why the working directory could not be fetched

std::optional<CwdInfo> current() {
    load_drives();
    if (g_cwd) return g_cwd;
    char buf[PATH_MAX];
    if (!sys::getcwd(buf, sizeof buf)) {
        // Deeper than a host path may be: say so, not "out of range".
        g_cwd_error = errno == ERANGE ? ENAMETOOLONG : errno;
        set_last_error(g_cwd_error);
        return std::nullopt;
    }
    g_cwd_error = 0;
    std::string cwd = buf;
    std::optional<std::size_t> best;
    std::size_t best_len = 0;
    for (std::size_t i = 0; i < 26; ++i) {
        if (!g_drives.roots[i]) continue;
        const std::string& r = g_drives.real[i];
        if (is_prefix_dir(r, cwd) && (!best || r.size() > best_len)) {
            best = i;
            best_len = r.size();
        }
    }
    if (!best) return std::nullopt;
    CwdInfo info;
    info.drive = static_cast<char>('A' + *best);
    const std::string& r = g_drives.real[*best];
    std::string rest = r == "/" ? cwd.substr(1) : cwd.substr(std::min(cwd.size(), r.size() + 1));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    info.rest = rest;
    info.dos = std::string(1, info.drive) + ":\\" + rest;
    g_cwd = info;
    return info;
}

}  // namespace

bool ascii_iequal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = path::ascii_upper(*a), cb = path::ascii_upper(*b);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

namespace {

// Directory listings by upper-cased name, each keeping the first match in
// byte order, by the directory's host path as the walk named it. A lookup
// that misses re-reads the directory only when it has changed since, so
// big directories (an index directory of thousands of files) are read
// once, not once per file.
struct DirListing {
    struct timespec mtime {};
    bool racy = false;  // read within the file system's time step of a change
    std::unordered_map<std::string, std::string> by_upper;
    // The upper-cased names that more than one name of the directory has.
    std::unordered_set<std::string> shared;
};
std::unordered_map<std::string, DirListing> g_listings;

std::string upper_ascii(std::string s) {
    for (char& c : s) c = path::ascii_upper(c);
    return s;
}

bool dir_time(const Dir& dir, struct timespec& mtime) {
    struct stat st;
    if (sys::fstat(dir.fd, &st) != 0) return false;
    mtime = st.st_mtim;
    return true;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool read_listing(const Dir& dir, DirListing& out) {
    if (!dir_time(dir, out.mtime)) return false;
    int fd = sys::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = sys::fdopendir(fd);
    if (!d) {
        sys::close(fd);
        return false;
    }
    struct timespec now;
    sys::clock_gettime(CLOCK_REALTIME, &now);
    long long age_ns = (now.tv_sec - out.mtime.tv_sec) * 1000000000LL + (now.tv_nsec - out.mtime.tv_nsec);
    out.racy = age_ns < 50000000LL;
    out.by_upper.clear();
    out.shared.clear();
    while (struct dirent* e = sys::readdir(d)) {
        auto [it, fresh] = out.by_upper.try_emplace(upper_ascii(e->d_name), e->d_name);
        if (fresh) continue;
        out.shared.insert(it->first);
        if (std::strcmp(e->d_name, it->second.c_str()) < 0) it->second = e->d_name;
    }
    sys::closedir(d);
    return true;
}

// A listing that still holds what the directory holds: not read within a
// change's time step, and the directory unchanged since.
bool current(const Dir& dir, const DirListing& listing) {
    struct timespec now;
    return !listing.racy && dir_time(dir, now) && same_time(now, listing.mtime);
}

bool exists_at(const Dir& dir, const std::string& name) {
    struct statx sx;
    return sys::statx(dir.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0;
}

}  // namespace

// Our own change of a directory's names keeps its listing current, so that
// the change does not cost a re-read.
void note_own_change(const Dir& dir, const std::string& added, const std::string& removed) {
    auto it = g_listings.find(dir.host);
    if (it == g_listings.end()) return;
    if (!removed.empty()) {
        auto r = it->second.by_upper.find(upper_ascii(removed));
        if (r != it->second.by_upper.end() && r->second == removed) {
            // Another case variant may remain: read it again when needed.
            g_listings.erase(it);
            return;
        }
    }
    if (!added.empty()) {
        auto [a, fresh] = it->second.by_upper.try_emplace(upper_ascii(added), added);
        if (!fresh && a->second != added) it->second.shared.insert(a->first);
        if (!fresh && std::strcmp(added.c_str(), a->second.c_str()) < 0) a->second = added;
    }
    // Our change is in the listing, and the conversion runs while the
    // installation is idle: the listing is current, not racy. Left racy, a
    // run of lookups that miss between our own changes (the index phase:
    // most boards have no index file) would re-read the directory each time.
    if (dir_time(dir, it->second.mtime)) it->second.racy = false;
}

// Whether a listing of `dir`, current by the directory's time, holds no
// name like `name`: then the disk need not be asked for it. A search for a
// name that is not there is the slow one (most boards have no index file).
bool listed_as_missing(const Dir& dir, const std::string& name) {
    auto it = g_listings.find(dir.host);
    if (it == g_listings.end() || it->second.racy) return false;
    // A listed name is looked for on the disk as usual, without this check's
    // cost (the user phase searches for its files once per user).
    if (it->second.by_upper.count(upper_ascii(name))) return false;
    return current(dir, it->second);
}

// The host name in `dir` that matches `name`: exact first, else the first
// case-insensitive match in byte order, else `name` as written.
std::string match_name(const Dir& dir, const std::string& name) {
    if (exists_at(dir, name)) return name;
    std::string key = upper_ascii(name);
    auto it = g_listings.find(dir.host);
    for (int pass = 0; pass < 2; ++pass) {
        if (it != g_listings.end()) {
            auto hit = it->second.by_upper.find(key);
            if (hit != it->second.by_upper.end() && exists_at(dir, hit->second)) return hit->second;
            if (current(dir, it->second)) return name;  // unchanged since read: no such name
        }
        if (pass == 1) break;
        DirListing fresh;
        if (!read_listing(dir, fresh)) return name;
        it = g_listings.insert_or_assign(dir.host, std::move(fresh)).first;
    }
    return name;
}

bool has_case_variant(const Dir& dir, const std::string& name) {
    auto it = g_listings.find(dir.host);
    if (it == g_listings.end() || !current(dir, it->second)) {
        DirListing fresh;
        if (!read_listing(dir, fresh)) return false;
        it = g_listings.insert_or_assign(dir.host, std::move(fresh)).first;
    }
    return it->second.shared.count(upper_ascii(name)) != 0;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

bool parse_dos(std::string_view p, std::size_t& drive, const std::vector<std::string_view>*& names) {
    load_drives();
    if (!g_cwd) current();
    const std::optional<CwdInfo>& cwd = g_cwd;
    // Every open and size search passes here: the names are views into the
    // path and the working directory, in a list kept from call to call.
    static path::Parsed parsed;
    if (!path::parse(p, cwd ? cwd->drive : 0, cwd ? std::string_view(cwd->rest) : std::string_view(),
                     parsed)) {
        errno = ENOENT;
        return false;
    }
    drive = static_cast<std::size_t>(parsed.drive - 'A');
    if (g_drives.fd[drive] < 0) {
        errno = ENOENT;
        return false;
    }
    names = &parsed.names;
    return true;
}

}  // namespace dos::posix

namespace dos {

using namespace posix;

std::optional<std::string> drive_root(char letter) {
    load_drives();
    letter = path::ascii_upper(letter);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return g_drives.roots[static_cast<std::size_t>(letter - 'A')];
}

std::optional<std::string> dos_cwd() {
    auto c = current();
    if (!c) return std::nullopt;
    return c->dos;
}

DriveFault drive_fault() {
    load_drives();
    return g_drives.fault;
}

char whole_host_drive() {
    load_drives();
    for (std::size_t i = 0; i < 26; ++i)
        if (g_drives.roots[i] && g_drives.real[i] == "/") return static_cast<char>('A' + i);
    return 0;
}

int cwd_error() {
    current();
    return g_cwd ? 0 : g_cwd_error;
}

void forget_cwd() {
    forget_dirs();
    g_cwd.reset();
    g_cwd_error = 0;
    g_listings.clear();
    forget_checked_file();
}

void reset_paths() {
    forget_dirs();
    close_drives();
    g_drives = DriveTable{};
    g_cwd.reset();
    g_cwd_error = 0;
    g_listings.clear();
    forget_checked_file();
}

// The host path of a DOS path as the walk names it (its last name matched
// on the disk): for what a test or a message shows, never for a host call.
std::optional<std::string> host_path(std::string_view p) {
    Place at;
    if (!place_of(p, at)) {
        set_last_error(errno == EXDEV ? EACCES : errno);
        return std::nullopt;
    }
    at.name = match_name(*at.dir, at.name);
    return at.host();
}

}  // namespace dos
