// The index and user phases on a tree that a careless operator or a hostile
// neighbour left: indexes already converted (a resumed run), too large for
// the count field or for the memory the process may have; NAME.DAT or
// USER.DAT that are no regular files, lead out of the drives or hold more
// users than a user number addresses; user files of another owner.
//
// One row per case, through the real converter on a copy of the demo. Each
// row gives the exit status, the end of the console account and the tree the
// run must leave, byte for byte (a file larger than 16 MB by its size, inode
// and time), with nothing else in it: no temporary file, no special file
// replaced by a regular one. A file outside the drives is a witness that
// must stay as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_util.h"

namespace {

namespace fs = std::filesystem;
using faults::Tree;

using testutil::kSanitized;

constexpr std::uintmax_t kBigFile = 16u << 20;

// Every regular file under `root`; a big one (the sparse files of the memory
// rows) by what tells a changed or replaced file from the old one.
Tree tree_of(const fs::path& root) {
    Tree t;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string rel = e.path().lexically_relative(root).generic_string();
        struct stat st {};
        if (e.file_size() > kBigFile && ::stat(e.path().c_str(), &st) == 0)
            t[rel] = "<" + std::to_string(st.st_size) + " bytes, inode " + std::to_string(st.st_ino) +
                     ", changed " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + ">";
        else t[rel] = testutil::read_file(e.path());
    }
    return t;
}

void expect_tree(const Tree& want, const Tree& got) {
    for (auto& [path, bytes] : want) {
        auto it = got.find(path);
        if (it == got.end()) ADD_FAILURE() << path << ": missing";
        else if (it->second != bytes)
            ADD_FAILURE() << path << ": " << testutil::first_difference(bytes, it->second);
    }
    for (auto& [path, bytes] : got)
        if (!want.count(path)) ADD_FAILURE() << path << ": not expected (" << bytes.size() << " bytes)";
}

// ---- the account ------------------------------------------------------------

const std::string kIndexHeading = "\nConverting sub-board indexes to fast indexes...\n";
const std::string kNetchat = "..\\INDX\\SUBS\\NETCHAT.IXT";
const std::string kGeneral = "..\\INDX\\SUBS\\GENERAL.IXT";
const std::string kUserHeading = "\nConverting user data...\n";
const std::string kUserList =
    "C:\\DATA\\USER\\NAME.DAT\r\n"
    "C:\\DATA\\USER\\USER.DAT\r\n"
    "1    Sam Sysop\r\n"
    "2    Guest\r\n"
    "3    NightOwl\r\n"
    "4    TwentyFiveCharacterAlias!\r\n";
const std::string kDone = "\nDone.\n";
const std::string kNoMemory = "\r\n  error no: 0Ch Cannot allocate memory";

std::string reading(const std::string& name) { return "\nReading " + name + "...\rRead " + name + "       "; }

// All that follows once both indexes were dealt with.
const std::string kAfterIndexes = kUserHeading + kUserList + kDone;

std::string allocation_report(int line, unsigned long long access) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", access);
    return "\a\r\nERROR -   source: 1ato1b"
           "\a\r\n            line: " +
           std::to_string(line) +
           "\a\r\n          action: allocating memory"
           "\a\r\n          object: "
           "\a\r\n          access: " +
           std::to_string(access) + " (" + hex +
           "h)"
           "\r\n\r\n<Hit any key>\n" +
           kNoMemory;
}

std::string user_refusal(const std::string& line) { return kUserHeading + line + "\r\n"; }

// ---- indexes ----------------------------------------------------------------

// `n` entries in the 1a layout (upper-case hex, as the old programs wrote
// it), and the fast index they must become.
std::string ixt_1a(std::size_t n) {
    std::string out;
    char line[128];
    for (std::size_t i = 1; i <= n; ++i) {
        std::snprintf(line, sizeof line, "ALL     !%08zX Subject %zu\r\n%08zX Someone\r\nBody %zu\r\n", i, i,
                      2 * i, i);
        out += line;
    }
    return out;
}

std::string fast_index(std::size_t n) {
    char line[128];
    std::snprintf(line, sizeof line, "%05zu\r\n%08zx\r\n", n, 2 * n);
    std::string out = line;
    for (std::size_t i = 1; i <= n; ++i) {
        std::snprintf(line, sizeof line, "ALL     !%08zx Subject %zu\r\n%08zx Someone\r\nBody %zu\r\n", i, i,
                      2 * i, i);
        out += line;
    }
    return out;
}

// ---- the rows ---------------------------------------------------------------

struct Paths {
    fs::path root;     // the installation, drive C:
    fs::path outside;  // a directory of the host on no drive
    fs::path at(const std::string& rel) const { return root / rel; }
};

void sparse_file(const fs::path& p, long long size) {
    fs::remove(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(::ftruncate(fd, size), 0) << p;
    ::close(fd);
}

void socket_at(const fs::path& p) {
    fs::remove(p);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(p.string().size(), sizeof addr.sun_path) << p;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
    ::close(s);
}

// A host file that only its owner may read, and a link to it in the tree.
void link_out(const Paths& p, const std::string& rel) {
    fs::path secret = p.outside / "secret";
    testutil::write_file(secret, "root:only-the-owner-may-read-this\n");
    ::chmod(secret.c_str(), 0600);
    fs::remove(p.at(rel));
    fs::create_symlink(secret, p.at(rel));
}

void give_user_files(const Paths& p, uid_t uid, gid_t gid, mode_t mode) {
    for (const char* f : {"DATA/USER/NAME.DAT", "DATA/USER/USER.DAT"}) {
        ASSERT_EQ(::chown(p.at(f).c_str(), uid, gid), 0) << f;
        ASSERT_EQ(::chmod(p.at(f).c_str(), mode), 0) << f;
    }
}

void expect_owner(const Paths& p, uid_t uid, gid_t gid, mode_t mode) {
    for (const char* f :
         {"DATA/USER/NAME.DAT", "DATA/USER/USER.DAT", "DATA/USER/NAME.V1A", "DATA/USER/USER.V1A"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.at(f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_uid, uid) << f;
        EXPECT_EQ(st.st_gid, gid) << f;
        EXPECT_EQ(st.st_mode & 07777, mode) << f << std::oct << ": mode " << (st.st_mode & 07777);
    }
}

void expect_kind(const fs::path& p, fs::file_type type) {
    EXPECT_EQ(fs::symlink_status(p).type(), type) << p << " is not what it was";
}

constexpr uid_t kBoardUser = 1234;
constexpr gid_t kBoardGroup = 5678;
constexpr uid_t kNobody = 65534;

enum class Want {
    converted,       // the demo converted whole
    user_files_old,  // converted, but the user files as they were
};

struct Row {
    const char* name;
    void (*prepare)(const Paths&);  // the tree (and the outside) before the run
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string tail;  // the account's end
    Want want;
    // Files of the converted tree that the run must leave as they were.
    std::vector<std::string> kept;
    void (*after)(const Paths&) = nullptr;  // more checks of the tree
    void (*new_files)(Tree&) = nullptr;     // complete new files other than the demo's
    faults::Limits limits = {};
    long long memory_margin = 0;  // a memory limit this far above the converter's start (RLIMIT_AS)
    bool needs_root = false;
    std::vector<std::string> env = {};                            // host calls made to fail
    void (*last_want)(Tree& want, const Tree& before) = nullptr;  // the expected tree, last word
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The converter's address space while it waits at the start prompt.
long long address_space_at_prompt(const fs::path& root) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
    std::string drive = "DOS_DRIVE_C=" + root.string();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        if (::chdir((root / "NODE1").c_str()) != 0) ::_exit(126);
        ::putenv(drive.data());
        ::execl(CONVERTER_BIN, CONVERTER_BIN, "NOCFG", "NOIXT", "NOUSR", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string seen;
    char buf[512];
    ssize_t n;
    while (seen.find("hit any key.") == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0)
        seen.append(buf, static_cast<std::size_t>(n));
    long long kb = -1;
    std::string status = testutil::read_file("/proc/" + std::to_string(pid) + "/status");
    if (auto at = status.find("VmSize:"); at != std::string::npos) kb = std::stoll(status.substr(at + 7));
    (void)!::write(in[1], " ", 1);
    ::close(in[1]);
    while (::read(out[0], buf, sizeof buf) > 0) {
    }
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return kb < 0 ? -1 : kb * 1024;
}

class HostilePhases : public ::testing::TestWithParam<Row> {
protected:
    testutil::TempDir dir, outside;
};

TEST_P(HostilePhases, EndsAsItShouldAndLosesNothing) {
    const Row& row = GetParam();
    if (row.needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    if (row.memory_margin && kSanitized) GTEST_SKIP() << "a memory limit does not suit the sanitizers";
    Paths p{dir.path(), outside.path()};
    faults::copy_demo(p.root);
    row.prepare(p);
    faults::Limits limits = row.limits;
    if (row.memory_margin) {
        long long base = address_space_at_prompt(p.root);
        ASSERT_GT(base, 0);
        limits.address_space = base + row.memory_margin;
    }
    const Tree before = tree_of(p.root);
    const Tree outside_before = tree_of(p.outside);

    const auto started = std::chrono::steady_clock::now();
    auto r = faults::run_in(p.root, "NODE1", row.args, row.keys, row.env, limits);
    const auto took = std::chrono::steady_clock::now() - started;
    if (row.limits.unprivileged && r.status == 124) GTEST_SKIP() << "cannot run as an unprivileged user here";

    EXPECT_EQ(r.status, row.status) << faults::printable(r.out);
    EXPECT_TRUE(r.out.size() >= row.tail.size() &&
                r.out.compare(r.out.size() - row.tail.size(), row.tail.size(), row.tail) == 0)
        << "the account ends otherwise: "
        << testutil::first_difference(row.tail,
                                      r.out.substr(r.out.size() - std::min(r.out.size(), row.tail.size())));
    // Nothing waits on a special file.
    EXPECT_LT(took, std::chrono::seconds(20));

    Tree converted = testutil::converted_demo();
    if (row.new_files) row.new_files(converted);
    Tree want = converted;
    if (row.want == Want::user_files_old) {
        for (const char* f : {"DATA/USER/NAME.V1A", "DATA/USER/USER.V1A"}) want.erase(f);
        for (const char* f : {"DATA/USER/NAME.DAT", "DATA/USER/USER.DAT"}) {
            if (before.count(f)) want[f] = before.at(f);
            else want.erase(f);
        }
    }
    for (auto& k : row.kept) {
        if (before.count(k)) want[k] = before.at(k);
        else want.erase(k);
    }
    if (row.last_want) row.last_want(want, before);
    Tree after = tree_of(p.root);
    expect_tree(want, after);
    // (It knows the user files of an unconverted tree only.)
    if (!before.count("DATA/USER/NAME.V1A"))
        faults::expect_nothing_lost(before, converted, after, row.status != 0, row.name);
    expect_tree(outside_before, tree_of(p.outside));
    if (row.after) row.after(p);
}

const std::vector<std::string> kIndexFiles = {"INDX/SUBS/NETCHAT.IXT", "INDX/SUBS/GENERAL.IXT"};

INSTANTIATE_TEST_SUITE_P(
    Rows, HostilePhases,
    ::testing::Values(
        // ---- the index phase ----
        // Resuming after the index phase ran: the fast indexes are named and
        // left, the user phase follows, and the run ends as a clean one.
        Row{"resumed_nocfg_after_the_index_phase",
            [](const Paths& p) { ASSERT_EQ(faults::run_in(p.root, "NODE1", {"NOUSR"}, " ").status, 0); },
            {"NOCFG"},
            " ",
            0,
            kIndexHeading + reading("NODE.CFG") + reading("MAIN.CFG") + reading("GRPS.CFG") +
                reading("SUBS.CFG") + "\r\n\n" + kGeneral + ": already a fast index, left as it is\n" +
                kNetchat + ": already a fast index, left as it is\n" + kAfterIndexes,
            Want::converted,
            {}},
        // Interrupted half way through the index phase: the converted index
        // is kept, the other one converted.
        Row{"resumed_nocfg_after_half_the_index_phase",
            [](const Paths& p) {
                ASSERT_EQ(faults::run_in(p.root, "NODE1", {"NOUSR"}, " ").status, 0);
                fs::copy_file(faults::demo_dir() / "INDX/SUBS/NETCHAT.IXT", p.at("INDX/SUBS/NETCHAT.IXT"),
                              fs::copy_options::overwrite_existing);
            },
            {"NOCFG"},
            " ",
            0,
            "\r\n\n" + kGeneral + ": already a fast index, left as it is\n" + kNetchat + "\n" + kAfterIndexes,
            Want::converted,
            {}},
        // The same after a whole run: NOCFG NOUSR converts nothing again.
        Row{"indexes_again_after_a_whole_run",
            [](const Paths& p) { ASSERT_EQ(faults::run_in(p.root, "NODE1", {}, " ").status, 0); },
            {"NOCFG", "NOUSR"},
            " ",
            0,
            "\r\n\n" + kGeneral + ": already a fast index, left as it is\n" + kNetchat +
                ": already a fast index, left as it is\n" + kDone,
            Want::converted,
            {}},
        Row{"index_past_the_count_field",
            [](const Paths& p) { testutil::write_file(p.at("INDX/SUBS/NETCHAT.IXT"), ixt_1a(100000)); },
            {},
            " ",
            2,
            kIndexHeading + kNetchat + ": more entries than a fast index can count (99999), left as it is\n" +
                kGeneral + "\n" + kAfterIndexes,
            Want::converted,
            {"INDX/SUBS/NETCHAT.IXT"}},
        Row{"index_that_fills_the_count_field",
            [](const Paths& p) { testutil::write_file(p.at("INDX/SUBS/NETCHAT.IXT"), ixt_1a(99999)); },
            {},
            " ",
            0,
            kIndexHeading + kNetchat + "\n" + kGeneral + "\n" + kAfterIndexes,
            Want::converted,
            {},
            nullptr,
            [](Tree& tree) { tree["INDX/SUBS/NETCHAT.IXT"] = fast_index(99999); }},
        // Under a memory limit: a buffer that the host refuses, of any size,
        // is the allocation report, and the next index follows.
        Row{"index_buffer_beyond_the_memory_limit",
            [](const Paths& p) { sparse_file(p.at("INDX/SUBS/NETCHAT.IXT"), 1LL << 30); },
            {},
            "  ",
            2,
            kIndexHeading + allocation_report(2710, 1ULL << 30) + kGeneral + "\n" + kAfterIndexes,
            Want::converted,
            {"INDX/SUBS/NETCHAT.IXT"},
            nullptr,
            nullptr,
            {},
            256LL << 20},
        Row{"index_over_4_gib_beyond_the_memory_limit",
            [](const Paths& p) { sparse_file(p.at("INDX/SUBS/NETCHAT.IXT"), 5LL << 30); },
            {},
            "  ",
            2,
            kIndexHeading + allocation_report(2710, 0xFFFFFFFFULL) + kGeneral + "\n" + kAfterIndexes,
            Want::converted,
            {"INDX/SUBS/NETCHAT.IXT"},
            nullptr,
            nullptr,
            {},
            256LL << 20},
        // The buffer fits, the entries do not: 99999 short entries need some
        // 20 MB, the limit leaves a few.
        Row{"index_entries_beyond_the_memory_limit",
            [](const Paths& p) {
                std::string lines;
                for (int i = 0; i < 99999; ++i) lines += "A\r\n\r\n\r\n";
                testutil::write_file(p.at("INDX/SUBS/NETCHAT.IXT"), lines);
            },
            {},
            "  ",
            2,
            "\r\n\r\n<Hit any key>\n" + kNoMemory + kGeneral + "\n" + kAfterIndexes,
            Want::converted,
            {"INDX/SUBS/NETCHAT.IXT"},
            nullptr,
            nullptr,
            {},
            7LL << 20},

        // ---- the user phase: refused before anything is renamed ----
        Row{"name_dat_a_directory",
            [](const Paths& p) {
                fs::remove(p.at("DATA/USER/NAME.DAT"));
                fs::create_directory(p.at("DATA/USER/NAME.DAT"));
            },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\NAME.DAT is not a regular file; the user data is not converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) { expect_kind(p.at("DATA/USER/NAME.DAT"), fs::file_type::directory); }},
        Row{"name_dat_a_fifo",
            [](const Paths& p) {
                fs::remove(p.at("DATA/USER/NAME.DAT"));
                ASSERT_EQ(::mkfifo(p.at("DATA/USER/NAME.DAT").c_str(), 0644), 0);
            },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\NAME.DAT is not a regular file; the user data is not converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) { expect_kind(p.at("DATA/USER/NAME.DAT"), fs::file_type::fifo); }},
        Row{"name_dat_a_dangling_link",
            [](const Paths& p) {
                fs::remove(p.at("DATA/USER/NAME.DAT"));
                fs::create_symlink(p.at("DATA/USER/GONE"), p.at("DATA/USER/NAME.DAT"));
            },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\NAME.DAT is not a regular file; the user data is not converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) { expect_kind(p.at("DATA/USER/NAME.DAT"), fs::file_type::symlink); }},
        // A link to a host file that only root may read: nothing of it may
        // reach the installation.
        Row{"name_dat_a_link_out_of_the_drives",
            [](const Paths& p) { link_out(p, "DATA/USER/NAME.DAT"); },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\NAME.DAT lies outside every mapped DOS drive; the user data is not "
                         "converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) { expect_kind(p.at("DATA/USER/NAME.DAT"), fs::file_type::symlink); }},
        Row{"user_dat_a_socket",
            [](const Paths& p) { socket_at(p.at("DATA/USER/USER.DAT")); },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\USER.DAT is not a regular file; the user data is not converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) { expect_kind(p.at("DATA/USER/USER.DAT"), fs::file_type::socket); }},
        Row{"user_dat_a_link_to_a_device",
            [](const Paths& p) {
                fs::remove(p.at("DATA/USER/USER.DAT"));
                fs::create_symlink("/dev/null", p.at("DATA/USER/USER.DAT"));
            },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\USER.DAT is not a regular file; the user data is not converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) {
                expect_kind(p.at("DATA/USER/USER.DAT"), fs::file_type::symlink);
                expect_kind("/dev/null", fs::file_type::character);
            }},
        Row{"user_dat_a_directory",
            [](const Paths& p) {
                fs::remove(p.at("DATA/USER/USER.DAT"));
                fs::create_directory(p.at("DATA/USER/USER.DAT"));
            },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\USER.DAT is not a regular file; the user data is not converted"),
            Want::user_files_old,
            {},
            [](const Paths& p) { expect_kind(p.at("DATA/USER/USER.DAT"), fs::file_type::directory); }},
        Row{"user_dat_a_link_out_of_the_drives",
            [](const Paths& p) { link_out(p, "DATA/USER/USER.DAT"); },
            {},
            " ",
            1,
            user_refusal("C:\\DATA\\USER\\USER.DAT lies outside every mapped DOS drive; the user data is not "
                         "converted"),
            Want::user_files_old,
            {}},
        // A count that would wrap to 0 users, or to a few.
        Row{"user_dat_of_65536_records",
            [](const Paths& p) { sparse_file(p.at("DATA/USER/USER.DAT"), 65536LL * 448); },
            {},
            " ",
            1,
            user_refusal(
                "C:\\DATA\\USER\\USER.DAT holds 65536 records, more than the 65535 a user number can "
                "address; the user data is not converted"),
            Want::user_files_old,
            {}},
        Row{"user_dat_of_twice_65536_and_3_records",
            [](const Paths& p) { sparse_file(p.at("DATA/USER/USER.DAT"), (2 * 65536LL + 3) * 448 + 100); },
            {},
            " ",
            1,
            user_refusal(
                "C:\\DATA\\USER\\USER.DAT holds 131075 records, more than the 65535 a user number can "
                "address; the user data is not converted"),
            Want::user_files_old,
            {}},

        // ---- owners: the new user files are the board's, not the runner's ----
        Row{"root_run_keeps_owner_and_private_mode",
            [](const Paths& p) { give_user_files(p, kBoardUser, kBoardGroup, 0600); },
            {},
            " ",
            0,
            kAfterIndexes,
            Want::converted,
            {},
            [](const Paths& p) { expect_owner(p, kBoardUser, kBoardGroup, 0600); },
            nullptr,
            {},
            0,
            true},
        // Bits the umask would clear are kept as well.
        Row{"root_run_keeps_group_write",
            [](const Paths& p) { give_user_files(p, kBoardUser, kBoardGroup, 0664); },
            {},
            " ",
            0,
            kAfterIndexes,
            Want::converted,
            {},
            [](const Paths& p) { expect_owner(p, kBoardUser, kBoardGroup, 0664); },
            nullptr,
            {},
            0,
            true},
        Row{"unprivileged_run_keeps_private_mode",
            [](const Paths& p) {
                for (const char* f : {"DATA/USER/NAME.DAT", "DATA/USER/USER.DAT"})
                    ::chmod(p.at(f).c_str(), 0600);
            },
            {},
            " ",
            0,
            kAfterIndexes,
            Want::converted,
            {},
            [](const Paths& p) {
                // The owner is the runner either way; only root's run changes users.
                if (::geteuid() == 0) expect_owner(p, kNobody, kNobody, 0600);
                else expect_owner(p, ::getuid(), ::getgid(), 0600);
            },
            nullptr,
            {.unprivileged = true}},
        // Read-only user files of the board's own user, converted by that
        // user: USER.DAT is opened again for every record, so the new files
        // take the read-only bits only once written. Every user converted.
        Row{"unprivileged_run_converts_read_only_user_files",
            [](const Paths& p) {
                for (const char* f : {"DATA/USER/NAME.DAT", "DATA/USER/USER.DAT"})
                    ::chmod(p.at(f).c_str(), 0444);
            },
            {},
            " ",
            0,
            kAfterIndexes,
            Want::converted,
            {},
            [](const Paths& p) {
                if (::geteuid() == 0) expect_owner(p, kNobody, kNobody, 0444);
                else expect_owner(p, ::getuid(), ::getgid(), 0444);
            },
            nullptr,
            {.unprivileged = true}},
        // The same run as root: the board keeps its files, read-only.
        Row{"root_run_keeps_owner_and_read_only_mode",
            [](const Paths& p) { give_user_files(p, kBoardUser, kBoardGroup, 0444); },
            {},
            " ",
            0,
            kAfterIndexes,
            Want::converted,
            {},
            [](const Paths& p) { expect_owner(p, kBoardUser, kBoardGroup, 0444); },
            nullptr,
            {},
            0,
            true},
        // The new name list cannot take the old one's mode: it gets no name
        // (nothing readable under looser bits), the report says why, and the
        // phase ends with the old list safe in NAME.V1A.
        Row{"new_name_list_that_cannot_take_the_old_mode",
            [](const Paths& p) { ASSERT_EQ(faults::run_in(p.root, "NODE1", {"NOUSR"}, " ").status, 0); },
            {"NOCFG", "NOIXT"},
            "  ",
            1,
            "\a\r\nERROR -   source: 1ato1b"
            "\a\r\n            line: 2881"
            "\a\r\n          action: opening"
            "\a\r\n          object: C:\\DATA\\USER\\NAME.DAT"
            "\a\r\n          access: 258 (102h)"
            "\r\n\r\n<Hit any key>\n"
            "\r\n  error no: 05h Input/output error",
            Want::converted,
            {},
            nullptr,
            nullptr,
            {},
            0,
            false,
            {"ONEATOONEB_FAIL_CALL=fchmod:1:5"},
            [](Tree& want, const Tree& before) {
                want["DATA/USER/NAME.DAT"] = "";
                want["DATA/USER/USER.DAT"] = before.at("DATA/USER/USER.DAT");
                want.erase("DATA/USER/USER.V1A");
            }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
