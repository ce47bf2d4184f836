// The memory host: a tree of nodes, a descriptor table of open-file
// descriptions, and the table's entries that serve the layer from them.
#include "memory_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/host_calls.h"

namespace memory_host {

namespace {

namespace host = dos::host;

// Nodes and descriptions come from the state's pools and go back to them
// all at once in clear(): a file removed while open lives on until then, as
// a disk keeps it until its last close. Plain pointers, so that the walk of
// a path costs no reference counting; after the first inputs, no
// allocation at all.
struct Node;
using NodeRef = Node*;

// A directory's entry. Names are short (8.3 names here), so they sit in the
// string itself.
struct Entry {
    std::string name;
    NodeRef node = nullptr;
};

// A lock covers the whole file, so no range is kept. The owner is compared by address and never
// followed.
struct Lock {
    const void* owner;  // the description (OFD lock) or kProcess (classic lock)
    short type;         // F_RDLCK or F_WRLCK
};

// Classic locks belong to the process, not to a description.
const char kProcessOwner = 0;
// Only the address matters: it is an object of its own, so no description can have the same one.
const void* const kProcess = &kProcessOwner;

// One type serves files and directories: a file uses data, a directory uses names, parent and
// name. A file has no way back to its directory, because m_linkat() can give it several names in
// different places.
struct Node {
    bool dir = false;
    std::string data;          // a file's bytes
    std::vector<Entry> names;  // a directory's entries, in byte order of their names
    // Null in the root, where ".." therefore stays in place.
    NodeRef parent = nullptr;  // a directory's, for its path
    std::string name;          // a directory's name in its parent
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t ino = 0;
    // For a file, the directory entries that name it. A directory starts at 2, and each
    // subdirectory made in it adds one for its "..".
    nlink_t links = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    // Held in place: a node is made for every new file, and the layer locks
    // each one it opens.
    std::array<Lock, 8> locks{};
    std::size_t lock_count = 0;
    // Closes the gaps in place and keeps the order: with owners A, B, A, unlock(A) moves B to slot
    // 0 and leaves lock_count at 1. An owner without a lock here changes nothing.
    void unlock(const void* owner) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < lock_count; ++i)
            if (locks[i].owner != owner) locks[kept++] = locks[i];
        lock_count = kept;
    }
    // Names compared byte by byte here, not by memcmp: the fuzzer hooks
    // memcmp, and the memory host's own comparisons must not steer it.
    static int compare(std::string_view a, std::string_view b) {
        // The common length decides first, then the shorter name comes first: "AB" before "ABC".
        // Bytes count as unsigned, so those from 0x80 up sort after ASCII. The binary search in
        // lower() depends on this order being the one add() inserts by.
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
    }
    // The first entry not below `n`: the entry itself when it is there, otherwise the place where
    // add() must insert it.
    std::vector<Entry>::iterator lower(std::string_view n) {
        return std::lower_bound(names.begin(), names.end(), n,
                                [](const Entry& e, std::string_view k) { return compare(e.name, k) < 0; });
    }
    // The entry called `n`, or null.
    Entry* entry(std::string_view n) {
        auto it = lower(n);
        return it != names.end() && compare(it->name, n) == 0 ? &*it : nullptr;
    }
    NodeRef find(std::string_view n) {
        Entry* e = entry(n);
        return e ? e->node : nullptr;
    }
    // The caller has made sure that `n` is not there yet; nothing here refuses a second entry of
    // the same name. The insertion may move the other entries, so an Entry pointer from entry()
    // does not outlive it, while the nodes stay where they are.
    void add(std::string_view n, NodeRef to) {
        auto it = names.insert(lower(n), Entry{});
        it->name.assign(n.data(), n.size());
        it->node = to;
    }
    // The name must be present: for an absent one lower() gives its neighbour or the end.
    void erase(std::string_view n) { names.erase(lower(n)); }
};

// An open file description: shared by dup(), its locks go with its last
// descriptor.
struct Desc {
    NodeRef node = nullptr;
    int refs = 0;           // descriptors that name it
    int access = O_RDONLY;  // O_ACCMODE bits
    bool path_only = false;
    // Shared by every descriptor of the description, so a read through one moves the position of
    // its duplicates too.
    off_t pos = 0;
    // Its locks let go and its file left: free for the next open.
    void release() {
        // The locks are keyed by this object's address, and the object is used again for a later
        // open. Locks left behind would then belong to that open, so they go while the node is
        // still known.
        if (node) node->unlock(this);
        node = nullptr;
        refs = 0;
    }
    // O_RDWR passes both tests, an O_PATH descriptor neither.
    bool readable() const { return !path_only && access != O_WRONLY; }
    bool writable() const { return !path_only && access != O_RDONLY; }
};

// A listing as fdopendir() hands it out: the names when it was opened.
// Kept for the next one once closed (the layer lists a directory per
// name it matches without regard to case).
struct Listing {
    // The descriptor given to fdopendir(), which the listing owns until m_closedir() closes it.
    int fd = -1;  // -1: closed
    // Never shrinks, so that the strings keep their buffers; the first `count` entries are the
    // current listing and what follows is left from a longer one.
    std::vector<std::pair<std::string, NodeRef>> entries;
    std::size_t count = 0;
    std::size_t next = 0;
    struct dirent ent {};
};

// Every node reports this one device, so the inode number alone tells two files of the tree apart.
const dev_t kDev = makedev(0, 0x6d);
// The longest memory file.
constexpr std::size_t kMaxLength = std::size_t{1} << 28;

struct State {
    std::vector<std::unique_ptr<Listing>> listings;
    NodeRef root = nullptr;
    NodeRef cwd = nullptr;
    // Held by pointer, so that growing the pool moves no node and every NodeRef stays valid.
    std::vector<std::unique_ptr<Node>> nodes;  // the pool: [0, used) in the tree now
    std::size_t used = 0;
    std::vector<std::unique_ptr<Desc>> descs;  // the pool of descriptions
    std::vector<Desc*> spare;                  // closed descriptions, for the next opens
    // A null slot is a closed descriptor, whose number add_fd() may give out again.
    std::vector<Desc*> fds;                    // by descriptor - kFirstFd
    ino_t next_ino = 2;
    // The process's, taken once: the layer never changes them.
    mode_t umask = 022;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct timespec now() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Takes the next node of the pool, or grows the pool when all are in use. The node is not in the
// tree yet: the caller adds it to a directory and, for a directory, sets parent and name. `perm`
// is taken as it comes, so callers that follow the process's umask apply it first.
NodeRef new_node(State& s, bool dir, mode_t perm) {
    if (s.used == s.nodes.size()) s.nodes.push_back(std::make_unique<Node>());
    Node* n = s.nodes[s.used++].get();
    // A node of an earlier tree: its buffers kept, the rest as new.
    n->data.clear();
    // clear() on the strings and the vector keeps their capacity, which is what spares later
    // inputs the allocations.
    n->names.clear();
    n->parent = nullptr;
    n->name.clear();
    n->lock_count = 0;
    n->dir = dir;
    n->mode = static_cast<mode_t>((dir ? S_IFDIR : S_IFREG) | (perm & 07777));
    n->uid = s.uid;
    n->gid = s.gid;
    n->ino = s.next_ino++;
    // A file counts the entry its caller is about to add; a directory counts its entry and its own
    // ".".
    n->links = dir ? 2 : 1;
    n->mtime = n->ctime = now();
    return n;
}

// Never destroyed: the layer's caches close their handles when the
// process ends, after every destructor of this file would have run.
State* g_state = nullptr;

State& first_state() {
    // The pointer is set before anything else, and release() gives up the ownership, so no
    // destructor ever frees the state.
    g_state = std::make_unique<State>().release();
    State& s = *g_state;
    // The umask can only be read by setting one, so it is set to 0 and put back at once.
    s.umask = ::umask(0);
    ::umask(s.umask);
    s.uid = ::geteuid();
    s.gid = ::getegid();
    // The state is passed along rather than fetched by st(), and uid and gid are filled in by now
    // because new_node() copies them.
    s.root = new_node(s, true, 0755);
    s.cwd = s.root;
    return s;
}

// Every call passes here: a test of a pointer, no guard of a static.
State& st() { return g_state ? *g_state : first_state(); }

void touch(Node& n) { n.mtime = n.ctime = now(); }

int fail(int err) {
    errno = err;
    return -1;
}
bool no(int err) {
    errno = err;
    return false;
}

// Descriptor numbers are split at kFirstFd: from there on they are slots of the memory table,
// below it they are the host's. The entries use this test to pass host descriptors on. AT_FDCWD is
// negative and so never counts as a memory descriptor.
bool is_memory_fd(int fd) { return fd >= kFirstFd; }

// Null for a host descriptor, a number beyond the table and a closed slot alike; callers turn that
// into EBADF.
Desc* desc_of(int fd) {
    if (!is_memory_fd(fd)) return nullptr;
    auto i = static_cast<std::size_t>(fd - kFirstFd);
    auto& fds = st().fds;
    return i < fds.size() ? fds[i] : nullptr;
}

Desc* new_desc() {
    State& s = st();
    if (s.spare.empty()) {
        s.descs.push_back(std::make_unique<Desc>());
        s.spare.push_back(s.descs.back().get());
    }
    // A spare description has had its node, locks and reference count cleared by release(); the
    // position is cleared here. It has no descriptor until add_fd() counts the first.
    Desc* d = s.spare.back();
    s.spare.pop_back();
    d->pos = 0;
    return d;
}

// Gives the lowest free number, as POSIX asks of open() and dup(): with slots 0 and 2 taken and 1
// empty, the result is kFirstFd + 1. The table grows only when no slot is empty.
int add_fd(Desc* d) {
    ++d->refs;
    auto& fds = st().fds;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (!fds[i]) {
            fds[i] = d;
            return kFirstFd + static_cast<int>(i);
        }
    fds.push_back(d);
    return kFirstFd + static_cast<int>(fds.size() - 1);
}

// A descriptor of `d` gone: with the last one the description is free.
void drop_ref(Desc* d) {
    // After a dup() the count is 2, and the first close only lowers it to 1: position and locks
    // live on. The second close releases the description before it becomes spare, so the next open
    // finds it empty.
    if (--d->refs > 0) return;
    d->release();
    st().spare.push_back(d);
}

// Climbs from a directory to the root and puts each name in front: for USER in /bbs, "/USER" and
// then "/bbs/USER". The root is answered apart, since the loop would give an empty text for it.
std::string path_of(NodeRef n) {
    if (n == st().root) return "/";
    std::string p;
    for (NodeRef at = n; at && at != st().root; at = at->parent) p = "/" + at->name + p;
    return p;
}

// The memory descriptor that "/proc/self/fd/N" names, or -1.
int proc_fd(const char* path) {
    static const char kProc[] = "/proc/self/fd/";
    // Most paths are names beneath a handle: no strncmp (a hooked call) for them.
    if (path[0] != '/' || path[1] != 'p' || std::strncmp(path, kProc, sizeof kProc - 1) != 0) return -1;
    // The number must be there, end the path and name an open slot; "/proc/self/fd/" alone or a
    // name below the link gives -1.
    char* end = nullptr;
    long n = std::strtol(path + sizeof kProc - 1, &end, 10);
    if (end == path + sizeof kProc - 1 || *end || n < kFirstFd || n > INT_MAX) return -1;
    return desc_of(static_cast<int>(n)) ? static_cast<int>(n) : -1;
}

// /proc is the host's, but for the links of memory descriptors.
bool hosts_path(const char* path) {
    // So "/proc/self/status" goes to the host, while "/proc/self/fd/N" of an open memory
    // descriptor is answered from the tree.
    return path[0] == '/' && path[1] == 'p' && std::strncmp(path, "/proc/", 6) == 0 && proc_fd(path) < 0;
}

// Where a path leads: the directory that holds its last name, the name,
// and what is there (null for nothing). `empty_ok`: "" is the start itself.
struct Found {
    // Null when the path names no entry: the root, ".", "..", an empty path or a descriptor's
    // link. The name is then empty as well.
    NodeRef parent = nullptr;
    // A view into the caller's path, valid only as long as that text is.
    std::string_view name;  // in the path resolved
    NodeRef node = nullptr;
};

// A last name that does not exist is still a success, with `node` null and `parent` set, so that
// creating calls know where to add it. False, with errno set, means that the way there could not
// be walked; `out` is then untouched.
bool resolve(int dirfd, const char* path, bool empty_ok, Found& out) {
    State& s = st();
    NodeRef at = nullptr;
    if (path[0] == '/') {
        int pfd = proc_fd(path);
        if (pfd >= 0) {
            out = Found{nullptr, {}, desc_of(pfd)->node};
            return true;
        }
        at = s.root;
    } else if (dirfd == AT_FDCWD) {
        at = s.cwd;
    } else {
        Desc* d = desc_of(dirfd);
        // A relative path beneath a host descriptor has no start in this tree.
        if (!d) return no(EBADF);
        at = d->node;
        // Comes before the directory test below, because an empty path may refer to an open file.
        if (!path[0]) {
            if (!empty_ok) return no(ENOENT);
            out = Found{nullptr, {}, at};
            return true;
        }
        if (!at->dir) return no(ENOTDIR);
    }
    if (!path[0]) return no(ENOENT);
    // Each name but the last is a directory to go into.
    std::string_view rest(path), last;
    // The walk stays one name behind: a name is entered only once another follows it. For
    // "/bbs/USER/NAME.DAT", reading USER enters bbs, reading NAME.DAT enters USER, and the loop
    // ends with `at` on USER and `last` as NAME.DAT.
    while (!rest.empty()) {
        std::size_t cut = rest.find('/');
        std::string_view n = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (n.size() > NAME_MAX) return no(ENAMETOOLONG);
        // Doubled slashes and one at the end give empty names, which are passed over.
        if (n.empty()) continue;
        if (!last.empty()) {
            if (last == "..") {
                if (NodeRef up = at->parent) at = up;
            } else if (last != ".") {
                NodeRef next = at->find(last);
                if (!next) return no(ENOENT);
                if (!next->dir) return no(ENOTDIR);
                at = next;
            }
        }
        last = n;
    }
    // These name a directory already reached, not an entry in one. The parent stays null, by which
    // resolve_entry() knows to refuse them.
    if (last.empty() || last == "." || last == "..") {
        NodeRef n = at;
        if (last == "..")
            if (NodeRef up = at->parent) n = up;
        out = Found{nullptr, {}, n};
        return true;
    }
    out = Found{at, last, at->find(last)};
    return true;
}

// Where a name is to be made, renamed or removed: an entry of a directory.
bool resolve_entry(int dirfd, const char* path, Found& out) {
    if (!resolve(dirfd, path, false, out)) return false;
    // `out.node` stays set after this refusal; m_mkdirat() relies on that to answer EEXIST.
    if (!out.parent) return no(out.node && out.node->dir ? EBUSY : EINVAL);
    return true;
}

void fill_stat(const Node& n, struct stat* out) {
    std::memset(out, 0, sizeof *out);
    out->st_dev = kDev;
    out->st_ino = n.ino;
    out->st_mode = n.mode;
    out->st_nlink = n.links;
    out->st_uid = n.uid;
    out->st_gid = n.gid;
    // A directory reports a fixed size of one block, however many entries it has.
    out->st_size = n.dir ? 4096 : static_cast<off_t>(n.data.size());
    out->st_blksize = 4096;
    // Counted in units of 512 bytes, rounded up: 513 bytes give (513 + 511) / 512 = 2.
    out->st_blocks = static_cast<blkcnt_t>((out->st_size + 511) / 512);
    out->st_mtim = n.mtime;
    out->st_ctim = n.ctime;
    // Access times are not kept, so the time of the last change stands in.
    out->st_atim = n.mtime;
}

// The same figures as fill_stat() in the other structure; a change to one belongs in both. The
// mask claims the basic fields whatever the caller asked for.
void fill_statx(const Node& n, struct statx* out) {
    std::memset(out, 0, sizeof *out);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_blksize = 4096;
    out->stx_nlink = static_cast<__u32>(n.links);
    out->stx_uid = n.uid;
    out->stx_gid = n.gid;
    out->stx_mode = static_cast<__u16>(n.mode);
    out->stx_ino = n.ino;
    out->stx_size = n.dir ? 4096 : n.data.size();
    out->stx_blocks = (out->stx_size + 511) / 512;
    out->stx_mtime.tv_sec = n.mtime.tv_sec;
    out->stx_mtime.tv_nsec = static_cast<__u32>(n.mtime.tv_nsec);
    out->stx_ctime.tv_sec = n.ctime.tv_sec;
    out->stx_ctime.tv_nsec = static_cast<__u32>(n.ctime.tv_nsec);
    out->stx_atime = out->stx_mtime;
    out->stx_dev_major = major(kDev);
    out->stx_dev_minor = minor(kDev);
}

// ---- the table's entries ----

int m_openat(int dirfd, const char* path, int flags, mode_t mode) {
    // A host path is absolute, so `dirfd` plays no part and the plain open() will do.
    if (hosts_path(path)) return host::host_calls().open(path, flags, mode);
    Found f;
    if (!resolve(dirfd, path, false, f)) return -1;
    const bool path_only = (flags & O_PATH) != 0;
    const int access = flags & O_ACCMODE;
    NodeRef n = f.node;
    if (n) {
        // O_EXCL asks that the name be new; the layer can build temporary files and claims on
        // that.
        if ((flags & O_CREAT) && (flags & O_EXCL)) return fail(EEXIST);
        if ((flags & O_DIRECTORY) && !n->dir) return fail(ENOTDIR);
        if (n->dir && !path_only && access != O_RDONLY) return fail(EISDIR);
        // O_TRUNC acts only through a descriptor that can write. A file already empty keeps its
        // times.
        if (!n->dir && !path_only && access != O_RDONLY && (flags & O_TRUNC) && !n->data.empty()) {
            n->data.clear();
            touch(*n);
        }
    } else {
        // O_PATH never creates, even together with O_CREAT.
        if (!(flags & O_CREAT) || path_only) return fail(ENOENT);
        if (flags & O_DIRECTORY) return fail(EINVAL);
        // The umask is taken off here: 0666 with a umask of 022 makes a file of 0644.
        n = new_node(st(), false, mode & ~st().umask);
        f.parent->add(f.name, n);
        touch(*f.parent);
    }
    Desc* d = new_desc();
    d->node = n;
    d->access = access;
    d->path_only = path_only;
    return add_fd(d);
}

int m_open(const char* path, int flags, mode_t mode) { return m_openat(AT_FDCWD, path, flags, mode); }

int m_openat2(int dirfd, const char* path, const struct open_how* how, std::size_t size) {
    if (size < sizeof(struct open_how)) return fail(EINVAL);
    // No links here, so only an absolute path or ".." can leave the start.
    if (how->resolve & RESOLVE_BENEATH) {
        if (path[0] == '/') return fail(EXDEV);
        // Only a whole name ".." counts, bounded by the start or a slash before it and a slash or
        // the end after it: "A..B" passes, "A/.." is refused.
        for (const char* p = path; (p = std::strstr(p, "..")); p += 2)
            if ((p == path || p[-1] == '/') && (p[2] == '/' || !p[2])) return fail(EXDEV);
    }
    return m_openat(dirfd, path, static_cast<int>(how->flags), static_cast<mode_t>(how->mode));
}

ssize_t m_readlinkat(int dirfd, const char* path, char* buf, std::size_t len) {
    // A name beneath a host descriptor belongs to the host; AT_FDCWD means the working directory
    // of the tree.
    if (!is_memory_fd(dirfd) && dirfd != AT_FDCWD && path[0] != '/')
        return host::host_calls().readlinkat(dirfd, path, buf, len);
    if (hosts_path(path)) return host::host_calls().readlinkat(dirfd, path, buf, len);
    int pfd = proc_fd(path);
    if (pfd >= 0) {
        std::string p = path_of(desc_of(pfd)->node);
        // As readlink() does, the text is cut at `len` and gets no NUL at the end.
        std::size_t n = std::min(len, p.size());
        std::memcpy(buf, p.data(), n);
        return static_cast<ssize_t>(n);
    }
    Found f;
    if (!resolve(dirfd, path, true, f)) return -1;
    // The tree has no symbolic links: what exists is not a link, the rest is missing.
    return fail(f.node ? EINVAL : ENOENT);
}

ssize_t m_readlink(const char* path, char* buf, std::size_t len) {
    return m_readlinkat(AT_FDCWD, path, buf, len);
}

// Copies the names at once, so files made, renamed or removed during the listing do not disturb
// it. The DIR* is a disguised Listing and must never reach a host call; ours() recognises it by
// its address.
DIR* m_fdopendir(int fd) {
    if (!is_memory_fd(fd)) return host::host_calls().fdopendir(fd);
    Desc* d = desc_of(fd);
    if (!d || d->path_only) {
        errno = EBADF;
        return nullptr;
    }
    if (!d->node->dir) {
        errno = ENOTDIR;
        return nullptr;
    }
    auto& ls = st().listings;
    auto slot =
        std::find_if(ls.begin(), ls.end(), [](const std::unique_ptr<Listing>& x) { return x->fd < 0; });
    // The listings are held by pointer too, so one more does not move those still open.
    if (slot == ls.end()) slot = ls.insert(ls.end(), std::make_unique<Listing>());
    Listing* l = slot->get();
    l->fd = fd;
    l->count = 0;
    l->next = 0;
    // Overwrites the slots of the earlier listing one by one and adds a slot only past its end.
    // Three names after a listing of five leave two stale slots, which `count` hides.
    auto add = [l](std::string_view name, NodeRef n) {
        if (l->count == l->entries.size()) l->entries.emplace_back();
        l->entries[l->count].first.assign(name.data(), name.size());
        l->entries[l->count++].second = n;
    };
    NodeRef up = d->node->parent;
    add(".", d->node);
    // The root is its own parent in a listing, as on a disk.
    add("..", up ? up : d->node);
    for (auto& [name, n] : d->node->names) add(name, n);
    return reinterpret_cast<DIR*>(l);
}

// The memory host's open listing that `dir` is, or null for the host's own.
Listing* ours(DIR* dir) {
    for (auto& l : st().listings)
        if (l->fd >= 0 && reinterpret_cast<DIR*>(l.get()) == dir) return l.get();
    return nullptr;
}

int m_close(int fd);

struct dirent* m_readdir(DIR* dir) {
    // fdopendir() of a host descriptor is the host's DIR.
    Listing* l = ours(dir);
    if (!l) return host::host_calls().readdir(dir);
    // The end of the listing: null, with errno left alone, which is how readdir() tells the end
    // from an error.
    if (l->next >= l->count) return nullptr;
    auto& [name, n] = l->entries[l->next++];
    // The node can be read even when its file has been removed since the listing was opened,
    // because nodes go back to the pool only in clear(). The entry returned is overwritten by the
    // next call on the same listing.
    l->ent.d_ino = n->ino;
    l->ent.d_type = n->dir ? DT_DIR : DT_REG;
    std::snprintf(l->ent.d_name, sizeof l->ent.d_name, "%s", name.c_str());
    return &l->ent;
}

int m_closedir(DIR* dir) {
    Listing* l = ours(dir);
    if (!l) return host::host_calls().closedir(dir);
    // The descriptor is closed before its number is overwritten by the mark for a closed listing.
    int r = m_close(l->fd);
    l->fd = -1;
    for (std::size_t i = 0; i < l->count; ++i) l->entries[i].second = nullptr;
    return r;
}

DIR* m_opendir(const char* path) {
    int fd = m_openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return nullptr;
    // For a path of the host's /proc, the descriptor is the host's, and m_fdopendir() passes it on
    // in turn.
    DIR* d = m_fdopendir(fd);
    if (!d) m_close(fd);
    return d;
}

int m_close(int fd) {
    if (!is_memory_fd(fd)) return host::host_calls().close(fd);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    // A classic lock goes with any close of the file by the process.
    d->node->unlock(kProcess);
    // The slot is emptied before the description is dropped, so that no descriptor leads to a
    // spare one. The process's lock above goes first of all, since release() forgets the node.
    st().fds[static_cast<std::size_t>(fd - kFirstFd)] = nullptr;
    drop_ref(d);
    return 0;
}

ssize_t read_at(Desc& d, void* buf, std::size_t len, off_t at) {
    if (!d.readable()) return fail(EBADF);
    if (d.node->dir) return fail(EISDIR);
    const std::string& data = d.node->data;
    if (at >= static_cast<off_t>(data.size())) return 0;
    // Cut at the end of the file: 5 bytes asked at offset 8 of a 10-byte file give 2. The callers
    // have ruled out a negative offset.
    std::size_t n = std::min(len, data.size() - static_cast<std::size_t>(at));
    std::memcpy(buf, data.data() + at, n);
    return static_cast<ssize_t>(n);
}

ssize_t write_at(Desc& d, const void* buf, std::size_t len, off_t at) {
    if (!d.writable()) return fail(EBADF);
    // An empty write succeeds without lengthening the file or changing its times, even past the
    // end.
    if (len == 0) return 0;
    // Lengths are memory here: what the host's file size limit would refuse.
    if (static_cast<std::size_t>(at) > kMaxLength || len > kMaxLength - static_cast<std::size_t>(at))
        return fail(EFBIG);
    std::string& data = d.node->data;
    auto end = static_cast<std::size_t>(at) + len;
    // A gap between the old end and the offset reads as zeros: 2 bytes written at offset 10 of a
    // 4-byte file make it 12 long, with bytes 4 to 9 zero.
    if (end > data.size()) data.resize(end, '\0');
    std::memcpy(data.data() + at, buf, len);
    touch(*d.node);
    return static_cast<ssize_t>(len);
}

ssize_t m_read(int fd, void* buf, std::size_t len) {
    if (!is_memory_fd(fd)) return host::host_calls().read(fd, buf, len);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    ssize_t n = read_at(*d, buf, len, d->pos);
    // An error or the end of the file leaves the position where it was.
    if (n > 0) d->pos += n;
    return n;
}

ssize_t m_write(int fd, const void* buf, std::size_t len) {
    if (!is_memory_fd(fd)) return host::host_calls().write(fd, buf, len);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    ssize_t n = write_at(*d, buf, len, d->pos);
    if (n > 0) d->pos += n;
    return n;
}

ssize_t m_pread(int fd, void* buf, std::size_t len, off_t at) {
    if (!is_memory_fd(fd)) return host::host_calls().pread(fd, buf, len, at);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    if (at < 0) return fail(EINVAL);
    // The offset comes from the caller, and the description's position stays untouched.
    return read_at(*d, buf, len, at);
}

ssize_t m_pwrite(int fd, const void* buf, std::size_t len, off_t at) {
    if (!is_memory_fd(fd)) return host::host_calls().pwrite(fd, buf, len, at);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    if (at < 0) return fail(EINVAL);
    return write_at(*d, buf, len, at);
}

off_t m_lseek(int fd, off_t offset, int whence) {
    if (!is_memory_fd(fd)) return host::host_calls().lseek(fd, offset, whence);
    Desc* d = desc_of(fd);
    if (!d || d->path_only) return fail(EBADF);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET: break;
    case SEEK_CUR: base = d->pos; break;
    case SEEK_END: base = static_cast<off_t>(d->node->data.size()); break;
    default: return fail(EINVAL);
    }
    // A position before the start is refused; one past the end is allowed, where reads give 0 and
    // a write fills the gap.
    if (offset < 0 && -offset > base) return fail(EINVAL);
    d->pos = base + offset;
    return d->pos;
}

// Memory has nothing to flush, so a valid descriptor is enough, of a file or of a directory; the
// table uses it for both kinds.
int m_fsync(int fd) {
    if (!is_memory_fd(fd)) return host::host_calls().fsync(fd);
    Desc* d = desc_of(fd);
    return !d || d->path_only ? fail(EBADF) : 0;
}

int m_ftruncate(int fd, off_t length) {
    if (!is_memory_fd(fd)) return host::host_calls().ftruncate(fd, length);
    Desc* d = desc_of(fd);
    // A descriptor opened for reading gives EINVAL; a closed one or one opened with O_PATH gives
    // EBADF.
    if (!d || !d->writable()) return fail(d && !d->path_only ? EINVAL : EBADF);
    if (length < 0 || d->node->dir) return fail(EINVAL);
    if (static_cast<std::size_t>(length) > kMaxLength) return fail(EFBIG);
    // Shortening cuts the bytes off, lengthening adds zeros; positions of open descriptors do not
    // move.
    d->node->data.resize(static_cast<std::size_t>(length), '\0');
    touch(*d->node);
    return 0;
}

// A second descriptor of an open memory descriptor's description.
int dup_fd(int fd) { return add_fd(st().fds[static_cast<std::size_t>(fd - kFirstFd)]); }

// Whole-file locks: one kind per owner, a conflict is any other owner's
// where either is a write lock.
int lock_cmd(Desc& d, int cmd, struct flock* fl) {
    if (!fl) return fail(EINVAL);
    const bool ofd = cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
    // Linux demands a zero l_pid for the commands of open file descriptions.
    if (ofd && fl->l_pid != 0) return fail(EINVAL);
    // Two separate opens of one file are two owners and can shut each other out, even within the
    // process; duplicates of one descriptor share their lock. Classic locks have a single owner
    // here and never conflict among themselves.
    const void* owner = ofd ? static_cast<const void*>(&d) : kProcess;
    Node& n = *d.node;
    auto conflict = [&](short type) -> const Lock* {
        for (std::size_t i = 0; i < n.lock_count; ++i)
            if (n.locks[i].owner != owner && (type == F_WRLCK || n.locks[i].type == F_WRLCK))
                return &n.locks[i];
        return nullptr;
    };
    // A query changes no lock: it describes the first one in the way, over the whole file, or sets
    // F_UNLCK when the lock could be had. A lock of a description has no process, hence the -1.
    if (cmd == F_OFD_GETLK || cmd == F_GETLK) {
        if (fl->l_type != F_RDLCK && fl->l_type != F_WRLCK) return fail(EINVAL);
        if (const Lock* k = conflict(fl->l_type)) {
            fl->l_type = k->type;
            fl->l_whence = SEEK_SET;
            fl->l_start = 0;
            fl->l_len = 0;
            fl->l_pid = k->owner == kProcess ? ::getpid() : -1;
        } else {
            fl->l_type = F_UNLCK;
        }
        return 0;
    }
    if (d.path_only) return fail(EBADF);
    if (fl->l_type == F_UNLCK) {
        n.unlock(owner);
        return 0;
    }
    // As fcntl() requires, a read lock needs a descriptor that can read, a write lock one that can
    // write.
    if (fl->l_type == F_RDLCK && !d.readable()) return fail(EBADF);
    if (fl->l_type == F_WRLCK && !d.writable()) return fail(EBADF);
    if (fl->l_type != F_RDLCK && fl->l_type != F_WRLCK) return fail(EINVAL);
    // The waiting commands get the same answer at once; nothing here blocks.
    if (conflict(fl->l_type)) return fail(ofd ? EAGAIN : EACCES);
    // An owner that already has a lock changes its kind, so it never takes a second slot. Going
    // from read to write has passed the conflict test above, so no other owner is left.
    for (std::size_t i = 0; i < n.lock_count; ++i)
        if (n.locks[i].owner == owner) {
            n.locks[i].type = fl->l_type;
            return 0;
        }
    // The slots count owners: with eight different ones, the ninth is refused.
    if (n.lock_count == n.locks.size()) return fail(ENOLCK);
    n.locks[n.lock_count++] = Lock{owner, fl->l_type};
    return 0;
}

int m_fcntl(int fd, int cmd, struct flock* lock) {
    if (!is_memory_fd(fd)) return host::host_calls().fcntl(fd, cmd, lock);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    switch (cmd) {
    // The flag is reported as set for every descriptor, and F_SETFD below is accepted without
    // effect.
    case F_GETFD: return FD_CLOEXEC;
    case F_SETFD: return 0;
    case F_GETFL: return d->access | (d->path_only ? O_PATH : 0);
    case F_DUPFD_CLOEXEC: return dup_fd(fd);
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
    case F_OFD_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_GETLK: return lock_cmd(*d, cmd, lock);
    default: return fail(EINVAL);
    }
}

// A directory counts as inside itself. m_renameat2() asks this before a move: putting /bbs into
// /bbs/USER would cut both from the root and make a ring of parents, on which path_of() would
// never end.
bool inside(NodeRef n, NodeRef dir) {
    for (NodeRef at = dir; at; at = at->parent)
        if (at == n) return true;
    return false;
}

void drop_name(Found& f) {
    // A file loses one of its names and may keep others. The node itself stays in the pool, so
    // descriptors still open on it go on working.
    f.node->links = f.node->dir ? 0 : f.node->links - 1;
    touch(*f.node);
    f.parent->erase(f.name);
    touch(*f.parent);
}

int m_renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags) {
    // RENAME_NOREPLACE is the one flag understood; an exchange, for instance, is refused.
    if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) return fail(EINVAL);
    Found a, b;
    // Both ends are resolved and checked before anything changes, so a refused rename leaves the
    // tree as it was.
    if (!resolve_entry(olddirfd, from, a) || !resolve_entry(newdirfd, to, b)) return -1;
    if (!a.node) return fail(ENOENT);
    if (b.node) {
        if (flags & RENAME_NOREPLACE) return fail(EEXIST);
        // Two names of the same file: POSIX has rename() succeed and leave both.
        if (b.node == a.node) return 0;
        if (a.node->dir && !b.node->dir) return fail(ENOTDIR);
        if (!a.node->dir && b.node->dir) return fail(EISDIR);
        if (b.node->dir && !b.node->names.empty()) return fail(ENOTEMPTY);
    }
    if (a.node->dir && inside(a.node, b.parent)) return fail(EINVAL);
    // The target's entry goes first, because add() does not look for a duplicate.
    if (b.node) drop_name(b);
    NodeRef n = a.node;
    // Entries are found again by name at each step, so a rename within one directory works
    // although the removal shifts its entries.
    a.parent->erase(a.name);
    b.parent->add(b.name, n);
    touch(*a.parent);
    touch(*b.parent);
    // Only directories know their place, which path_of() and ".." follow.
    if (n->dir) {
        n->parent = b.parent;
        n->name = b.name;
    }
    n->ctime = now();
    return 0;
}

int m_renameat(int olddirfd, const char* from, int newdirfd, const char* to) {
    return m_renameat2(olddirfd, from, newdirfd, to, 0);
}

int m_linkat(int olddirfd, const char* from, int newdirfd, const char* to, int flags) {
    if (flags & ~AT_SYMLINK_FOLLOW) return fail(EINVAL);
    Found a, b;
    if (!resolve_entry(olddirfd, from, a) || !resolve_entry(newdirfd, to, b)) return -1;
    if (!a.node) return fail(ENOENT);
    // A directory has one parent, so a second name for it is refused.
    if (a.node->dir) return fail(EPERM);
    if (b.node) return fail(EEXIST);
    // The new entry leads to the same node, so bytes, mode and locks are shared between the names.
    b.parent->add(b.name, a.node);
    ++a.node->links;
    touch(*b.parent);
    a.node->ctime = now();
    return 0;
}

int m_unlinkat(int dirfd, const char* name, int flags) {
    Found f;
    if (!resolve_entry(dirfd, name, f)) return -1;
    if (!f.node) return fail(ENOENT);
    // AT_REMOVEDIR makes this rmdir(), which takes empty directories only; without it, directories
    // are refused.
    if (flags & AT_REMOVEDIR) {
        if (!f.node->dir) return fail(ENOTDIR);
        if (!f.node->names.empty()) return fail(ENOTEMPTY);
    } else if (f.node->dir) {
        return fail(EISDIR);
    }
    drop_name(f);
    return 0;
}

int m_mkdirat(int dirfd, const char* name, mode_t mode) {
    Found f;
    // "/", "." and the like name a directory that exists, so they give EEXIST; where the walk
    // itself failed, `f.node` is null and its errno stands.
    if (!resolve_entry(dirfd, name, f)) return f.node ? fail(EEXIST) : -1;
    if (f.node) return fail(EEXIST);
    NodeRef d = new_node(st(), true, mode & ~st().umask);
    d->parent = f.parent;
    d->name = f.name;
    // The new directory's ".." is one more link to its parent.
    ++f.parent->links;
    f.parent->add(f.name, d);
    touch(*f.parent);
    return 0;
}

int m_stat(const char* path, struct stat* out) {
    if (hosts_path(path)) return host::host_calls().stat(path, out);
    Found f;
    if (!resolve(AT_FDCWD, path, false, f)) return -1;
    if (!f.node) return fail(ENOENT);
    fill_stat(*f.node, out);
    return 0;
}

int m_fstat(int fd, struct stat* out) {
    if (!is_memory_fd(fd)) return host::host_calls().fstat(fd, out);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    fill_stat(*d->node, out);
    return 0;
}

int m_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    (void)mask;  // everything is at hand
    // An empty path with a host descriptor, which asks about the open file itself, goes to the
    // host here too.
    if (!is_memory_fd(dirfd) && dirfd != AT_FDCWD && path[0] != '/')
        return host::host_calls().statx(dirfd, path, flags, mask, out);
    Found f;
    if (!resolve(dirfd, path, (flags & AT_EMPTY_PATH) != 0, f)) return -1;
    if (!f.node) return fail(ENOENT);
    fill_statx(*f.node, out);
    return 0;
}

char* m_realpath(const char* path, char* resolved) {
    Found f;
    if (!resolve(AT_FDCWD, path, false, f)) return nullptr;
    if (!f.node) {
        errno = ENOENT;
        return nullptr;
    }
    // A file does not know its directory, so its path is put together from the parent and name
    // that the walk found: "/bbs/../bbs/A.DAT" gives "/bbs/A.DAT". Below the root no second slash
    // is added.
    std::string p = f.node->dir
                        ? path_of(f.node)
                        : path_of(f.parent) + (f.parent == st().root ? "" : "/") + std::string(f.name);
    if (p.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // With no buffer given, the result is allocated and the caller frees it, as realpath()
    // promises.
    if (!resolved) resolved = static_cast<char*>(std::malloc(PATH_MAX));
    if (!resolved) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(resolved, p.c_str(), p.size() + 1);
    return resolved;
}

char* m_getcwd(char* buf, std::size_t len) {
    std::string p = path_of(st().cwd);
    // The NUL must fit as well: "/bbs" needs a buffer of 5.
    if (!buf || len <= p.size()) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buf, p.c_str(), p.size() + 1);
    return buf;
}

int m_access(const char* path, int mode) {
    if (hosts_path(path)) return host::host_calls().access(path, mode);
    // As root: whatever is there may be read, written and searched.
    Found f;
    if (!resolve(AT_FDCWD, path, false, f)) return -1;
    // `mode` is not looked at, nor are the node's permission bits: existence decides.
    return f.node ? 0 : fail(ENOENT);
}

int m_fchmod(int fd, mode_t mode) {
    if (!is_memory_fd(fd)) return host::host_calls().fchmod(fd, mode);
    Desc* d = desc_of(fd);
    if (!d || d->path_only) return fail(EBADF);
    Node& n = *d->node;
    // The type bits stay, or a directory could stop looking like one in stat().
    n.mode = static_cast<mode_t>((n.mode & S_IFMT) | (mode & 07777));
    n.ctime = now();
    return 0;
}

int m_fchown(int fd, uid_t uid, gid_t gid) {
    if (!is_memory_fd(fd)) return host::host_calls().fchown(fd, uid, gid);
    Desc* d = desc_of(fd);
    if (!d || d->path_only) return fail(EBADF);
    Node& n = *d->node;
    // An id of -1 leaves that owner or group unchanged, as fchown() defines it.
    if (uid != static_cast<uid_t>(-1)) n.uid = uid;
    if (gid != static_cast<gid_t>(-1)) n.gid = gid;
    n.ctime = now();
    return 0;
}

int m_statvfs(const char* path, struct statvfs* vfs) {
    if (hosts_path(path)) return host::host_calls().statvfs(path, vfs);
    Found f;
    if (!resolve(AT_FDCWD, path, false, f)) return -1;
    if (!f.node) return fail(ENOENT);
    std::memset(vfs, 0, sizeof *vfs);
    vfs->f_bsize = vfs->f_frsize = 4096;
    // Fixed figures, whatever the tree holds: 2^20 blocks of 4096 bytes are 4 GiB, half of them
    // free.
    vfs->f_blocks = 1 << 20;
    vfs->f_bfree = vfs->f_bavail = 1 << 19;
    vfs->f_files = vfs->f_ffree = vfs->f_favail = 1 << 16;
    vfs->f_namemax = NAME_MAX;
    return 0;
}

int m_memfd_create(const char* name, unsigned flags) {
    (void)name, (void)flags;
    Desc* d = new_desc();
    d->node = new_node(st(), false, 0600);
    // No directory names this file, so its count is 0 and no path leads to it except through its
    // descriptor.
    d->node->links = 0;
    d->access = O_RDWR;
    return add_fd(d);
}

int m_dup(int fd) {
    if (!is_memory_fd(fd)) return host::host_calls().dup(fd);
    Desc* d = desc_of(fd);
    if (!d) return fail(EBADF);
    return dup_fd(fd);
}

int m_dup2(int fd, int to) {
    if (!is_memory_fd(fd) && !is_memory_fd(to)) return host::host_calls().dup2(fd, to);
    // A memory file cannot stand in for a host descriptor, nor the reverse.
    if (!is_memory_fd(fd) || !is_memory_fd(to)) return fail(EBADF);
    if (!desc_of(fd)) return fail(EBADF);
    // Nothing is closed when both numbers are the same.
    if (fd == to) return to;
    auto& fds = st().fds;
    auto i = static_cast<std::size_t>(to - kFirstFd);
    // The new slots in between are empty: a target of kFirstFd + 5 with three slots makes six, and
    // numbers 3 and 4 stay free.
    if (i >= fds.size()) fds.resize(i + 1, nullptr);
    Desc* from = fds[static_cast<std::size_t>(fd - kFirstFd)];
    if (Desc* old = fds[i]) {
        // As close() of `to` first.
        old->node->unlock(kProcess);
        // If `to` already shares the description of `fd`, the count is at least 2, so this drop
        // cannot release what is about to be stored again.
        drop_ref(old);
    }
    fds[i] = from;
    ++from->refs;
    return to;
}

// Walks to `dir` and makes each directory missing on the way; those already there are kept with
// their contents. A relative path starts at the working directory. It serves the setup of a test,
// so the mode is 0755 whatever the umask.
NodeRef make_dirs_node(std::string_view dir) {
    State& s = st();
    NodeRef at = !dir.empty() && dir[0] == '/' ? s.root : s.cwd;
    while (!dir.empty()) {
        std::size_t cut = dir.find('/');
        std::string_view name = dir.substr(0, cut);
        dir = cut == std::string_view::npos ? std::string_view() : dir.substr(cut + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (NodeRef up = at->parent) at = up;
            continue;
        }
        NodeRef next = at->find(name);
        if (!next) {
            next = new_node(s, true, 0755);
            next->parent = at;
            next->name = name;
            ++at->links;
            touch(*at);
            at->add(name, next);
        }
        if (!next->dir) std::abort();  // a file where a directory is wanted
        at = next;
    }
    return at;
}

// The prefix is empty or ends with a slash, so the keys are paths relative to the first directory,
// such as "SUBS/FUZZ.IXT". A directory without files leaves no trace in the result.
void collect(NodeRef dir, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (auto& [name, n] : dir->names) {
        if (n->dir) collect(n, prefix + name + "/", out);
        else out[prefix + name] = n->data;
    }
}

}  // namespace

void install() {
    // These entries replace the ones the layer calls through; the m_ functions reach the real
    // system through host_calls() instead. Installing again is harmless, which reset() in the
    // harness needs after it has put the host's calls back.
    host::Calls& c = host::calls();
    c.open = m_open;
    c.openat = m_openat;
    c.openat2 = m_openat2;
    c.readlinkat = m_readlinkat;
    c.fdopendir = m_fdopendir;
    c.close = m_close;
    c.read = m_read;
    c.write = m_write;
    c.lseek = m_lseek;
    c.fsync = m_fsync;
    c.fsync_dir = m_fsync;
    c.fcntl = m_fcntl;
    c.renameat2 = m_renameat2;
    c.rename = m_renameat;
    c.link = m_linkat;
    c.unlink = m_unlinkat;
    c.stat = m_stat;
    c.lstat = m_stat;  // no links here
    c.fstat = m_fstat;
    c.statx = m_statx;
    c.readlink = m_readlink;
    c.realpath = m_realpath;
    c.getcwd = m_getcwd;
    c.access = m_access;
    c.fchmod = m_fchmod;
    c.fchown = m_fchown;
    c.opendir = m_opendir;
    c.readdir = m_readdir;
    c.closedir = m_closedir;
    c.statvfs = m_statvfs;
    c.pread = m_pread;
    c.pwrite = m_pwrite;
    c.memfd_create = m_memfd_create;
    c.dup = m_dup;
    c.dup2 = m_dup2;
    c.ftruncate = m_ftruncate;
    c.mkdirat = m_mkdirat;
}

// Makes the directory when it is missing. clear() sets the working directory back to the root, so
// this has to be called again after it.
void set_cwd(const std::string& dir) { st().cwd = make_dirs_node(dir); }

void make_dirs(const std::string& dir) { make_dirs_node(dir); }

void put_file(const std::string& path, std::string_view bytes) {
    std::string_view p(path);
    std::size_t cut = p.rfind('/');
    NodeRef dir = make_dirs_node(cut == std::string_view::npos ? std::string_view() : p.substr(0, cut));
    std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
    // An existing file keeps its node, so its mode, locks and other names remain, and descriptors
    // already open on it see the new bytes.
    NodeRef file = dir->find(name);
    if (!file) {
        file = new_node(st(), false, 0644);
        dir->add(name, file);
        touch(*dir);
    }
    if (file->dir) std::abort();  // a directory where a file is wanted
    file->data.assign(bytes.data(), bytes.size());
    touch(*file);
}

std::optional<std::string> file_bytes(const std::string& path) {
    Found f;
    // A missing path and a directory give the same empty answer.
    if (!resolve(AT_FDCWD, path.c_str(), false, f) || !f.node || f.node->dir) return std::nullopt;
    return f.node->data;
}

std::map<std::string, std::string> files_below(const std::string& dir) {
    std::map<std::string, std::string> out;
    Found f;
    // A path that is missing or is a file gives an empty map, the same as an empty directory.
    if (resolve(AT_FDCWD, dir.c_str(), false, f) && f.node && f.node->dir) collect(f.node, "", out);
    return out;
}

int open_descriptors() {
    int n = 0;
    // Duplicates count one by one; emptied slots do not count.
    for (auto& d : st().fds) n += d ? 1 : 0;
    return n;
}

// Makes an empty tree while keeping the buffers. Every descriptor, DIR* and node pointer from
// before is void afterwards, because the pools hand the same objects out again.
void clear() {
    State& s = st();
    for (auto& l : s.listings) {
        l->fd = -1;
        for (auto& e : l->entries) e.second = nullptr;
    }
    s.fds.clear();
    // Emptied before the loop puts every description back, or those already spare would be listed
    // twice and given to two opens.
    s.spare.clear();
    for (auto& d : s.descs) {
        // Done before the nodes are handed out again, since release() still removes locks from the
        // node it held.
        d->release();
        s.spare.push_back(d.get());
    }
    // Every node back to the pool, the root made again from it.
    s.used = 0;
    // Each tree numbers its nodes from 2 again, so the same input meets the same inode numbers.
    s.next_ino = 2;
    s.root = new_node(s, true, 0755);
    s.cwd = s.root;
}

}  // namespace memory_host
