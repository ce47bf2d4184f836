// Files on Windows: opens with the sharing modes of DOS, the close, and
// what a name leads to (its size, its kind). A read-only open lets others
// read only; every other open lets nobody in. A sharing or lock violation is
// "access denied", as a permission problem is, so the retries treat both
// alike.
#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

// Only a regular file on a disk, inside a mapped drive, is opened: where
// the handle really is, whatever its name led through. A file whose place
// the host cannot tell is not known to be inside.
bool acceptable(HANDLE h) {
    if (sys::GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION fi;
    if (!sys::GetFileInformationByHandle(h, &fi) || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    std::wstring real = final_path(h);
    return !real.empty() && inside_drives(real);
}

// The read-only attribute refuses a writer, as on DOS, whoever runs the
// conversion (the host lets an administrator past it).
bool read_only(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION fi;
    return sys::GetFileInformationByHandle(h, &fi) && (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace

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
        sys::CreateFileW(host->c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    bool created = false;
    if (h == INVALID_HANDLE_VALUE && err == ERROR_FILE_NOT_FOUND && (access & OPEN_CREATE)) {
        // Made through the directory that is to hold it, once that is known
        // to lie inside a drive, and never at the end of a link. (Nobody
        // creates a file but a writer, which wants it alone.)
        HANDLE dir = open_dir_inside(dir_of(*host));
        if (dir == INVALID_HANDLE_VALUE) return -1;
        h = sys::create_in(dir, base_of(*host), want);
        err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        sys::CloseHandle(dir);
        created = h != INVALID_HANDLE_VALUE;
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
            h = sys::CreateFileW(host->c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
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
        sys::CloseHandle(h);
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
        remove_open_file(handle);
        return 0;
    }
    BOOL ok = sys::CloseHandle(f->h);
    DWORD err = ::GetLastError();
    remove_open_file(handle);
    if (!ok) {
        note_win_error(err);
        return -1;
    }
    return 0;
}

long find_file_size(std::string_view dos_path) {
    if (rehearse::active()) return rehearse::find_file_size(dos_path);
    auto host = map_path(dos_path);
    if (!host) return -1;
    // A file under a device's name is found as any file (its open is then
    // denied), never the device.
    std::wstring look = is_device_name(*host) ? literal_path(*host) : *host;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!sys::GetFileAttributesExW(look.c_str(), GetFileExInfoStandard, &data)) {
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
    if (rehearse::active()) return rehearse::file_kind(dos_path);
    int saved = g_last_error;
    auto host = map_path(dos_path);
    g_last_error = saved;
    if (!host) return FileKind::missing;
    if (is_device_name(*host)) return FileKind::special;
    DWORD attrs = sys::GetFileAttributesW(host->c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        // A name in the directory that cannot be examined (a link that
        // leads nowhere) is there, but no regular file.
        WIN32_FIND_DATAW found;
        HANDLE f = sys::FindFirstFileW(host->c_str(), &found);
        if (f == INVALID_HANDLE_VALUE) return FileKind::missing;
        ::FindClose(f);
        return FileKind::special;
    }
    if (is_dir_attr(attrs)) return FileKind::special;
    // What the name leads to, and where: a link is followed.
    HANDLE h = sys::CreateFileW(host->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileKind::special;
    BY_HANDLE_FILE_INFORMATION fi;
    bool regular = sys::GetFileType(h) == FILE_TYPE_DISK && sys::GetFileInformationByHandle(h, &fi) &&
                   !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    std::wstring real = final_path(h);
    sys::CloseHandle(h);
    if (!regular) return FileKind::special;
    return real.empty() || inside_drives(real) ? FileKind::regular : FileKind::outside;
}

}  // namespace dos
