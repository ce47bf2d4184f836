// The checker's console caught in a memory file, and its second process, on
// a POSIX host.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host_calls.h"

namespace dos {

namespace {
int g_mem = -1;    // the memory file standard output goes to
int g_saved = -1;  // the console, while it is away
}  // namespace

void begin_capture() {
    std::fflush(stdout);
    if (g_saved >= 0) return;
    if (g_mem < 0) g_mem = sys::memfd_create("1ato1b-check-out", MFD_CLOEXEC);
    if (g_mem < 0) return;
    g_saved = sys::dup(STDOUT_FILENO);
    if (g_saved >= 0) sys::dup2(g_mem, STDOUT_FILENO);
}

std::string take_capture() {
    std::fflush(stdout);
    std::string raw;
    if (g_mem < 0) return raw;
    char buf[65536];
    ssize_t n;
    sys::lseek(g_mem, 0, SEEK_SET);
    while ((n = sys::read(g_mem, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
    if (sys::ftruncate(g_mem, 0) == 0) sys::lseek(g_mem, 0, SEEK_SET);
    return raw;
}

void end_capture() {
    std::fflush(stdout);
    if (g_saved >= 0) {
        sys::dup2(g_saved, STDOUT_FILENO);
        sys::close(g_saved);
        g_saved = -1;
    }
    if (g_mem >= 0) sys::close(g_mem);
    g_mem = -1;
}

Split split_process() {
    std::fflush(stdout);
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
