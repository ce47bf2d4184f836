// The converter's start-up as the operator meets it, through the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_util.h"

namespace {

using testutil::run_converter;
using testutil::TempDir;

using testutil::kPrompt;

// With all three given no phase runs, so the tests that pass them see the start-up alone: the
// prompt, the key, then Done.
const std::vector<std::string> kNoPhases = {"NOCFG", "NOIXT", "NOUSR"};

// Makes the temporary directory the root of drive C, so a program started in it works at C:\.
std::string drive(const TempDir& t) { return "DOS_DRIVE_C=" + t.path(); }

// What the program does after the prompt, by its arguments and the key.
TEST(Driver, PromptThenWhatTheKeyAndTheKeywordsSay) {
    // ESC and end of input print the same text and differ only in status: 0 when the operator
    // chose to stop, 1 when no key came.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
        std::string after_prompt;
        int status;
    } cases[] = {
        {"all keywords: done", kNoPhases, " ", "\nDone.\n", 0},
        {"keywords in any case and order",
         {"nousr", "other", "NoCfg", "NOIXT", "nocfg"},
         "k",
         "\nDone.\n",
         0},
        {"ESC aborts", {}, "\x1b", "\n\nAborted\n", 0},
        {"ESC aborts, with keywords", kNoPhases, "\x1b", "\n\nAborted\n", 0},
        {"end of input is no confirmation", kNoPhases, "", "\n\nAborted\n", 1},
    };
    for (auto& c : cases) {
        TempDir t;
        auto r = run_converter(t.path(), c.args, c.keys, {drive(t)});
        EXPECT_EQ(r.out, kPrompt + c.after_prompt) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

// NOIXT and NOUSR are exact and count; the first two arguments only contain NOCFG, so the
// configuration phase must still run.
TEST(Driver, ArgumentsThatOnlyContainAKeywordAreIgnored) {
    TempDir t;
    auto r = run_converter(t.path(), {"/NOCFG", "NOCFGX", "NOIXT", "NOUSR"}, " ", {drive(t)});
    // 28 is the length of the phase's line with both its newlines. Only this start is compared,
    // because the directory is empty and the phase goes on to fail at its first file.
    EXPECT_EQ(r.out.substr(0, kPrompt.size() + 28), kPrompt + "\nConverting config files...\n");
}

// --help, -h and --version alone answer on standard output with status 0:
// no prompt, no key read, nothing looked at (no drive is mapped, the
// directory holds no installation).
TEST(Driver, HelpAndVersionAloneAnswerAndEnd) {
    const std::string version = "1ato1b " ONEATOONEB_VERSION
                                "\nCopyright (c) 2026-2027 the 1ato1b authors.\n"
                                "MIT License: see the file LICENSE. There is NO WARRANTY.\n";
    TempDir t;
    auto help = run_converter(t.path(), {"--help"}, "\x1b");
    EXPECT_EQ(
        help.out.rfind("Usage: 1ato1b [NOCFG] [NOIXT] [NOUSR]\n       1ato1b --help | -h | --version", 0), 0u)
        << help.out;
    EXPECT_NE(help.out.find("\nExit status: 0 "), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find(kPrompt), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    auto h = run_converter(t.path(), {"-h"}, "\x1b");
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(h.status, 0);
    auto v = run_converter(t.path(), {"--version"}, "\x1b");
    EXPECT_EQ(v.out, version);
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(t.path()));
}

// Beside a keyword, repeated, or spelt otherwise, they are arguments like any
// other: ignored, and the prompt comes as always (here ESC ends the run).
TEST(Driver, HelpAndVersionBesideOtherArgumentsAreIgnored) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help", "NOCFG"},
        {"NOIXT", "--version"},
        {"--help", "--help"},
        {"--HELP"},
        {"-help"},
        {"-H"},
        {"/?"},  // the Windows spelling, which a POSIX shell may even expand
    };
    for (auto& args : cases) {
        TempDir t;
        auto r = run_converter(t.path(), args, "\x1b", {drive(t)});
        EXPECT_EQ(r.out, kPrompt + "\n\nAborted\n") << args[0];
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(testutil::split_err(r.err).context.rfind(testutil::kContextHead, 0), 0u) << r.err;
    }
}

TEST(Driver, WorkingDirectoryOf40IsAcceptedAnd41Refused) {
    TempDir t;
    // "C:\" and 37 characters make 40.
    std::string at40 = t / std::string(37, 'A');
    // One character over: 3 for the drive and 38 make 41. The DOS path is what counts, so the
    // length of the temporary directory's own path does not matter.
    std::string at41 = t / std::string(38, 'B');
    testutil::make_dirs(at40);
    testutil::make_dirs(at41);
    auto ok = run_converter(at40, kNoPhases, " ", {drive(t)});
    EXPECT_EQ(ok.out, kPrompt + "\nDone.\n");
    EXPECT_EQ(ok.status, 0);
    // Refused after the key although no phase was asked for, so the length rule does not depend on
    // the keywords.
    auto refused = run_converter(at41, kNoPhases, " ", {drive(t)});
    EXPECT_EQ(refused.out, kPrompt + "\n\aCurrent Directory is too long for bbs to run reliably.\n\n");
    EXPECT_EQ(refused.status, 1);
}

// At a drive's root the node directory ends in two backslashes, and the
// first file is looked for there.
TEST(Driver, AtADrivesRootTheNodeDirectoryGetsASecondBackslash) {
    TempDir t;
    auto r = run_converter(t.path(), {"NOIXT", "NOUSR"}, " ", {drive(t)});
    EXPECT_EQ(r.out, kPrompt + "\nConverting config files...\n\a\nError opening C:\\\\NODE.CFG for read.\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Driver, WorkingDirectoryOnNoDriveIsRefusedAfterThePrompt) {
    TempDir t, elsewhere;
    // Drive C is mapped to the other directory, which leaves the working directory outside it.
    auto r = run_converter(t.path(), kNoPhases, " ", {drive(elsewhere)});
    // Must stop the test here: the substr below throws when the output is shorter than the prompt.
    ASSERT_EQ(r.out.substr(0, kPrompt.size()), kPrompt);
    std::string rest = r.out.substr(kPrompt.size());
    EXPECT_EQ(rest.front(), '\n');
    // The count skips the leading newline, so the message has to be a single line with its own
    // line end; its wording is left open.
    EXPECT_EQ(std::count(rest.begin() + 1, rest.end(), '\n'), 1) << "one line: " << rest;
    EXPECT_EQ(rest.find("Done."), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

// The working directory is taken after the prompt, as the run takes it,
// even though the lines before the prompt named it: removed while the
// prompt waited, it cannot be read.
TEST(Driver, WorkingDirectoryRemovedWhileThePromptWaitsIsRefused) {
    TempDir t;
    std::string node1 = t / "NODE1";
    testutil::make_dirs(node1);
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        if (::chdir(node1.c_str()) != 0) ::_exit(126);
        ::setenv("DOS_DRIVE_C", t.path().c_str(), 1);
        ::execl(CONVERTER_BIN, CONVERTER_BIN, "NOCFG", "NOIXT", "NOUSR", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while (got.find(kPrompt) == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    ASSERT_EQ(got, kPrompt);
    ASSERT_EQ(::rmdir(node1.c_str()), 0);
    ASSERT_EQ(::write(in[1], " ", 1), 1);
    ::close(in[1]);
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_EQ(got, kPrompt + "\n\aCurrent Directory cannot be read: No such file or directory.\n");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
}

// On a terminal the key is read without echo, and the terminal is restored
// after the key and when a signal ends the program at the key wait.
TEST(Driver, TerminalIsRestored) {
    struct Case {
        const char* name;
        bool by_signal;
    } cases[] = {{"key", false}, {"SIGTERM at the prompt", true}};
    for (auto& c : cases) {
        TempDir t;
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process itself.
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        std::string slave_name = ::ptsname(master);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            // Opened without O_NOCTTY after setsid, so on Linux it becomes the child's controlling
            // terminal.
            int slave = ::open(slave_name.c_str(), O_RDWR);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            // The child leaves by _exit, so it neither runs the test process's exit handlers nor
            // flushes its copied output buffers.
            if (::chdir(t.path().c_str()) != 0) ::_exit(126);
            ::setenv("DOS_DRIVE_C", t.path().c_str(), 1);
            ::execl(CONVERTER_BIN, CONVERTER_BIN, "NOCFG", "NOIXT", "NOUSR", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Gathers the output of both waits, so the echo check at the end sees the whole
        // transcript.
        std::string out;
        auto read_until = [&](const std::string& what) {
            char buf[512];
            while (out.find(what) == std::string::npos) {
                struct pollfd p {
                    master, POLLIN, 0
                };
                // Five seconds for each piece of output, not for the whole wait. A timeout, an
                // error or the end of output gives false, so a hanging program fails the test
                // instead of blocking it.
                if (::poll(&p, 1, 5000) <= 0) return false;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) return false;
                out.append(buf, static_cast<std::size_t>(n));
            }
            return true;
        };
        ASSERT_TRUE(read_until("hit any key.")) << c.name << ": " << out;
        // Keep the terminal alive past the program's end to look at it.
        int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        // Wait until the key wait has switched echo off.
        struct termios now;
        // Up to 500 looks 10 ms apart, about five seconds. A key sent before echo is off would be
        // echoed by the terminal and fail the check below.
        for (int i = 0; i < 500 && ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO); ++i)
            ::usleep(10000);
        EXPECT_FALSE(now.c_lflag & ECHO) << c.name << ": the key wait keeps echo on";
        if (c.by_signal) {
            ::kill(pid, SIGTERM);
        } else {
            // No newline follows, so the key arrives only if the program has also switched off
            // line-by-line input.
            ASSERT_EQ(::write(master, "q", 1), 1);
            ASSERT_TRUE(read_until("Done.")) << out;
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (c.by_signal) {
            // The program has to die of the signal itself; restoring the terminal and then exiting
            // with a code would not pass.
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << c.name;
        } else {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.name;
            // An echoed key would stand directly behind the prompt.
            EXPECT_EQ(out.find("hit any key.q"), std::string::npos) << "the key was echoed";
        }
        struct termios tio;
        // Read only after waitpid, when the program can no longer change the settings.
        ASSERT_EQ(::tcgetattr(slave, &tio), 0);
        EXPECT_TRUE(tio.c_lflag & ECHO) << c.name;
        EXPECT_TRUE(tio.c_lflag & ICANON) << c.name;
        ::close(slave);
        ::close(master);
    }
}

}  // namespace
