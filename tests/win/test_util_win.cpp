// The helpers of test_util.h for the in-process tests on Windows: scratch
// directories under the user's temporary directory, files, and standard
// input and output redirected to temporary files around a call.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos.h"
#include "test_util.h"

namespace testutil {

namespace {

// The buffer's 261 bytes hold the longest path plus its null. GetTempPathA returns 0 on failure
// and the needed size when the buffer is too small, so both count as no directory. The trailing
// backslash goes because callers append their own.
std::string temp_root() {
    char buf[MAX_PATH + 1];
    DWORD n = ::GetTempPathA(sizeof buf, buf);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary directory");
    std::string s(buf, n);
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

// A temporary file open for reading and writing, removed when closed.
int temp_fd_with(std::string_view bytes) {
    // Process id plus counter keeps names apart between processes and calls, and _O_EXCL refuses a
    // name that is already taken.
    static unsigned serial = 0;
    std::string name =
        temp_root() + "\\t1abk" + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(serial++);
    int fd =
        ::_open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) throw std::runtime_error("cannot create " + name);
    // Empty input skips the write. The position then returns to 0, so whoever reads the descriptor
    // starts at the first byte.
    if (!bytes.empty() &&
        ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
        throw std::runtime_error("write failed");
    ::_lseek(fd, 0, SEEK_SET);
    return fd;
}

// Reads from the start whatever position the writer left. Both end of file (0) and a read error
// (-1) end the loop, so an error yields the bytes read so far.
std::string slurp_fd(int fd) {
    std::string out;
    ::_lseek(fd, 0, SEEK_SET);
    char buf[65536];
    int n;
    while ((n = ::_read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

// A name that exists makes CreateDirectoryA fail. The counter advances on failure too, so the next
// attempt tries a new name.
TempDir::TempDir() {
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string p =
            temp_root() + "\\t1ab" + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(serial++);
        if (::CreateDirectoryA(p.c_str(), nullptr)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state as well, so this one check covers open and
    // write.
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string; use exists to tell it from an empty file.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// True for directories too.
bool exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

std::string capture_stdout_impl(void (*call)(void*), void* ctx, std::string_view keys) {
    // Text buffered before the call belongs to the real output, so it goes out before descriptor 1
    // is redirected.
    std::fflush(stdout);
    int in = temp_fd_with(keys);
    int out = temp_fd_with("");
    int saved_in = ::_dup(0), saved_out = ::_dup(1);
    ::_dup2(in, 0);
    ::_dup2(out, 1);
    // The host layer reads keys from the Windows handle itself.
    HANDLE saved_in_handle = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE saved_out_handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(0)));
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    call(ctx);
    // Must come while descriptor 1 still leads to the temporary file, or buffered output of the
    // call would miss the capture.
    std::fflush(stdout);
    ::_dup2(saved_in, 0);
    ::_dup2(saved_out, 1);
    ::SetStdHandle(STD_INPUT_HANDLE, saved_in_handle);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_out_handle);
    ::_close(saved_in);
    ::_close(saved_out);
    // Read before the close, which deletes the temporary file.
    std::string s = slurp_fd(out);
    ::_close(in);
    ::_close(out);
    return s;
}

namespace {
// Carries the exit status out of the code under test by unwinding the stack, so the test process
// goes on running.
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
    run.out = capture_stdout(
        [&c] {
            // The catch lies inside the captured call, so capture_stdout_impl sees a normal return
            // and puts the standard streams back. If the call returns without exiting, exit_status
            // keeps its initial value.
            try {
                c.call(c.ctx);
            } catch (const ProgramEnded& e) {
                c.run->exit_status = e.status;
            }
        },
        keys);
    // Later tests must not meet a hook that throws with nobody to catch it.
    dos::set_exit_hook(nullptr);
    return run;
}

}  // namespace testutil
