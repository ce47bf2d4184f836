// Drives and DOS paths on Windows. A DOS path is a host path: drive letters
// as they stand, the working directory in its own form. DOS_DRIVE_<X>
// variables keep their POSIX meaning: when any is set, the drives are
// exactly the letters set, each at its host directory (a copy of an
// installation under another directory converts as if it stood at C:\);
// when none is, every letter is the host's own drive.
#include <winternl.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos_path.h"
#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

struct DriveTable {
    bool loaded = false;
    std::array<std::optional<std::wstring>, 26> roots;  // X:\ or a directory without a trailing separator
    // The roots as the host names their real place (a network drive's
    // share, a SUBST drive's directory), fetched when first needed.
    bool real_loaded = false;
    std::array<std::wstring, 26> real;
};
DriveTable g_drives;

struct CwdInfo {
    char drive;        // 'A'..'Z'
    std::string dos;   // C:\NODE1
    std::string rest;  // NODE1\SUB, DOS bytes, no leading separator
};
std::optional<CwdInfo> g_cwd;
int g_cwd_error = 0;  // why the working directory could not be fetched

wchar_t fold(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Host paths compare without regard to the case of ASCII letters, as the
// host's own file systems do.
bool is_prefix_dir(const std::wstring& root, const std::wstring& path) {
    if (path.size() < root.size()) return false;
    for (std::size_t i = 0; i < root.size(); ++i) {
        wchar_t a = fold(root[i]), b = fold(path[i]);
        if (is_sep(a) && is_sep(b)) continue;
        if (a != b) return false;
    }
    return path.size() == root.size() || is_sep(root.back()) || is_sep(path[root.size()]);
}

// A drive variable's value as a root: absolute, `/` as `\`, no trailing
// separator unless it is a drive's root (X:\).
std::wstring root_of(const std::wstring& value) {
    std::wstring v = value;
    for (wchar_t& c : v)
        if (c == L'/') c = L'\\';
    if (v.size() == 2 && v[1] == L':') v += L'\\';
    wchar_t buf[MAX_PATH * 4];
    DWORD n = sys::GetFullPathNameW(v.c_str(), static_cast<DWORD>(std::size(buf)), buf, nullptr);
    if (n > 0 && n < std::size(buf)) v.assign(buf, n);
    while (v.size() > 3 && is_sep(v.back())) v.pop_back();
    return v;
}

void load_drives() {
    if (g_drives.loaded) return;
    g_drives.loaded = true;
    bool any = false;
    for (int i = 0; i < 26; ++i) {
        wchar_t name[] = L"DOS_DRIVE_X";
        name[10] = static_cast<wchar_t>(L'A' + i);
        const wchar_t* v = ::_wgetenv(name);
        if (v && *v) {
            g_drives.roots[i] = root_of(v);
            any = true;
        }
    }
    if (!any)
        for (int i = 0; i < 26; ++i)
            g_drives.roots[i] = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
}

// The drive of the working directory: the one whose host directory is the
// longest prefix of it (DOS_DRIVE_C=X:\ run at X:\NODE1 is C:\NODE1).
std::optional<CwdInfo> current() {
    load_drives();
    if (g_cwd) return g_cwd;
    wchar_t buf[MAX_PATH * 4];
    DWORD n = sys::GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
    if (n == 0 || n >= std::size(buf)) {
        g_cwd_error = note_win_error(n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    g_cwd_error = 0;
    std::wstring cwd(buf, n);
    int best = -1;
    std::size_t best_len = 0;
    for (int i = 0; i < 26; ++i) {
        if (!g_drives.roots[i] || !is_prefix_dir(*g_drives.roots[i], cwd)) continue;
        std::size_t len = g_drives.roots[i]->size();
        if (best < 0 || len > best_len) {
            best = i;
            best_len = len;
        }
    }
    if (best < 0) return std::nullopt;
    std::wstring rest = cwd.substr(std::min(cwd.size(), best_len));
    while (!rest.empty() && is_sep(rest.front())) rest.erase(rest.begin());
    while (!rest.empty() && is_sep(rest.back())) rest.pop_back();
    for (wchar_t& c : rest)
        if (c == L'/') c = L'\\';
    CwdInfo info;
    info.drive = static_cast<char>('A' + best);
    info.rest = narrow(rest);
    info.dos = std::string(1, info.drive) + ":\\" + info.rest;
    g_cwd = info;
    return info;
}

void split_names(std::string_view p, std::vector<std::string_view>& names) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '\\' || p[i] == '/') {
            if (i > start) names.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
}

}  // namespace

std::optional<std::wstring> map_path(std::string_view p) {
    load_drives();
    auto cwd = current();
    char drive = 0;
    std::string_view rest = p;
    bool from_root = false;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        drive = static_cast<char>(p[0] & ~0x20);
        rest = p.substr(2);
        // X:rest is relative to the working directory only on the current drive.
        from_root = !cwd || cwd->drive != drive || (!rest.empty() && (rest[0] == '\\' || rest[0] == '/'));
    } else {
        if (!cwd) {
            g_last_error = kENOENT;
            return std::nullopt;
        }
        drive = cwd->drive;
        from_root = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    }
    const auto& root = g_drives.roots[drive - 'A'];
    if (!root) {
        g_last_error = kENOENT;
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    if (!from_root) split_names(cwd->rest, names);
    split_names(rest, names);
    // "." and ".." by name: never above the drive's directory.
    std::size_t kept = 0;
    for (std::string_view n : names) {
        if (n == ".") continue;
        if (n == "..") {
            if (kept > 0) --kept;
            continue;
        }
        names[kept++] = n;
    }
    std::wstring host = *root;
    for (std::size_t i = 0; i < kept; ++i) {
        if (!is_sep(host.back())) host += L'\\';
        host += widen(names[i]);
    }
    return host;
}

bool inside_drives(const std::wstring& path) {
    load_drives();
    for (int i = 0; i < 26; ++i)
        if (g_drives.roots[i] && is_prefix_dir(*g_drives.roots[i], path)) return true;
    if (!g_drives.real_loaded) {
        g_drives.real_loaded = true;
        for (int i = 0; i < 26; ++i) {
            if (!g_drives.roots[i]) continue;
            const std::wstring& root = *g_drives.roots[i];
            std::wstring letter = root.substr(0, 3);
            if (::GetDriveTypeW(letter.c_str()) == DRIVE_NO_ROOT_DIR) continue;
            HANDLE h =
                sys::CreateFileW(root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;
            g_drives.real[i] = final_path(h);
            sys::CloseHandle(h);
        }
    }
    for (int i = 0; i < 26; ++i)
        if (!g_drives.real[i].empty() && is_prefix_dir(g_drives.real[i], path)) return true;
    return false;
}

int drive_holding(const std::wstring& path, std::wstring& root) {
    inside_drives(path);  // the real places loaded
    root.clear();
    int best = -1;
    for (int i = 0; i < 26; ++i) {
        for (const std::wstring* r : {g_drives.roots[i] ? &*g_drives.roots[i] : nullptr, &g_drives.real[i]}) {
            if (!r || r->empty() || !is_prefix_dir(*r, path)) continue;
            if (best < 0 || r->size() > root.size()) {
                best = i;
                root = *r;
            }
        }
    }
    return best;
}

bool is_device_name(const std::wstring& path) {
    std::wstring base = base_of(path);
    // The host drops trailing spaces and dots ("CON " and "NUL." are
    // devices to it) and knows a few console names of its own.
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.pop_back();
    std::wstring stem = base.substr(0, base.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (wchar_t& c : stem) c = fold(c);
    for (const wchar_t* d : {L"CONIN$", L"CONOUT$", L"CLOCK$"})
        if (stem == d) return true;
    return dos::path::is_device_name(narrow(stem));
}

std::wstring literal_path(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

std::wstring dir_of(const std::wstring& path) {
    std::size_t sep = path.find_last_of(L"\\/");
    if (sep == std::wstring::npos) return L".";
    if (sep == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, sep);
}

std::wstring base_of(const std::wstring& path) {
    std::size_t sep = path.find_last_of(L"\\/");
    return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

std::wstring folded(std::wstring path) {
    for (wchar_t& c : path) c = is_sep(c) ? L'\\' : fold(c);
    return path;
}

std::wstring final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = 0;
    // A path of any length: asked again with the room the host names.
    for (int tries = 0; tries < 3; ++tries) {
        n = sys::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        if (n < buf.size()) break;
        buf.assign(n + 1, L'\0');
    }
    if (n >= buf.size()) return {};
    std::wstring p(buf.data(), n);
    if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + p.substr(8);
    if (p.compare(0, 4, L"\\\\?\\") == 0) return p.substr(4);
    return p;
}

namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
    return is_prefix_dir(a, b) && is_prefix_dir(b, a);
}

// Whether `name` in the directory open on `dir` is the file open on `file`
// (the same file of the same volume), looked at without following a link.
bool holds(HANDLE dir, const std::wstring& name, HANDLE file) {
    UNICODE_STRING u;
    u.Buffer = const_cast<wchar_t*>(name.data());
    u.Length = u.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = nullptr;
    NTSTATUS st = ::NtCreateFile(&h, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &oa, &io, nullptr, 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                 FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (st < 0) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = sys::GetFileInformationByHandle(h, &a) && sys::GetFileInformationByHandle(file, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    sys::CloseHandle(h);
    return same;
}

}  // namespace

HANDLE open_parent(HANDLE file, std::wstring& name) {
    std::wstring real = final_path(file);
    if (real.empty() || !inside_drives(real)) {
        g_last_error = kEACCES;
        return INVALID_HANDLE_VALUE;
    }
    std::wstring dir = dir_of(real);
    name = base_of(real);
    // Shared for reading and for new names, not for a rename of the
    // directory itself while it is held.
    HANDLE d = sys::CreateFileW(literal_path(dir).c_str(),
                                FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (d == INVALID_HANDLE_VALUE) {
        note_win_error();
        return INVALID_HANDLE_VALUE;
    }
    // The directory as it was opened, not as it was named: still the one
    // that holds the file, still inside a drive.
    std::wstring got = final_path(d);
    if (got.empty() || !same_path(got, dir) || !inside_drives(got) || !holds(d, name, file)) {
        sys::CloseHandle(d);
        g_last_error = kEACCES;
        return INVALID_HANDLE_VALUE;
    }
    return d;
}

HANDLE open_dir_inside(const std::wstring& dir) {
    HANDLE d =
        sys::CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (d == INVALID_HANDLE_VALUE) {
        note_win_error();
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION fi;
    std::wstring real = final_path(d);
    if (!sys::GetFileInformationByHandle(d, &fi) || !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        real.empty() || !inside_drives(real)) {
        sys::CloseHandle(d);
        g_last_error = kEACCES;
        return INVALID_HANDLE_VALUE;
    }
    return d;
}

bool has_case_variant(HANDLE dir, const std::wstring& name, const std::wstring& besides) {
    std::wstring want = name;
    for (wchar_t& c : want) c = fold(c);
    alignas(8) char buf[16384];
    bool first = true;
    for (;;) {
        if (!sys::GetFileInformationByHandleEx(
                dir, first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo, buf, sizeof buf))
            return false;  // the end of the names (or none to be had: the rename still refuses)
        first = false;
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buf + at);
            std::wstring_view got(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (got.size() == want.size() && got != name && got != besides) {
                bool folded_equal = true;
                for (std::size_t i = 0; i < got.size() && folded_equal; ++i)
                    folded_equal = fold(got[i]) == want[i];
                if (folded_equal) return true;
            }
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

}  // namespace win

std::optional<std::string> drive_root(char letter) {
    win::load_drives();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    const auto& root = win::g_drives.roots[letter - 'A'];
    if (!root) return std::nullopt;
    return win::narrow(*root);
}

std::optional<std::string> dos_cwd() {
    auto c = win::current();
    if (!c) return std::nullopt;
    return c->dos;
}

std::optional<std::string> host_path(std::string_view dos_path) {
    auto p = win::map_path(dos_path);
    if (!p) return std::nullopt;
    return win::narrow(*p);
}

// Without any DOS_DRIVE_<X>, the host's own letters are the drives. The
// first letter that is wrong, as on POSIX, set but empty or not a directory.
DriveFault drive_fault() {
    win::load_drives();
    for (int i = 0; i < 26; ++i) {
        wchar_t name[] = L"DOS_DRIVE_X";
        name[10] = static_cast<wchar_t>(L'A' + i);
        const wchar_t* v = ::_wgetenv(name);
        char letter = static_cast<char>('A' + i);
        if (!v) continue;
        if (!*v) return {DriveFault::empty, letter, 0, {}, nullptr};
        DWORD attrs = sys::GetFileAttributesW(win::g_drives.roots[i]->c_str());
        int err = attrs == INVALID_FILE_ATTRIBUTES      ? ENOENT
                  : !(attrs & FILE_ATTRIBUTE_DIRECTORY) ? ENOTDIR
                                                        : 0;
        if (err) return {DriveFault::unusable, letter, err, win::narrow(v), nullptr};
    }
    return {};
}

char whole_host_drive() { return 0; }

int cwd_error() {
    win::current();
    return win::g_cwd ? 0 : win::g_cwd_error;
}

void forget_cwd() {
    win::g_cwd.reset();
    win::g_cwd_error = 0;
}

void reset_paths() {
    win::g_drives = win::DriveTable{};
    win::g_cwd.reset();
    win::g_cwd_error = 0;
}

}  // namespace dos
