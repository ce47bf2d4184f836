// The files of a rehearsal written out for the operator (1ato1b-check
// --into DIR): one directory per drive letter under DIR, each file under
// the names its host path has below the drive's directory. DIR is opened
// once; everything below it is made by us, from its handle, never through
// a link: a directory is made and then opened without following one, a
// file is created only where no name is.
#include <fcntl.h>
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
#include "platform/posix/rehearse.h"

namespace dos {

namespace {

int g_root = -1;               // DIR
std::string g_name;            // DIR as the operator wrote it, for messages
std::string g_failure;         // the first failure of writing under DIR
std::set<std::string> g_made;  // the files made so far, below DIR
// The directory of the last file made (the index phase writes many in one).
std::string g_dir_rel;
int g_dir_fd = -1;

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
    if (sys::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return sys::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The handle of the directory `rel` below DIR (held until the next one);
// -1 with `failed_at` the one that could not be made or opened.
int dir_of_rel(const std::string& rel, std::string& failed_at) {
    if (g_dir_fd >= 0 && rel == g_dir_rel) return g_dir_fd;
    if (g_dir_fd >= 0) sys::close(g_dir_fd);
    g_dir_fd = -1;
    int at = sys::dup(g_root);
    for (std::size_t from = 0; at >= 0 && from < rel.size();) {
        std::size_t slash = rel.find('/', from);
        if (slash == std::string::npos) slash = rel.size();
        int next = dir_below(at, rel.substr(from, slash - from));
        int err = errno;
        if (next < 0) failed_at = rel.substr(0, slash);
        sys::close(at);
        errno = err;
        at = next;
        from = slash + 1;
    }
    if (at >= 0) {
        g_dir_fd = at;
        g_dir_rel = rel;
    }
    return at;
}

}  // namespace

namespace rehearse::into {

bool on() { return g_root >= 0; }

int create(const std::string& host) {
    if (g_root < 0) return -1;
    std::string rel;
    if (!below_drive(host, rel)) {
        failed(host, ENOENT);
        return -1;
    }
    std::size_t slash = rel.rfind('/');
    std::string dir = rel.substr(0, slash), name = rel.substr(slash + 1);
    std::string failed_at;
    int at = dir_of_rel(dir, failed_at);
    if (at < 0) {
        failed(g_name + "/" + failed_at, errno);
        return -1;
    }
    // A file made before is made again: the run rewrote it.
    if (!g_made.insert(rel).second && sys::unlink(at, name.c_str(), 0) != 0 && errno != ENOENT) {
        failed(g_name + "/" + rel, errno);
        return -1;
    }
    int fd = sys::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) failed(g_name + "/" + rel, errno);
    return fd;
}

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

bool copy(int from, int to) {
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = sys::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed(g_name, errno);
            return false;
        }
        if (n == 0) return true;
        if (!put(to, buf, static_cast<std::size_t>(n), at)) return false;
        at += n;
    }
}

void rename(const std::string& from_host, const std::string& to_host) {
    std::string from, to;
    if (g_root < 0 || !below_drive(from_host, from) || !below_drive(to_host, to)) return;
    if (!g_made.count(from)) return;
    std::string from_dir = from.substr(0, from.rfind('/'));
    int to_fd = create(to_host);  // the new name's directory, and the name held
    if (to_fd < 0) return;
    sys::close(to_fd);
    std::string failed_at;
    int from_at = dir_of_rel(from_dir, failed_at);
    int from_dup = from_at >= 0 ? sys::dup(from_at) : -1;
    int to_at = dir_of_rel(to.substr(0, to.rfind('/')), failed_at);
    if (from_dup < 0 || to_at < 0 ||
        sys::rename(from_dup, from.substr(from.rfind('/') + 1).c_str(), to_at,
                    to.substr(to.rfind('/') + 1).c_str()) != 0)
        failed(g_name + "/" + from, errno);
    else g_made.erase(from);
    if (from_dup >= 0) sys::close(from_dup);
}

std::string end() {
    if (g_dir_fd >= 0) sys::close(g_dir_fd);
    if (g_root >= 0) sys::close(g_root);
    g_dir_fd = g_root = -1;
    g_dir_rel.clear();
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
    g_failure.clear();
    return {};
}

}  // namespace dos
