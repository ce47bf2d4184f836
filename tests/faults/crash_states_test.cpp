// Power cuts at every moment of a whole conversion, beyond what a killed
// process shows. The run's durable steps are recorded through the table of
// host calls (creates, writes with their bytes, renames, links, removals,
// flushes of files and directories); crash_model.h builds every state a
// disk could hold after a cut at each moment, and each is judged: every
// configuration file and index holds its old or its complete new bytes at
// its name, the old user files are complete under one of their two names,
// and once "Done." is shown the new user files are complete. On the demo
// and on generated installations; and the same model finds the states that
// a replacement without its temporary file's flush, and a user phase
// without its flushes, would leave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/store.h"
#include "crash_model.h"
#include "demo_tree.h"
#include "driver/convert.h"
#include "install_gen.h"
#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "support/error.h"
#include "test_util.h"
#include "users/user_state.h"

namespace {

namespace fs = std::filesystem;
namespace host = dos::host;
using crash::Kind;
using crash::Op;

const std::string kUserDir = "DATA/USER";

// Which flushes the recording host leaves out, standing for a converter
// that does not make them.
enum class Leave : std::uint8_t {
    nothing,
    temp_flush,    // the replacement's flush of its temporary file
    user_flushes,  // every flush of the user phase
};

// Records the durable steps of a run made through the table of host calls.
class Recorder {
public:
    Recorder(const std::string& root, Leave leave) : leave_(leave) {
        char real[PATH_MAX];
        root_ = ::realpath(root.c_str(), real) ? real : root;
        for (auto& e : fs::recursive_directory_iterator(root_)) {
            if (!e.is_regular_file()) continue;
            std::string path = e.path().string();
            int file = new_file(path);
            trace_.names[relative(path)] = file;
            trace_.bytes[static_cast<std::size_t>(file)] = testutil::read_file(path);
        }
        g_rec = this;
        host::Calls& c = host::calls();
        c.open = rec_open;
        c.openat = rec_openat;
        c.openat2 = rec_openat2;
        c.write = rec_write;
        c.pwrite = rec_pwrite;
        c.ftruncate = rec_ftruncate;
        c.renameat2 = rec_renameat2;
        c.rename = rec_rename;
        c.link = rec_link;
        c.unlink = rec_unlink;
        c.fsync = rec_fsync;
        c.fsync_dir = rec_fsync_dir;
    }
    ~Recorder() {
        host::reset();
        g_rec = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    crash::Trace take(std::string console) {
        trace_.console = std::move(console);
        return std::move(trace_);
    }

private:
    static Recorder* g_rec;

    static const host::Calls& real() { return host::host_calls(); }

    bool inside(const std::string& path) const {
        return path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
               path[root_.size()] == '/';
    }
    std::string relative(const std::string& path) const { return path.substr(root_.size() + 1); }

    static std::string fd_path(int fd) {
        char link[64], buf[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = ::readlink(link, buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    static std::string at_path(int dirfd, const char* name) {
        if (name[0] == '/' || dirfd == AT_FDCWD) {
            if (name[0] == '/') return name;
            char cwd[PATH_MAX];
            return std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + name;
        }
        return fd_path(dirfd) + "/" + name;
    }

    int new_file(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return -1;
        int file = static_cast<int>(trace_.bytes.size());
        trace_.bytes.emplace_back();
        ids_[{st.st_dev, st.st_ino}] = file;
        born_[file] = relative(path);
        return file;
    }
    int file_of(int fd) const {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        auto it = ids_.find({st.st_dev, st.st_ino});
        return it == ids_.end() ? -1 : it->second;
    }
    // Whether the converter under test makes this flush at all.
    bool left_out(const Op& op) const {
        if (leave_ == Leave::nothing) return false;
        std::string path = op.kind == Kind::flush_dir ? op.path + "/" : born_.at(op.file);
        std::string name = path.substr(path.rfind('/') + 1);
        if (leave_ == Leave::temp_flush) return op.kind == Kind::flush_file && name.rfind("~1ato1b", 0) == 0;
        return path.compare(0, kUserDir.size() + 1, kUserDir + "/") == 0 && name.rfind("~1ato1b", 0) != 0;
    }
    void push(Op op) {
        std::fflush(stdout);
        struct stat st;
        op.shown = ::fstat(1, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        trace_.ops.push_back(std::move(op));
    }

    // An open that may create: `open` makes the call once the path's
    // absence is known.
    template <class Open>
    static int opened(int dirfd, const char* name, bool creates, Open open) {
        std::string full = at_path(dirfd, name);
        struct stat st;
        bool fresh = creates && ::lstat(full.c_str(), &st) != 0;
        int fd = open();
        if (fd >= 0 && fresh && g_rec->inside(full)) {
            Op op = crash::step(Kind::create);
            op.path = g_rec->relative(full);
            op.file = g_rec->new_file(full);
            g_rec->push(std::move(op));
        }
        return fd;
    }
    static int rec_open(const char* path, int flags, mode_t mode) {
        return opened(AT_FDCWD, path, flags & O_CREAT, [&] { return real().open(path, flags, mode); });
    }
    static int rec_openat(int dirfd, const char* name, int flags, mode_t mode) {
        return opened(dirfd, name, flags & O_CREAT, [&] { return real().openat(dirfd, name, flags, mode); });
    }
    static int rec_openat2(int dirfd, const char* path, const struct open_how* how, std::size_t size) {
        return opened(dirfd, path, how->flags & O_CREAT,
                      [&] { return real().openat2(dirfd, path, how, size); });
    }
    static void wrote(int file, long long at, const void* buf, ssize_t n) {
        if (file < 0 || n <= 0) return;
        Op op = crash::step(Kind::write);
        op.file = file;
        op.offset = at;
        op.bytes.assign(static_cast<const char*>(buf), static_cast<std::size_t>(n));
        g_rec->push(std::move(op));
    }
    static ssize_t rec_write(int fd, const void* buf, std::size_t len) {
        int file = g_rec->file_of(fd);
        off_t at = file >= 0 ? ::lseek(fd, 0, SEEK_CUR) : 0;
        ssize_t n = real().write(fd, buf, len);
        wrote(file, at, buf, n);
        return n;
    }
    static ssize_t rec_pwrite(int fd, const void* buf, std::size_t len, off_t at) {
        ssize_t n = real().pwrite(fd, buf, len, at);
        wrote(g_rec->file_of(fd), at, buf, n);
        return n;
    }
    static int rec_ftruncate(int fd, off_t length) {
        int r = real().ftruncate(fd, length);
        int file = g_rec->file_of(fd);
        if (r == 0 && file >= 0) {
            Op op = crash::step(Kind::truncate);
            op.file = file;
            op.offset = length;
            g_rec->push(std::move(op));
        }
        return r;
    }
    static void renamed(Kind kind, const std::string& from, const std::string& to) {
        if (!g_rec->inside(from) || !g_rec->inside(to)) return;
        Op op = crash::step(kind);
        op.path = g_rec->relative(from);
        op.to = g_rec->relative(to);
        g_rec->push(std::move(op));
    }
    static int rec_renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
        int r = real().renameat2(a, from, b, to, flags);
        if (r == 0) renamed(Kind::rename, at_path(a, from), at_path(b, to));
        return r;
    }
    static int rec_rename(int a, const char* from, int b, const char* to) {
        int r = real().rename(a, from, b, to);
        if (r == 0) renamed(Kind::rename, at_path(a, from), at_path(b, to));
        return r;
    }
    static int rec_link(int a, const char* from, int b, const char* to, int flags) {
        int r = real().link(a, from, b, to, flags);
        if (r == 0) renamed(Kind::link, at_path(a, from), at_path(b, to));
        return r;
    }
    static int rec_unlink(int dirfd, const char* name, int flags) {
        std::string full = at_path(dirfd, name);
        int r = real().unlink(dirfd, name, flags);
        if (r == 0 && !(flags & AT_REMOVEDIR) && g_rec->inside(full)) {
            Op op = crash::step(Kind::unlink);
            op.path = g_rec->relative(full);
            g_rec->push(std::move(op));
        }
        return r;
    }
    static int rec_fsync(int fd) {
        Op op = crash::step(Kind::flush_file);
        op.file = g_rec->file_of(fd);
        if (op.file < 0) return real().fsync(fd);
        if (g_rec->left_out(op)) return 0;
        int r = real().fsync(fd);
        if (r == 0) g_rec->push(std::move(op));
        return r;
    }
    static int rec_fsync_dir(int fd) {
        std::string dir = fd_path(fd);
        if (!g_rec->inside(dir)) return real().fsync_dir(fd);
        Op op = crash::step(Kind::flush_dir);
        op.path = g_rec->relative(dir);
        if (g_rec->left_out(op)) return 0;
        int r = real().fsync_dir(fd);
        if (r == 0) g_rec->push(std::move(op));
        return r;
    }

    Leave leave_;
    std::string root_;
    crash::Trace trace_;
    std::map<std::pair<dev_t, ino_t>, int> ids_;
    std::map<int, std::string> born_;  // the name each file had when first seen
};
Recorder* Recorder::g_rec = nullptr;

// Every file of a tree by its path under the root.
std::map<std::string, std::string> files_of(const std::string& root) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = testutil::read_file(e.path());
    return files;
}

struct RecordedRun {
    crash::Trace trace;
    std::map<std::string, std::string> before, after;
    int status = -1;
};

// A whole conversion of the installation under `root`, recorded.
RecordedRun record_run(const std::string& root, Leave leave) {
    RecordedRun run;
    run.before = files_of(root);
    char cwd[PATH_MAX];
    std::string saved = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (::chdir((root + "/NODE1").c_str()) != 0) return run;
    dos::reset_paths();
    testutil::ExitRun r;
    {
        Recorder rec(root, leave);
        r = testutil::run_to_exit(
            [&] {
                char prog[] = "1ato1b";
                char* argv[] = {prog, nullptr};
                run.status = run_converter(1, argv);
            },
            " ");
        run.trace = rec.take(r.out);
    }
    if (r.exit_status) run.status = *r.exit_status;
    if (::chdir(saved.c_str()) != 0) std::perror("chdir");
    dos::reset_paths();
    run.after = files_of(root);
    return run;
}

// The user files of one state a cut leaves, by name in the user directory.
using UserFiles = std::map<std::string, std::string>;
using StateKey = std::pair<UserFileState, UserFileState>;

// The judge of the conversion's promises, from the trees before and after
// a whole run. With `cuts`, the user files of the first state of each kind
// met while everything else is converted, for the resume.
crash::Judge promises(const RecordedRun& run, std::map<StateKey, UserFiles>* cuts = nullptr) {
    return [&run, cuts](const crash::Disk& disk, bool done_shown) -> std::string {
        const std::string name_dat = kUserDir + "/NAME.DAT", user_dat = kUserDir + "/USER.DAT";
        for (auto& [path, old] : run.before) {
            if (path == name_dat || path == user_dat) {
                // The old user file whole under one of its two names.
                std::string v1a = path.substr(0, path.size() - 3) + "V1A";
                const std::string *a = disk.at(path), *b = disk.at(v1a);
                if (!(a && *a == old) && !(b && *b == old))
                    return path + ": the old bytes under neither name";
                continue;
            }
            const std::string* now = disk.at(path);
            auto done = run.after.find(path);
            if (!now) return path + ": missing";
            if (*now != old && (done == run.after.end() || *now != done->second))
                return path + ": neither the old nor the new bytes (" + std::to_string(now->size()) +
                       " bytes)";
        }
        if (done_shown) {
            for (const std::string& path : {name_dat, user_dat}) {
                const std::string* now = disk.at(path);
                auto done = run.after.find(path);
                if (done != run.after.end() && (!now || *now != done->second))
                    return path + ": not complete after \"Done.\"";
            }
        }
        // The checker can name every state the user files are left in.
        auto bytes = [&](const char* name) {
            const std::string* b = disk.at(kUserDir + "/" + name);
            return b ? std::optional<std::string_view>(*b) : std::nullopt;
        };
        UserFilesState state =
            classify_user_files(bytes("NAME.DAT"), bytes("NAME.V1A"), bytes("USER.DAT"), bytes("USER.V1A"));
        if (!user_phase_can_leave(state)) return "the user files: " + describe_user_files(state);
        if (done_shown && !(state == UserFilesState{UserFileState::converted, UserFileState::converted}))
            return "the user files after \"Done.\": " + describe_user_files(state);
        StateKey key{state.names, state.users};
        if (cuts && !cuts->count(key) && state.names != UserFileState::old_in_place) {
            bool rest_converted = true;
            for (auto& [path, want] : run.after)
                if (path.compare(0, kUserDir.size() + 1, kUserDir + "/") != 0 && disk.at(path) &&
                    *disk.at(path) != want)
                    rest_converted = false;
            if (rest_converted) {
                UserFiles& files = (*cuts)[key];
                for (auto& [path, file] : disk.names)
                    if (path.compare(0, kUserDir.size() + 1, kUserDir + "/") == 0)
                        files[path.substr(kUserDir.size() + 1)] = *disk.bytes[static_cast<std::size_t>(file)];
            }
        }
        return {};
    };
}

// The state's next step as the checker gives it, done by hand: each of the
// two files not in place gets its .V1A back under its own name, then the
// user phase runs again (NOCFG NOIXT) on the otherwise converted tree.
// What it leaves, by name in the user directory, and its status.
std::pair<UserFiles, int> resume(const RecordedRun& run, const UserFiles& cut) {
    testutil::TempDir t;
    for (auto& [path, bytes] : run.after) {
        if (path.compare(0, kUserDir.size() + 1, kUserDir + "/") == 0) continue;
        fs::create_directories(fs::path(t / path).parent_path());
        testutil::write_file(t / path, bytes);
    }
    const std::string user = t / kUserDir;
    fs::create_directories(user);
    for (auto& [name, bytes] : cut) testutil::write_file(user + "/" + name, bytes);
    UserFilesState state =
        classify_user_files(cut.count("NAME.DAT") ? FileBytes(cut.at("NAME.DAT")) : std::nullopt,
                            cut.count("NAME.V1A") ? FileBytes(cut.at("NAME.V1A")) : std::nullopt,
                            cut.count("USER.DAT") ? FileBytes(cut.at("USER.DAT")) : std::nullopt,
                            cut.count("USER.V1A") ? FileBytes(cut.at("USER.V1A")) : std::nullopt);
    for (const char* base : {"NAME", "USER"}) {
        UserFileState one = base[0] == 'N' ? state.names : state.users;
        if (one == UserFileState::old_in_place) continue;
        std::string dat = user + "/" + base + ".DAT", v1a = user + "/" + base + ".V1A";
        ::unlink(dat.c_str());
        fs::rename(v1a, dat);
    }

    char cwd[PATH_MAX];
    std::string saved = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    std::string drive = std::getenv("DOS_DRIVE_C") ? std::getenv("DOS_DRIVE_C") : "";
    ::setenv("DOS_DRIVE_C", t.path().c_str(), 1);
    if (::chdir((t / "NODE1").c_str()) != 0) return {{}, -1};
    dos::reset_paths();
    reset_store();
    reset_error_shown();
    int status = -1;
    testutil::ExitRun r = testutil::run_to_exit(
        [&] {
            char prog[] = "1ato1b", nocfg[] = "NOCFG", noixt[] = "NOIXT";
            char* argv[] = {prog, nocfg, noixt, nullptr};
            status = run_converter(3, argv);
        },
        " ");
    if (r.exit_status) status = *r.exit_status;
    if (::chdir(saved.c_str()) != 0) std::perror("chdir");
    ::setenv("DOS_DRIVE_C", drive.c_str(), 1);
    dos::reset_paths();
    UserFiles left;
    for (auto& e : fs::directory_iterator(user))
        left[e.path().filename().string()] = testutil::read_file(e.path());
    return {left, status};
}

std::string summary(const crash::Found& f) {
    std::string s = std::to_string(f.states) + " states, " + std::to_string(f.bad) + " unsound (" +
                    std::to_string(f.bad_on_ext4) + " possible on ext4, " + std::to_string(f.bad_after_done) +
                    " after \"Done.\")";
    for (const std::string& e : f.examples) s += "\n  " + e;
    return s;
}

struct Installation {
    const char* name;
    bool demo;
    gen::Params params;
};
void PrintTo(const Installation& i, std::ostream* os) { *os << i.name; }

gen::Params generated(std::uint64_t seed, unsigned users, unsigned nodes, unsigned indexes,
                      unsigned entries = 40) {
    gen::Params p;
    p.seed = seed;
    p.users = users;
    p.nodes = nodes;
    p.subs = indexes + 1;
    p.indexes = indexes;
    p.entries = entries;
    return p;
}

void make_installation(const Installation& inst, const std::string& root) {
    if (inst.demo) testutil::copy_demo(root);
    else ASSERT_EQ(gen::write_installation(root, inst.params), "");
}

class PowerCut : public ::testing::TestWithParam<Installation> {
protected:
    testutil::ScratchDrive drive;
};

TEST_P(PowerCut, LeavesEveryFileOldOrNewAndTheUserDataSomewhere) {
    make_installation(GetParam(), drive.path());
    RecordedRun run = record_run(drive.path(), Leave::nothing);
    ASSERT_EQ(run.status, 0) << testutil::printable(run.trace.console, true);
    ASSERT_NE(run.trace.console.find("\nDone.\n"), std::string::npos);
    std::map<StateKey, UserFiles> cuts;
    crash::Found found = crash::explore(run.trace, promises(run, &cuts));
    std::printf("%s: %zu steps, %s\n", GetParam().name, run.trace.ops.size(), summary(found).c_str());
    EXPECT_GT(found.states, static_cast<long>(run.trace.ops.size()));
    EXPECT_EQ(found.bad, 0) << summary(found);

    // Every kind of cut-short user phase, resumed as the checker says, ends
    // as the whole run did (one state of each kind, the first met while the
    // rest of the tree is converted).
    UserFiles converted;
    for (auto& [path, bytes] : run.after)
        if (path.compare(0, kUserDir.size() + 1, kUserDir + "/") == 0)
            converted[path.substr(kUserDir.size() + 1)] = bytes;
    EXPECT_GE(cuts.size(), 3u);
    std::printf("%s: %zu kinds of cut-short user phase resumed\n", GetParam().name, cuts.size());
    for (auto& [key, cut] : cuts) {
        std::string what = describe_user_files({key.first, key.second});
        std::printf("  %s\n", what.c_str());
        if (key == StateKey{UserFileState::converted, UserFileState::converted}) {
            EXPECT_TRUE(cut == converted) << "nothing left to do";
            continue;
        }
        auto [left, status] = resume(run, cut);
        EXPECT_EQ(status, 0) << what;
        EXPECT_TRUE(left == converted) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Installations, PowerCut,
                         ::testing::Values(Installation{"demo", true, {}},
                                           Installation{"generated_1", false, generated(1, 5, 2, 2)},
                                           Installation{"generated_2", false, generated(2, 12, 3, 3)},
                                           Installation{"generated_no_users", false, generated(3, 0, 1, 1)},
                                           Installation{"generated_large", false,
                                                        generated(4, 25, 2, 4, 300)}),
                         [](const auto& p) { return std::string(p.param.name); });

class FlushLeftOut : public PowerCut {};

// The model catches the faults it is there for: without the temporary
// file's flush a replaced file can be empty or torn at its name (also on
// ext4); without the user phase's flushes the new user files can be empty
// after "Done." on ext4, and the old ones lost under both names where the
// directory keeps no order.
TEST_P(FlushLeftOut, GivesTheStatesThatLoseData) {
    make_installation(GetParam(), drive.path());
    testutil::TempDir second;
    make_installation(GetParam(), second.path());
    {
        RecordedRun run = record_run(drive.path(), Leave::temp_flush);
        ASSERT_EQ(run.status, 0);
        crash::Found found = crash::explore(run.trace, promises(run));
        std::printf("%s without the temporary file's flush: %s\n", GetParam().name, summary(found).c_str());
        EXPECT_GT(found.bad_on_ext4, 0) << summary(found);
    }
    dos::reset_paths();
    ::setenv("DOS_DRIVE_C", second.path().c_str(), 1);
    RecordedRun run = record_run(second.path(), Leave::user_flushes);
    ::setenv("DOS_DRIVE_C", drive.path().c_str(), 1);
    ASSERT_EQ(run.status, 0);
    crash::Found found = crash::explore(run.trace, promises(run));
    std::printf("%s without the user phase's flushes: %s\n", GetParam().name, summary(found).c_str());
    EXPECT_GT(found.bad_after_done, 0) << summary(found);
    EXPECT_GT(found.bad_on_ext4, 0) << summary(found);
    EXPECT_GT(found.bad, found.bad_on_ext4) << "states only a file system without order gives";
}

INSTANTIATE_TEST_SUITE_P(Installations, FlushLeftOut,
                         ::testing::Values(Installation{"demo", true, {}},
                                           Installation{"generated_1", false, generated(1, 5, 2, 2)}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
