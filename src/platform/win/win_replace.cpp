// Safe replacement and the no-replace rename on Windows.
//
// The new content goes to ~1ato1b.<pid>.<n> in the file's directory,
// created exclusively, written, given the old file's attributes, flushed and
// closed. The file we hold (shared with nobody) cannot be renamed over while
// it is open, so the handle itself renames the old file aside under a second
// such name, the new file takes the name (never replacing: a name that
// appeared meanwhile fails the step and the old file gets its name back),
// and the old file is marked to vanish when the handle is closed. Nobody else
// can open either file meanwhile. A console event (Ctrl-C, Ctrl-Break, the
// window closed) waits until a replacement has ended or been undone.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/win/win_host.h"

namespace dos {

namespace win {

namespace {

SRWLOCK g_replacing = SRWLOCK_INIT;
std::wstring g_temp;  // the temporary file of the replacement under way
bool g_temp_active = false;

// Renames the file open on `h` to `to` in the same volume, never replacing.
bool rename_handle(HANDLE h, const std::wstring& to) {
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), info->FileName);
    return ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size())) != FALSE;
}

std::wstring temp_name(const std::wstring& dir, int n) {
    wchar_t name[64];
    std::swprintf(name, 64, L"~1ato1b.%lu.%d", static_cast<unsigned long>(::GetCurrentProcessId()), n);
    return (dir.back() == L'\\' ? dir : dir + L"\\") + name;
}

}  // namespace

void enter_critical() { ::AcquireSRWLockExclusive(&g_replacing); }
void leave_critical() { ::ReleaseSRWLockExclusive(&g_replacing); }

void cleanup_replacement() {
    if (g_temp_active) {
        ::DeleteFileW(g_temp.c_str());
        g_temp_active = false;
    }
}

}  // namespace win

using namespace win;

bool replace(int handle, std::string_view content) {
    if (rehearse::active()) return rehearse::replace(handle, content);
    if (refuse_write("replace a file")) return false;
    OpenFile* f = open_file(handle);
    if (!f || !f->writable) {
        g_last_error = kEBADF;
        return false;
    }
    enter_critical();
    struct Leave {
        ~Leave() { leave_critical(); }
    } leave;
    // Through a link the file is replaced where the link points.
    std::wstring target = final_path(f->h);
    if (target.empty()) target = f->path;
    std::wstring dir = dir_of(target);

    HANDLE tmp = INVALID_HANDLE_VALUE;
    auto fail = [&](int err) {
        if (tmp != INVALID_HANDLE_VALUE) ::CloseHandle(tmp);
        cleanup_replacement();
        if (f->created) {
            FILE_DISPOSITION_INFO gone{TRUE};
            ::SetFileInformationByHandle(f->h, FileDispositionInfo, &gone, sizeof gone);
            f->created = false;
        }
        g_last_error = err;
        return false;
    };

    int n = 0;
    for (; n < 100 && tmp == INVALID_HANDLE_VALUE; ++n) {
        g_temp = temp_name(dir, n);
        tmp = ::CreateFileW(g_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (tmp == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return fail(errno_of(::GetLastError()));
    }
    if (tmp == INVALID_HANDLE_VALUE) return fail(kEEXIST);
    g_temp_active = true;

    if (!write_whole(tmp, content.data(), content.size())) return fail(g_last_error);
    // The old file's attributes; a written file is due for backup.
    BY_HANDLE_FILE_INFORMATION old;
    if (!::GetFileInformationByHandle(f->h, &old)) return fail(errno_of(::GetLastError()));
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        (f->created ? 0
                    : old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
        FILE_ATTRIBUTE_ARCHIVE;
    if (!::SetFileInformationByHandle(tmp, FileBasicInfo, &basic, sizeof basic))
        return fail(errno_of(::GetLastError()));
    if (seam_hits(Seam::flush)) return fail(kEIO);
    if (!::FlushFileBuffers(tmp)) return fail(errno_of(::GetLastError()));
    BOOL closed = ::CloseHandle(tmp);
    tmp = INVALID_HANDLE_VALUE;
    if (!closed) return fail(errno_of(::GetLastError()));
    if (seam_hits(Seam::rename)) return fail(kEIO);

    // The old file aside, by our own handle.
    std::wstring aside;
    for (int m = n; m < n + 100; ++m) {
        aside = temp_name(dir, m);
        if (rename_handle(f->h, aside)) break;
        DWORD err = ::GetLastError();
        aside.clear();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return fail(errno_of(err));
    }
    if (aside.empty()) return fail(kEEXIST);
    if (!::MoveFileExW(g_temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        int err = errno_of(::GetLastError());
        rename_handle(f->h, target);
        return fail(err);
    }
    g_temp_active = false;
    f->created = false;
    // The old content goes when the handle is closed, also if the process
    // is ended before that.
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(f->h, FileDispositionInfo, &gone, sizeof gone);
    return true;
}

bool rename_noreplace(std::string_view from, std::string_view to) {
    if (rehearse::active()) return rehearse::rename_noreplace(from, to);
    if (refuse_write("rename a file")) return false;
    auto hf = map_path(from);
    auto ht = map_path(to);
    if (!hf || !ht) return false;
    if (is_device_name(*hf) || is_device_name(*ht)) {
        g_last_error = kEACCES;
        return false;
    }
    if (seam_hits(Seam::rename)) {
        g_last_error = kEIO;
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing name (in any letter
    // case: the host's names ignore it) fails the rename.
    if (!::MoveFileExW(hf->c_str(), ht->c_str(), MOVEFILE_WRITE_THROUGH)) {
        note_win_error();
        return false;
    }
    return true;
}

}  // namespace dos
