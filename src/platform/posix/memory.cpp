// The rehearsal's memory files on a POSIX host: each is an anonymous memory
// file whose own descriptor is the handle the conversion has open on it, so
// that the rehearsal holds a descriptor where the conversion would hold one
// and meets the same limit. A memory file that no handle has open keeps its
// descriptor while the limit leaves room; beyond that, the ones used
// longest ago are parked: their content held in memory, the descriptor
// given back.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "platform/posix/host_calls.h"
#include "platform/rehearse_host.h"

namespace dos::rehearse {

struct Memory {
    int fd = -1;             // the content, while a handle may need it
    std::string parked;      // fd -1: the content, held without a descriptor
    unsigned long used = 0;  // when its descriptor was last made or handed out
    bool lent = false;       // fd is the handle the conversion has open
    int opens = 0;           // handles of the conversion on it
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory();
};

namespace {

unsigned long g_uses = 0;
// The memory files that hold a descriptor no handle has, by when last
// used: the first to park. Only these descriptors are the check's own.
std::map<unsigned long, Memory*> g_idle;
std::size_t g_idle_max = 0;

bool idle(const Memory& m) { return m.fd >= 0 && !m.lent && m.opens == 0; }

// `m` was used now.
void touch(Memory& m) {
    if (m.used) g_idle.erase(m.used);
    m.used = ++g_uses;
    if (idle(m)) g_idle.emplace(m.used, &m);
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

// A memory file that no handle has open gives back its descriptor.
void park(Memory& m) {
    if (!idle(m)) return;
    struct stat st;
    if (sys::fstat(m.fd, &st) != 0) return;
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = sys::pread(m.fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // kept as it is
        done += static_cast<std::size_t>(n);
    }
    sys::close(m.fd);
    m.fd = -1;
    m.parked = std::move(content);
    g_idle.erase(m.used);
}

// The conversion holds a descriptor per open file only, so a board with
// more files than the descriptor limit converts: beyond half of what the
// limit leaves, the memory files used longest ago are parked. (Parking
// costs a copy; the files in use keep theirs.) The cost is the files
// parked, not the files held.
void trim() {
    for (auto it = g_idle.begin(); g_idle.size() > g_idle_max && it != g_idle.end();) {
        Memory* m = it++->second;  // parking takes it off the list
        park(*m);
    }
}

// Every descriptor the check holds of its own given back, when the host
// has no more to give: the conversion's own need is what counts.
bool park_all() {
    std::size_t before = g_idle.size();
    for (auto it = g_idle.begin(); it != g_idle.end();) {
        Memory* m = it++->second;
        park(*m);
    }
    return g_idle.size() < before;
}

// With no descriptor of the check's own left to give back, the host's
// refusal is the one the conversion would meet.
int new_memfd() {
    int fd = sys::memfd_create("1ato1b-check", MFD_CLOEXEC);
    if (fd < 0 && out_of_descriptors(errno)) {
        if (!park_all()) {
            int err = errno;
            // Refused for want of a descriptor that --into's directory took.
            if (err == EMFILE && into::took_one()) own_failure(err);
            else fail(err);
            return -1;
        }
        fd = sys::memfd_create("1ato1b-check", MFD_CLOEXEC);
    }
    if (fd < 0) own_failure(errno);
    return fd;
}

bool put_all(int fd, const char* p, std::size_t len, off_t at) {
    for (std::size_t done = 0; done < len;) {
        ssize_t n = sys::pwrite(fd, p + done, len - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return own_failure(errno), false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A memory file's descriptor, made again for one that was parked.
int anchor(Memory& m) {
    if (m.fd >= 0) return m.fd;
    int fd = new_memfd();
    if (fd < 0) return -1;
    if (!put_all(fd, m.parked.data(), m.parked.size(), 0)) {
        sys::close(fd);
        return -1;
    }
    std::string().swap(m.parked);
    m.fd = fd;
    return fd;
}

// A handle of its own on a memory file, at its start.
int reopen(int memfd) {
    std::string proc = "/proc/self/fd/" + std::to_string(memfd);
    int fd = sys::open(proc.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && out_of_descriptors(errno) && park_all()) fd = sys::open(proc.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && !out_of_descriptors(errno)) fd = sys::dup(memfd);
    if (fd >= 0) sys::lseek(fd, 0, SEEK_SET);
    else own_failure(errno);
    return fd;
}

}  // namespace

Memory::~Memory() {
    if (used) g_idle.erase(used);
    if (fd >= 0 && !lent) sys::close(fd);
}

namespace memory {

MemoryRef make(std::string_view content) {
    int fd = new_memfd();
    if (fd < 0) return nullptr;
    if (!put_all(fd, content.data(), content.size(), 0)) {
        sys::close(fd);
        return nullptr;
    }
    auto m = std::make_shared<Memory>();
    m->fd = fd;
    touch(*m);
    trim();
    return m;
}

long long size(const Memory& m) {
    if (m.fd < 0) return static_cast<long long>(m.parked.size());
    struct stat st;
    return sys::fstat(m.fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

long read(const Memory& m, long long at, void* buf, std::size_t len) {
    if (m.fd < 0) {
        if (at >= static_cast<long long>(m.parked.size())) return 0;
        std::size_t n = std::min(len, m.parked.size() - static_cast<std::size_t>(at));
        std::memcpy(buf, m.parked.data() + at, n);
        return static_cast<long>(n);
    }
    for (;;) {
        ssize_t n = sys::pread(m.fd, buf, len, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return own_failure(errno), -1;
        return static_cast<long>(n);
    }
}

bool write(Memory& m, long long at, const void* buf, std::size_t len, bool kept) {
    if (anchor(m) < 0) return false;
    if (kept) return put_all(m.fd, static_cast<const char*>(buf), len, static_cast<off_t>(at));
    // Only where it ends: a file with holes holds no memory.
    long long end = at + static_cast<long long>(len);
    if (end > size(m) && sys::ftruncate(m.fd, static_cast<off_t>(end)) != 0) return own_failure(errno), false;
    return true;
}

int open(const MemoryRef& ref, const Located&) {
    Memory& m = *ref;
    // A second handle on a file that one has open gets one of its own.
    if (m.lent) {
        int fd = reopen(m.fd);
        if (fd >= 0) ++m.opens;
        return fd;
    }
    if (anchor(m) < 0) return -1;
    // Its own descriptor as the conversion's handle, at its start: no
    // descriptor beyond the one the conversion would have.
    m.lent = true;
    ++m.opens;
    touch(m);
    sys::lseek(m.fd, 0, SEEK_SET);
    return m.fd;
}

bool adopt(int handle, const MemoryRef& ref) {
    Memory& m = *ref;
    if (anchor(m) < 0) return false;
    off_t at = sys::lseek(handle, 0, SEEK_CUR);
    // The handle becomes the memory file's descriptor.
    if (sys::dup2(m.fd, handle) < 0) return own_failure(errno), false;
    sys::close(m.fd);
    m.fd = handle;
    m.lent = true;
    ++m.opens;
    touch(m);
    sys::lseek(handle, at < 0 ? 0 : at, SEEK_SET);
    return true;
}

bool closed(int handle, Memory& m) {
    --m.opens;
    bool keep = false;
    if (m.lent && m.fd == handle) {
        // The memory file keeps its descriptor, now the check's own.
        m.lent = false;
        keep = true;
    }
    touch(m);
    trim();
    return keep;
}

void reset(bool on) {
    if (!on) {
        g_idle.clear();
        return;
    }
    struct rlimit rl;
    // A limit that cannot be looked at is taken as tight: none is kept.
    if (sys::nofile_limit(&rl) != 0) g_idle_max = 0;
    else if (rl.rlim_cur == RLIM_INFINITY) g_idle_max = 1 << 20;
    else {
        // Not counting the handle of --into's directory.
        rlim_t cur = rl.rlim_cur - (into::on() ? 1 : 0);
        g_idle_max = cur > 16 ? static_cast<std::size_t>(cur - 16) / 2 : 0;
    }
}

}  // namespace memory

}  // namespace dos::rehearse
