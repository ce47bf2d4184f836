// State and helpers that the rooms of the Windows host share. Not part of
// the public contract (that is dos.h).
#pragma once

#include <windows.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/rehearse.h"
#include "platform/win/host_calls.h"

namespace dos::rehearse {
// A memory file of the checker's rehearsal: its bytes, and its size, which
// is larger where a phase kept sizes only (the rest reads as zeros).
struct Memory {
    std::string bytes;
    std::size_t size = 0;
};
}  // namespace dos::rehearse

namespace dos::win {

// Error numbers as the POSIX build reports them (the glibc values), so that
// an error report reads the same on both hosts for the same cause. The
// Windows C library numbers some of them differently.
enum : int {
    kEPERM = 1,
    kENOENT = 2,
    kEIO = 5,
    kEBADF = 9,
    kEAGAIN = 11,
    kENOMEM = 12,
    kEACCES = 13,
    kEEXIST = 17,
    kEXDEV = 18,
    kENOTDIR = 20,
    kEISDIR = 21,
    kEINVAL = 22,
    kEMFILE = 24,
    kEFBIG = 27,
    kENOSPC = 28,
    kEROFS = 30,
    kEPIPE = 32,
    kENAMETOOLONG = 36,
    kENOTEMPTY = 39,
};
// The rehearsal, one for both hosts, spells its errors as <cerrno> does.
static_assert(kENOENT == ENOENT && kEIO == EIO && kEBADF == EBADF && kEACCES == EACCES && kEEXIST == EEXIST &&
              kEMFILE == EMFILE && kENOSPC == ENOSPC && kEROFS == EROFS);

extern int g_last_error;
// The error number of a Windows error code.
int errno_of(DWORD win_error);
// Records GetLastError() (or `win_error`) as the last error; returns it.
int note_win_error();
int note_win_error(DWORD win_error);

// Seams and the checker's read-only mode.
bool seam_hits(Seam s);
bool refuse_write(const char* what);

// DOS texts are bytes in the OEM code page (the one DOS programs see).
std::wstring widen(std::string_view s);
std::string narrow(std::wstring_view s);
// Host texts kept whole in a narrow string (UTF-8), for the rehearsal.
std::string utf8(std::wstring_view s);
std::wstring from_utf8(std::string_view s);

// Host path of a DOS path (drive table, working directory, `.` and `..`),
// or nothing with ENOENT for an unmapped drive.
std::optional<std::wstring> map_path(std::string_view dos_path);
// Whether a final host path (GetFinalPathNameByHandleW form, without the
// \\?\ prefix) lies inside a mapped drive.
bool inside_drives(const std::wstring& path);
// The drive whose directory (as set, or as the host names its real place)
// is the deepest one that holds `path`, with that directory; -1 for none.
int drive_holding(const std::wstring& path, std::wstring& root);
// Whether the last name of a host path is a DOS device (CON, NUL, COM1 ...),
// also as the host reads it (trailing spaces and dots dropped, and the
// console names the host adds).
bool is_device_name(const std::wstring& path);
// The path for a host call that must take the last name as a file name,
// never as a device (the \\?\ form).
std::wstring literal_path(const std::wstring& path);
// Directory part and last name of a host path.
std::wstring dir_of(const std::wstring& path);
std::wstring base_of(const std::wstring& path);
// A host path as the host compares names: ASCII letters in capitals, every
// separator a backslash (the rehearsal's key of a file).
std::wstring folded(std::wstring path);

// Whether attributes read from a name are a directory's.
inline bool is_dir_attr(DWORD attrs) {
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether this process may add files to a host directory, by its
// security; true when that cannot be read (the attempt then tells).
bool dir_takes_files(const std::wstring& dir);

// The real path of an open file without the \\?\ prefix, or empty.
std::wstring final_path(HANDLE h);

// The directory that holds the file open on `file`, opened without
// following a link and checked to hold that same file under `name` (its
// last name as the host has it) inside a mapped drive; INVALID_HANDLE_VALUE
// with the last error set otherwise.
HANDLE open_parent(HANDLE file, std::wstring& name);
// A host directory opened for new names, checked to lie inside a mapped
// drive where the handle really is; INVALID_HANDLE_VALUE with the last
// error set otherwise.
HANDLE open_dir_inside(const std::wstring& dir);
// Whether the directory open on `dir` holds a name that differs from
// `name` only in letter case (a case-sensitive directory), other than
// `besides`.
bool has_case_variant(HANDLE dir, const std::wstring& name, const std::wstring& besides = {});

// Open files by number, as the callers of dos.h know them.
struct OpenFile {
    HANDLE h = INVALID_HANDLE_VALUE;
    std::wstring path;
    bool created = false;
    bool writable = false;
    // A file of the checker's rehearsal that lives in memory (h unused).
    std::shared_ptr<rehearse::Memory> mem;
    std::size_t pos = 0;
};
OpenFile* open_file(int handle);
// Registers an open file; its handle number.
int add_open_file(OpenFile f);
void remove_open_file(int handle);
// Writes every byte (the write seam counts each call); last error set on failure.
bool write_whole(HANDLE h, const char* p, std::size_t len);

// The console mode and the temporary file of a replacement, for every way
// out: program end and console control events (Ctrl-C, Ctrl-Break, the
// console window closed).
void restore_console();
// The first failure of the console, with the Windows error of a failed
// write of the C library (0 for none: EIO).
void note_console_error(DWORD win_error);
void enter_critical();
void leave_critical();
void cleanup_replacement();

}  // namespace dos::win
