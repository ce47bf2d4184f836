// The checker's console caught in a temporary file of the C library, and no
// second process: Windows has no copy of a running process.
#include <io.h>
#include <stdio.h>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/win/internal.h"

namespace dos {

namespace {
std::FILE* g_file = nullptr;  // what standard output goes to
int g_saved = -1;             // the console, while it is away
constexpr int kStdout = 1;
}  // namespace

void begin_capture() {
    std::fflush(stdout);
    if (g_saved >= 0) return;
    if (!g_file) g_file = std::tmpfile();
    if (!g_file) return;
    g_saved = ::_dup(kStdout);
    if (g_saved >= 0) ::_dup2(::_fileno(g_file), kStdout);
}

std::string take_capture() {
    std::fflush(stdout);
    std::string raw;
    if (!g_file) return raw;
    int mem = ::_fileno(g_file);
    char buf[65536];
    int n;
    ::_lseek(mem, 0, SEEK_SET);
    while ((n = ::_read(mem, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
    if (::_chsize(mem, 0) == 0) ::_lseek(mem, 0, SEEK_SET);
    return raw;
}

void end_capture() {
    std::fflush(stdout);
    if (g_saved >= 0) {
        ::_dup2(g_saved, kStdout);
        ::_close(g_saved);
        g_saved = -1;
    }
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

void tell(std::string_view text) {
    // Not caught: through standard output, whose failure the console's
    // flush then reports.
    if (g_saved < 0) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    std::fflush(stdout);
    int to = g_saved;
    for (std::size_t done = 0; done < text.size();) {
        _doserrno = 0;
        int n = ::_write(to, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0) {
            win::note_console_error(static_cast<DWORD>(_doserrno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string no_key_reason() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return "standard input is closed";
    switch (::GetFileType(in)) {
    case FILE_TYPE_DISK: {
        FILE_STANDARD_INFO info{};
        if (::GetFileInformationByHandleEx(in, FileStandardInfo, &info, sizeof info) && info.Directory)
            return "standard input is a directory";
        LARGE_INTEGER at{}, size{}, zero{};
        if (::SetFilePointerEx(in, zero, &at, FILE_CURRENT) && ::GetFileSizeEx(in, &size) &&
            at.QuadPart >= size.QuadPart)
            return "standard input is at its end";
        return "";
    }
    case FILE_TYPE_PIPE: {
        DWORD waiting = 0;
        if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &waiting, nullptr) &&
            ::GetLastError() == ERROR_BROKEN_PIPE)
            return "standard input is at its end (nobody writes to it)";
        return "";
    }
    case FILE_TYPE_CHAR: {
        // NUL is a character device as a console is; its device type tells.
        struct {
            ULONG type;
            ULONG characteristics;
        } device{};
        IO_STATUS_BLOCK io{};
        if (::NtQueryVolumeInformationFile(in, &io, &device, sizeof device, FileFsDeviceInformation) == 0 &&
            device.type == FILE_DEVICE_NULL)
            return "standard input is the null device, always at its end";
        return "";
    }
    default: return "";
    }
}

std::string program_command(const char* program, const std::vector<std::string>& keywords) {
    std::string cmd = program;
    for (const auto& k : keywords) cmd += " " + k;
    return cmd;
}

std::string move_back_command(const std::string& from_host, const std::string& to_host) {
    return "move /Y \"" + from_host + "\" \"" + to_host + "\"";
}

bool stderr_is_terminal() { return ::_isatty(2) != 0; }

// No copy of a running process here: the caller looks further without one.
Split split_process() {
    std::fflush(stdout);
    return {Split::not_started, 0};
}

}  // namespace dos
