// What the checker asks of Windows without touching anything: files held by
// others, directories that take new files, free space; and the probes of
// its rehearsal (rehearse_host.h).
#include <set>
#include <vector>

#include "platform/rehearse_host.h"
#include "platform/win/internal.h"

namespace dos {

using namespace win;

// A writer's open wants the file alone: any other open of it is met.
int held_by_other(std::string_view dos_path) {
    auto host = map_path(dos_path);
    if (!host) return -1;
    if (is_device_name(*host)) return -1;
    HANDLE h = sys::CreateFileW(host->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return 1;
        note_win_error(err);
        return -1;
    }
    sys::CloseHandle(h);
    return 0;
}

namespace win {

bool dir_takes_files(const std::wstring& dir) {
    const wchar_t* path = dir.c_str();
    const SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD len = 0;
    sys::GetFileSecurityW(path, what, nullptr, 0, &len);
    if (len == 0) return true;
    std::vector<char> sd(len);
    if (!sys::GetFileSecurityW(path, what, sd.data(), len, &len)) return true;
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
        sys::CloseHandle(imp);
    }
    sys::CloseHandle(token);
    return writable;
}

}  // namespace win

// Whether the directory's security lets this process add a file.
bool dir_writable(std::string_view dos_dir) {
    auto host = map_path(dos_dir);
    return host && is_dir_attr(sys::GetFileAttributesW(host->c_str())) && dir_takes_files(*host);
}

long long free_bytes(std::string_view dos_dir) {
    auto host = map_path(dos_dir);
    ULARGE_INTEGER avail;
    if (!host || !sys::GetDiskFreeSpaceExW(host->c_str(), &avail, nullptr, nullptr)) return -1;
    return static_cast<long long>(avail.QuadPart);
}

// ---- the rehearsal's probes ----
namespace rehearse::probe {

namespace {

std::set<std::wstring> g_scanned_dirs;

bool exists_on_disk(const std::wstring& host) {
    return sys::GetFileAttributesW(host.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A directory the conversion writes into is looked through once for the
// temporary files that an interrupted run leaves.
void look_for_leftovers(const std::wstring& dir) {
    if (!g_scanned_dirs.insert(folded(dir)).second) return;
    std::wstring in = dir.back() == L'\\' ? dir : dir + L"\\";
    WIN32_FIND_DATAW found;
    HANDLE f = sys::FindFirstFileW((in + L"~1ato1b*").c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) return;
    do {
        see(Sighting::leftover_temp, narrow(in + found.cFileName),
            "a temporary file of an earlier, interrupted conversion");
    } while (::FindNextFileW(f, &found));
    ::FindClose(f);
}

// Whether a file may be made in `dir`, as the host would answer.
bool may_create_in(const std::wstring& dir) {
    DWORD attrs = sys::GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return fail(errno_of(::GetLastError()));
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return fail(kENOTDIR);
    HANDLE h = sys::CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        std::wstring real = final_path(h);
        sys::CloseHandle(h);
        // A new file only in a directory that is really inside a drive.
        if (!real.empty() && !inside_drives(real)) return fail(kEACCES);
    }
    return dir_takes_files(dir) || fail(kEACCES);
}

bool room_in(const std::wstring& dir, long long bytes) {
    ULARGE_INTEGER avail;
    if (!sys::GetDiskFreeSpaceExW(dir.c_str(), &avail, nullptr, nullptr)) return true;
    return static_cast<long long>(avail.QuadPart) >= bytes || fail(kENOSPC);
}

}  // namespace

std::optional<Located> locate(std::string_view dos) {
    auto host = map_path(dos);
    if (!host) return std::nullopt;
    return Located{utf8(folded(*host)), utf8(*host)};
}

std::string shown(const std::string& host) { return narrow(from_utf8(host)); }

bool device(std::string_view dos) {
    int saved = g_last_error;
    auto host = map_path(dos);
    g_last_error = saved;
    return host && is_device_name(*host);
}

Look look(std::string_view dos, const Located& at) {
    std::wstring host = from_utf8(at.host);
    // A device's name is found as a file; its open tells.
    if (is_device_name(host)) return {Look::other, {}};
    DWORD attrs = sys::GetFileAttributesW(host.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        return {Look::missing, {}};
    FileKind kind;
    {
        Bypass b;
        kind = dos::file_kind(dos);
    }
    // A directory is refused by the conversion's own open.
    if (kind == FileKind::special && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return {Look::special, "it is not a regular file"};
    HANDLE h = sys::CreateFileW(host.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {Look::other, {}};
    std::wstring real = final_path(h);
    sys::CloseHandle(h);
    if (!real.empty() && !inside_drives(real)) return {Look::outside, "it leads to " + narrow(real)};
    return {kind == FileKind::regular ? Look::regular : Look::other, {}};
}

bool exists(std::string_view, const Located& at) {
    return exists_on_disk(from_utf8(at.host)) || fail(kENOENT);
}

long disk_size(const std::string& host) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!sys::GetFileAttributesExW(from_utf8(host).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return static_cast<long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The DOS file mode is attributes, not permission bits.
int mode_of(std::string_view) { return -1; }
bool over_modes() { return false; }

bool may_create(std::string_view, const Located& at) {
    std::wstring dir = dir_of(from_utf8(at.host));
    if (!may_create_in(dir)) return false;
    look_for_leftovers(dir);
    return true;
}

bool may_replace(int handle, bool on_disk, std::string_view, const Located& at, long long bytes) {
    OpenFile* f = open_file(handle);
    if (!f) return fail(kEBADF);
    std::wstring dir = dir_of(from_utf8(at.host));
    if (on_disk) {
        // Replaced where a link points, through the directory that holds
        // the file, and refused as the conversion refuses it.
        std::wstring name;
        HANDLE d = open_parent(f->h, name);
        if (d == INVALID_HANDLE_VALUE) return false;
        bool clash = has_case_variant(d, name);
        sys::CloseHandle(d);
        if (clash) return fail(kEEXIST);
        dir = dir_of(final_path(f->h));
    }
    if (!dir_takes_files(dir)) return fail(kEACCES);
    if (!room_in(dir, bytes)) return false;
    look_for_leftovers(dir);
    return true;
}

bool has_room(std::string_view dos, long long bytes) {
    auto host = map_path(dos);
    return !host || room_in(dir_of(*host), bytes);
}

bool same_name(const std::string& a, const std::string& b) { return a == b; }

bool name_taken(std::string_view, const Located& to, const Located& from,
                const std::function<bool(const std::string&)>& moved) {
    // The new name is taken on the disk (in any case: the host's names
    // ignore it) unless the rehearsal has moved that file away.
    return to.key != from.key && !moved(to.key) && exists_on_disk(from_utf8(to.host));
}

bool may_rename(std::string_view, std::string_view, const Located& hf, const Located& ht, bool on_disk) {
    std::wstring from = from_utf8(hf.host);
    if (!dir_takes_files(dir_of(from)) || !dir_takes_files(dir_of(from_utf8(ht.host)))) return fail(kEACCES);
    // A file that another program holds open cannot be renamed on Windows.
    if (on_disk) {
        HANDLE h =
            sys::CreateFileW(from.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(errno_of(::GetLastError()));
        sys::CloseHandle(h);
    }
    return true;
}

void reset() { g_scanned_dirs.clear(); }

}  // namespace rehearse::probe

}  // namespace dos
