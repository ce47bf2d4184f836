// Whole runs of the real programs on a tree and a shell set against them: a
// FIFO or a link to a device or out of the drives in place of a file, a
// console that is closed, full or goes away, a file-size limit, an empty
// drive variable, a working directory that cannot be read. Each row checks
// the exit status, the account's last lines, that every file of the tree is
// old or complete-new (no temporary left), and that everything outside the
// tree stays as it was.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fault_util.h"

namespace {

namespace fs = std::filesystem;
using faults::Tree;

constexpr uid_t kNobody = 65534;

// The prompt's last line, which the key wait follows.
const std::string kPrompt = testutil::kPrompt.substr(testutil::kPrompt.rfind('\n') + 1);

using testutil::kSanitized;

// How the run is started.
enum class Console { file, closed, full, gone_after_prompt };
enum class Cwd { node1, removed, too_deep };

struct Start {
    Console console = Console::file;
    Cwd cwd = Cwd::node1;
    std::vector<std::string> env = {};  // after DOS_DRIVE_C=<tree>, so it may override it
    bool no_drive_c = false;            // no DOS_DRIVE_C=<tree> at all
    long file_size = 0;                 // RLIMIT_FSIZE with SIGXFSZ left at its default
    long descriptors = 0;               // RLIMIT_NOFILE, with nothing open past the standard three
    bool checker = false;
    bool old_kernel = false;   // no OFD locks (EINVAL), no renameat2 or statx (ENOSYS)
    std::string into = {};     // the checker's --into directory, when not empty
    bool fault_build = false;  // the test build of the program (ONEATOONEB_FAIL_CALL in env)
};

// What the tree must look like afterwards.
enum class Tree_ { untouched, nothing_lost, converted };

struct Row {
    const char* name;
    // Plants the hostile thing; `outside` is a directory off every drive.
    std::function<void(const fs::path& tree, const fs::path& outside)> plant;
    Start start;
    int status;
    const char* tail;  // the account ends with this
    const char* err;   // standard error holds this ("" for nothing at all)
    Tree_ tree;
    bool unprivileged_too;  // also run as an unprivileged user
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

void replace_with_fifo(const fs::path& p) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
}
void replace_with_link(const fs::path& p, const fs::path& target) {
    fs::remove(p);
    ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
}

// A kernel from before OFD locks, renameat2 and statx, as a seccomp filter
// makes one: those fcntl commands fail with EINVAL, renameat2 and statx
// with ENOSYS.
bool act_as_old_kernel() {
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    constexpr unsigned nr = offsetof(struct seccomp_data, nr);
    constexpr unsigned cmd =
        offsetof(struct seccomp_data, args) + sizeof(__u64);  // low half on little endian
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nr),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, cmd),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, F_OFD_GETLK, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, F_OFD_SETLKW, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A directory deeper than a host path may be, made name by name.
const std::string kDeepName(200, 'd');
void make_too_deep(const fs::path& base) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 25 && fd >= 0; ++i) {
        ::mkdirat(fd, kDeepName.c_str(), 0755);
        int next = ::openat(fd, kDeepName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
}
// What std::filesystem cannot remove: taken apart from the bottom up.
void remove_too_deep(const fs::path& base) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<int> chain;
    while (fd >= 0) {
        chain.push_back(fd);
        fd = ::openat(fd, kDeepName.c_str(), O_RDONLY | O_DIRECTORY);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ::unlinkat(*it, kDeepName.c_str(), AT_REMOVEDIR);
        ::close(*it);
    }
}

int temp_fd(const std::string& bytes) {
    char name[] = "/tmp/t1abhXXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::unlink(name);
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string slurp(int fd) {
    std::string s;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs the converter (or the checker) in `tree`/NODE1, keys enough for
// every wait on standard input. Status 124: privileges could not be dropped.
Outcome run(const fs::path& tree, const fs::path& deep, const Start& s, bool unprivileged) {
    const char* bin = s.fault_build ? (s.checker ? FAULTS_CHECKER_BIN : FAULTS_CONVERTER_BIN)
                                    : (s.checker ? CHECKER_BIN : CONVERTER_BIN);
    std::string keys(64, ' ');
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    int in = -1, out = -1;
    if (s.console == Console::gone_after_prompt) {
        // The key comes only after the reader of the account has gone.
        if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) std::abort();
    } else {
        in = temp_fd(keys);
        out = temp_fd("");
    }
    int err = temp_fd("");
    std::string drive = "DOS_DRIVE_C=" + tree.string();
    std::string node1 = (tree / "NODE1").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (s.console == Console::gone_after_prompt) {
            ::dup2(in_pipe[0], 0);
            ::dup2(out_pipe[1], 1);
            ::close(in_pipe[1]);
            ::close(out_pipe[0]);
        } else {
            ::dup2(in, 0);
            if (s.console == Console::file) ::dup2(out, 1);
            if (s.console == Console::full) {
                int full = ::open("/dev/full", O_WRONLY);
                if (full < 0) ::_exit(123);
                ::dup2(full, 1);
            }
        }
        ::dup2(err, 2);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        ::putenv(const_cast<char*>("TZ=UTC"));
        for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DOS_DRIVE_") + c).c_str());
        if (!s.no_drive_c) ::putenv(drive.data());
        for (auto& e : s.env) ::putenv(const_cast<char*>(e.c_str()));
        if (s.file_size > 0) {
            struct rlimit rl {
                static_cast<rlim_t>(s.file_size), static_cast<rlim_t>(s.file_size)
            };
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(125);
        }
        if (s.descriptors > 0) {
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
            struct rlimit rl {
                static_cast<rlim_t>(s.descriptors), static_cast<rlim_t>(s.descriptors)
            };
            if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(125);
        }
        if (unprivileged) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(124);
        }
        if (s.cwd == Cwd::too_deep) {
            if (::chdir(deep.c_str()) != 0) ::_exit(126);
            while (::chdir(kDeepName.c_str()) == 0) {
            }
        } else {
            std::string dir = s.cwd == Cwd::removed ? node1 + "/GONE" : node1;
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            if (s.cwd == Cwd::removed && ::rmdir(dir.c_str()) != 0) ::_exit(126);
        }
        if (s.console == Console::closed) ::close(1);
        if (s.old_kernel && !act_as_old_kernel()) ::_exit(122);
        if (!s.into.empty()) ::execl(bin, bin, "--into", s.into.c_str(), static_cast<char*>(nullptr));
        ::execl(bin, bin, static_cast<char*>(nullptr));
        ::_exit(unprivileged ? 124 : 127);
    }
    Outcome o;
    if (s.console == Console::gone_after_prompt) {
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        char buf[4096];
        ssize_t n;
        while (o.out.find(kPrompt) == std::string::npos && (n = ::read(out_pipe[0], buf, sizeof buf)) > 0)
            o.out.append(buf, static_cast<std::size_t>(n));
        ::close(out_pipe[0]);
        if (::write(in_pipe[1], keys.data(), keys.size()) < 0) {
        }
        ::close(in_pipe[1]);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (out >= 0) o.out = slurp(out);
    o.err = slurp(err);
    for (int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    return o;
}

// Owner, group, bits and bytes of everything under `dir`, for witnesses.
std::string inventory(const fs::path& dir) {
    std::string s;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        s += e.path().string() + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
             std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + "\n";
        if (S_ISREG(st.st_mode)) s += testutil::read_file(e.path()) + "\n";
    }
    return s;
}

void hand_over(const fs::path& dir) {
    ::chown(dir.c_str(), kNobody, kNobody);
    for (auto& e : fs::recursive_directory_iterator(dir)) ::lchown(e.path().c_str(), kNobody, kNobody);
}

// The retried open's last word before the reader's own.
#define DENIED "\a\nNOPEN: ACCESS DENIED\n\a\n"

// clang-format off
const Row kRows[] = {
    // A FIFO as any configuration file: refused at once, the reader's open fails.
    {"FifoNodeCfg", [](auto& t, auto&) { replace_with_fifo(t / "NODE1/NODE.CFG"); }, {}, 1,
     "\a\nError opening C:\\NODE1\\NODE.CFG for read.\n", "", Tree_::untouched, true},
    {"FifoMainCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/MAIN.CFG"); }, {}, 1,
     DENIED "\a\nError opening ..\\CTRL\\MAIN.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoSecondNodeCfg", [](auto& t, auto&) { replace_with_fifo(t / "NODE2/NODE.CFG"); }, {}, 1,
     "\a\nError opening ..\\NODE2\\NODE.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoGrpsCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/GRPS.CFG"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\GRPS.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoSubsCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/SUBS.CFG"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\SUBS.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoLibsCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/LIBS.CFG"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\LIBS.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoDirsCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/DIRS.CFG"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\DIRS.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoXtrnCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/XTRN.CFG"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\XTRN.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"FifoQnetCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/QNET.CFG"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\QNET.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"CheckerFifoMainCfg", [](auto& t, auto&) { replace_with_fifo(t / "CTRL/MAIN.CFG"); },
     {.checker = true}, 1,  " 1ato1b\n", "",
     Tree_::untouched, false},
    // Links to a character device: never read as an empty file, never replaced.
    {"DirsCfgToADevice", [](auto& t, auto&) { replace_with_link(t / "CTRL/DIRS.CFG", "/dev/null"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\DIRS.CFG for read.\n", "", Tree_::nothing_lost, true},
    {"XtrnCfgToADevice", [](auto& t, auto&) { replace_with_link(t / "CTRL/XTRN.CFG", "/dev/null"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\XTRN.CFG for read.\n", "", Tree_::nothing_lost, false},
    {"QnetCfgToADevice", [](auto& t, auto&) { replace_with_link(t / "CTRL/QNET.CFG", "/dev/null"); }, {}, 1,
     DENIED "\a\nError opening C:\\CTRL\\QNET.CFG for read.\n", "", Tree_::nothing_lost, false},
    // Links out of the drives: the outside file is neither read nor written.
    {"QnetCfgToAHostFile",
     [](auto& t, auto& o) {
         testutil::write_file(o / "accounts", "root:x:0:0::/root:/bin/sh\r\nbin:x:1:1::/bin:/bin/sh\r\n");
         replace_with_link(t / "CTRL/QNET.CFG", o / "accounts");
     },
     {}, 1, DENIED "\a\nError opening C:\\CTRL\\QNET.CFG for read.\n", "", Tree_::nothing_lost, true},
    {"MainCfgIntoTheOriginalInstallation",
     [](auto& t, auto& o) {
         faults::copy_demo(o / "orig");
         replace_with_link(t / "CTRL/MAIN.CFG", o / "orig/CTRL/MAIN.CFG");
     },
     {}, 1, DENIED "\a\nError opening ..\\CTRL\\MAIN.CFG for read.\n", "", Tree_::untouched, true},
    {"IndexIntoTheOriginalInstallation",
     [](auto& t, auto& o) {
         faults::copy_demo(o / "orig");
         replace_with_link(t / "INDX/SUBS/GENERAL.IXT", o / "orig/INDX/SUBS/GENERAL.IXT");
     },
     {}, 2, "\nDone.\n", "", Tree_::nothing_lost, true},
    // NAME.DAT that is no regular file inside the drives ends the user
    // phase before anything is renamed, and is not read.
    {"FifoNameDat", [](auto& t, auto&) { replace_with_fifo(t / "DATA/USER/NAME.DAT"); }, {}, 1,
     "C:\\DATA\\USER\\NAME.DAT is not a regular file; the user data is not converted\r\n", "",
     Tree_::nothing_lost, false},
    {"NameDatToARootOnlyHostFile",
     [](auto& t, auto& o) {
         testutil::write_file(o / "shadow", "root:secret-hash:19000:0:99999:7:::\n");
         ::chmod((o / "shadow").c_str(), 0600);
         replace_with_link(t / "DATA/USER/NAME.DAT", o / "shadow");
     },
     {}, 1, "C:\\DATA\\USER\\NAME.DAT lies outside every mapped DOS drive; the user data is not converted\r\n",
     "", Tree_::nothing_lost, true},
    // The console.
    {"StdoutClosed", nullptr, {.console = Console::closed}, 1, "",
     "1ato1b: the start prompt could not be written (Bad file descriptor); nothing converted\n",
     Tree_::untouched, false},
    {"StdoutOnAFullDevice", nullptr, {.console = Console::full}, 1, "",
     "1ato1b: the start prompt could not be written (No space left on device); nothing converted\n",
     Tree_::untouched, false},
    {"ReaderGoneAfterThePrompt", nullptr, {.console = Console::gone_after_prompt}, 2, kPrompt.c_str(),
     "1ato1b: the console account could not be written in full (Broken pipe)\n", Tree_::converted, false},
    // The checker foretells it: the start prompt cannot be written.
    {"CheckerOnAFullDevice", nullptr, {.console = Console::full, .checker = true}, 1, "",
     "1ato1b-check: the conversion would stop at its start: its start prompt could not be written (No space "
     "left on device)\n", Tree_::untouched, false},
    {"CheckerWithStdoutClosed", nullptr, {.console = Console::closed, .checker = true}, 1, "",
     "1ato1b-check: the conversion would stop at its start: its start prompt could not be written (Bad file "
     "descriptor)\n", Tree_::untouched, false},
    // A file-size limit with SIGXFSZ at its default: a failed write, not an end.
    {"FileSizeLimit", nullptr, {.file_size = 2500}, 2, "\nDone.\n", "", Tree_::nothing_lost, false},
    // Descriptor limits: a replacement needs the file and its temporary; the
    // checker holds no descriptor for a file that is no longer open, and so
    // does not fail where the conversion would not.
    // (With the drive's directory open from the start, and the directory of
    // the files open; while a file's content is opened, its O_PATH handle.)
    {"DescriptorLimit", nullptr, {.descriptors = 7}, 0, "\nDone.\n", "", Tree_::converted, true},
    // One less: the first file is not opened, nothing is written.
    {"TooFewDescriptors", nullptr, {.descriptors = 6}, 1, "\a\nError opening C:\\NODE1\\NODE.CFG for read.\n", "",
     Tree_::untouched, false},
    {"CheckerUnderADescriptorLimit", nullptr, {.descriptors = 10, .checker = true}, 0,
     " 1ato1b\n", "", Tree_::untouched, false},
    // The checker's own descriptors do not count: at the limits above it
    // says what the conversion does.
    {"CheckerUnderTheConversionsDescriptorLimit", nullptr, {.descriptors = 7, .checker = true}, 0,
     " 1ato1b\n", "", Tree_::untouched, false},
    {"CheckerUnderTooFewDescriptors", nullptr, {.descriptors = 6, .checker = true}, 1, " 1ato1b\n", "",
     Tree_::untouched, false},
    // A limit that cannot be looked at is taken as tight: no cache holds a
    // descriptor the run may need.
    {"DescriptorLimitThatCannotBeRead", nullptr,
     {.env = {"ONEATOONEB_FAIL_CALL=nofile_limit:1:14"}, .descriptors = 7, .fault_build = true}, 0, "\nDone.\n", "",
     Tree_::converted, true},
    {"CheckerUnderADescriptorLimitThatCannotBeRead", nullptr,
     {.env = {"ONEATOONEB_FAIL_CALL=nofile_limit:1:14"}, .descriptors = 7, .checker = true, .fault_build = true}, 0,
     " 1ato1b\n", "", Tree_::untouched, false},
    // A kernel without OFD locks and renameat2: classic locks and the
    // other renames, the same result.
    {"OldKernel", nullptr, {.old_kernel = true}, 0, "\nDone.\n", "", Tree_::converted, true},
    {"CheckerOnAnOldKernel", nullptr, {.checker = true, .old_kernel = true}, 0,
     " 1ato1b\n", "", Tree_::untouched, false},
    // The drive variables and the working directory.
    // The drive variables, found before the prompt: one line on standard
    // error, nothing on standard output, nothing read or written.
    {"NoDriveVariable", nullptr, {.no_drive_c = true}, 1, "",
     "1ato1b: no DOS_DRIVE_<X> variable is set: no drive is mapped (for example DOS_DRIVE_C=/srv/bbs)\n",
     Tree_::untouched, false},
    {"CheckerNoDriveVariable", nullptr, {.no_drive_c = true, .checker = true}, 1, "",
     "1ato1b-check: no DOS_DRIVE_<X> variable is set: no drive is mapped (for example DOS_DRIVE_C=/srv/bbs)\n",
     Tree_::untouched, false},
    {"EmptyDriveC", nullptr, {.env = {"DOS_DRIVE_C="}}, 1, "",
     "1ato1b: DOS_DRIVE_C is set but empty: drive C: has no host directory\n", Tree_::untouched, false},
    {"EmptyDriveD", nullptr, {.env = {"DOS_DRIVE_D="}}, 1, "",
     "1ato1b: DOS_DRIVE_D is set but empty: drive D: has no host directory\n", Tree_::untouched, false},
    {"CheckerEmptyDriveD", nullptr, {.env = {"DOS_DRIVE_D="}, .checker = true}, 1, "",
     "1ato1b-check: DOS_DRIVE_D is set but empty: drive D: has no host directory\n", Tree_::untouched, false},
    {"MissingDriveDirectory", nullptr, {.env = {"DOS_DRIVE_D=/nonexistent-1ato1b-drive"}}, 1, "",
     "1ato1b: DOS_DRIVE_D=/nonexistent-1ato1b-drive: drive D: has no host directory: No such file or directory\n",
     Tree_::untouched, true},
    {"CheckerMissingDriveDirectory", nullptr, {.env = {"DOS_DRIVE_C=/nonexistent-1ato1b-drive"}, .checker = true},
     1, "", "1ato1b-check: DOS_DRIVE_C=/nonexistent-1ato1b-drive: drive C: has no host directory: No such file "
     "or directory\n", Tree_::untouched, false},
    {"DriveIsNoDirectory", nullptr, {.env = {"DOS_DRIVE_C=/dev/null"}}, 1, "",
     "1ato1b: DOS_DRIVE_C=/dev/null: drive C: has no host directory: Not a directory\n", Tree_::untouched, false},
    {"CheckerDriveIsNoDirectory", nullptr, {.env = {"DOS_DRIVE_Z=/dev/null"}, .checker = true}, 1, "",
     "1ato1b-check: DOS_DRIVE_Z=/dev/null: drive Z: has no host directory: Not a directory\n", Tree_::untouched,
     false},
    {"WorkingDirectoryRemoved", [](auto& t, auto&) { testutil::make_dirs(t / "NODE1/GONE"); },
     {.cwd = Cwd::removed}, 1, "\n\aCurrent Directory cannot be read: No such file or directory.\n", "",
     Tree_::untouched, false},
    {"WorkingDirectoryTooDeep", nullptr, {.cwd = Cwd::too_deep}, 1,
     "\n\aCurrent Directory cannot be read: File name too long.\n", "", Tree_::untouched, false},
    {"CheckerWorkingDirectoryRemoved", [](auto& t, auto&) { testutil::make_dirs(t / "NODE1/GONE"); },
     {.cwd = Cwd::removed, .checker = true}, 1, "The current directory cannot be read: No such file or directory.\n",
     "", Tree_::untouched, false},
};
// clang-format on

// The handle of --into's directory is the check's own: under a hard limit
// of descriptors that leaves no room for it, the check says it could not
// be made (4) rather than foretell a stop the conversion would not meet.
TEST(HostileHostInto, ItsDirectorysHandleNeverChangesTheVerdict) {
    if (kSanitized) GTEST_SKIP() << "a descriptor limit does not suit the sanitizers";
    for (long limit : {6L, 7L, 8L, 10L}) {
        testutil::TempDir conv_tree, check_tree, out;
        faults::copy_demo(conv_tree.path());
        faults::copy_demo(check_tree.path());
        Outcome conv = run(conv_tree.path(), out.path(), {.descriptors = limit}, false);
        Start into{.descriptors = limit, .checker = true};
        into.into = out.path() + "/into";
        Outcome check = run(check_tree.path(), out.path(), into, false);
        EXPECT_TRUE(check.status == conv.status || check.status == 4)
            << "limit " << limit << ": converter " << conv.status << ", checker " << check.status << "\n"
            << check.out << check.err;
        if (check.status == 4) {
            EXPECT_EQ(check.err.rfind("1ato1b-check: ", 0), 0u) << check.err;
        }
    }
}

class HostileHost : public ::testing::TestWithParam<std::tuple<Row, bool>> {};

TEST_P(HostileHost, EndsAsTheRulesSay) {
    const auto& [row, unprivileged] = GetParam();
    if (unprivileged && ::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // The sanitizers' own reports need descriptors of their own.
    if (row.start.descriptors && kSanitized)
        GTEST_SKIP() << "a descriptor limit does not suit the sanitizers";
    testutil::TempDir tree_dir, outside_dir, deep_dir;
    fs::path tree = tree_dir.path(), outside = outside_dir.path();
    faults::copy_demo(tree);
    if (row.plant) row.plant(tree, outside);
    if (row.start.cwd == Cwd::too_deep) make_too_deep(deep_dir.path());
    if (unprivileged) {
        hand_over(tree);
        hand_over(outside);
    }
    Tree before = faults::snapshot(tree);
    std::string outside_before = inventory(outside);
    struct stat null_before;
    ASSERT_EQ(::stat("/dev/null", &null_before), 0);

    auto t0 = std::chrono::steady_clock::now();
    Outcome o = run(tree, deep_dir.path(), row.start, unprivileged);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (row.start.cwd == Cwd::too_deep) remove_too_deep(deep_dir.path());
    if (o.status == 124 && unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
    if (o.status == 122) GTEST_SKIP() << "no seccomp filter here";
    std::string ctx = std::string(row.name) + (unprivileged ? " (unprivileged)" : "");

    EXPECT_EQ(o.status, row.status) << ctx << "\n" << faults::printable(o.out) << o.err;
    std::string tail = row.tail;
    EXPECT_TRUE(o.out.size() >= tail.size() &&
                o.out.compare(o.out.size() - tail.size(), tail.size(), tail) == 0)
        << ctx << ": the account ends\n"
        << faults::printable(o.out.substr(o.out.size() > 300 ? o.out.size() - 300 : 0));
    if (!*row.tail) {
        EXPECT_EQ(o.out, "") << ctx;
    }
    // The converter's own lines on standard error stand between its block
    // before the prompt and, once the prompt was answered, its summary,
    // which gives the status the run ended with. A drive mistake ends the
    // run before the block: there is nothing to confirm.
    const std::string row_err = row.err;
    bool drive_mistake =
        row_err.rfind("1ato1b: DOS_DRIVE_", 0) == 0 || row_err.rfind("1ato1b: no DOS_DRIVE_", 0) == 0;
    if (row.start.checker || drive_mistake) {
        EXPECT_EQ(o.err, row.err) << ctx;
    } else {
        auto parts = testutil::split_err(o.err);
        EXPECT_EQ(parts.context.rfind(testutil::kContextHead, 0), 0u) << ctx << "\n" << o.err;
        EXPECT_EQ(parts.between, row.err) << ctx;
        bool answered = o.out.find(kPrompt) != std::string::npos;
        EXPECT_EQ(testutil::row_of(parts.summary, "exit status " + std::to_string(o.status)).has_value(),
                  answered)
            << ctx << "\n"
            << o.err;
    }
    // Nothing waits: a refused FIFO costs the open's retries at most.
    EXPECT_LT(seconds, 10.0) << ctx;

    Tree after = faults::snapshot(tree);
    switch (row.tree) {
    case Tree_::untouched: EXPECT_TRUE(after == before) << ctx << ": the tree changed"; break;
    case Tree_::nothing_lost:
        faults::expect_nothing_lost(before, faults::converted_demo(), after, true, ctx);
        break;
    case Tree_::converted:
        EXPECT_TRUE(after == faults::converted_demo()) << ctx << ": the tree is not the converted demo";
        break;
    }
    EXPECT_EQ(inventory(outside), outside_before) << ctx << ": a file outside the drives changed";
    struct stat null_after;
    ASSERT_EQ(::stat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode) && null_after.st_rdev == null_before.st_rdev) << ctx;
}

std::vector<std::tuple<Row, bool>> runs() {
    std::vector<std::tuple<Row, bool>> v;
    for (const Row& r : kRows) {
        v.emplace_back(r, false);
        if (r.unprivileged_too) v.emplace_back(r, true);
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileHost, ::testing::ValuesIn(runs()), [](const auto& p) {
    return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Unprivileged" : "");
});

// The filter of the old-kernel rows refuses what such a kernel lacks, and
// nothing else.
TEST(HostileHostOldKernel, FilterRefusesOfdLocksAndRenameat2Only) {
    testutil::TempDir t;
    std::string a = t / "a", b = t / "b";
    testutil::write_file(a, "x");
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!act_as_old_kernel()) ::_exit(122);
        int fd = ::open(a.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0 || errno != EINVAL) ::_exit(1);
        if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 || errno != EINVAL) ::_exit(2);
        if (::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(3);
        if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0) == 0 || errno != ENOSYS)
            ::_exit(4);
        if (::rename(a.c_str(), b.c_str()) != 0) ::_exit(5);
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 122) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

// A conversion run as root leaves the board's files to the board's user.
TEST(HostileHostOwner, RunAsRootKeepsOwnerGroupAndModeOfEveryFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    testutil::TempDir tree_dir, unused;
    fs::path tree = tree_dir.path();
    faults::copy_demo(tree);
    hand_over(tree);
    for (auto& e : fs::recursive_directory_iterator(tree))
        if (e.is_regular_file()) ::chmod(e.path().c_str(), 0640);
    Outcome o = run(tree, unused.path(), {}, false);
    EXPECT_EQ(o.status, 0) << faults::printable(o.out) << o.err;
    Tree after = faults::snapshot(tree);
    EXPECT_TRUE(after == faults::converted_demo());
    Tree pristine = faults::snapshot(faults::demo_dir());
    int replaced = 0;
    // Every file: the replaced ones, the old user files moved aside, and
    // the new NAME.DAT and USER.DAT, which take those of the files they
    // succeed.
    for (auto& [rel, bytes] : after) {
        struct stat st;
        ASSERT_EQ(::stat((tree / rel).c_str(), &st), 0) << rel;
        if (pristine.count(rel) && pristine.at(rel) != bytes) ++replaced;
        EXPECT_EQ(st.st_uid, kNobody) << rel;
        EXPECT_EQ(st.st_gid, kNobody) << rel;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << rel;
    }
    EXPECT_GT(replaced, 5);
}

}  // namespace
