#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "memory_host.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"

namespace fuzz {

namespace {

struct FatalExit {
    int status;
};

// Throwing unwinds the step back to run, the one place here that catches FatalExit.
void throwing_exit(int status) { throw FatalExit{status}; }

// Drive C: in the memory host's tree: nothing of an input reaches the disk.
const std::string g_scratch = "/bbs";

// Set by reset(), cleared by anything an input does: the reset that starts
// an input after one that ended with its own costs nothing.
bool g_clean = false;

void redirect(int fd, int flags) {
    int null = ::open("/dev/null", flags);
    if (null < 0 || ::dup2(null, fd) < 0) std::abort();
    ::close(null);
}

}  // namespace

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    memory_host::install();
    memory_host::make_dirs(g_scratch);
    // Drive C: is the scratch directory, and the working directory its root.
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string name = std::string("DOS_DRIVE_") + c;
        ::unsetenv(name.c_str());
    }
    ::setenv("DOS_DRIVE_C", g_scratch.c_str(), 1);
    memory_host::set_cwd(g_scratch);
    dos::reset_paths();
    std::fflush(stdout);
    redirect(STDOUT_FILENO, O_WRONLY);
    redirect(STDIN_FILENO, O_RDONLY);
    dos::set_exit_hook(throwing_exit);
}

const std::string& scratch() { return g_scratch; }

void put_file(const std::string& rel, const std::uint8_t* data, std::size_t size) {
    put_file(rel, std::string_view(reinterpret_cast<const char*>(data), size));
}

void put_file(const std::string& rel, std::string_view bytes) {
    g_clean = false;
    // One buffer for the path, kept from input to input.
    static std::string path;
    path.assign(g_scratch).append("/").append(rel);
    memory_host::put_file(path, bytes);
}

void put_groups() {
    put_file("GRPS.CFG",
             "2\r\n"
             "Main Conference\r\n"
             "Main\r\n"
             "0\r\n"
             "0\r\n"
             "\r\n"
             "QWK Network\r\n"
             "Net\r\n"
             "10\r\n"
             "0\r\n"
             "Q\r\n");
}

void reset() {
    if (g_clean) return;
    g_clean = true;
    ::reset_store();
    dos::reset_seams();
    // The seams' reset puts the host's own calls back.
    memory_host::install();
    dos::clear_last_error();
    reset_error_shown();
    dos::reset_paths();
    memory_host::clear();
    memory_host::make_dirs(g_scratch);
    memory_host::set_cwd(g_scratch);
}

void place_dirs() {
    g_clean = false;
    set_text(node_settings.node_dir, "C:\\");
    set_text(node_settings.ctrl_dir, "C:\\");
    node_settings.node_number = 1;
    set_text(sys_settings.data_dir, "C:\\");
    set_text(sys_settings.index_dir, "C:\\");
    set_text(sys_settings.exec_dir, "C:\\");
}

int run(void (*step)()) {
    g_clean = false;
    try {
        step();
    } catch (const FatalExit& e) {
        std::fflush(stdout);
        return e.status;
    }
    std::fflush(stdout);
    return -1;
}

}  // namespace fuzz
