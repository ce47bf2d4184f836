// Confinement through the real programs: a neighbour who swaps a directory
// of the tree for a link out of it (or a file for a link, a FIFO or a
// directory) in a tight loop while the converter and the checker run; a
// drive whose directory lies so deep that a whole path no longer fits
// PATH_MAX; a sub-board whose code is a DOS device name; a file without any
// write bit.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fault_util.h"

namespace {

namespace fs = std::filesystem;
using faults::Tree;

constexpr uid_t kNobody = 65534;

// Owner, bits and bytes of everything under `dir`, links as links.
std::string inventory(const fs::path& dir) {
    std::string s;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        s += e.path().string() + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
             std::to_string(st.st_size) + "\n";
        if (S_ISREG(st.st_mode)) s += testutil::read_file(e.path()) + "\n";
    }
    return s;
}

void hand_over(const fs::path& dir) {
    ::lchown(dir.c_str(), kNobody, kNobody);
    for (auto& e : fs::recursive_directory_iterator(dir)) ::lchown(e.path().c_str(), kNobody, kNobody);
}

// A child that exchanges `a` and `b` as fast as it can until it is killed.
struct Racer {
    pid_t pid = -1;
    Racer(const fs::path& a, const fs::path& b, bool unprivileged) {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (unprivileged &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(124);
            if (::write(ready[1], "x", 1) != 1) ::_exit(125);
            for (;;) ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
        ::close(ready[1]);
        char c;
        if (::read(ready[0], &c, 1) != 1) {
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        ::close(ready[0]);
    }
    ~Racer() {
        if (pid < 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

enum class Swap { dir_link, file_link, file_fifo, file_dir };

struct RaceRow {
    const char* name;
    const char* target;  // in the tree
    Swap swap;
    const char* outside_copy;  // the demo's directory that the outside directory is a copy of
};

// The thing exchanged with the target, beside it.
void plant(const fs::path& b, Swap swap, const fs::path& outside, const std::string& target) {
    switch (swap) {
    case Swap::dir_link: fs::create_directory_symlink(outside, b); break;
    case Swap::file_link: fs::create_symlink(outside / fs::path(target).filename(), b); break;
    case Swap::file_fifo: ASSERT_EQ(::mkfifo(b.c_str(), 0644), 0); break;
    case Swap::file_dir: fs::create_directory(b); break;
    }
}

// Puts the tree back as it was before the race: the target under its own
// name, the planted thing gone. A replacement that renamed its new file over
// the planted thing left the old file under the planted name, and the racer
// may have exchanged the two since: the new one (`fresh`) is the target's.
void settle(const fs::path& a, const fs::path& b, Swap swap, const std::string& fresh) {
    auto original = [swap](const fs::path& p) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) return false;
        return swap == Swap::dir_link ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    };
    bool exchange = !original(a) && original(b);
    if (swap != Swap::dir_link && original(a) && original(b))
        exchange = testutil::read_file(b) == fresh && testutil::read_file(a) != fresh;
    if (exchange) ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    std::error_code ec;
    fs::remove_all(b, ec);
}

const RaceRow kRaces[] = {
    {"ControlDirectoryForALinkOut", "CTRL", Swap::dir_link, "CTRL"},
    {"UserDirectoryForALinkOut", "DATA/USER", Swap::dir_link, "DATA/USER"},
    {"QnetCfgForALinkOut", "CTRL/QNET.CFG", Swap::file_link, "CTRL"},
    {"QnetCfgForAFifo", "CTRL/QNET.CFG", Swap::file_fifo, "CTRL"},
    {"QnetCfgForADirectory", "CTRL/QNET.CFG", Swap::file_dir, "CTRL"},
    {"IndexForALinkOut", "INDX/SUBS/GENERAL.IXT", Swap::file_link, "INDX/SUBS"},
};

class Race : public ::testing::TestWithParam<std::tuple<RaceRow, bool>> {};

// Many trials, each with a fresh tree, the racer started just before the
// program and stopped after it; bounded in time, at least a few trials.
TEST_P(Race, NothingOutsideChangesAndNothingInsideIsLost) {
    const auto& [row, unprivileged] = GetParam();
    if (unprivileged && ::geteuid() != 0) GTEST_SKIP() << "needs root to be attacked by another user";
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(350);
    const Tree converted = faults::converted_demo();
    int trials = 0;
    for (; trials < 3 || (clock::now() < until && trials < 40); ++trials) {
        for (bool checker : {false, true}) {
            testutil::TempDir tree_dir, outside_dir;
            fs::path tree = tree_dir.path(), outside = outside_dir.path();
            faults::copy_demo(tree);
            fs::copy(faults::demo_dir() / row.outside_copy, outside, fs::copy_options::recursive);
            Tree before = faults::snapshot(tree);
            fs::path a = tree / row.target, b = tree / (std::string(row.target) + ".x");
            plant(b, row.swap, outside, row.target);
            if (unprivileged) {
                hand_over(tree);
                hand_over(outside);
            }
            std::string outside_before = inventory(outside);
            std::string ctx = std::string(row.name) + (checker ? " (checker)" : "") +
                              (unprivileged ? " (unprivileged attacker)" : "") + " trial " +
                              std::to_string(trials);
            testutil::RunResult r;
            {
                Racer racer(a, b, unprivileged);
                ASSERT_GE(racer.pid, 0) << ctx;
                r = testutil::run_converter((tree / "NODE1").string(), {}, std::string(64, ' '),
                                            {"DOS_DRIVE_C=" + tree.string(), "TZ=UTC"},
                                            checker ? CHECKER_BIN : CONVERTER_BIN);
            }
            auto fresh = converted.find(row.target);
            settle(a, b, row.swap, fresh == converted.end() ? std::string() : fresh->second);
            EXPECT_EQ(inventory(outside), outside_before) << ctx << ": the outside directory changed";
            Tree after = faults::snapshot(tree);
            EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << ctx << " status " << r.status;
            if (checker) {
                EXPECT_TRUE(after == before) << ctx << ": the check changed the tree";
                continue;
            }
            faults::expect_nothing_lost(before, converted, after, r.status != 0, ctx);
            // The status is honest: 0 only for a tree converted in full.
            if (r.status == 0) {
                for (auto& [path, bytes] : converted) {
                    auto got = after.find(path);
                    EXPECT_TRUE(got != after.end() && got->second == bytes)
                        << ctx << ": status 0 but " << path << " is not converted";
                }
                EXPECT_EQ(after.size(), converted.size()) << ctx;
            }
            if (r.status == 2) {
                EXPECT_TRUE(faults::ends_done(r.out)) << ctx;
            }
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << ctx << "\n" << faults::printable(r.out);
                return;
            }
        }
    }
    RecordProperty("trials", trials);
}

std::vector<std::tuple<RaceRow, bool>> races() {
    std::vector<std::tuple<RaceRow, bool>> v;
    for (const RaceRow& r : kRaces) {
        v.emplace_back(r, false);
        if (r.swap == Swap::dir_link || r.swap == Swap::file_link) v.emplace_back(r, true);
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, Race, ::testing::ValuesIn(races()), [](const auto& p) {
    return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "ByAnotherUser" : "");
});

// ---- a drive deeper than a whole path may be -----------------------------

// A directory at `base` whose path is `depth` bytes long, made name by name.
std::string deep_dir(const std::string& base, std::size_t depth) {
    std::string path = base;
    while (path.size() < depth) {
        std::size_t left = depth - path.size() - 1;
        std::size_t len = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
        std::string name(len, 'd');
        if (::mkdir((path + "/" + name).c_str(), 0755) != 0) return "";
        path += "/" + name;
    }
    return path;
}

// Copies the demo below a directory handle, every name relative to it.
void copy_demo_at(int root) {
    for (auto& e : fs::recursive_directory_iterator(faults::demo_dir())) {
        std::string rel = fs::relative(e.path(), faults::demo_dir()).generic_string();
        if (e.is_directory()) {
            ASSERT_EQ(::mkdirat(root, rel.c_str(), 0755), 0) << rel;
            continue;
        }
        std::string bytes = testutil::read_file(e.path());
        int fd = ::openat(root, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << rel;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
}

// Every regular file below a directory handle, by its relative name.
void snapshot_at(int dir, const std::string& prefix, Tree& out) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY);
    DIR* d = ::fdopendir(fd);
    ASSERT_NE(d, nullptr);
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        ASSERT_EQ(::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
            snapshot_at(sub, prefix + name + "/", out);
            ::close(sub);
        } else if (S_ISREG(st.st_mode)) {
            int f = ::openat(dir, name.c_str(), O_RDONLY);
            std::string bytes;
            char buf[65536];
            ssize_t n;
            while ((n = ::read(f, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
            ::close(f);
            out[prefix + name] = bytes;
        }
    }
    ::closedir(d);
}

// What std::filesystem cannot remove when whole paths are too long.
void remove_at(int dir) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY);
    DIR* d = ::fdopendir(fd);
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    for (auto& n : names) {
        if (::unlinkat(dir, n.c_str(), 0) == 0) continue;
        int sub = ::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (sub >= 0) {
            remove_at(sub);
            ::close(sub);
        }
        ::unlinkat(dir, n.c_str(), AT_REMOVEDIR);
    }
}

// The drive's directory so deep that its working directory still fits a
// host path but the paths of the files below it do not: both programs
// complete, agree, and leave the converted demo.
TEST(DeepDrive, BothProgramsCompleteAndAgree) {
    testutil::TempDir base;
    const std::size_t depth = PATH_MAX - 12;  // "/NODE1" fits, "/CTRL/MAIN.CFG" does not
    std::string root = deep_dir(base.path(), depth);
    ASSERT_EQ(root.size(), depth);
    int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(rootfd, 0);
    copy_demo_at(rootfd);
    ASSERT_GT(root.size() + std::string("/CTRL/MAIN.CFG").size(), static_cast<std::size_t>(PATH_MAX));
    std::vector<std::string> env = {"DOS_DRIVE_C=" + root, "TZ=UTC"};
    auto check = testutil::run_converter(root + "/NODE1", {}, " ", env, CHECKER_BIN);
    auto conv = testutil::run_converter(root + "/NODE1", {}, std::string(16, ' '), env);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(conv.status, check.status) << faults::printable(conv.out);
    EXPECT_TRUE(faults::ends_done(conv.out));
    Tree after;
    snapshot_at(rootfd, "", after);
    EXPECT_TRUE(after == faults::converted_demo()) << "the deep tree is not the converted demo";
    remove_at(rootfd);
    ::close(rootfd);
    int basefd = ::open(base.path().c_str(), O_RDONLY | O_DIRECTORY);
    remove_at(basefd);
    ::close(basefd);
}

// ---- names and modes that DOS would not write -----------------------------

// A sub-board whose code is a DOS device name: its index is no file on DOS.
// The conversion reports the refused open and leaves it as it is; the check
// foretells the same status.
TEST(DosDevices, AnIndexNamedLikeADeviceIsRefusedAndReported) {
    // (Every name of the rule is in the host layer's own table; each refused
    // open here costs the retries of a denied open.)
    for (const char* code : {"LPT1"}) {
        testutil::TempDir t;
        faults::copy_demo(t.path());
        // The sub-board's code, in SUBS.CFG and where QNET.CFG carries it.
        for (const char* cfg : {"CTRL/SUBS.CFG", "CTRL/QNET.CFG"}) {
            std::string text = testutil::read_file(t / cfg);
            std::string from = cfg[5] == 'S' ? "\r\nGENERAL\r\nGENERAL\r\n" : "\r\ngeneral\r\n";
            std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << cfg;
            std::string to = cfg[5] == 'S' ? "\r\nGENERAL\r\n" + std::string(code) + "\r\n"
                                           : "\r\n" + std::string(code) + "\r\n";
            text.replace(at, from.size(), to);
            testutil::write_file(t / cfg, text);
        }
        std::string ixt = std::string(code) + ".IXT";
        fs::rename(t / "INDX/SUBS/GENERAL.IXT", t / ("INDX/SUBS/" + ixt));
        std::string old = testutil::read_file(t / ("INDX/SUBS/" + ixt));
        std::vector<std::string> env = {"DOS_DRIVE_C=" + t.path(), "TZ=UTC"};
        auto check = testutil::run_converter(t / "NODE1", {"NOUSR"}, " ", env, CHECKER_BIN);
        auto conv = testutil::run_converter(t / "NODE1", {"NOUSR"}, std::string(64, ' '), env);
        EXPECT_EQ(conv.status, 2) << code << "\n" << faults::printable(conv.out);
        EXPECT_NE(conv.out.find(ixt), std::string::npos) << code;
        EXPECT_EQ(check.status, conv.status) << code << "\n" << check.out;
        EXPECT_NE(check.out.find(ixt), std::string::npos) << code << "\n" << check.out;
        EXPECT_EQ(testutil::read_file(t / ("INDX/SUBS/" + ixt)), old) << code;
    }
}

// A file with no write bit at all is DOS's read-only file: not replaced,
// also in a run as root; its bytes and its mode stay, and the check says so
// first.
TEST(ReadOnlyFiles, AModeWithoutWriteBitsIsNotReplaced) {
    testutil::TempDir t;
    faults::copy_demo(t.path());
    std::string old = testutil::read_file(t / "CTRL/QNET.CFG");
    ASSERT_EQ(::chmod((t / "CTRL/QNET.CFG").c_str(), 0444), 0);
    std::vector<std::string> env = {"DOS_DRIVE_C=" + t.path(), "TZ=UTC"};
    auto check = testutil::run_converter(t / "NODE1", {"NOIXT", "NOUSR"}, " ", env, CHECKER_BIN);
    auto conv = testutil::run_converter(t / "NODE1", {"NOIXT", "NOUSR"}, std::string(64, ' '), env);
    EXPECT_NE(conv.status, 0) << faults::printable(conv.out);
    EXPECT_NE(conv.out.find("QNET.CFG"), std::string::npos);
    EXPECT_EQ(check.status, conv.status) << check.out;
    EXPECT_EQ(testutil::read_file(t / "CTRL/QNET.CFG"), old);
    struct stat st;
    ASSERT_EQ(::stat((t / "CTRL/QNET.CFG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

}  // namespace
