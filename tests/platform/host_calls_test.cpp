// What the table of host calls makes reachable: the fallbacks the layer
// promises for hosts that refuse OFD locks or renameat2, the undo of a
// half-done link/unlink rename, nopen's exact tries and pauses on a clock
// that does not sleep, and the end by a signal in the middle of a
// replacement or a key wait.
#include "platform/posix/host_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drives_fixture.h"
#include "platform/dos.h"
#include "support/error.h"
#include "test_util.h"

using testutil::TempDir;
namespace host = dos::host;

namespace {

class HostCalls : public Drives {
protected:
    void SetUp() override {
        Drives::SetUp();
        map('C', t.path());
        cd(t.path());
        testutil::write_file(t / "MAIN.CFG", "old bytes");
        g_cmds.clear();
    }
    void TearDown() override {
        host::reset();
        Drives::TearDown();
    }
    TempDir t;

public:
    static std::vector<int> g_cmds;
};
std::vector<int> HostCalls::g_cmds;

// A file system without OFD locks: those commands fail with EINVAL.
int refuse_ofd(int fd, int cmd, struct flock* lock) {
    HostCalls::g_cmds.push_back(cmd);
    if (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK) {
        errno = EINVAL;
        return -1;
    }
    return host::host_calls().fcntl(fd, cmd, lock);
}

enum class Holder { none, shared, exclusive };

std::unique_ptr<testutil::LockHolder> hold(const std::string& path, Holder h) {
    if (h == Holder::none) return nullptr;
    return std::make_unique<testutil::LockHolder>(path, h == Holder::exclusive);
}

TEST_F(HostCalls, ClassicLocksWhereOfdLocksAreRefused) {
    struct Row {
        Holder holder;
        bool write;
        int err;  // 0: the open succeeds
    } rows[] = {
        {Holder::none, false, 0},           {Holder::none, true, 0},
        {Holder::shared, false, 0},         {Holder::shared, true, EACCES},
        {Holder::exclusive, false, EACCES}, {Holder::exclusive, true, EACCES},
    };
    for (const Row& r : rows) {
        std::string ctx =
            "holder " + std::to_string(static_cast<int>(r.holder)) + (r.write ? " write" : " read");
        auto holder = hold(t / "MAIN.CFG", r.holder);
        host::reset();
        host::calls().fcntl = refuse_ofd;
        g_cmds.clear();
        dos::clear_last_error();
        int fd = dos::open("MAIN.CFG", r.write ? dos::OPEN_READ | dos::OPEN_WRITE : dos::OPEN_READ);
        EXPECT_EQ(fd >= 0, r.err == 0) << ctx;
        EXPECT_EQ(dos::last_error(), r.err) << ctx;
        EXPECT_EQ(g_cmds, (std::vector<int>{F_OFD_SETLK, F_SETLK})) << ctx;
        if (fd < 0) continue;
        // The classic lock holds against writers as the OFD lock would.
        host::reset();
        holder.reset();
        EXPECT_EQ(dos::held_by_other("MAIN.CFG"), 1) << ctx;
        dos::close(fd);
        EXPECT_EQ(dos::held_by_other("MAIN.CFG"), 0) << ctx;
    }
}

TEST_F(HostCalls, LockProbeWithAndWithoutOfdLocks) {
    struct Row {
        Holder holder;
        bool refuse;
        int held;
    } rows[] = {
        {Holder::none, false, 0},  {Holder::none, true, 0},       {Holder::shared, false, 1},
        {Holder::shared, true, 1}, {Holder::exclusive, false, 1}, {Holder::exclusive, true, 1},
    };
    for (const Row& r : rows) {
        auto holder = hold(t / "MAIN.CFG", r.holder);
        host::reset();
        if (r.refuse) host::calls().fcntl = refuse_ofd;
        g_cmds.clear();
        EXPECT_EQ(dos::held_by_other("MAIN.CFG"), r.held)
            << static_cast<int>(r.holder) << " refuse " << r.refuse;
        if (r.refuse) {
            EXPECT_EQ(g_cmds, (std::vector<int>{F_OFD_GETLK, F_GETLK}));
        }
    }
    // A probe that can ask neither way cannot tell.
    host::reset();
    host::fail_nth(host::Call::fcntl, 1, EIO);
    EXPECT_EQ(dos::held_by_other("MAIN.CFG"), -1);
}

int g_rename_refusal = 0;
int refuse_renameat2(int, const char*, int, const char*, unsigned) {
    errno = g_rename_refusal;
    return -1;
}

TEST_F(HostCalls, LinkAndUnlinkWhereRenameat2IsRefused) {
    struct Row {
        const char* name;
        int refusal;       // what renameat2 says
        host::Call fails;  // then this call fails ...
        long nth;          // ... at its nth call (0: none)
        int fail_err;
        bool renamed;
        int err;
        long links, unlinks;
    } rows[] = {
        {"no such rename (EINVAL)", EINVAL, host::Call::link, 0, 0, true, 0, 1, 1},
        {"no such call (ENOSYS)", ENOSYS, host::Call::link, 0, 0, true, 0, 1, 1},
        {"not supported", EOPNOTSUPP, host::Call::link, 0, 0, true, 0, 1, 1},
        {"link fails", EINVAL, host::Call::link, 1, EXDEV, false, EXDEV, 1, 0},
        // The old name cannot go: the new one is taken back, the old stays.
        {"unlink fails, link undone", EINVAL, host::Call::unlink, 1, EPERM, false, EPERM, 1, 2},
        {"another refusal: no fallback", EPERM, host::Call::link, 0, 0, false, EPERM, 0, 0},
    };
    for (const Row& r : rows) {
        testutil::write_file(t / "NAME.DAT", "names");
        std::filesystem::remove(t / "NAME.V1A");
        host::reset();
        g_rename_refusal = r.refusal;
        host::calls().renameat2 = refuse_renameat2;
        if (r.nth) host::fail_nth(r.fails, r.nth, r.fail_err);
        dos::clear_last_error();
        EXPECT_EQ(dos::rename_noreplace("NAME.DAT", "NAME.V1A"), r.renamed) << r.name;
        EXPECT_EQ(dos::last_error(), r.err) << r.name;
        EXPECT_EQ(host::count(host::Call::link), r.links) << r.name;
        EXPECT_EQ(host::count(host::Call::unlink), r.unlinks) << r.name;
        EXPECT_EQ(testutil::exists(t / "NAME.DAT"), !r.renamed) << r.name;
        EXPECT_EQ(testutil::exists(t / "NAME.V1A"), r.renamed) << r.name;
        EXPECT_EQ(testutil::read_file(t / (r.renamed ? "NAME.V1A" : "NAME.DAT")), "names") << r.name;
    }
}

// A kernel without renameat2 still gets its files replaced.
TEST_F(HostCalls, ReplacementWhereRenameat2IsMissing) {
    g_rename_refusal = ENOSYS;
    host::calls().renameat2 = refuse_renameat2;
    int fd = dos::open("MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dos::replace(fd, "new bytes"));
    dos::close(fd);
    EXPECT_EQ(host::count(host::Call::rename), 1);
    EXPECT_EQ(testutil::read_file(t / "MAIN.CFG"), "new bytes");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(t.path())) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// The new file is given the old one's owner and group only where it has
// other ones; where its own cannot be seen it is given them all the same.
TEST_F(HostCalls, ReplacementChangesTheOwnerOnlyWhereItDiffers) {
    constexpr uid_t kNobody = 65534;
    bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        bool anothers;  // the old file belongs to nobody (a run as root)
        bool look_fails;
        long chowns;
    } rows[] = {
        {"own file", false, false, 0},
        {"own file, its look refused", false, true, 1},
        {"another's file", true, false, 1},
        {"another's file, its look refused", true, true, 1},
    };
    for (const Row& r : rows) {
        if (r.anothers && !root) continue;
        testutil::write_file(t / "MAIN.CFG", "old bytes");
        uid_t owner = r.anothers ? kNobody : ::geteuid();
        gid_t group = r.anothers ? kNobody : ::getegid();
        ASSERT_EQ(::chown((t / "MAIN.CFG").c_str(), owner, group), 0) << r.name;
        host::reset();
        int fd = dos::open("MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
        ASSERT_GE(fd, 0) << r.name;
        if (r.look_fails) host::fail_nth(host::Call::statx, host::count(host::Call::statx) + 1, EIO);
        EXPECT_TRUE(dos::replace(fd, "new bytes")) << r.name;
        dos::close(fd);
        EXPECT_EQ(host::count(host::Call::fchown), r.chowns) << r.name;
        struct stat st;
        ASSERT_EQ(::stat((t / "MAIN.CFG").c_str(), &st), 0) << r.name;
        EXPECT_EQ(testutil::read_file(t / "MAIN.CFG"), "new bytes") << r.name;
        EXPECT_EQ(st.st_uid, owner) << r.name;
        EXPECT_EQ(st.st_gid, group) << r.name;
    }
}

// A FIFO that the look takes for a file (the look at the name's O_PATH
// handle is made to see one): the open through that handle does not wait on
// it, and the open handle's own look refuses it.
int statx_as_regular(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    int r = host::host_calls().statx(dirfd, path, flags, mask, out);
    bool name_handle = (flags & AT_EMPTY_PATH) && (::fcntl(dirfd, F_GETFL) & O_PATH);
    if (r == 0 && name_handle && S_ISFIFO(out->stx_mode))
        out->stx_mode = static_cast<__u16>((out->stx_mode & ~S_IFMT) | S_IFREG);
    return r;
}

TEST_F(HostCalls, FifoSwappedInAfterTheLookIsNotWaitedOn) {
    ASSERT_EQ(::mkfifo((t / "PIPE.CFG").c_str(), 0644), 0);
    ::alarm(10);  // a blocking open ends the test as a failure, not a hang
    for (std::uint16_t access : {dos::OPEN_READ, std::uint16_t(dos::OPEN_WRITE | dos::OPEN_CREATE)}) {
        host::reset();
        host::calls().statx = statx_as_regular;
        dos::clear_last_error();
        int fd = dos::open("PIPE.CFG", access);  // blocks forever if opened blocking
        EXPECT_LT(fd, 0) << access;
        EXPECT_EQ(dos::last_error(), EACCES) << access;
        EXPECT_EQ(host::count(host::Call::open), 1) << access;
    }
    ::alarm(0);
}

// A host without statx, or one that leaves a field out, gets the same look
// from fstat: the same length, and a file opened again is still known by
// its device and inode, whichever of the two calls looked at it.
int no_statx(int, const char*, int, unsigned, struct statx*) {
    errno = ENOSYS;
    return -1;
}
int statx_without_size(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    int r = host::host_calls().statx(dirfd, path, flags, mask, out);
    out->stx_mask &= ~static_cast<unsigned>(STATX_SIZE);
    return r;
}

TEST_F(HostCalls, LookWithoutStatxComesFromFstat) {
    using Statx = decltype(host::Calls::statx);
    struct Row {
        const char* name;
        Statx first, second;
    } rows[] = {
        {"NONE.CFG", no_statx, no_statx},
        {"NOSIZE.CFG", statx_without_size, statx_without_size},
        {"LATER.CFG", no_statx, host::host_calls().statx},
        {"GONE.CFG", host::host_calls().statx, no_statx},
    };
    for (const Row& r : rows) {
        std::string bytes(std::strlen(r.name) * 3, 'x');
        testutil::write_file(t / r.name, bytes);
        for (int open_nr : {1, 2}) {
            host::reset();
            host::calls().statx = open_nr == 1 ? r.first : r.second;
            int fd = dos::open(r.name, dos::OPEN_READ);
            ASSERT_GE(fd, 0) << r.name;
            EXPECT_EQ(dos::file_length(fd), static_cast<long>(bytes.size())) << r.name;
            dos::close(fd);
            // The first open walks to the file; the second knows it, where
            // its name can be looked at.
            long walked = host::count(host::Call::openat) + host::count(host::Call::openat2);
            if (open_nr == 1) {
                EXPECT_GT(walked, 0) << r.name;
            } else if (host::calls().statx == host::host_calls().statx) {
                EXPECT_EQ(walked, 0) << r.name;
            }
        }
    }
}

// nopen's pauses, as the table's clock is asked for them.
std::vector<long> g_pauses;
std::unique_ptr<testutil::LockHolder> g_holder;
std::size_t g_release_at = 0;  // the pause during which the holder lets go (0: never)
int fake_nanosleep(const struct timespec* want, struct timespec*) {
    g_pauses.push_back(want->tv_sec * 1000 + want->tv_nsec / 1000000);
    if (g_pauses.size() == g_release_at) g_holder.reset();
    return 0;
}

TEST_F(HostCalls, NopenTriesFiftyOneTimesWithItsPausesFromTheClock) {
    struct Row {
        std::size_t release_at;
        long opens;
        std::size_t pauses;
        bool opened;
    } rows[] = {
        {0, 51, 40, false},  // 11 tries at once, then 40 after a pause each
        {5, 16, 5, true},
        {40, 51, 40, true},  // free for the very last try
    };
    for (const Row& r : rows) {
        g_holder = std::make_unique<testutil::LockHolder>(t / "MAIN.CFG", true);
        // Each row from the start: nothing kept from the open of the row before.
        dos::reset_paths();
        host::reset();
        host::calls().nanosleep = fake_nanosleep;
        g_pauses.clear();
        g_release_at = r.release_at;
        int fd = -2;
        std::string out = testutil::capture_stdout([&] { fd = nopen("MAIN.CFG", dos::OPEN_READ); });
        g_holder.reset();
        std::string ctx = "released at pause " + std::to_string(r.release_at);
        EXPECT_EQ(host::count(host::Call::open), r.opens) << ctx;
        EXPECT_EQ(g_pauses.size(), r.pauses) << ctx;
        for (long ms : g_pauses) EXPECT_EQ(ms, 50) << ctx;
        EXPECT_EQ(fd >= 0, r.opened) << ctx;
        EXPECT_EQ(out, r.opened ? "" : "\a\nNOPEN: ACCESS DENIED\n\a\n") << ctx;
        if (fd >= 0) dos::close(fd);
    }
}

// A child that ends by `sig` at a moment of a replacement: the temporary
// goes; the old file stays, or the new one when the rename was done; the
// child dies by that signal. The signal comes as the entry returns, as one
// that arrives while the host makes the call does.
int g_signal = 0;
int raise_during_flush(int) {
    ::raise(g_signal);
    return 0;
}
int raise_as_temporary_made(int dirfd, const char* name, int flags, mode_t mode) {
    int fd = host::host_calls().openat(dirfd, name, flags, mode);
    if (fd >= 0 && std::string(name).find("~1ato1b") != std::string::npos) ::raise(g_signal);
    return fd;
}
int raise_as_renamed(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags) {
    int r = host::host_calls().renameat2(olddirfd, from, newdirfd, to, flags);
    ::raise(g_signal);
    return r;
}

TEST_F(HostCalls, SignalDuringAReplacementRemovesTheTemporary) {
    struct Moment {
        const char* name;
        void (*arm)();
        const char* left;  // MAIN.CFG's bytes afterwards
    };
    const Moment moments[] = {
        {"temporary made", [] { host::calls().openat = raise_as_temporary_made; }, "old bytes"},
        {"flush", [] { host::calls().fsync = raise_during_flush; }, "old bytes"},
        {"renamed", [] { host::calls().renameat2 = raise_as_renamed; }, "new bytes"},
    };
    for (const Moment& m : moments) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
            std::string ctx = std::string(m.name) + ", signal " + std::to_string(sig);
            testutil::write_file(t / "MAIN.CFG", "old bytes");
            pid_t pid = ::fork();
            if (pid == 0) {
                dos::init();
                int fd = dos::open("MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
                if (fd < 0) ::_exit(10);
                g_signal = sig;
                m.arm();
                dos::replace(fd, "new bytes");
                ::_exit(11);  // not reached: the signal ends the child
            }
            int st = 0;
            ASSERT_EQ(::waitpid(pid, &st, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << ctx << " status " << st;
            int entries = 0;
            for (auto& e : std::filesystem::directory_iterator(t.path())) {
                ++entries;
                EXPECT_EQ(e.path().filename(), "MAIN.CFG") << ctx;
            }
            EXPECT_EQ(entries, 1) << ctx;
            EXPECT_EQ(testutil::read_file(t / "MAIN.CFG"), m.left) << ctx;
        }
    }
}

// The checker's look at standard input, with one of its calls failing: a
// look that fails says nothing of an end, but for standard input that cannot
// be examined at all.
enum class Stdin { file_at_end, null_device, pipe_without_writer };

int stdin_of(Stdin kind, const std::string& dir) {
    switch (kind) {
    case Stdin::file_at_end: {
        testutil::write_file(dir + "/KEYS", "y");
        int fd = ::open((dir + "/KEYS").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::lseek(fd, 0, SEEK_END);
        return fd;
    }
    case Stdin::null_device: return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    case Stdin::pipe_without_writer: {
        int p[2];
        if (::pipe(p) != 0) return -1;
        ::close(p[1]);
        return p[0];
    }
    }
    return -1;
}

TEST_F(HostCalls, AFailedLookAtStandardInputClaimsNoEnd) {
    const std::string at_end = "standard input is at its end";
    const std::string null = "standard input is the null device, always at its end";
    const std::string no_writer = "standard input is at its end (nobody writes to it)";
    struct Row {
        const char* name;
        Stdin kind;
        host::Call fails;
        std::string plain, failed;
    } rows[] = {
        {"a file that cannot be examined", Stdin::file_at_end, host::Call::fstat, at_end,
         "standard input cannot be read"},
        {"a file whose position is unknown", Stdin::file_at_end, host::Call::lseek, at_end, ""},
        {"the null device, its own look failing", Stdin::null_device, host::Call::stat, null, ""},
        {"a pipe that cannot be polled", Stdin::pipe_without_writer, host::Call::poll, no_writer, ""},
        {"a pipe whose waiting bytes are unknown", Stdin::pipe_without_writer, host::Call::ioctl, no_writer,
         ""},
    };
    const int saved = ::dup(STDIN_FILENO);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int fd = stdin_of(r.kind, t.path());
        ASSERT_GE(fd, 0);
        if (fd != STDIN_FILENO) {
            ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
            ::close(fd);
        }
        host::reset();
        EXPECT_EQ(dos::no_key_reason(), r.plain);
        host::fail_nth(r.fails, host::count(r.fails) + 1, EIO);
        EXPECT_EQ(dos::no_key_reason(), r.failed);
    }
    host::reset();
    if (saved >= 0) {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    } else {
        ::close(STDIN_FILENO);
    }
}

// The same signals during a key wait on a terminal: it gets its modes back.
TEST_F(HostCalls, SignalDuringAKeyWaitRestoresTheTerminal) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios cooked;
    ASSERT_EQ(::tcgetattr(slave, &cooked), 0);
    ASSERT_TRUE(cooked.c_lflag & ICANON);
    ASSERT_TRUE(cooked.c_lflag & ECHO);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(slave, 0);
            dos::init();
            dos::read_key();
            ::_exit(11);
        }
        // Wait for the key wait to set the terminal raw, then interrupt it.
        struct termios now {};
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(::tcgetattr(slave, &now), 0);
            if (!(now.c_lflag & ICANON)) break;
            ::usleep(1000);
        }
        EXPECT_FALSE(now.c_lflag & (ICANON | ECHO)) << "the key wait never set the terminal";
        ::kill(pid, sig);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "signal " << sig << " status " << st;
        ASSERT_EQ(::tcgetattr(slave, &now), 0);
        EXPECT_TRUE(now.c_lflag & ICANON) << "signal " << sig;
        EXPECT_TRUE(now.c_lflag & ECHO) << "signal " << sig;
    }
    ::close(slave);
    ::close(master);
}

}  // namespace
