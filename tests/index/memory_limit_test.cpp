// The new content of an index under a memory limit that the entries still
// fitted: no abort, nothing written, the entries released and the failure
// told as a lack of memory. Run in a child process, whose address space is
// limited just above what it holds once the entries are read.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "index/msg_index.h"
#include "platform/dos.h"
#include "test_util.h"

namespace {

using testutil::kSanitized;

long long own_address_space() {
    std::string status = testutil::read_file("/proc/self/status");
    auto at = status.find("VmSize:");
    return at == std::string::npos ? -1 : std::stoll(status.substr(at + 7)) * 1024;
}

// What the child found, as its exit status.
enum Outcome { as_expected = 0, no_limit = 2, parse_failed = 3, content_built = 4, wrong_result = 5 };

int write_under_limit() {
    std::string ixt;
    for (int i = 0; i < 99999; ++i)
        ixt += "ALL     !0000001F Subject of the message\r\n0000002A To\r\nBody\r\n";
    EntryTable table;
    std::size_t asked = 0;
    if (!parse_ixt_1a(ixt, table, asked)) return parse_failed;
    ixt = std::string();
    // Room that earlier tests of this process freed stays in the heap, where
    // a limit on the address space cannot reach it: taken up first (the
    // child ends without giving it back). Each piece goes where the compiler
    // must assume it is read, or it may leave the allocation out.
    static void* volatile taken = nullptr;
    for (std::size_t spare = ::mallinfo2().fordblks; spare > (1u << 20);) {
        taken = ::malloc(64 << 10);
        if (!taken) break;
        std::size_t left = ::mallinfo2().fordblks;
        if (left >= spare) break;  // only pieces smaller than that are left
        spare = left;
    }
    // The new content needs some 6 MB; leave it 2.
    long long now = own_address_space();
    struct rlimit rl {
        static_cast<rlim_t>(now + (2 << 20)), static_cast<rlim_t>(now + (2 << 20))
    };
    if (now < 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) return no_limit;
    dos::clear_last_error();
    // No handle is needed: without memory nothing is written.
    FastIndexWrite w = write_fast_index(-1, table, table.size());
    if (w.ok) return content_built;
    if (!w.no_memory || !table.empty() || dos::last_error() != ENOMEM || w.bytes == 0) return wrong_result;
    return as_expected;
}

TEST(FastIndexWrite, NoMemoryForTheNewContent) {
    if (kSanitized) GTEST_SKIP() << "a memory limit does not suit the sanitizers";
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(write_under_limit());
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
    EXPECT_EQ(WEXITSTATUS(st), as_expected);
}

}  // namespace
