// Reads, writes, positions and lengths by handle on Windows, the table of
// open files by number, and the buffered input stream.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/rehearse_host.h"
#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

// A map keeps its entries in place, so a pointer from open_file stays good while other files are
// added, until its own entry is erased.
std::map<int, OpenFile> g_files;
// Only counts up: the number of a removed file is not given out again, so a stale one finds no
// entry.
int g_next_handle = 5;

}  // namespace

OpenFile* open_file(int handle) {
    auto it = g_files.find(handle);
    return it == g_files.end() ? nullptr : &it->second;
}

int add_open_file(OpenFile f) {
    int handle = g_next_handle++;
    g_files[handle] = std::move(f);
    return handle;
}

// Drops the table's entry only. The host handle in it is not closed here, so that is the caller's
// part; a memory file loses this one reference.
void remove_open_file(int handle) { g_files.erase(handle); }

namespace {

// Loops because the host may take fewer bytes than asked. The seam is asked before every chunk, so
// an empty write does not count, and a failure can come after earlier chunks were written.
bool write_all(HANDLE h, const char* p, std::size_t len) {
    while (len > 0) {
        if (seam_hits(Seam::write)) {
            g_last_error = kEIO;
            return false;
        }
        // WriteFile counts in 32 bits, so a longer write is cut up: 3 GiB goes out in at least
        // three chunks.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
        DWORD done = 0;
        if (!sys::WriteFile(h, p, chunk, &done, nullptr)) {
            note_win_error();
            return false;
        }
        // Success with no byte taken would repeat this loop forever; it is reported as a full
        // disk.
        if (done == 0) {
            g_last_error = kENOSPC;
            return false;
        }
        p += done;
        len -= done;
    }
    return true;
}

}  // namespace

bool write_whole(HANDLE h, const char* p, std::size_t len) { return write_all(h, p, len); }

}  // namespace win

using namespace win;

// Fills the buffer as far as it can: a short count means the end of the file or an error after
// some bytes.
long read(int handle, void* buf, std::size_t len) {
    if (seam_hits(Seam::read)) {
        g_last_error = kEIO;
        return -1;
    }
    OpenFile* f = open_file(handle);
    if (!f) {
        g_last_error = kEBADF;
        return -1;
    }
    char* p = static_cast<char*>(buf);
    if (f->mem) {
        long n = rehearse::memory::read(*f->mem, static_cast<long long>(f->pos), p, len);
        f->pos += static_cast<std::size_t>(n);
        return n;
    }
    std::size_t got = 0;
    while (got < len) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len - got, 1u << 30));
        if (!sys::ReadFile(f->h, p + got, chunk, &n, nullptr)) {
            note_win_error();
            // Bytes that arrived before the error are still handed over: with 4096 read the result
            // is 4096, not -1, and only the last error tells of the failure.
            return got ? static_cast<long>(got) : -1;
        }
        if (n == 0) break;
        got += n;
    }
    return static_cast<long>(got);
}

long write(int handle, const void* buf, std::size_t len) {
    // Comes before the refusal and the table, since a memory file has no host handle for
    // write_whole below to use.
    if (rehearse::active()) return rehearse::write(handle, buf, len);
    if (refuse_write("write")) return -1;
    OpenFile* f = open_file(handle);
    if (!f) {
        g_last_error = kEBADF;
        return -1;
    }
    if (!write_whole(f->h, static_cast<const char*>(buf), len)) return -1;
    return static_cast<long>(len);
}

// Positioned by the handle's own file pointer: the same bytes as a pread or
// pwrite, one more host call that this host does not mind.
long read_at(int handle, void* buf, std::size_t len, long offset) {
    if (seek(handle, offset, SEEK_SET) != offset) return -1;
    return read(handle, buf, len);
}

long write_at(int handle, const void* buf, std::size_t len, long offset) {
    if (seek(handle, offset, SEEK_SET) != offset) return -1;
    return write(handle, buf, len);
}

long seek(int handle, long offset, int whence) {
    OpenFile* f = open_file(handle);
    if (!f) {
        g_last_error = kEBADF;
        return -1;
    }
    if (f->mem) {
        long long base = whence == SEEK_CUR   ? static_cast<long long>(f->pos)
                         : whence == SEEK_END ? rehearse::memory::size(*f->mem)
                                              : 0;
        // Only a place before the start is refused: with size 100, -120 from the end gives -20. A
        // place past the end is kept, and reads there return 0.
        if (base + offset < 0) {
            g_last_error = kEINVAL;
            return -1;
        }
        f->pos = static_cast<std::size_t>(base + offset);
        return static_cast<long>(f->pos);
    }
    DWORD method = whence == SEEK_CUR ? FILE_CURRENT : whence == SEEK_END ? FILE_END : FILE_BEGIN;
    LARGE_INTEGER dist, pos;
    dist.QuadPart = offset;
    if (!sys::SetFilePointerEx(f->h, dist, &pos, method)) {
        note_win_error();
        return -1;
    }
    return static_cast<long>(pos.QuadPart);
}

long file_length(int handle) {
    OpenFile* f = open_file(handle);
    if (!f) {
        g_last_error = kEBADF;
        return -1;
    }
    if (f->mem) return static_cast<long>(rehearse::memory::size(*f->mem));
    LARGE_INTEGER size;
    if (!sys::GetFileSizeEx(f->h, &size)) {
        note_win_error();
        return -1;
    }
    return static_cast<long>(size.QuadPart);
}

std::string handle_host_path(int handle) {
    OpenFile* f = open_file(handle);
    return f ? narrow(f->path) : std::string();
}

// ---- streams ----
InStream::InStream(int handle) : handle_(handle) {}
InStream::~InStream() {
    if (rehearse::active()) {
        long consumed = -1;
        if (!eof_ && !error_) {
            // Must run before the close. The file stands behind the whole buffer, so the unread
            // part is taken off: at 512 with 412 bytes unread, 100 were consumed.
            long at = dos::seek(handle_, 0, SEEK_CUR);
            consumed = at < 0 ? -1 : at - static_cast<long>(len_ - pos_);
        }
        rehearse::stream_closed(handle_, consumed);
    }
    dos::close(handle_);
}

// Refills from the start of the buffer, so what is unread there is lost: call it only when all is
// consumed. One host read is enough, as a short one is no end; end and error both stick.
bool InStream::fill() {
    if (eof_ || error_) return false;
    OpenFile* f = open_file(handle_);
    DWORD n = 0;
    if (f && f->mem) {
        n = static_cast<DWORD>(
            rehearse::memory::read(*f->mem, static_cast<long long>(f->pos), buf_, sizeof buf_));
        f->pos += n;
    } else if (!f || !sys::ReadFile(f->h, buf_, sizeof buf_, &n, nullptr)) {
        if (f) note_win_error();
        else g_last_error = kEBADF;
        error_ = true;
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    pos_ = 0;
    len_ = n;
    return true;
}

}  // namespace dos
