#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"

namespace fuzz {

namespace {

struct FatalExit {
    int status;
};

void throwing_exit(int status) { throw FatalExit{status}; }

std::string g_scratch;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

// tmpfs when there is one: the writers flush every file they replace.
std::string make_scratch() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(base) + "/f1abXXXXXX";
        if (::mkdtemp(tmpl.data())) return tmpl;
    }
    throw std::runtime_error("no scratch directory");
}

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
    g_scratch = make_scratch();
    std::atexit(remove_scratch);
    // Drive C: is the scratch directory, and the working directory its root.
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string name = std::string("DOS_DRIVE_") + c;
        ::unsetenv(name.c_str());
    }
    ::setenv("DOS_DRIVE_C", g_scratch.c_str(), 1);
    if (::chdir(g_scratch.c_str()) != 0) std::abort();
    dos::reset_paths();
    std::fflush(stdout);
    redirect(STDOUT_FILENO, O_WRONLY);
    redirect(STDIN_FILENO, O_RDONLY);
    dos::set_exit_hook(throwing_exit);
}

const std::string& scratch() { return g_scratch; }

void put_file(const std::string& rel, const std::uint8_t* data, std::size_t size) {
    std::filesystem::path p = std::filesystem::path(g_scratch) / rel;
    std::filesystem::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void put_file(const std::string& rel, const std::string& bytes) {
    put_file(rel, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void empty_dir(const std::string& rel) {
    std::filesystem::path p = std::filesystem::path(g_scratch) / rel;
    std::filesystem::create_directories(p);
    for (const auto& e : std::filesystem::directory_iterator(p)) std::filesystem::remove_all(e.path());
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

void reset_store() {
    ::reset_store();
    dos::reset_seams();
    dos::clear_last_error();
    reset_error_shown();
}

void place_dirs() {
    set_text(node_settings.node_dir, "C:\\");
    set_text(node_settings.ctrl_dir, "C:\\");
    node_settings.node_number = 1;
    set_text(sys_settings.data_dir, "C:\\");
    set_text(sys_settings.index_dir, "C:\\");
    set_text(sys_settings.exec_dir, "C:\\");
}

int run(void (*step)()) {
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
