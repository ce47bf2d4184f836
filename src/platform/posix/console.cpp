// Console, signals, pauses and the end of the process on a POSIX host, and
// the checker's read-only mode.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"
#include "platform/rehearse.h"

namespace dos::posix {

namespace {
bool g_read_only = false;
}  // namespace

bool refuse_write(const char* what) {
    if (!g_read_only) return false;
    std::fprintf(stderr, "read-only check: refused to %s\n", what);
    set_last_error(EROFS);
    return true;
}

struct termios g_saved_tty;
volatile sig_atomic_t g_tty_raw = 0;
char g_temp_name[NAME_MAX + 1] = {};
volatile sig_atomic_t g_temp_dir = -1;
volatile sig_atomic_t g_temp_active = 0;

void restore_tty() {
    if (g_tty_raw) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
        g_tty_raw = 0;
    }
}

void remove_temp() {
    if (g_temp_active) {
        // Also from a signal handler: the table's entry, past the counting.
        host::calls().unlink(g_temp_dir, g_temp_name, 0);
        g_temp_active = 0;
    }
}

// Every signal that ends the process by default and may be caught: from
// the terminal, from kill, from the timers and the CPU-time limit.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

HoldEndSignals::HoldEndSignals() {
    sigset_t end;
    sigemptyset(&end);
    for (int sig : kEndSignals) sigaddset(&end, sig);
    ::sigprocmask(SIG_BLOCK, &end, &before);
}
HoldEndSignals::~HoldEndSignals() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }

namespace {

extern "C" void on_fatal_signal(int sig) {
    restore_tty();
    remove_temp();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

ExitHook g_exit_hook = nullptr;
int g_console_error = 0;  // the first failure of the console, 0 while it takes everything

}  // namespace

bool g_stdin_closed = false;
bool stdin_was_closed() { return g_stdin_closed; }

void note_console_error(int err) {
    if (!g_console_error) g_console_error = err;
}

}  // namespace dos::posix

namespace dos {

using namespace posix;

// ---- console ----
bool flush_console() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        note_console_error(errno ? errno : EIO);
    }
    return g_console_error == 0;
}

int console_error() { return g_console_error; }

int read_key() {
    flush_console();
    if (rehearse::active()) return ' ';
    unsigned char c;
    bool tty = ::isatty(STDIN_FILENO);
    if (tty && ::tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
        struct termios raw = g_saved_tty;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        g_tty_raw = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ssize_t n;
    do n = sys::read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    restore_tty();
    return n == 1 ? c : -1;
}

void pause_ms(int ms) {
    if (rehearse::active()) return;
    struct timespec ts {
        ms / 1000, static_cast<long>(ms % 1000) * 1000000L
    };
    while (sys::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- process ----
void exit_program(int status) {
    flush_console();
    restore_tty();
    remove_temp();
    if (g_exit_hook) g_exit_hook(status);
    std::exit(status);
}

const char* host_help_switch() { return nullptr; }

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }
ExitHook exit_hook() { return g_exit_hook; }

void init() {
#ifdef __GLIBC__
    // The index phase allocates and frees a whole index (a few MB) per
    // sub-board; handing that memory back to the system after each board
    // and faulting it in again for the next cost as much as the conversion
    // itself. Keep it: the peak stays the largest index's.
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
#endif
    // A closed standard stream is held by the null device, so that no file
    // the conversion opens takes its number (console text would go into
    // it); a closed standard output is a console lost from the start.
    for (int fd = 0; fd <= 2; ++fd) {
        if (sys::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (sys::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) break;
        if (fd == STDOUT_FILENO) note_console_error(EBADF);
        if (fd == STDIN_FILENO) g_stdin_closed = true;
    }
    // A write into a pipe with no reader, or beyond the file-size limit,
    // fails and takes the normal failure path instead of ending the run.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
}

void set_read_only(bool on) { g_read_only = on; }

}  // namespace dos
