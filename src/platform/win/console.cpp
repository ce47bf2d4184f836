// Console, time and process on Windows: standard output in binary mode (the
// account's bytes as the program prints them), a key without echo, the
// console mode given back on every way out, the fault seams.
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

std::array<long, static_cast<int>(Seam::count_)> g_fail_at{};
std::array<long, static_cast<int>(Seam::count_)> g_calls{};
bool g_read_only = false;

HANDLE g_console_in = nullptr;
DWORD g_saved_mode = 0;
volatile LONG g_console_raw = 0;

ExitHook g_exit_hook = nullptr;
int g_console_error = 0;  // the first failure of the console, 0 while it takes everything

// Ctrl-C, Ctrl-Break, the console window closed, logoff, shutdown: the
// console mode back and no temporary file left, then the end with the
// status Windows gives a program ended by Ctrl-C. A replacement under way
// ends first.
BOOL WINAPI on_console_event(DWORD) {
    restore_console();
    enter_critical();
    cleanup_replacement();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool is_modifier(WORD vk) {
    switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS: return true;
    default: return false;
    }
}

// One key from the console: key presses only; a key without a character
// (an arrow, a function key) reads as 0, as DOS gives it first.
int console_key(HANDLE in) {
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!::ReadConsoleInputW(in, &r, 1, &n) || n == 0) return -1;
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
        wchar_t ch = r.Event.KeyEvent.uChar.UnicodeChar;
        // The ESC key is ESC however the console spells its character.
        if (r.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE) return 27;
        if (ch == 0) {
            if (is_modifier(r.Event.KeyEvent.wVirtualKeyCode)) continue;
            return 0;
        }
        char b = '?';
        ::WideCharToMultiByte(::GetConsoleCP(), 0, &ch, 1, &b, 1, nullptr, nullptr);
        return static_cast<unsigned char>(b);
    }
}

}  // namespace

bool seam_hits(Seam s) {
    int i = static_cast<int>(s);
    ++g_calls[i];
    return g_fail_at[i] != 0 && g_calls[i] == g_fail_at[i];
}

bool refuse_write(const char* what) {
    if (!g_read_only) return false;
    std::fprintf(stderr, "read-only check: refused to %s\n", what);
    g_last_error = kEROFS;
    return true;
}

void note_console_error(DWORD win_error) {
    if (!g_console_error) g_console_error = win_error ? errno_of(win_error) : kEIO;
}

void restore_console() {
    if (::InterlockedExchange(&g_console_raw, 0)) ::SetConsoleMode(g_console_in, g_saved_mode);
}

}  // namespace win

using namespace win;

bool flush_console() {
    // The C library keeps the Windows error of its failed write (which may
    // have been an earlier printf's).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_console_error(static_cast<DWORD>(_doserrno));
    return g_console_error == 0;
}

int console_error() { return g_console_error; }

int read_key() {
    flush_console();
    if (rehearse::active()) return ' ';
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
    DWORD mode;
    if (::GetConsoleMode(in, &mode)) {
        g_console_in = in;
        g_saved_mode = mode;
        ::InterlockedExchange(&g_console_raw, 1);
        // Ctrl-C stays a console event (ENABLE_PROCESSED_INPUT is kept).
        ::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
        int key = console_key(in);
        restore_console();
        return key;
    }
    // A pipe or a file: one byte per key.
    unsigned char c;
    DWORD got = 0;
    if (!sys::ReadFile(in, &c, 1, &got, nullptr) || got != 1) return -1;
    return c;
}

void pause_ms(int ms) {
    if (rehearse::active()) return;
    ::Sleep(static_cast<DWORD>(ms));
}

void exit_program(int status) {
    flush_console();
    restore_console();
    cleanup_replacement();
    if (g_exit_hook) g_exit_hook(status);
    std::exit(status);
}

const char* host_help_switch() { return "/?"; }

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }
ExitHook exit_hook() { return g_exit_hook; }

void init() {
    // No message box for a drive without a disk: the open fails instead.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) g_console_error = kEBADF;  // no console from the start
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void fail_at(Seam seam, long nth) { g_fail_at[static_cast<int>(seam)] = nth; }
long seam_calls(Seam seam) { return g_calls[static_cast<int>(seam)]; }
void reset_seams() {
    g_fail_at.fill(0);
    g_calls.fill(0);
    host::reset();
}

bool alloc_ok(std::size_t) {
    if (seam_hits(Seam::alloc)) {
        g_last_error = kENOMEM;
        return false;
    }
    return true;
}

void set_read_only(bool on) { g_read_only = on; }

}  // namespace dos
