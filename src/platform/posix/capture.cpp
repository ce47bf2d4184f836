// The checker's console caught in memory, and its second process, on a
// POSIX host. The catch is a stream of the C library of its own, with no
// descriptor behind it: the descriptors a check has are the conversion's.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"

namespace dos {

namespace {
std::FILE* g_console = nullptr;  // the real standard output, while it is away
std::string g_caught;
CaptureWatch g_watch = nullptr;

ssize_t caught_write(void*, const char* buf, std::size_t len) {
    g_caught.append(buf, len);
    if (g_watch) g_watch(std::string_view(buf, len));
    return static_cast<ssize_t>(len);
}
}  // namespace

void begin_capture(CaptureWatch watch) {
    std::fflush(stdout);
    if (g_console) return;
    cookie_io_functions_t io{};
    io.write = caught_write;
    std::FILE* f = ::fopencookie(nullptr, "w", io);
    if (!f) return;
    // Small pieces, so that a watch sees a long step's text as it comes.
    std::setvbuf(f, nullptr, _IOFBF, 4096);
    g_watch = watch;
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
    g_watch = nullptr;
}

void tell(std::string_view text) {
    std::FILE* to = g_console ? g_console : stdout;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

Split split_process() {
    std::fflush(stdout);
    if (g_console) std::fflush(g_console);
    pid_t pid = sys::fork();
    if (pid == 0) return {Split::child, 0};
    if (pid < 0) return {Split::not_started, 0};
    int st = 0;
    while (sys::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) return {Split::exited, WEXITSTATUS(st)};
    return {Split::lost, 0};
}

}  // namespace dos
