// What the checker asks of Windows without touching anything: files held by
// others, directories that take new files, free space.
#include <vector>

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

}  // namespace dos
