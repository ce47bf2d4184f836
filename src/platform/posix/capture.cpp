// The checker's console caught in memory, and its second process, on a
// POSIX host. The catch is a stream of the C library of its own, with no
// descriptor behind it: the descriptors a check has are the conversion's.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/internal.h"

namespace dos {

namespace {
std::FILE* g_console = nullptr;  // the real standard output, while it is away
std::string g_caught;

ssize_t caught_write(void*, const char* buf, std::size_t len) {
    g_caught.append(buf, len);
    return static_cast<ssize_t>(len);
}
}  // namespace

void begin_capture() {
    std::fflush(stdout);
    if (g_console) return;
    cookie_io_functions_t io{};
    io.write = caught_write;
    std::FILE* f = ::fopencookie(nullptr, "w", io);
    if (!f) return;
    g_console = stdout;
    stdout = f;
}

std::string take_capture() {
    std::fflush(stdout);
    std::string raw;
    raw.swap(g_caught);
    return raw;
}

void end_capture() {
    std::fflush(stdout);
    if (!g_console) return;
    std::fclose(stdout);
    stdout = g_console;
    g_console = nullptr;
}

void tell(std::string_view text) {
    std::FILE* to = g_console ? g_console : stdout;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), to) != text.size() || std::fflush(to) != 0)
        posix::note_console_error(errno ? errno : EIO);
}

std::string no_key_reason() {
    if (posix::stdin_was_closed()) return "standard input is closed";
    struct stat st;
    if (sys::fstat(STDIN_FILENO, &st) != 0) return "standard input cannot be read";
    if (S_ISDIR(st.st_mode)) return "standard input is a directory";
    if (S_ISREG(st.st_mode)) {
        off_t at = sys::lseek(STDIN_FILENO, 0, SEEK_CUR);
        return at >= 0 && at >= st.st_size ? "standard input is at its end" : "";
    }
    if (S_ISCHR(st.st_mode)) {
        struct stat null;
        bool is_null =
            sys::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
        return is_null ? "standard input is the null device, always at its end" : "";
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // Nothing waiting and nobody left to write: the end. A writer that
        // is still there may yet send the key.
        struct pollfd p {
            STDIN_FILENO, POLLIN, 0
        };
        int waiting = 0;
        if (sys::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) &&
            sys::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0)
            return "standard input is at its end (nobody writes to it)";
    }
    return "";
}

namespace {
// A word as the shell takes it.
std::string shell_word(const std::string& w) {
    if (!w.empty() &&
        w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:,+@%") ==
            std::string::npos)
        return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
}  // namespace

std::string program_command(const char* program, const std::vector<std::string>& keywords) {
    std::string cmd;
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string var = std::string("DOS_DRIVE_") + l;
        if (const char* v = std::getenv(var.c_str()); v && *v) cmd += var + "=" + shell_word(v) + " ";
    }
    cmd += program;
    for (const auto& k : keywords) cmd += " " + k;
    return cmd;
}

std::string move_back_command(const std::string& from_host, const std::string& to_host) {
    return "mv -f " + shell_word(from_host) + " " + shell_word(to_host);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

Split split_process() {
    std::fflush(stdout);
    if (g_console) std::fflush(g_console);
    pid_t pid = sys::fork();
    if (pid == 0) {
        // The kept handles share their open file (and so their locks) with
        // the caller's: the copy opens its own.
        posix::forget_checked_file();
        return {Split::child, 0};
    }
    if (pid < 0) return {Split::not_started, 0};
    int st = 0;
    while (sys::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) return {Split::exited, WEXITSTATUS(st)};
    return {Split::lost, 0};
}

}  // namespace dos
