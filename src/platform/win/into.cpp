// The files of a rehearsal written out for the operator (1ato1b-check
// --into DIR) on Windows: one directory per drive letter under DIR, each
// file under the names its host path has below the drive's directory. DIR
// is held open for the whole check without letting it be moved or removed;
// below it every directory is made by us and is no link, and every file is
// made new, never at the end of a link.
#include <map>
#include <set>

#include "platform/rehearse_host.h"
#include "platform/win/internal.h"

namespace dos {

using namespace win;

namespace {

HANDLE g_root = INVALID_HANDLE_VALUE;  // DIR, held throughout
std::wstring g_dir;                    // its host path
std::string g_name;                    // DIR as the operator wrote it, for messages
std::string g_failure;                 // the first failure of writing under DIR
std::set<std::wstring> g_made;         // the files made so far, below DIR (folded)
std::map<int, HANDLE> g_files;
int g_last_file = 0;

void failed(const std::string& what, int err) {
    if (g_failure.empty()) g_failure = what + ": " + error_text(err);
}

int win_error() { return errno_of(::GetLastError()); }

// The drive whose directory a host path lies in (the deepest one), and
// the names below it; false for none.
bool below_drive(const std::string& host, std::wstring& rel) {
    std::wstring path = from_utf8(host), root;
    int drive = drive_holding(path, root);
    if (drive < 0 || path.size() <= root.size()) return false;
    std::wstring rest = path.substr(root.size());
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.erase(rest.begin());
    for (wchar_t& c : rest)
        if (c == L'/') c = L'\\';
    rel = std::wstring(1, static_cast<wchar_t>(L'A' + drive)) + L"\\" + rest;
    return true;
}

// A directory made when it is not there; no link, no file.
bool dir_below(const std::wstring& path) {
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    DWORD attrs = sys::GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

// The file `rel` below DIR, its directories made first: made new (`fresh`,
// made again when it was made before) or opened again.
int open_below(const std::wstring& rel, bool fresh) {
    if (g_root == INVALID_HANDLE_VALUE) return -1;
    std::wstring path = g_dir;
    std::size_t last = rel.rfind(L'\\');
    for (std::size_t from = 0; from < last;) {
        std::size_t sep = rel.find(L'\\', from);
        path += L"\\" + rel.substr(from, sep - from);
        if (!dir_below(path)) {
            failed(narrow(path), win_error());
            return -1;
        }
        from = sep + 1;
    }
    path += L"\\" + rel.substr(last + 1);
    std::wstring key = folded(rel);
    if (fresh && g_made.count(key) && !::DeleteFileW(path.c_str()) &&
        ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        failed(narrow(path), win_error());
        return -1;
    }
    HANDLE h = sys::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                fresh ? CREATE_NEW : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failed(narrow(path), win_error());
        return -1;
    }
    g_made.insert(key);
    g_files[++g_last_file] = h;
    return g_last_file;
}

int open_host(const std::string& host, bool fresh) {
    std::wstring rel;
    if (g_root == INVALID_HANDLE_VALUE) return -1;
    if (!below_drive(host, rel)) {
        failed(rehearse::probe::shown(host), kENOENT);
        return -1;
    }
    return open_below(rel, fresh);
}

// An argument of the command line as the host gave it.
std::wstring argument(std::string_view s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

HANDLE open_dir(const std::wstring& dir) {
    return sys::CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
}

}  // namespace

namespace rehearse::into {

bool on() { return g_root != INVALID_HANDLE_VALUE; }

// No descriptor limit to share on this host.
bool took_one() { return false; }

int create(const std::string& host) { return open_host(host, true); }

int open_again(const std::string& host) { return open_host(host, false); }

bool put(int file, const void* buf, std::size_t len, long long at) {
    auto it = g_files.find(file);
    if (it == g_files.end()) return false;
    LARGE_INTEGER to;
    to.QuadPart = at;
    if (!sys::SetFilePointerEx(it->second, to, nullptr, FILE_BEGIN) ||
        !write_whole(it->second, static_cast<const char*>(buf), len)) {
        failed(g_name, win_error());
        return false;
    }
    return true;
}

void close(int file) {
    auto it = g_files.find(file);
    if (it == g_files.end()) return;
    sys::CloseHandle(it->second);
    g_files.erase(it);
}

void rename(const std::string& from_host, const std::string& to_host) {
    std::wstring from, to;
    if (!on() || !below_drive(from_host, from) || !below_drive(to_host, to) || !g_made.count(folded(from)))
        return;
    int held = create(to_host);  // the new name's directories made, and the name held
    if (held < 0) return;
    close(held);
    std::wstring from_path = g_dir + L"\\" + from, to_path = g_dir + L"\\" + to;
    if (!::MoveFileExW(from_path.c_str(), to_path.c_str(), MOVEFILE_REPLACE_EXISTING))
        failed(g_name + "\\" + narrow(from), win_error());
    else g_made.erase(folded(from));
}

std::string end() {
    for (auto& [file, h] : g_files) sys::CloseHandle(h);
    g_files.clear();
    if (g_root != INVALID_HANDLE_VALUE) sys::CloseHandle(g_root);
    g_root = INVALID_HANDLE_VALUE;
    g_made.clear();
    std::string out;
    out.swap(g_failure);
    return out;
}

}  // namespace rehearse::into

std::string rehearse_into(std::string_view dir_in) {
    std::wstring dir = argument(dir_in);
    for (wchar_t& c : dir)
        if (c == L'/') c = L'\\';
    while (dir.size() > 1 && dir.back() == L'\\' && !(dir.size() == 3 && dir[1] == L':')) dir.pop_back();
    if (dir.empty()) return "no directory named";
    wchar_t buf[MAX_PATH * 4];
    DWORD n = sys::GetFullPathNameW(dir.c_str(), static_cast<DWORD>(std::size(buf)), buf, nullptr);
    if (n == 0 || n >= std::size(buf)) return error_text(win_error());
    std::wstring full(buf, n);
    std::wstring real;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD attrs = sys::GetFileAttributesW(full.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a symbolic link";
        if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return "it is not a directory";
        h = open_dir(full);
        if (h == INVALID_HANDLE_VALUE) return error_text(win_error());
        real = final_path(h);
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return error_text(win_error());
    } else {
        // A new directory: its place is looked at before it is made.
        HANDLE parent = open_dir(dir_of(full));
        if (parent == INVALID_HANDLE_VALUE) return error_text(win_error());
        std::wstring at = final_path(parent);
        sys::CloseHandle(parent);
        real = at.empty() ? full : (at.back() == L'\\' ? at : at + L"\\") + base_of(full);
    }
    if (real.empty()) real = full;
    auto drop = [&] {
        if (h != INVALID_HANDLE_VALUE) sys::CloseHandle(h);
    };
    std::wstring root;
    for (const std::wstring* p : {&real, &full}) {
        int drive = drive_holding(*p, root);
        if (drive >= 0) {
            drop();
            return std::string("it lies inside drive ") + static_cast<char>('A' + drive) + ": (" +
                   narrow(root) + ")";
        }
    }
    if (h != INVALID_HANDLE_VALUE) {
        WIN32_FIND_DATAW found;
        HANDLE f = sys::FindFirstFileW((full + L"\\*").c_str(), &found);
        bool empty = true;
        if (f != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") empty = false;
            } while (empty && ::FindNextFileW(f, &found));
            ::FindClose(f);
        }
        if (!empty) {
            drop();
            return "it is not empty";
        }
    } else {
        if (!::CreateDirectoryW(full.c_str(), nullptr)) return error_text(win_error());
        h = open_dir(full);
        if (h == INVALID_HANDLE_VALUE) return error_text(win_error());
    }
    g_root = h;
    g_dir = full;
    g_name = std::string(dir_in);
    g_failure.clear();
    return {};
}

}  // namespace dos
