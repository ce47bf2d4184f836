// Safe replacement and the no-replace rename on Windows.
//
// A replacement acts through handles only. The directory that holds the
// file we hold is opened once (no link followed, checked to hold that very
// file inside a drive). The new content goes to ~1ato1b.<pid>.<n> created
// in it, written, given the old file's attributes, flushed and kept open.
// The file we hold (shared with nobody) cannot be renamed over while it is
// open, so its own handle renames it aside under a second such name, and
// the new file's handle gives it the name, never replacing; when that
// fails, the old file takes its name back. A name that differs only in
// letter case (a case-sensitive directory) is refused before anything is
// moved: the host would take it for the file's own name and keep the old
// file from getting its name back. The old file is marked to vanish when
// its handle is closed. A console event (Ctrl-C, Ctrl-Break, the window
// closed) waits until a replacement has ended or been undone.
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

SRWLOCK g_replacing = SRWLOCK_INIT;
HANDLE g_temp = INVALID_HANDLE_VALUE;  // the temporary file of the replacement under way

BOOL nt_failed(NTSTATUS st) {
    ::SetLastError(::RtlNtStatusToDosError(st));
    return FALSE;
}

UNICODE_STRING counted(const std::wstring& s) {
    UNICODE_STRING u;
    u.Buffer = const_cast<wchar_t*>(s.data());
    u.Length = u.MaximumLength = static_cast<USHORT>(s.size() * sizeof(wchar_t));
    return u;
}

HANDLE host_create_in(HANDLE dir, const std::wstring& name, DWORD access) {
    UNICODE_STRING u = counted(name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = nullptr;
    NTSTATUS st = ::NtCreateFile(
        &h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_CREATE,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (st < 0) {
        nt_failed(st);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

BOOL host_rename_in(HANDLE h, HANDLE dir, const std::wstring& name) {
    std::vector<char> buf(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = dir;
    info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io;
    NTSTATUS st = ::NtSetInformationFile(h, &io, info, static_cast<ULONG>(buf.size()), FileRenameInformation);
    return st < 0 ? nt_failed(st) : TRUE;
}

BOOL host_set_attributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

BOOL host_flush(HANDLE h) { return ::FlushFileBuffers(h); }

bool name_taken(DWORD err) { return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS; }

std::wstring temp_name(int n) {
    wchar_t name[64];
    std::swprintf(name, 64, L"~1ato1b.%lu.%d", static_cast<unsigned long>(::GetCurrentProcessId()), n);
    return name;
}

void mark_gone(HANDLE h) {
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
}

}  // namespace

FileCalls g_file_calls{host_create_in, host_rename_in, host_set_attributes, host_flush};

void reset_file_calls() {
    g_file_calls = FileCalls{host_create_in, host_rename_in, host_set_attributes, host_flush};
}

void enter_critical() { ::AcquireSRWLockExclusive(&g_replacing); }
void leave_critical() { ::ReleaseSRWLockExclusive(&g_replacing); }

void cleanup_replacement() {
    if (g_temp != INVALID_HANDLE_VALUE) {
        mark_gone(g_temp);
        ::CloseHandle(g_temp);
        g_temp = INVALID_HANDLE_VALUE;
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

    // Through a link the file is replaced where the link points: the
    // directory is the one that holds the file itself.
    std::wstring name;
    HANDLE dir = open_parent(f->h, name);
    auto fail = [&](int err) {
        cleanup_replacement();
        if (f->created) {
            mark_gone(f->h);
            f->created = false;
        }
        if (dir != INVALID_HANDLE_VALUE) ::CloseHandle(dir);
        g_last_error = err;
        return false;
    };
    if (dir == INVALID_HANDLE_VALUE) return fail(g_last_error);
    if (has_case_variant(dir, name)) return fail(kEEXIST);

    int n = 0;
    for (; n < 100 && g_temp == INVALID_HANDLE_VALUE; ++n) {
        g_temp = g_file_calls.create_in(dir, temp_name(n), GENERIC_WRITE | DELETE);
        if (g_temp == INVALID_HANDLE_VALUE && !name_taken(::GetLastError()))
            return fail(errno_of(::GetLastError()));
    }
    if (g_temp == INVALID_HANDLE_VALUE) return fail(kEEXIST);

    if (!write_whole(g_temp, content.data(), content.size())) return fail(g_last_error);
    // The old file's attributes; a written file is due for backup.
    BY_HANDLE_FILE_INFORMATION old;
    if (!::GetFileInformationByHandle(f->h, &old)) return fail(errno_of(::GetLastError()));
    DWORD attributes = (f->created ? 0
                                   : old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                       FILE_ATTRIBUTE_ARCHIVE;
    if (!g_file_calls.set_attributes(g_temp, attributes)) return fail(errno_of(::GetLastError()));
    if (seam_hits(Seam::flush)) return fail(kEIO);
    if (!g_file_calls.flush(g_temp)) return fail(errno_of(::GetLastError()));
    if (seam_hits(Seam::rename)) return fail(kEIO);

    // The old file aside, by our own handle.
    bool aside = false;
    for (int m = n; m < n + 100 && !aside; ++m) {
        aside = g_file_calls.rename_in(f->h, dir, temp_name(m));
        if (!aside && !name_taken(::GetLastError())) return fail(errno_of(::GetLastError()));
    }
    if (!aside) return fail(kEEXIST);
    if (!g_file_calls.rename_in(g_temp, dir, name)) {
        int err = errno_of(::GetLastError());
        // The name was free a moment ago and nobody may rename the
        // directory meanwhile: the old file takes it back.
        bool back = false;
        for (int tries = 0; tries < 3 && !back; ++tries) {
            back = g_file_calls.rename_in(f->h, dir, name);
            if (!back) ::Sleep(10);
        }
        if (!back)
            std::fprintf(stderr, "the old file could not take its name back; it is %s\n",
                         narrow(final_path(f->h)).c_str());
        return fail(err);
    }
    // The new name on the disk with the content (the content is in place
    // already: nothing to undo when this fails).
    g_file_calls.flush(g_temp);
    ::CloseHandle(g_temp);
    g_temp = INVALID_HANDLE_VALUE;
    ::CloseHandle(dir);
    f->created = false;
    // The old content goes when the handle is closed, also if the process
    // is ended before that.
    mark_gone(f->h);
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
    // A name in another letter case is the new name as well (in a
    // case-sensitive directory the host would let both be).
    HANDLE dir = ::CreateFileW(literal_path(dir_of(*ht)).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir != INVALID_HANDLE_VALUE) {
        // (A file that only changes the case of its own name is no clash.)
        bool clash = has_case_variant(dir, base_of(*ht), dir_of(*hf) == dir_of(*ht) ? base_of(*hf) : L"");
        ::CloseHandle(dir);
        if (clash) {
            g_last_error = kEEXIST;
            return false;
        }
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
