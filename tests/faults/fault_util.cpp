/*
 * Runs the converter as a child process under chosen host limits, then judges the result from its
 * console text and the files it leaves. A run goes through `run_in`, which hands back the exit
 * status and the captured transcript. `reports` parses the error blocks out of that transcript,
 * and the key functions reduce the DOS paths found there and host tree paths to one comparable
 * form. `expect_nothing_lost` works on tree snapshots alone and applies a separate rule to the
 * user files.
 */
#include "fault_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

namespace faults {

namespace {

constexpr uid_t kNobody = 65534;

int temp_fd(const std::string& bytes) {
    char name[] = "/tmp/t1abfXXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::unlink(name);
    // The write is skipped for empty input, so an output file starts with no bytes.
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The last two names of a path, whatever separates them.
std::string last_two(const std::string& p) {
    std::vector<std::string> names;
    std::string cur;
    for (char c : p) {
        if (c == '/' || c == '\\') {
            // Doubled, leading and trailing separators leave `cur` empty and add no name.
            if (!cur.empty()) names.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) names.push_back(cur);
    if (names.empty()) return "";
    if (names.size() == 1) return upper(names[0]);
    // ..\CTRL\SUBS.CFG splits into "..", "CTRL" and "SUBS.CFG" and gives CTRL/SUBS.CFG, while
    // DATA/USER/NAME.DAT gives USER/NAME.DAT.
    return upper(names[names.size() - 2] + "/" + names.back());
}

bool is_user_file(const std::string& rel) {
    std::string k = key_of_tree_path(rel);
    return k == "USER/NAME.DAT" || k == "USER/USER.DAT";
}

}  // namespace

testutil::RunResult run_in(const fs::path& root, const std::string& cwd, const std::vector<std::string>& args,
                           const std::string& keys, const std::vector<std::string>& env, Limits limits) {
    // Only root can give files away; any other caller keeps its own identity and skips this.
    // `lchown` changes a link itself, not its target.
    if (limits.unprivileged && ::geteuid() == 0)
        for (auto& e : fs::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), kNobody, kNobody);
    // The iterator yields only what lies below `root`, so the top directory needs its own call.
    if (limits.unprivileged && ::geteuid() == 0) ::chown(root.c_str(), kNobody, kNobody);
    int in = temp_fd(keys);
    // Capturing to a file rather than a pipe lets the parent wait first and read later, without
    // the child blocking on a full pipe.
    int out = temp_fd("");
    std::string drive = "DOS_DRIVE_C=" + root.string();
    std::string dir = (root / cwd).string();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::putenv(const_cast<char*>("TZ=UTC"));
        ::putenv(drive.data());
        // `putenv` keeps the pointer instead of copying, so these strings must live until `execv`.
        // Entries come after the drive setting and can override it.
        for (auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        // An ignored signal stays ignored across `execv`, so the converter sees a failed write
        // instead of being killed.
        if (limits.file_size > 0) {
            // A full disk: writes beyond the limit fail with EFBIG.
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {
                static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)
            };
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(125);
        }
        if (limits.address_space > 0) {
            struct rlimit rl {
                static_cast<rlim_t>(limits.address_space), static_cast<rlim_t>(limits.address_space)
            };
            if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(125);
        }
        // Groups go first: after `setuid` the process no longer has the right to change them.
        if (limits.unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(124);
        }
        // The test build: the same converter, with the fault switches.
        std::vector<char*> argv{const_cast<char*>(FAULTS_CONVERTER_BIN)};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FAULTS_CONVERTER_BIN, argv.data());
        // The build directory may be out of an unprivileged user's reach.
        ::_exit(limits.unprivileged && ::getuid() == kNobody ? 124 : 127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    testutil::RunResult r;
    // A child killed by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    ::lseek(out, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out, buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(in);
    ::close(out);
    return r;
}

std::vector<Report> reports(const std::string& out) {
    // The access value appears in decimal and again in hex, as in "18 (12h)". Text that departs
    // from this layout yields no report.
    static const std::regex block(
        "\a\r\nERROR -   source: 1ato1b"
        "\a\r\n            line: (-?[0-9]+)"
        "\a\r\n          action: ([^\a\r\n]*)"
        "\a\r\n          object: ([^\a\r\n]*)"
        "\a\r\n          access: ([0-9]+) \\(([0-9a-f]+)h\\)"
        "\r\n\r\n<Hit any key>\n");
    std::vector<Report> found;
    for (std::sregex_iterator it(out.begin(), out.end(), block), end; it != end; ++it) {
        Report r;
        r.line = std::stoi((*it)[1]);
        r.action = (*it)[2];
        r.object = (*it)[3];
        r.access = std::stoul((*it)[4]);
        EXPECT_EQ(std::stoul((*it)[5], nullptr, 16), r.access) << "access shown twice alike";
        found.push_back(r);
    }
    return found;
}

std::string key_of_dos_path(const std::string& dos_path) { return last_two(dos_path); }
std::string key_of_tree_path(const std::string& rel) { return last_two(rel); }

void expect_nothing_lost(const Tree& before, const Tree& converted, const Tree& after, bool error_shown,
                         const std::string& context) {
    for (auto& [path, old] : before) {
        auto got = after.find(path);
        // User files are renamed before being rewritten, so DATA/USER/NAME.DAT may also be found
        // as DATA/USER/NAME.V1A.
        if (is_user_file(path)) {
            std::string v1a = path.substr(0, path.size() - 3) + "V1A";
            auto aside = after.find(v1a);
            if (aside != after.end()) {
                EXPECT_TRUE(aside->second == old) << context << ": " << v1a << " is not the old " << path;
                // The new file: complete, or incomplete after a reported failure.
                bool complete = got != after.end() && got->second == converted.at(path);
                EXPECT_TRUE(complete || error_shown)
                    << context << ": " << path << " incomplete and no failure reported";
            } else {
                // With no .V1A copy, even the complete new content fails, because the old bytes
                // would then be gone. A failed ASSERT leaves this function only; the caller
                // continues.
                ASSERT_TRUE(got != after.end()) << context << ": " << path << " lost";
                EXPECT_TRUE(got->second == old)
                    << context << ": " << path << " changed before it was moved aside";
            }
            continue;
        }
        ASSERT_TRUE(got != after.end()) << context << ": " << path << " lost";
        auto conv = converted.find(path);
        bool is_old = got->second == old;
        // A file absent from `converted` can pass only with its old bytes.
        bool is_new = conv != converted.end() && got->second == conv->second;
        EXPECT_TRUE(is_old || is_new)
            << context << ": " << path << " is neither its old nor its new content (" << got->second.size()
            << " bytes, old " << old.size() << ")";
    }
    // New names must belong to the complete conversion, so a leftover temporary is caught here.
    for (auto& [path, bytes] : after) {
        if (before.count(path)) continue;
        EXPECT_TRUE(converted.count(path)) << context << ": stray file " << path;
    }
}

}  // namespace faults
