// The files of a rehearsal written out for the operator (1ato1b-check
// --into DIR): one directory per drive letter under DIR, each file under
// the names its host path has below the drive's directory. DIR is opened
// once; everything below it is made by us, from its handle, never through
// a link: a directory is made and then opened without following one, a
// file is created only where no name is.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse_host.h"

namespace dos {

namespace {

int g_root = -1;               // DIR, the one descriptor held throughout
std::string g_name;            // DIR as the operator wrote it, for messages
std::string g_failure;         // the first failure of writing under DIR
std::set<std::string> g_made;  // the files made so far, below DIR
bool g_took_one = false;       // DIR's handle is one the conversion would have had

std::string cause(int err) { return error_text(err); }

void failed(const std::string& what, int err) {
    if (g_failure.empty()) g_failure = what + ": " + cause(err);
}

// The drive whose directory a host path lies in (the deepest one), and
// the names below it; false for none.
bool below_drive(const std::string& host, std::string& rel) {
    std::size_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < 26; ++i) {
        if (posix::drive_fd(i) < 0 || !posix::drive_host(i)) continue;
        const std::string& root = *posix::drive_host(i);
        bool under = root == "/" ? host.size() > 1 && host[0] == '/'
                                 : host.size() > root.size() + 1 && host.compare(0, root.size(), root) == 0 &&
                                       host[root.size()] == '/';
        if (under && (!found || root.size() > best)) {
            found = true;
            best = root.size();
            rel =
                std::string(1, static_cast<char>('A' + i)) + (root == "/" ? host : host.substr(root.size()));
        }
    }
    return found;
}

// A directory below `at`, made when it is not there, opened without
// following a link.
int dir_below(int at, const std::string& name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = sys::openat(at, name.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (sys::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return sys::openat(at, name.c_str(), flags);
}

// A handle of the directory that holds `rel` below DIR, walked from DIR
// name by name; -1 with the failure kept. Closed by the caller at once:
// apart from DIR, the check holds no descriptor of its own between calls,
// so the conversion's own opens meet the limit they would meet.
int dir_holding(const std::string& rel) {
    std::size_t last = rel.rfind('/');
    int at = sys::dup(g_root);
    if (at < 0) failed(g_name, errno);
    for (std::size_t from = 0; at >= 0 && from < last;) {
        std::size_t slash = rel.find('/', from);
        int next = dir_below(at, rel.substr(from, slash - from));
        int err = errno;
        sys::close(at);
        if (next < 0) failed(g_name + "/" + rel.substr(0, slash), err);
        at = next;
        from = slash + 1;
    }
    return at;
}

// The file `rel` below DIR opened with `flags`, through its directory.
int open_below(const std::string& rel, int flags) {
    int at = dir_holding(rel);
    if (at < 0) return -1;
    std::string name = rel.substr(rel.rfind('/') + 1);
    int fd = -1;
    // A file made before is made again: the run rewrote it.
    if ((flags & O_EXCL) && g_made.count(rel) && sys::unlink(at, name.c_str(), 0) != 0 && errno != ENOENT)
        failed(g_name + "/" + rel, errno);
    else if ((fd = sys::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666)) < 0)
        failed(g_name + "/" + rel, errno);
    sys::close(at);
    if (fd >= 0) g_made.insert(rel);
    return fd;
}

int open_host(const std::string& host, int flags) {
    std::string rel;
    if (g_root < 0) return -1;
    if (!below_drive(host, rel)) {
        failed(host, ENOENT);
        return -1;
    }
    return open_below(rel, flags);
}

}  // namespace

namespace rehearse::into {

bool on() { return g_root >= 0; }

bool took_one() { return g_root >= 0 && g_took_one; }

int create(const std::string& host) { return open_host(host, O_RDWR | O_CREAT | O_EXCL); }

int open_again(const std::string& host) { return open_host(host, O_RDWR); }

bool put(int fd, const void* buf, std::size_t len, long long at) {
    const char* p = static_cast<const char*>(buf);
    for (std::size_t done = 0; done < len;) {
        ssize_t n =
            sys::pwrite(fd, p + done, len - done, static_cast<off_t>(at + static_cast<long long>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed(g_name, errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void close(int file) { sys::close(file); }

void rename(const std::string& from_host, const std::string& to_host) {
    std::string from, to;
    if (g_root < 0 || !below_drive(from_host, from) || !below_drive(to_host, to) || !g_made.count(from))
        return;
    int to_fd = create(to_host);  // the new name's directory made, and the name held
    if (to_fd < 0) return;
    sys::close(to_fd);
    int from_at = dir_holding(from), to_at = from_at >= 0 ? dir_holding(to) : -1;
    if (from_at >= 0 && to_at >= 0 &&
        sys::rename(from_at, from.substr(from.rfind('/') + 1).c_str(), to_at,
                    to.substr(to.rfind('/') + 1).c_str()) != 0)
        failed(g_name + "/" + from, errno);
    else if (from_at >= 0 && to_at >= 0) g_made.erase(from);
    if (from_at >= 0) sys::close(from_at);
    if (to_at >= 0) sys::close(to_at);
}

std::string end() {
    if (g_root >= 0) sys::close(g_root);
    g_root = -1;
    g_made.clear();
    std::string out;
    out.swap(g_failure);
    return out;
}

}  // namespace rehearse::into

std::string rehearse_into(std::string_view dir_in) {
    std::string dir(dir_in);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return "no directory named";
    struct stat st;
    int fd = -1;
    std::string real;
    if (sys::lstat(dir.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
        if (!S_ISDIR(st.st_mode)) return "it is not a directory";
        fd = sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return cause(errno);
        char buf[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = sys::readlink(link.c_str(), buf, sizeof buf - 1);
        if (n > 0 && buf[0] == '/') real.assign(buf, static_cast<std::size_t>(n));
        else if (sys::realpath(dir.c_str(), buf)) real = buf;
        else {
            int err = errno;
            sys::close(fd);
            return cause(err);
        }
    } else if (errno != ENOENT) {
        return cause(errno);
    }
    // A new directory: its place is looked at before it is made.
    std::string parent = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
    if (parent.empty()) parent = "/";
    std::string base = dir.substr(dir.rfind('/') + 1);
    int parent_fd = -1;
    if (fd < 0) {
        if (base == "." || base == "..") return cause(ENOENT);
        parent_fd = sys::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char buf[PATH_MAX];
        if (parent_fd < 0 || !sys::realpath(parent.c_str(), buf)) {
            int err = errno;
            if (parent_fd >= 0) sys::close(parent_fd);
            return cause(err);
        }
        real = std::string(buf) == "/" ? "/" + base : std::string(buf) + "/" + base;
    }
    auto drop = [&] {
        if (fd >= 0) sys::close(fd);
        if (parent_fd >= 0) sys::close(parent_fd);
    };
    for (std::size_t i = 0; i < 26; ++i) {
        if (posix::drive_fd(i) < 0) continue;
        const std::string& r = posix::drive_real(i);
        if (r == "/" || real == r || (real.compare(0, r.size(), r) == 0 && real[r.size()] == '/')) {
            drop();
            return std::string("it lies inside drive ") + static_cast<char>('A' + i) + ": (" + r + ")";
        }
    }
    if (fd >= 0) {
        int list = sys::dup(fd);
        DIR* d = list >= 0 ? sys::fdopendir(list) : nullptr;
        if (!d) {
            int err = errno;
            if (list >= 0) sys::close(list);
            drop();
            return cause(err);
        }
        bool empty = true;
        while (struct dirent* e = sys::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
        sys::closedir(d);
        if (!empty) {
            drop();
            return "it is not empty";
        }
    } else {
        if (sys::mkdirat(parent_fd, base.c_str(), 0777) != 0) {
            int err = errno;
            drop();
            return cause(err);
        }
        fd = sys::openat(parent_fd, base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            drop();
            return cause(err);
        }
        sys::close(parent_fd);
        parent_fd = -1;
    }
    g_root = fd;
    g_name = dir;
    // DIR's handle is the check's own: the conversion keeps the descriptors
    // it would have, where the hard limit leaves room for one more.
    struct rlimit rl;
    g_took_one = false;
    if (sys::nofile_limit(&rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        ++rl.rlim_cur;
        g_took_one = rl.rlim_cur > rl.rlim_max || sys::set_nofile_limit(&rl) != 0;
    }
    g_failure.clear();
    return {};
}

}  // namespace dos
