/*
 * Gives the tests their host side: scratch directories and files, the converter run as a child
 * process or inside the test process, a second process holding a file lock, and standard output
 * caught in a file. Keys and output go through unlinked temporary files, so a run can print any
 * amount before it is read back. The in-process way is layered: convert_in_process resets the
 * program's state, run_to_exit_impl turns the exit hook into an exception, and capture_stdout_impl
 * swaps descriptors 0 and 1 around the call. Descriptors and hook belong to the whole process, so
 * captures must not overlap between threads.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/store.h"
#include "driver/convert.h"
#include "platform/dos.h"
#include "support/error.h"

namespace testutil {

TempDir::TempDir() {
    // mkdtemp writes the made name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/t1abXXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only directories behind.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        if (e.is_directory(ec)) ::chmod(e.path().c_str(), 0755);
    // Comes after the chmod pass because removing an entry needs write permission on its
    // directory. The result in ec is not looked at.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
// the two apart.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

namespace {
// The name is unlinked at once, so the file lives as long as a descriptor to it is open. The
// caller closes the one returned, which stands at the start of the bytes.
int temp_fd_with(std::string_view bytes) {
    char name[] = "/tmp/t1abkXXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write failed");
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Rewinds first: descriptors made by fork or dup share one offset, which the writer has left at
// the end.
std::string slurp_fd(int fd) {
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}
}  // namespace

RunResult run_converter(const std::string& cwd, const std::vector<std::string>& args, std::string_view keys,
                        const std::vector<std::string>& env, const std::string& binary) {
    int in = temp_fd_with(keys);
    int out = temp_fd_with("");
    int err = temp_fd_with("");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The chdir comes before the exec, so a relative binary path is resolved from cwd. Status
        // 126 means that cwd could not be entered, 127 that the binary could not be started.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // putenv keeps the pointer instead of copying; the strings in env outlive it up to the
        // exec.
        for (auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    RunResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp_fd(out);
    r.err = slurp_fd(err);
    ::close(in);
    ::close(out);
    ::close(err);
    return r;
}

// A summary counts only if it reaches exactly to the end of err; otherwise its text stays in
// between.
ErrParts split_err(const std::string& err) {
    ErrParts p;
    std::size_t from = 0, to = err.size();
    // A block: its head line, then rows that start with two spaces.
    auto block_end = [&err](std::size_t at) {
        at = err.find('\n', at) + 1;
        while (at < err.size() && err.compare(at, 2, "  ") == 0) at = err.find('\n', at) + 1;
        return at;
    };
    if (err.compare(0, kContextHead.size(), kContextHead) == 0) {
        from = block_end(0);
        p.context = err.substr(0, from);
    }
    std::size_t s = err.rfind(kSummaryHead);
    // s is at the blank line, so s + 1 is the head line. Without s >= from, the newline that ends
    // the context could be taken for that blank line.
    if (s != std::string::npos && s >= from && block_end(s + 1) == err.size()) {
        p.summary = err.substr(s);
        to = s;
    }
    p.between = err.substr(from, to - from);
    return p;
}

std::optional<std::string> row_of(const std::string& block, std::string_view label) {
    // The newline and two spaces tie the label to the start of a row, so the block's head line
    // never matches. The label is a prefix: "exit status 1" would also find a row for 10.
    std::string start = "\n  " + std::string(label);
    std::size_t at = block.find(start);
    if (at == std::string::npos) return std::nullopt;
    at += start.size();
    while (at < block.size() && block[at] == ' ') ++at;
    // For a last row without a newline, find gives npos and substr cuts the huge count to what is
    // left.
    return block.substr(at, block.find('\n', at) - at);
}

LockHolder::LockHolder(const std::string& path, bool exclusive) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(stop_) != 0) std::abort();
    // TEST_LOCK_HOLDER names a program that holds the file in a way of its
    // own (the Windows tests: a second Windows process with sharing modes):
    // it is given "shared" or "exclusive" and the path, writes one byte
    // once it holds the file and lets it go at the first byte or end of its
    // standard input.
    const char* holder = std::getenv("TEST_LOCK_HOLDER");
    pid_ = ::fork();
    if (pid_ == 0 && holder && *holder) {
        ::dup2(ready[1], 1);
        ::dup2(stop_[0], 0);
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::execl(holder, holder, exclusive ? "exclusive" : "shared", path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ == 0) {
        int fd = ::open(path.c_str(), exclusive ? O_RDWR : O_RDONLY);
        // The zeroed start and length cover the whole file, and an OFD lock requires l_pid to be
        // 0.
        struct flock fl {};
        fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        // F_OFD_SETLK does not wait: a conflicting lock ends the child, and the constructor
        // throws.
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(1);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        if (::read(stop_[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    // Only the holder keeps the write end: a holder that fails ends the wait.
    ::close(ready[1]);
    char c;
    bool held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!held) throw std::runtime_error("lock holder failed: " + path);
}

LockHolder::~LockHolder() {
    char c = 0;
    // The read end is still open here, so a holder that has already ended causes no SIGPIPE. The
    // wait that follows means the lock is gone when the destructor returns.
    if (::write(stop_[1], &c, 1) != 1) {
    }
    ::waitpid(pid_, nullptr, 0);
    ::close(stop_[0]);
    ::close(stop_[1]);
}

std::string capture_stdout_impl(void (*call)(void*), void* ctx, std::string_view keys) {
    // Text printed earlier must leave the buffer before the swap, and the text of the call before
    // the swap back, or it lands in the wrong place.
    std::fflush(stdout);
    int in = temp_fd_with(keys);
    int out = temp_fd_with("");
    int saved_in = ::dup(0), saved_out = ::dup(1);
    ::dup2(in, 0);
    ::dup2(out, 1);
    // An exception from here would skip the restoring below, so code that may throw has to catch
    // inside the call.
    call(ctx);
    std::fflush(stdout);
    ::dup2(saved_in, 0);
    ::dup2(saved_out, 1);
    ::close(saved_in);
    ::close(saved_out);
    std::string s = slurp_fd(out);
    ::close(in);
    ::close(out);
    return s;
}

namespace {
// Not derived from std::exception, so a handler for that type in the code under test does not
// swallow it.
struct ProgramEnded {
    int status;
};
void throw_program_ended(int status) { throw ProgramEnded{status}; }
}  // namespace

ExitRun run_to_exit_impl(void (*call)(void*), void* ctx, std::string_view keys) {
    ExitRun run;
    struct Ctx {
        void (*call)(void*);
        void* ctx;
        ExitRun* run;
    } c{call, ctx, &run};
    dos::set_exit_hook(throw_program_ended);
    // The end is caught inside the capture, so that standard output is
    // always given back.
    run.out = capture_stdout(
        [&c] {
            try {
                c.call(c.ctx);
            } catch (const ProgramEnded& e) {
                c.run->exit_status = e.status;
            }
        },
        keys);
    dos::set_exit_hook(nullptr);
    return run;
}

std::string convert_in_process() {
    reset_store();
    reset_error_shown();
    dos::reset_paths();
    int status = -1;
    ExitRun r = run_to_exit(
        [&] {
            char prog[] = "1ato1b";
            char* argv[] = {prog, nullptr};
            // The leading :: picks the converter's own function, not testutil::run_converter,
            // which starts a process.
            status = ::run_converter(1, argv);
        },
        " ");
    // An end through the exit hook leaves status at -1, so the hook's value replaces it.
    if (r.exit_status) status = *r.exit_status;
    dos::reset_paths();
    reset_store();
    return "status " + std::to_string(status) + "\n" + r.out;
}

}  // namespace testutil
