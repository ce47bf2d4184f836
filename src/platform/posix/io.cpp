// Reads, writes, positions and lengths by handle on a POSIX host, the table
// of open handles, and the buffered input stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos::posix {

HandleInfo* HandleTable::find(int fd) {
    if (fd < 0 || static_cast<std::size_t>(fd) >= slots_.size() || !slots_[static_cast<std::size_t>(fd)].used)
        return nullptr;
    return &slots_[static_cast<std::size_t>(fd)].info;
}

void HandleTable::put(int fd, std::shared_ptr<const FilePaths> paths, bool created, bool writable) {
    if (fd < 0) return;
    if (static_cast<std::size_t>(fd) >= slots_.size()) slots_.resize(static_cast<std::size_t>(fd) + 1);
    Slot& s = slots_[static_cast<std::size_t>(fd)];
    s.info.paths = std::move(paths);
    s.info.created = created;
    s.info.writable = writable;
    s.used = true;
}

void HandleTable::erase(int fd) {
    if (HandleInfo* info = find(fd)) {
        info->paths.reset();
        slots_[static_cast<std::size_t>(fd)].used = false;
    }
}

HandleTable& handles() {
    static HandleTable table;
    return table;
}

bool write_all(int fd, const char* p, std::size_t len) {
    while (len > 0) {
        ssize_t n = sys::write(fd, p, len);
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

// What the checks of an open file need: its kind, its identity and its
// length, without its times. Asking a file's times makes its next write
// take a fine-grained time, one more change of its inode, and the user
// phase writes USER.DAT once per user. A host without statx gets fstat.
bool look_at(int fd, FileLook& look) {
    constexpr unsigned want = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE;
    struct statx sx;
    if (sys::statx(fd, "", AT_EMPTY_PATH, want, &sx) == 0 && (sx.stx_mask & want) == want) {
        look.mode = sx.stx_mode;
        look.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        look.ino = static_cast<ino_t>(sx.stx_ino);
        look.size = static_cast<long long>(sx.stx_size);
        return true;
    }
    struct stat st;
    if (sys::fstat(fd, &st) != 0) return false;
    look.mode = st.st_mode;
    look.dev = st.st_dev;
    look.ino = st.st_ino;
    look.size = static_cast<long long>(st.st_size);
    return true;
}

}  // namespace dos::posix

namespace dos {

using namespace posix;

namespace {

// Reads until `len` bytes, end of file or a failure; `part(p, n, done)`
// reads the next piece of at most n bytes, `done` bytes in.
template <class Part>
long read_whole(void* buf, std::size_t len, Part part) {
    char* p = static_cast<char*>(buf);
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = part(p + got, len - got, got);
        if (n < 0) {
            if (errno == EINTR) continue;
            set_last_error(errno);
            return got ? static_cast<long>(got) : -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

}  // namespace

long read(int handle, void* buf, std::size_t len) {
    return read_whole(buf, len,
                      [handle](char* p, std::size_t n, std::size_t) { return sys::read(handle, p, n); });
}

long write(int handle, const void* buf, std::size_t len) {
    if (rehearse::active()) return rehearse::write(handle, buf, len);
    if (refuse_write("write")) return -1;
    if (!write_all(handle, static_cast<const char*>(buf), len)) {
        set_last_error(errno);
        return -1;
    }
    return static_cast<long>(len);
}

long read_at(int handle, void* buf, std::size_t len, long offset) {
    return read_whole(buf, len, [handle, offset](char* p, std::size_t n, std::size_t done) {
        return sys::pread(handle, p, n, static_cast<off_t>(offset) + static_cast<off_t>(done));
    });
}

long write_at(int handle, const void* buf, std::size_t len, long offset) {
    // A rehearsal keeps what is written by the handle's position.
    if (rehearse::active())
        return seek(handle, offset, SEEK_SET) == offset ? rehearse::write(handle, buf, len) : -1;
    if (refuse_write("write")) return -1;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n =
            sys::pwrite(handle, p + done, len - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            set_last_error(errno);
            return -1;
        }
        if (n == 0) {
            set_last_error(ENOSPC);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(len);
}

long seek(int handle, long offset, int whence) {
    off_t r = sys::lseek(handle, offset, whence);
    if (r < 0) {
        set_last_error(errno);
        return -1;
    }
    return static_cast<long>(r);
}

long file_length(int handle) {
    FileLook look;
    if (!look_at(handle, look)) {
        set_last_error(errno);
        return -1;
    }
    return static_cast<long>(look.size);
}

std::string handle_host_path(int handle) {
    const HandleInfo* info = handles().find(handle);
    return info ? info->paths->host : std::string();
}

// ---- streams ----
InStream::InStream(int handle) : handle_(handle) {}
InStream::~InStream() {
    if (rehearse::active()) {
        long consumed = -1;
        if (!eof_ && !error_) {
            off_t at = sys::lseek(handle_, 0, SEEK_CUR);
            consumed = at < 0 ? -1 : static_cast<long>(at) - static_cast<long>(len_ - pos_);
        }
        rehearse::stream_closed(handle_, consumed);
    }
    dos::close(handle_);
}

bool InStream::fill() {
    if (eof_ || error_) return false;
    ssize_t n;
    do n = sys::read(handle_, buf_, sizeof buf_);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        set_last_error(errno);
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

}  // namespace dos
