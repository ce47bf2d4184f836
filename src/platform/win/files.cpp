// Files on Windows: opens with the sharing modes of DOS, reads and writes,
// the size search, what a path names, and the checker's probes. A read-only
// open lets others read only; every other open lets nobody in. A sharing or
// lock violation is "access denied", as a permission problem is, so the
// retries treat both alike.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

std::map<int, OpenFile> g_files;
int g_next_handle = 5;

bool is_dir_attr(DWORD attrs) {
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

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

namespace {

bool write_all(HANDLE h, const char* p, std::size_t len) {
    while (len > 0) {
        if (seam_hits(Seam::write)) {
            g_last_error = kEIO;
            return false;
        }
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(h, p, chunk, &done, nullptr)) {
            note_win_error();
            return false;
        }
        if (done == 0) {
            g_last_error = kENOSPC;
            return false;
        }
        p += done;
        len -= done;
    }
    return true;
}

// Only a regular file on a disk, inside a mapped drive, is opened: where
// the handle really is, whatever its name led through. A file whose place
// the host cannot tell is not known to be inside.
bool acceptable(HANDLE h) {
    if (::GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION fi;
    if (!::GetFileInformationByHandle(h, &fi) || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    std::wstring real = final_path(h);
    return !real.empty() && inside_drives(real);
}

// The read-only attribute refuses a writer, as on DOS, whoever runs the
// conversion (the host lets an administrator past it).
bool read_only(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION fi;
    return ::GetFileInformationByHandle(h, &fi) && (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace

bool write_whole(HANDLE h, const char* p, std::size_t len) { return write_all(h, p, len); }

}  // namespace win

using namespace win;

int open(std::string_view dos_path, std::uint16_t access) {
    if (rehearse::active()) return rehearse::open(dos_path, access);
    bool wants_write = (access & OPEN_WRITE) != 0;
    if (wants_write && refuse_write("open a file for writing")) return -1;
    auto host = map_path(dos_path);
    if (!host) return -1;
    // A DOS device's name is no file, as on DOS: the open is denied and
    // takes the failure path of any denied open.
    if (is_device_name(*host)) {
        g_last_error = kEACCES;
        return -1;
    }
    // A writer may rename its file aside when it replaces it (replace()).
    DWORD want = wants_write ? (GENERIC_READ | GENERIC_WRITE | DELETE) : GENERIC_READ;
    DWORD share = wants_write ? 0 : FILE_SHARE_READ;
    HANDLE h =
        ::CreateFileW(host->c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    bool created = false;
    if (h == INVALID_HANDLE_VALUE && err == ERROR_FILE_NOT_FOUND && (access & OPEN_CREATE)) {
        // Made through the directory that is to hold it, once that is known
        // to lie inside a drive, and never at the end of a link. (Nobody
        // creates a file but a writer, which wants it alone.)
        HANDLE dir = open_dir_inside(dir_of(*host));
        if (dir == INVALID_HANDLE_VALUE) return -1;
        h = g_file_calls.create_in(dir, base_of(*host), want);
        err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        ::CloseHandle(dir);
        created = h != INVALID_HANDLE_VALUE;
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
            h = ::CreateFileW(host->c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
            err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        note_win_error(err);
        return -1;
    }
    if (!acceptable(h) || (wants_write && !created && read_only(h))) {
        if (created) {
            FILE_DISPOSITION_INFO gone{TRUE};
            ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
        }
        ::CloseHandle(h);
        g_last_error = kEACCES;
        return -1;
    }
    return add_open_file(OpenFile{h, *host, created, wants_write, nullptr, 0});
}

// Every open on this host takes the same way: no shorter one for a file
// opened before.
Reopen reopen_known(std::string_view, long, int& handle) {
    handle = -1;
    return Reopen::not_known;
}

int close(int handle) {
    OpenFile* f = open_file(handle);
    if (!f) {
        g_last_error = kEBADF;
        return -1;
    }
    rehearse::forget(handle);
    if (f->mem) {
        g_files.erase(handle);
        return 0;
    }
    BOOL ok = ::CloseHandle(f->h);
    DWORD err = ::GetLastError();
    g_files.erase(handle);
    if (!ok) {
        note_win_error(err);
        return -1;
    }
    return 0;
}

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
        std::size_t n = f->pos < f->mem->size() ? std::min(len, f->mem->size() - f->pos) : 0;
        std::memcpy(p, f->mem->data() + f->pos, n);
        f->pos += n;
        return static_cast<long>(n);
    }
    std::size_t got = 0;
    while (got < len) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(len - got, 1u << 30));
        if (!::ReadFile(f->h, p + got, chunk, &n, nullptr)) {
            note_win_error();
            return got ? static_cast<long>(got) : -1;
        }
        if (n == 0) break;
        got += n;
    }
    return static_cast<long>(got);
}

long write(int handle, const void* buf, std::size_t len) {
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
                         : whence == SEEK_END ? static_cast<long long>(f->mem->size())
                                              : 0;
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
    if (!::SetFilePointerEx(f->h, dist, &pos, method)) {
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
    if (f->mem) return static_cast<long>(f->mem->size());
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(f->h, &size)) {
        note_win_error();
        return -1;
    }
    return static_cast<long>(size.QuadPart);
}

std::string handle_host_path(int handle) {
    OpenFile* f = open_file(handle);
    return f ? narrow(f->path) : std::string();
}

long find_file_size(std::string_view dos_path) {
    if (rehearse::active()) return rehearse::find_file_size(dos_path);
    auto host = map_path(dos_path);
    if (!host) return -1;
    // A file under a device's name is found as any file (its open is then
    // denied), never the device.
    std::wstring look = is_device_name(*host) ? literal_path(*host) : *host;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(look.c_str(), GetFileExInfoStandard, &data)) {
        note_win_error();
        return -1;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        g_last_error = kENOENT;
        return -1;
    }
    return static_cast<long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

FileKind file_kind(std::string_view dos_path) {
    int saved = g_last_error;
    auto host = map_path(dos_path);
    g_last_error = saved;
    if (!host) return FileKind::missing;
    if (is_device_name(*host)) return FileKind::special;
    DWORD attrs = ::GetFileAttributesW(host->c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        // A name in the directory that cannot be examined (a link that
        // leads nowhere) is there, but no regular file.
        WIN32_FIND_DATAW found;
        HANDLE f = ::FindFirstFileW(host->c_str(), &found);
        if (f == INVALID_HANDLE_VALUE) return FileKind::missing;
        ::FindClose(f);
        return FileKind::special;
    }
    if (is_dir_attr(attrs)) return FileKind::special;
    // What the name leads to, and where: a link is followed.
    HANDLE h = ::CreateFileW(host->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileKind::special;
    BY_HANDLE_FILE_INFORMATION fi;
    bool regular = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &fi) &&
                   !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    std::wstring real = final_path(h);
    ::CloseHandle(h);
    if (!regular) return FileKind::special;
    return real.empty() || inside_drives(real) ? FileKind::regular : FileKind::outside;
}

namespace {

// The DOS file mode of `from_dos` onto `to_handle`, without the read-only
// attribute where `writable`.
bool copy_attributes(std::string_view from_dos, int to_handle, bool writable) {
    // A rehearsal's new file lives in memory: nothing on the disk to give
    // them to.
    if (rehearse::active()) return true;
    auto from = map_path(from_dos);
    if (!from) return false;
    OpenFile* f = open_file(to_handle);
    if (!f) {
        g_last_error = kEBADF;
        return false;
    }
    DWORD attrs = ::GetFileAttributesW(from->c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        note_win_error();
        return false;
    }
    DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    if (!writable) kept |= FILE_ATTRIBUTE_READONLY;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attrs & kept) | FILE_ATTRIBUTE_ARCHIVE;
    if (!::SetFileInformationByHandle(f->h, FileBasicInfo, &basic, sizeof basic)) {
        note_win_error();
        return false;
    }
    return true;
}

}  // namespace

// The owner is the process's own on Windows (taking another's needs a
// privilege); the attributes are the DOS file mode, the read-only one only
// once the file is written.
bool copy_owner(std::string_view from_dos, int to_handle) {
    return copy_attributes(from_dos, to_handle, true);
}

bool copy_mode(std::string_view from_dos, int to_handle) {
    return copy_attributes(from_dos, to_handle, false);
}

// A writer's open wants the file alone: any other open of it is met.
int held_by_other(std::string_view dos_path) {
    auto host = map_path(dos_path);
    if (!host) return -1;
    if (is_device_name(*host)) return -1;
    HANDLE h =
        ::CreateFileW(host->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return 1;
        note_win_error(err);
        return -1;
    }
    ::CloseHandle(h);
    return 0;
}

namespace win {

bool dir_takes_files(const std::wstring& dir) {
    const wchar_t* path = dir.c_str();
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD len = 0;
    ::GetFileSecurityW(path, what, nullptr, 0, &len);
    if (len == 0) return true;
    std::vector<char> sd(len);
    if (!::GetFileSecurityW(path, what, sd.data(), len, &len)) return true;
    HANDLE token = nullptr, imp = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return true;
    bool writable = true;
    if (::DuplicateToken(token, SecurityImpersonation, &imp)) {
        GENERIC_MAPPING map{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        DWORD want = FILE_ADD_FILE;
        ::MapGenericMask(&want, &map);
        PRIVILEGE_SET privileges;
        DWORD plen = sizeof privileges, granted = 0;
        BOOL ok = FALSE;
        if (::AccessCheck(sd.data(), imp, want, &map, &privileges, &plen, &granted, &ok))
            writable = ok != FALSE;
        ::CloseHandle(imp);
    }
    ::CloseHandle(token);
    return writable;
}

}  // namespace win

// Whether the directory's security lets this process add a file.
bool dir_writable(std::string_view dos_dir) {
    auto host = map_path(dos_dir);
    return host && is_dir_attr(::GetFileAttributesW(host->c_str())) && dir_takes_files(*host);
}

long long free_bytes(std::string_view dos_dir) {
    auto host = map_path(dos_dir);
    ULARGE_INTEGER avail;
    if (!host || !::GetDiskFreeSpaceExW(host->c_str(), &avail, nullptr, nullptr)) return -1;
    return static_cast<long long>(avail.QuadPart);
}

// ---- streams ----
InStream::InStream(int handle) : handle_(handle) {}
InStream::~InStream() {
    if (rehearse::active()) {
        long consumed = -1;
        if (!eof_ && !error_) {
            long at = dos::seek(handle_, 0, SEEK_CUR);
            consumed = at < 0 ? -1 : at - static_cast<long>(len_ - pos_);
        }
        rehearse::stream_closed(handle_, consumed);
    }
    dos::close(handle_);
}

bool InStream::fill() {
    if (eof_ || error_) return false;
    OpenFile* f = open_file(handle_);
    DWORD n = 0;
    if (f && f->mem) {
        std::size_t left = f->pos < f->mem->size() ? f->mem->size() - f->pos : 0;
        n = static_cast<DWORD>(std::min(left, sizeof buf_));
        std::memcpy(buf_, f->mem->data() + f->pos, n);
        f->pos += n;
    } else if (!f || !::ReadFile(f->h, buf_, sizeof buf_, &n, nullptr)) {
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
