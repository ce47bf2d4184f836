// Helpers shared by the tests: scratch directories, files, running the
// converter, capturing standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// Built with AddressSanitizer: resource limits do not suit its own needs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The programs under test are the Windows ones (run under Wine): commands
// they give an operator are the Windows shell's, and their drive C: is X:.
#if defined(WINDOWS_PROGRAMS)
inline constexpr bool kWindowsPrograms = WINDOWS_PROGRAMS;
#else
inline constexpr bool kWindowsPrograms = false;
#endif

// A fresh short directory under /tmp, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// A scratch directory mapped as drive C: for in-process tests. Made and
// removed with everything the program keeps between calls put back: the
// path mapping, the seams, the last error, the error-shown mark, the exit
// hook and the configuration store.
class ScratchDrive : public TempDir {
public:
    ScratchDrive();
    ~ScratchDrive();
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);

// Lines joined with CR LF, each line followed by one.
std::string crlf(const std::vector<std::string>& lines);

// ---- what the converter shows ----------------------------------------------

// Everything before the first key wait.
inline const std::string kPrompt =
    "\nThe current directory should be your NODE1 directory.\n\n"
    "Example: C:\\ZELK\\NODE1\n\n"
    "If it is not, hit ESC now. Otherwise, hit any key.";

// A configuration reader that ends well: its two announcements for `name`.
std::string announced(std::string_view name);

// The error report block up to and with its key wait, as the program prints
// it for a failed `action` (its word) on `object`.
std::string report_block(int line, std::string_view action, std::string_view object, unsigned long access);
// What follows the key wait when a system error `err` is pending.
std::string error_no_line(int err);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output, as bytes
    std::string err;  // standard error
};

// The converter's standard error in its three parts: the block before the
// prompt (from its first line, "1ato1b <version>: ..."), the summary after
// the run (from its blank line and "1ato1b: summary of the run"), and the
// lines between them, as they stand. A part that is not there is empty.
struct ErrParts {
    std::string context, between, summary;
};
ErrParts split_err(const std::string& err);
// The first line of the block before the prompt.
inline const std::string kContextHead =
    "1ato1b " ONEATOONEB_VERSION ": what the key at the prompt confirms\n";
inline const std::string kSummaryHead = "\n1ato1b: summary of the run\n";
// The text of one row ("  exit status 0      the run ...") of a block: what
// follows its label, or nothing when no row starts with it.
std::optional<std::string> row_of(const std::string& block, std::string_view label);

// Runs the converter binary in `cwd` with the given arguments, `keys` on
// its standard input and extra environment entries ("NAME=value").
RunResult run_converter(const std::string& cwd, const std::vector<std::string>& args, std::string_view keys,
                        const std::vector<std::string>& env = {}, const std::string& binary = CONVERTER_BIN);

// A second process that holds `path` with an OFD lock (shared, or
// exclusive) from construction to destruction.
class LockHolder {
public:
    LockHolder(const std::string& path, bool exclusive);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    int pid_;
    int stop_[2];
};

// Captures what `fn` prints on standard output (the converter prints with
// printf), feeding `keys` as standard input.
template <class Fn>
std::string capture_stdout(Fn&& fn, std::string_view keys = "");
std::string capture_stdout_impl(void (*call)(void*), void* ctx, std::string_view keys);

template <class Fn>
std::string capture_stdout(Fn&& fn, std::string_view keys) {
    return capture_stdout_impl([](void* c) { (*static_cast<Fn*>(c))(); }, &fn, keys);
}

// Runs `fn` in-process with standard output captured, as capture_stdout
// does, and with the program's end turned into a return: `exit_status` is
// set when `fn` ended the program (through dos::exit_program) and empty when
// it returned. The store stays as `fn` left it.
struct ExitRun {
    std::string out;
    std::optional<int> exit_status;
};
template <class Fn>
ExitRun run_to_exit(Fn&& fn, std::string_view keys = "");
ExitRun run_to_exit_impl(void (*call)(void*), void* ctx, std::string_view keys);

template <class Fn>
ExitRun run_to_exit(Fn&& fn, std::string_view keys) {
    return run_to_exit_impl([](void* c) { (*static_cast<Fn*>(c))(); }, &fn, keys);
}

// The converter run in-process with no arguments in the working directory,
// on the drives and the host table as they are set now, a space answering
// its prompt: "status N" on a line, then its standard output. The store and
// the layer's paths are reset before and after.
std::string convert_in_process();

}  // namespace testutil
