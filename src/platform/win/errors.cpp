// The last system error and its texts on Windows. Windows error codes are
// turned into the error numbers of the POSIX build, and the texts are the
// ones the POSIX build shows, so that the error reports of both hosts are
// the same bytes for the same cause.
#include <cstdio>

#include "platform/win/internal.h"

namespace dos {

namespace win {

int g_last_error = 0;

int errno_of(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: return kENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DRIVE_LOCKED:
    case ERROR_DELETE_PENDING: return kEACCES;
    case ERROR_WRITE_PROTECT: return kEROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kEEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA: return kENOMEM;
    case ERROR_INVALID_HANDLE: return kEBADF;
    case ERROR_TOO_MANY_OPEN_FILES: return kEMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return kEPIPE;
    case ERROR_DIRECTORY: return kENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return kENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE: return kEXDEV;
    case ERROR_DIR_NOT_EMPTY: return kENOTEMPTY;
    case ERROR_FILE_TOO_LARGE: return kEFBIG;
    case ERROR_INVALID_PARAMETER: return kEINVAL;
    default: return kEIO;
    }
}

int note_win_error(DWORD e) {
    g_last_error = errno_of(e);
    return g_last_error;
}

int note_win_error() { return note_win_error(::GetLastError()); }

}  // namespace win

int last_error() { return win::g_last_error; }
void set_last_error(int err) { win::g_last_error = err; }
void clear_last_error() { win::g_last_error = 0; }

// The POSIX build's texts for the numbers this host reports.
std::string error_text(int err) {
    switch (err) {
    case win::kEPERM: return "Operation not permitted";
    case win::kENOENT: return "No such file or directory";
    case win::kEIO: return "Input/output error";
    case win::kEBADF: return "Bad file descriptor";
    case win::kEAGAIN: return "Resource temporarily unavailable";
    case win::kENOMEM: return "Cannot allocate memory";
    case win::kEACCES: return "Permission denied";
    case win::kEEXIST: return "File exists";
    case win::kEXDEV: return "Invalid cross-device link";
    case win::kENOTDIR: return "Not a directory";
    case win::kEISDIR: return "Is a directory";
    case win::kEINVAL: return "Invalid argument";
    case win::kEMFILE: return "Too many open files";
    case win::kEFBIG: return "File too large";
    case win::kENOSPC: return "No space left on device";
    case win::kEROFS: return "Read-only file system";
    case win::kEPIPE: return "Broken pipe";
    case win::kENAMETOOLONG: return "File name too long";
    case win::kENOTEMPTY: return "Directory not empty";
    default: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Unknown error %d", err);
        return buf;
    }
    }
}

}  // namespace dos
