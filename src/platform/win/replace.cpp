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
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

SRWLOCK g_replacing = SRWLOCK_INIT;
HANDLE g_temp = INVALID_HANDLE_VALUE;  // the temporary file of the replacement under way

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

void enter_critical() { ::AcquireSRWLockExclusive(&g_replacing); }
void leave_critical() { ::ReleaseSRWLockExclusive(&g_replacing); }

void cleanup_replacement() {
    if (g_temp != INVALID_HANDLE_VALUE) {
        // Also from the console's event: the host's own call, past the counting.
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
        if (dir != INVALID_HANDLE_VALUE) sys::CloseHandle(dir);
        g_last_error = err;
        return false;
    };
    if (dir == INVALID_HANDLE_VALUE) return fail(g_last_error);
    if (has_case_variant(dir, name)) return fail(kEEXIST);

    int n = 0;
    for (; n < 100 && g_temp == INVALID_HANDLE_VALUE; ++n) {
        g_temp = sys::create_in(dir, temp_name(n), GENERIC_WRITE | DELETE);
        if (g_temp == INVALID_HANDLE_VALUE && !name_taken(::GetLastError()))
            return fail(errno_of(::GetLastError()));
    }
    if (g_temp == INVALID_HANDLE_VALUE) return fail(kEEXIST);

    if (!write_whole(g_temp, content.data(), content.size())) return fail(g_last_error);
    // The old file's attributes; a written file is due for backup.
    BY_HANDLE_FILE_INFORMATION old;
    if (!sys::GetFileInformationByHandle(f->h, &old)) return fail(errno_of(::GetLastError()));
    DWORD attributes = (f->created ? 0
                                   : old.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                       FILE_ATTRIBUTE_ARCHIVE;
    if (!sys::set_attributes(g_temp, attributes)) return fail(errno_of(::GetLastError()));
    if (seam_hits(Seam::flush)) return fail(kEIO);
    if (!sys::FlushFileBuffers(g_temp)) return fail(errno_of(::GetLastError()));
    if (seam_hits(Seam::rename)) return fail(kEIO);

    // The old file aside, by our own handle.
    bool aside = false;
    for (int m = n; m < n + 100 && !aside; ++m) {
        aside = sys::rename_in(f->h, dir, temp_name(m));
        if (!aside && !name_taken(::GetLastError())) return fail(errno_of(::GetLastError()));
    }
    if (!aside) return fail(kEEXIST);
    if (!sys::rename_in(g_temp, dir, name)) {
        int err = errno_of(::GetLastError());
        // The name was free a moment ago and nobody may rename the
        // directory meanwhile: the old file takes it back.
        bool back = false;
        for (int tries = 0; tries < 3 && !back; ++tries) {
            back = sys::rename_in(f->h, dir, name);
            if (!back) ::Sleep(10);
        }
        if (!back)
            std::fprintf(stderr, "the old file could not take its name back; it is %s\n",
                         narrow(final_path(f->h)).c_str());
        return fail(err);
    }
    // The new name on the disk with the content (the content is in place
    // already: nothing to undo when this fails).
    sys::FlushFileBuffers(g_temp);
    sys::CloseHandle(g_temp);
    g_temp = INVALID_HANDLE_VALUE;
    sys::CloseHandle(dir);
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
    HANDLE dir = sys::CreateFileW(literal_path(dir_of(*ht)).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir != INVALID_HANDLE_VALUE) {
        // (A file that only changes the case of its own name is no clash.)
        bool clash = has_case_variant(dir, base_of(*ht), dir_of(*hf) == dir_of(*ht) ? base_of(*hf) : L"");
        sys::CloseHandle(dir);
        if (clash) {
            g_last_error = kEEXIST;
            return false;
        }
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing name (in any letter
    // case: the host's names ignore it) fails the rename.
    if (!sys::MoveFileExW(hf->c_str(), ht->c_str(), MOVEFILE_WRITE_THROUGH)) {
        note_win_error();
        return false;
    }
    return true;
}

}  // namespace dos
