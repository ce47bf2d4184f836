// The host layer on POSIX. See dos.h for the contract of each service.
#include "platform/dos.h"
#include "platform/rehearse.h"

#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>
#include <new>
#include <vector>

#include "support/codec.h"

namespace dos {

namespace {

int g_last_error = 0;

// ---- seams ----
std::array<long, static_cast<int>(Seam::count_)> g_fail_at{};
std::array<long, static_cast<int>(Seam::count_)> g_calls{};

bool seam_hits(Seam s) {
    int i = static_cast<int>(s);
    ++g_calls[i];
    return g_fail_at[i] != 0 && g_calls[i] == g_fail_at[i];
}

bool g_read_only = false;

bool refuse_write(const char* what) {
    if (!g_read_only) return false;
    std::fprintf(stderr, "read-only check: refused to %s\n", what);
    g_last_error = EROFS;
    return true;
}

// ---- paths ----
struct DriveTable {
    bool loaded = false;
    std::array<std::optional<std::string>, 26> roots;
    std::array<std::string, 26> real;  // symlink-free form, for the working directory
    char empty_letter = 0;             // the first DOS_DRIVE_<X> set but empty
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
    if (::realpath(root.c_str(), buf)) return buf;
    return root;
}

void load_drives() {
    if (g_drives.loaded) return;
    g_drives.loaded = true;
    bool any = false;
    for (int i = 0; i < 26; ++i) {
        char name[] = "DOS_DRIVE_X";
        name[10] = static_cast<char>('A' + i);
        const char* v = std::getenv(name);
        if (!v) continue;
        any = true;
        // Set but empty is a mistake, not the host root: no drive at all.
        if (*v) g_drives.roots[i] = strip_trailing_slashes(v);
        else if (!g_drives.empty_letter) g_drives.empty_letter = static_cast<char>('A' + i);
    }
    if (!any) g_drives.roots['C' - 'A'] = "/";
    for (int i = 0; i < 26; ++i)
        if (g_drives.roots[i]) g_drives.real[i] = real_root(*g_drives.roots[i]);
}

bool is_prefix_dir(const std::string& root, const std::string& path) {
    if (root == "/") return true;
    if (path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

// Whether a real (symlink-free) host path lies inside a mapped drive: only
// there may the conversion read or write.
bool inside_drives(const std::string& real) {
    load_drives();
    for (int i = 0; i < 26; ++i)
        if (g_drives.roots[i] && is_prefix_dir(g_drives.real[i], real)) return true;
    return false;
}

// Owner and group of `st` onto `fd` where the process may set them: a run
// as root must not hand the board's files to root; an unprivileged run
// keeps at least the group when it belongs to it.
void keep_owner(int fd, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) == 0) return;
    (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
}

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
    if (!::getcwd(buf, sizeof buf)) {
        // Deeper than a host path may be: say so, not "out of range".
        g_cwd_error = errno == ERANGE ? ENAMETOOLONG : errno;
        g_last_error = g_cwd_error;
        return std::nullopt;
    }
    g_cwd_error = 0;
    std::string cwd = buf;
    int best = -1;
    std::size_t best_len = 0;
    for (int i = 0; i < 26; ++i) {
        if (!g_drives.roots[i]) continue;
        const std::string& r = g_drives.real[i];
        if (is_prefix_dir(r, cwd) && (best < 0 || r.size() > best_len)) {
            best = i;
            best_len = r.size();
        }
    }
    if (best < 0) return std::nullopt;
    CwdInfo info;
    info.drive = static_cast<char>('A' + best);
    const std::string& r = g_drives.real[best];
    std::string rest = r == "/" ? cwd.substr(1) : cwd.substr(std::min(cwd.size(), r.size() + 1));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    info.rest = rest;
    info.dos = std::string(1, info.drive) + ":\\" + rest;
    g_cwd = info;
    return info;
}

bool ascii_iequal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = ascii_upper(*a), cb = ascii_upper(*b);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Directory listings by upper-cased name, each keeping the first match in
// byte order. A lookup that misses re-reads the directory only when it has
// changed since, so big directories (an index directory of thousands of
// files) are read once, not once per file.
struct DirListing {
    struct timespec mtime {};
    bool racy = false;  // read within the file system's time step of a change
    std::unordered_map<std::string, std::string> by_upper;
};
std::unordered_map<std::string, DirListing> g_listings;

std::string upper_ascii(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

bool read_listing(const std::string& dir, DirListing& out) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    out.mtime = st.st_mtim;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long age_ns = (now.tv_sec - st.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_mtim.tv_nsec);
    out.racy = age_ns < 50000000LL;
    out.by_upper.clear();
    while (struct dirent* e = ::readdir(d)) {
        auto [it, fresh] = out.by_upper.try_emplace(upper_ascii(e->d_name), e->d_name);
        if (!fresh && std::strcmp(e->d_name, it->second.c_str()) < 0) it->second = e->d_name;
    }
    ::closedir(d);
    return true;
}

std::string join(const std::string& dir, const std::string& name);

// Our own change of a directory's names keeps its listing current, so that
// the change does not cost a re-read.
void note_own_change(const std::string& dir, const std::string& added, const std::string& removed) {
    auto it = g_listings.find(dir);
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
        if (!fresh && std::strcmp(added.c_str(), a->second.c_str()) < 0) a->second = added;
    }
    // Our change is in the listing, and the conversion runs while the
    // installation is idle: the listing is current, not racy. Left racy, a
    // run of lookups that miss between our own changes (the index phase:
    // most boards have no index file) would re-read the directory each time.
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        it->second.mtime = st.st_mtim;
        it->second.racy = false;
    }
}

std::string dir_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 ? "/" : host.substr(0, slash);
}
std::string base_of(const std::string& host) { return host.substr(host.rfind('/') + 1); }

// The host name in `dir` that matches `name`: exact first, else the first
// case-insensitive match in byte order, else `name` as written.
std::string listed_name(const std::string& dir, const std::string& name);

std::string match_name(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::lstat(join(dir, name).c_str(), &st) == 0) return name;
    return listed_name(dir, name);
}

// Whether a listing of `dir`, current by the directory's time, holds no
// name like `name`: then the disk need not be asked for it. A search for a
// name that is not there is the slow one (most boards have no index file).
bool listed_as_missing(const std::string& dir, const std::string& name) {
    auto it = g_listings.find(dir);
    if (it == g_listings.end() || it->second.racy) return false;
    // A listed name is looked for on the disk as usual, without this check's
    // cost (the user phase searches for its files once per user).
    if (it->second.by_upper.count(upper_ascii(name))) return false;
    struct stat dst;
    return ::stat(dir.c_str(), &dst) == 0 && dst.st_mtim.tv_sec == it->second.mtime.tv_sec &&
           dst.st_mtim.tv_nsec == it->second.mtime.tv_nsec;
}

// match_name() for a name known not to exist as written.
std::string listed_name(const std::string& dir, const std::string& name) {
    struct stat st;
    std::string key = upper_ascii(name);
    auto it = g_listings.find(dir);
    for (int pass = 0; pass < 2; ++pass) {
        if (it != g_listings.end()) {
            auto hit = it->second.by_upper.find(key);
            if (hit != it->second.by_upper.end() &&
                ::lstat(join(dir, hit->second).c_str(), &st) == 0)
                return hit->second;
            struct stat dst;
            if (!it->second.racy && ::stat(dir.c_str(), &dst) == 0 &&
                dst.st_mtim.tv_sec == it->second.mtime.tv_sec &&
                dst.st_mtim.tv_nsec == it->second.mtime.tv_nsec)
                return name;  // unchanged since read: no such name
        }
        if (pass == 1) break;
        DirListing fresh;
        if (!read_listing(dir, fresh)) return name;
        it = g_listings.insert_or_assign(dir, std::move(fresh)).first;
    }
    return name;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Adds the names of a path (split on both separators, empty ones skipped)
// to `names`; they point into `p`.
void split_names(std::string_view p, std::vector<std::string_view>& names) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '\\' || p[i] == '/') {
            if (i > start) names.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
}

// ---- open handles ----
struct HandleInfo {
    std::string host;
    std::string real;  // after every symbolic link: where a replacement goes
    bool created = false;
    bool writable = false;
};
std::map<int, HandleInfo> g_handles;

// ---- terminal and temporary file, also for the signal handlers ----
struct termios g_saved_tty;
volatile sig_atomic_t g_tty_raw = 0;
char g_temp_path[PATH_MAX + 1] = {};
volatile sig_atomic_t g_temp_active = 0;

void restore_tty() {
    if (g_tty_raw) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
        g_tty_raw = 0;
    }
}

void remove_temp() {
    if (g_temp_active) {
        ::unlink(g_temp_path);
        g_temp_active = 0;
    }
}

extern "C" void on_fatal_signal(int sig) {
    restore_tty();
    remove_temp();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

ExitHook g_exit_hook = nullptr;

long env_long(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}

bool write_all(int fd, const char* p, std::size_t len) {
    while (len > 0) {
        if (seam_hits(Seam::write)) {
            errno = EIO;
            return false;
        }
        ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool lock_whole(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINVAL) {
        fl.l_pid = 0;
        if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
    }
    if (errno == EAGAIN || errno == EACCES) errno = EACCES;
    return false;
}

}  // namespace

// ---- last error ----
int last_error() { return g_last_error; }
void set_last_error(int err) { g_last_error = err; }
void clear_last_error() { g_last_error = 0; }
std::string error_text(int err) { return std::strerror(err); }

// ---- drives and paths ----
std::optional<std::string> drive_root(char letter) {
    load_drives();
    letter = ascii_upper(letter);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return g_drives.roots[letter - 'A'];
}

std::optional<std::string> dos_cwd() {
    auto c = current();
    if (!c) return std::nullopt;
    return c->dos;
}

char empty_drive() {
    load_drives();
    return g_drives.empty_letter;
}

int cwd_error() {
    current();
    return g_cwd ? 0 : g_cwd_error;
}

void reset_paths() {
    g_drives = DriveTable{};
    g_cwd.reset();
    g_cwd_error = 0;
    g_listings.clear();
}

namespace {

// The host path of a DOS path; with `match_case` each name is matched on
// the disk, without it the names are taken as written (no disk access).
std::optional<std::string> map_path(std::string_view p, bool match_case) {
    load_drives();
    if (!g_cwd) current();
    const std::optional<CwdInfo>& cwd = g_cwd;
    char drive = 0;
    std::string_view rest = p;
    bool from_root = false;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        drive = static_cast<char>(p[0] & ~0x20);
        rest = p.substr(2);
        // X:rest is relative to the working directory only on the current drive.
        from_root = !cwd || cwd->drive != drive || (!rest.empty() && (rest[0] == '\\' || rest[0] == '/'));
    } else {
        if (!cwd) {
            g_last_error = ENOENT;
            return std::nullopt;
        }
        drive = cwd->drive;
        from_root = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    }
    const auto& root = g_drives.roots[drive - 'A'];
    if (!root) {
        g_last_error = ENOENT;
        return std::nullopt;
    }
    // Every open and size search passes here: the names are views into the
    // path and the working directory, in a list kept from call to call.
    static std::vector<std::string_view> names;
    names.clear();
    if (!from_root) split_names(cwd->rest, names);
    split_names(rest, names);

    // Resolve "." and ".." by name first: never above the drive's directory.
    std::size_t kept = 0;
    for (std::string_view n : names) {
        if (n == ".") continue;
        if (n == "..") {
            if (kept > 0) --kept;
            continue;
        }
        names[kept++] = n;
    }
    std::string host = *root;
    if (!match_case) {
        std::size_t len = host.size();
        for (std::size_t i = 0; i < kept; ++i) len += 1 + names[i].size();
        host.reserve(len);
        for (std::size_t i = 0; i < kept; ++i) {
            if (host != "/") host += '/';
            host += names[i];
        }
        return host;
    }
    bool exists = true;
    for (std::size_t i = 0; i < kept; ++i) {
        std::string n(names[i]);
        std::string name = exists ? match_name(host, n) : n;
        host = join(host, name);
        struct stat st;
        exists = exists && ::lstat(host.c_str(), &st) == 0;
    }
    return host;
}

// The host path of `p` when its names as written (`literal`) name nothing.
// Mostly the directory exists as written and only the last name is to be
// matched: a file in another case, or one that is not there (most
// sub-boards have no index file).
std::string match_missing(std::string_view p, const std::string& literal) {
    std::string dir = dir_of(literal);
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0) return join(dir, listed_name(dir, base_of(literal)));
    return map_path(p, true).value_or(literal);
}

}  // namespace

// A path that exists as written is what the name-by-name match gives too
// (an exact name wins at every level), so it is tried first: one lookup
// instead of two per name, for the many opens of the user phase.
std::optional<std::string> host_path(std::string_view p) {
    auto literal = map_path(p, false);
    struct stat st;
    if (!literal || ::lstat(literal->c_str(), &st) == 0) return literal;
    return match_missing(p, *literal);
}

// ---- files ----
// The real host path of an open file, after every symbolic link.
std::optional<std::string> real_path_of(int fd, const std::string& host) {
    char link[32], buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    if (n > 0 && buf[0] == '/') return std::string(buf, static_cast<std::size_t>(n));
    if (::realpath(host.c_str(), buf)) return std::string(buf);
    return std::nullopt;
}

int open(std::string_view dos_path, std::uint16_t access) {
    if (rehearse::active()) return rehearse::open(dos_path, access);
    bool wants_write = (access & OPEN_WRITE) != 0;
    if (wants_write && refuse_write("open a file for writing")) return -1;
    // Never blocking: a FIFO put in place of a file between the look and
    // the open is refused below, not waited on. The flag does nothing to a
    // regular file.
    int flags = O_CLOEXEC | O_NONBLOCK | (wants_write ? ((access & OPEN_READ) ? O_RDWR : O_WRONLY) : O_RDONLY);
    auto refuse = [](int fd) {
        if (fd >= 0) ::close(fd);
        g_last_error = EACCES;  // as DOS refuses to open a directory or a device
        return -1;
    };
    // The names as written first; the match without regard to case only
    // when they name nothing.
    auto host = map_path(dos_path, false);
    if (!host) return -1;
    // Only a regular file is opened at all: opening a device may act on it.
    struct stat st;
    int found = ::stat(host->c_str(), &st);
    if (found != 0 && errno == ENOENT) {
        std::string matched = match_missing(dos_path, *host);
        if (matched != *host) found = ::stat(matched.c_str(), &st);
        else errno = ENOENT;
        host = matched;
    }
    if (found == 0 && !S_ISREG(st.st_mode)) return refuse(-1);
    int fd = -1;
    bool created = false;
    if (found == 0) {
        fd = ::open(host->c_str(), flags);
    } else if (errno == ENOENT && (access & OPEN_CREATE)) {
        // A new file only in a directory that is really inside a drive.
        char dir[PATH_MAX];
        if (::realpath(dir_of(*host).c_str(), dir) && !inside_drives(dir)) return refuse(-1);
        fd = ::open(host->c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        if (created) note_own_change(dir_of(*host), base_of(*host), "");
        if (fd < 0 && errno == EEXIST) fd = ::open(host->c_str(), flags);
    }
    if (fd < 0) {
        // A FIFO without a reader refuses a writer this way.
        if (errno == ENXIO) return refuse(-1);
        g_last_error = errno;
        return -1;
    }
    auto undo_create = [&] {
        if (!created) return;
        ::unlink(host->c_str());
        note_own_change(dir_of(*host), "", base_of(*host));
    };
    std::optional<std::string> real;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(real = real_path_of(fd, *host)) ||
        !inside_drives(*real)) {
        undo_create();
        return refuse(fd);
    }
    if (!lock_whole(fd, wants_write ? F_WRLCK : F_RDLCK)) {
        int err = errno;
        undo_create();
        ::close(fd);
        g_last_error = err;
        return -1;
    }
    g_handles[fd] = HandleInfo{*host, std::move(*real), created, wants_write};
    return fd;
}

int close(int handle) {
    rehearse::forget(handle);
    g_handles.erase(handle);
    if (::close(handle) != 0) {
        g_last_error = errno;
        return -1;
    }
    return 0;
}

long read(int handle, void* buf, std::size_t len) {
    if (seam_hits(Seam::read)) {
        g_last_error = EIO;
        return -1;
    }
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::read(handle, p + got, len - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            g_last_error = errno;
            return got ? static_cast<long>(got) : -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

long write(int handle, const void* buf, std::size_t len) {
    if (rehearse::active()) return rehearse::write(handle, buf, len);
    if (refuse_write("write")) return -1;
    if (!write_all(handle, static_cast<const char*>(buf), len)) {
        g_last_error = errno;
        return -1;
    }
    return static_cast<long>(len);
}

long read_at(int handle, void* buf, std::size_t len, long offset) {
    if (seam_hits(Seam::read)) {
        g_last_error = EIO;
        return -1;
    }
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::pread(handle, p + got, len - got, static_cast<off_t>(offset + static_cast<long>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            g_last_error = errno;
            return got ? static_cast<long>(got) : -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

long write_at(int handle, const void* buf, std::size_t len, long offset) {
    // A rehearsal keeps what is written by the handle's position.
    if (rehearse::active()) return seek(handle, offset, SEEK_SET) == offset ? rehearse::write(handle, buf, len) : -1;
    if (refuse_write("write")) return -1;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < len) {
        if (seam_hits(Seam::write)) {
            g_last_error = EIO;
            return -1;
        }
        ssize_t n = ::pwrite(handle, p + done, len - done, static_cast<off_t>(offset + static_cast<long>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            g_last_error = errno;
            return -1;
        }
        if (n == 0) {
            g_last_error = ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(len);
}

long seek(int handle, long offset, int whence) {
    off_t r = ::lseek(handle, offset, whence);
    if (r < 0) {
        g_last_error = errno;
        return -1;
    }
    return static_cast<long>(r);
}

long file_length(int handle) {
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        g_last_error = errno;
        return -1;
    }
    return static_cast<long>(st.st_size);
}

std::string handle_host_path(int handle) {
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? std::string() : it->second.host;
}

bool replace(int handle, std::string_view content) {
    if (rehearse::active()) return rehearse::replace(handle, content);
    if (refuse_write("replace a file")) return false;
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) {
        g_last_error = EBADF;
        return false;
    }
    HandleInfo& info = it->second;
    // Through a symbolic link the file is replaced where the link points,
    // which open() found to be a regular file inside a drive.
    const std::string target = info.real;
    std::string dir = target.substr(0, target.rfind('/'));
    if (dir.empty()) dir = "/";

    auto fail = [&](int err, int tmp_fd) {
        if (tmp_fd >= 0) ::close(tmp_fd);
        remove_temp();
        if (info.created) {
            ::unlink(info.host.c_str());
            note_own_change(dir_of(info.host), "", base_of(info.host));
            info.created = false;
        }
        g_last_error = err;
        return false;
    };

    int tmp = -1;
    for (int attempt = 0; attempt < 100 && tmp < 0; ++attempt) {
        std::snprintf(g_temp_path, sizeof g_temp_path, "%s/~1ato1b.%ld.%d",
                      dir == "/" ? "" : dir.c_str(), static_cast<long>(::getpid()), attempt);
        tmp = ::open(g_temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (tmp < 0 && errno != EEXIST) return fail(errno, -1);
    }
    if (tmp < 0) return fail(EEXIST, -1);
    g_temp_active = 1;

    if (!write_all(tmp, content.data(), content.size())) return fail(errno, tmp);
    struct stat st;
    if (::fstat(handle, &st) != 0) return fail(errno, tmp);
    mode_t mode = st.st_mode & 07777;
    if (info.created) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        keep_owner(tmp, st);  // before the bits: a new owner clears set-id bits
    }
    if (::fchmod(tmp, mode) != 0) return fail(errno, tmp);
    if (seam_hits(Seam::flush)) return fail(EIO, tmp);
    if (::fsync(tmp) != 0) return fail(errno, tmp);
    if (::close(tmp) != 0) return fail(errno, -1);
    if (seam_hits(Seam::rename)) return fail(EIO, -1);
    // The name must still be the file that is held: nothing else put there
    // since the open is replaced.
    struct stat now;
    if (::lstat(target.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return fail(EACCES, -1);
    if (::rename(g_temp_path, target.c_str()) != 0) return fail(errno, -1);
    // Names unchanged; the time moved. Lookups know the directory by the
    // name it was reached under, which the real path need not be.
    note_own_change(dir, "", "");
    if (dir_of(info.host) != dir) note_own_change(dir_of(info.host), "", "");
    g_temp_active = 0;
    info.created = false;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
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
    if (DIR* d = ::opendir(dir.c_str())) {
        bool clash = false;
        while (struct dirent* e = ::readdir(d))
            if (ascii_iequal(e->d_name, base.c_str()) && join(dir, e->d_name) != *hf) clash = true;
        ::closedir(d);
        if (clash) {
            g_last_error = EEXIST;
            return false;
        }
    }
    if (seam_hits(Seam::rename)) {
        g_last_error = EIO;
        return false;
    }
    auto renamed = [&] {
        note_own_change(dir_of(*hf), "", base_of(*hf));
        note_own_change(dir, base, "");
        return true;
    };
    if (::renameat2(AT_FDCWD, hf->c_str(), AT_FDCWD, ht->c_str(), RENAME_NOREPLACE) == 0) return renamed();
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (::link(hf->c_str(), ht->c_str()) == 0) {
            if (::unlink(hf->c_str()) == 0) return renamed();
            int err = errno;
            ::unlink(ht->c_str());
            g_last_error = err;
            return false;
        }
    }
    g_last_error = errno;
    return false;
}

long find_file_size(std::string_view dos_path) {
    if (rehearse::active()) return rehearse::find_file_size(dos_path);
    auto host = map_path(dos_path, false);
    if (!host) return -1;
    if (listed_as_missing(dir_of(*host), base_of(*host))) {
        g_last_error = ENOENT;
        return -1;
    }
    struct stat st;
    int found = ::stat(host->c_str(), &st);
    if (found != 0 && errno == ENOENT) {
        std::string matched = match_missing(dos_path, *host);
        if (matched != *host) found = ::stat(matched.c_str(), &st);
        else errno = ENOENT;
    }
    if (found != 0) {
        g_last_error = errno;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        g_last_error = ENOENT;
        return -1;
    }
    return static_cast<long>(st.st_size);
}

FileKind file_kind(std::string_view dos_path) {
    int saved = g_last_error;
    auto host = host_path(dos_path);
    g_last_error = saved;
    if (!host) return FileKind::missing;
    struct stat st;
    if (::lstat(host->c_str(), &st) != 0) return FileKind::missing;
    char real[PATH_MAX];
    // A link that leads nowhere is no regular file either.
    if (!::realpath(host->c_str(), real) || ::stat(real, &st) != 0) return FileKind::special;
    if (!S_ISREG(st.st_mode)) return FileKind::special;
    return inside_drives(real) ? FileKind::regular : FileKind::outside;
}

bool copy_owner_and_mode(std::string_view from_dos, int to_handle) {
    auto from = host_path(from_dos);
    struct stat st;
    if (!from) return false;
    if (::stat(from->c_str(), &st) != 0) {
        g_last_error = errno;
        return false;
    }
    keep_owner(to_handle, st);
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(to_handle, st.st_mode & 07777) != 0) {
        g_last_error = errno;
        return false;
    }
    return true;
}

int held_by_other(std::string_view dos_path) {
    auto host = host_path(dos_path);
    if (!host) return -1;
    // Only a regular file is examined; none is waited on.
    struct stat st;
    if (::stat(host->c_str(), &st) != 0) {
        g_last_error = errno;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        g_last_error = EACCES;
        return -1;
    }
    int fd = ::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        g_last_error = errno;
        return -1;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int held = -1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0) {
        held = fl.l_type != F_UNLCK;
    } else if (errno == EINVAL) {
        fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &fl) == 0) held = fl.l_type != F_UNLCK;
    }
    ::close(fd);
    return held;
}

bool dir_writable(std::string_view dos_dir) {
    auto host = host_path(dos_dir);
    return host && ::access(host->c_str(), W_OK | X_OK) == 0;
}

long long free_bytes(std::string_view dos_dir) {
    auto host = host_path(dos_dir);
    struct statvfs vfs;
    if (!host || ::statvfs(host->c_str(), &vfs) != 0) return -1;
    return static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
}

// ---- streams ----
InStream::InStream(int handle) : handle_(handle) {}
InStream::~InStream() {
    if (rehearse::active()) {
        long consumed = -1;
        if (!eof_ && !error_) {
            off_t at = ::lseek(handle_, 0, SEEK_CUR);
            consumed = at < 0 ? -1 : static_cast<long>(at) - static_cast<long>(len_ - pos_);
        }
        rehearse::stream_closed(handle_, consumed);
    }
    dos::close(handle_);
}

bool InStream::fill() {
    if (eof_ || error_) return false;
    ssize_t n;
    do n = ::read(handle_, buf_, sizeof buf_);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        g_last_error = errno;
        error_ = true;
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
}

int InStream::getc() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
}

// As getc() byte by byte, but a buffer's worth at a time: the readers take
// every line of files of many megabytes through here. The stream reads on
// (and may see its end) only when the line needs more bytes.
std::size_t InStream::gets(char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got + 1 < n) {
        if (pos_ == len_ && !fill()) break;
        const char* start = buf_ + pos_;
        std::size_t want = std::min(len_ - pos_, n - 1 - got);
        const void* lf = std::memchr(start, '\n', want);
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : want;
        std::memcpy(buf + got, start, take);
        got += take;
        pos_ += take;
        if (lf) break;
    }
    if (n) buf[got] = '\0';
    return got;
}

std::unique_ptr<InStream> fdopen_read(int handle) {
    if (!alloc_ok(sizeof(InStream))) return nullptr;
    return std::make_unique<InStream>(handle);
}

std::unique_ptr<InStream> fopen_read(std::string_view dos_path) {
    int fd = dos::open(dos_path, OPEN_READ);
    if (fd < 0) return nullptr;
    auto s = fdopen_read(fd);
    if (!s) dos::close(fd);
    return s;
}

// ---- console ----
namespace {
int g_console_error = 0;  // the first failure of the console, 0 while it takes everything
}

bool flush_console() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (!g_console_error) g_console_error = errno ? errno : EIO;
    }
    return g_console_error == 0;
}

int console_error() { return g_console_error; }

int read_key() {
    flush_console();
    if (rehearse::active()) return ' ';
    unsigned char c;
    bool tty = ::isatty(STDIN_FILENO);
    if (tty && ::tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
        struct termios raw = g_saved_tty;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        g_tty_raw = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ssize_t n;
    do n = ::read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    restore_tty();
    return n == 1 ? c : -1;
}

void pause_ms(int ms) {
    if (rehearse::active()) return;
    struct timespec ts {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- time ----
long long local_midnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return -1;
    return static_cast<long long>(t);
}


// ---- process ----
void exit_program(int status) {
    flush_console();
    restore_tty();
    remove_temp();
    if (g_exit_hook) g_exit_hook(status);
    std::exit(status);
}

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

void init() {
#ifdef __GLIBC__
    // The index phase allocates and frees a whole index (a few MB) per
    // sub-board; handing that memory back to the system after each board
    // and faulting it in again for the next cost as much as the conversion
    // itself. Keep it: the peak stays the largest index's.
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
#endif
    // A closed standard stream is held by the null device, so that no file
    // the conversion opens takes its number (console text would go into
    // it); a closed standard output is a console lost from the start.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) break;
        if (fd == STDOUT_FILENO) g_console_error = EBADF;
    }
    // A write into a pipe with no reader, or beyond the file-size limit,
    // fails and takes the normal failure path instead of ending the run.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
    g_fail_at[static_cast<int>(Seam::alloc)] = env_long("ONEATOONEB_FAIL_ALLOC");
    g_fail_at[static_cast<int>(Seam::write)] = env_long("ONEATOONEB_FAIL_WRITE");
    g_fail_at[static_cast<int>(Seam::flush)] = env_long("ONEATOONEB_FAIL_FLUSH");
    g_fail_at[static_cast<int>(Seam::rename)] = env_long("ONEATOONEB_FAIL_RENAME");
}

// ---- seams ----
void fail_at(Seam seam, long nth) { g_fail_at[static_cast<int>(seam)] = nth; }
long seam_calls(Seam seam) { return g_calls[static_cast<int>(seam)]; }
void reset_seams() {
    g_fail_at.fill(0);
    g_calls.fill(0);
}

bool alloc_ok(std::size_t) {
    if (seam_hits(Seam::alloc)) {
        g_last_error = ENOMEM;
        return false;
    }
    return true;
}

void set_read_only(bool on) { g_read_only = on; }

}  // namespace dos
