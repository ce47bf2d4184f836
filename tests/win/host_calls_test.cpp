// The Windows host's answers to a failing host call, in process: each row
// makes the next call of one entry of the table fail with a Windows error
// and looks at what the layer does (its failure path, its fallback, the
// error it reports), the files left as they were.
#include "platform/win/host_calls.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/dos.h"
#include "platform/fault_switches.h"
#include "platform/win/internal.h"
#include "test_util.h"

namespace {

using dos::host::Call;
using testutil::read_file;
using testutil::write_file;

const auto kRead = dos::OPEN_READ;
const auto kReadWrite = static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE);
const auto kCreate = static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE | dos::OPEN_CREATE);

class HostCallFaults;
struct Row {
    const char* name;
    Call call;
    DWORD err;
    // Sets up, arms the fault with `t.arm()` just before the step, makes the
    // step; what it gives back, in words.
    std::string (*act)(HostCallFaults& t);
    const char* expect;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class HostCallFaults : public ::testing::TestWithParam<Row> {
public:
    testutil::ScratchDrive dir;  // C: is the scratch directory
    std::string at(const std::string& name) const { return dir.path() + "\\" + name; }
    // The next call of the row's entry fails (or the `later`th from now).
    void arm(long later = 1) {
        const Row& r = GetParam();
        dos::host::fail_nth(r.call, dos::host::count(r.call) + later, r.err);
    }
    static std::string failed(long result) {
        return std::to_string(result) + " error " + std::to_string(dos::last_error());
    }

protected:
    void SetUp() override {
        dos::reset_seams();
        dos::reset_paths();
        dos::clear_last_error();
        write_file(at("A.CFG"), "abcdefg");
    }
    void TearDown() override { dos::reset_seams(); }
};

int open_a(std::uint16_t access) { return dos::open("C:\\A.CFG", access); }

TEST_P(HostCallFaults, TheLayerAnswersAsItsCauseSays) {
    const Row& r = GetParam();
    EXPECT_EQ(r.act(*this), r.expect);
    EXPECT_GE(dos::host::count(r.call), 1) << "the entry was called";
}

const Row kRows[] = {
    {"AnOpenTheHostRefuses", Call::CreateFileW, ERROR_SHARING_VIOLATION,
     [](HostCallFaults& t) {
         t.arm();
         return HostCallFaults::failed(open_a(kRead));
     },
     "-1 error 13"},
    // Only a regular file on a disk whose place inside the drives is known
    // is opened.
    {"AHandleWhosePlaceCannotBeTold", Call::GetFinalPathNameByHandleW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         return HostCallFaults::failed(open_a(kRead));
     },
     "-1 error 13"},
    {"AHandleWhoseKindCannotBeTold", Call::GetFileType, ERROR_INVALID_HANDLE,
     [](HostCallFaults& t) {
         t.arm();
         return HostCallFaults::failed(open_a(kRead));
     },
     "-1 error 13"},
    {"AHandleThatCannotBeExamined", Call::GetFileInformationByHandle, ERROR_INVALID_HANDLE,
     [](HostCallFaults& t) {
         t.arm();
         return HostCallFaults::failed(open_a(kRead));
     },
     "-1 error 13"},
    {"ANewFileTheDirectoryRefuses", Call::create_in, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         std::string r = HostCallFaults::failed(dos::open("C:\\NEW.DAT", kCreate));
         return r + (dos::find_file_size("C:\\NEW.DAT") < 0 ? ", none made" : "");
     },
     "-1 error 13, none made"},
    {"AReadThatFails", Call::ReadFile, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         int fd = open_a(kRead);
         char buf[100];
         t.arm();
         long n = dos::read(fd, buf, sizeof buf);
         dos::close(fd);
         return HostCallFaults::failed(n);
     },
     "-1 error 13"},
    // The bytes read before a failure are handed on.
    {"AReadThatFailsAfterSomeBytes", Call::ReadFile, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         int fd = open_a(kRead);
         char buf[100];
         t.arm(2);
         long n = dos::read(fd, buf, sizeof buf);
         dos::close(fd);
         return HostCallFaults::failed(n) + " " + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
     },
     "7 error 13 abcdefg"},
    {"AWriteOnAFullVolume", Call::WriteFile, ERROR_DISK_FULL,
     [](HostCallFaults& t) {
         int fd = open_a(kReadWrite);
         t.arm();
         long n = dos::write(fd, "xyz", 3);
         std::string r = HostCallFaults::failed(n);
         dos::close(fd);
         return r + " " + read_file(t.at("A.CFG"));
     },
     "-1 error 28 abcdefg"},
    {"ASeekThatFails", Call::SetFilePointerEx, ERROR_INVALID_PARAMETER,
     [](HostCallFaults& t) {
         int fd = open_a(kRead);
         t.arm();
         long at = dos::seek(fd, 3, SEEK_SET);
         dos::close(fd);
         return HostCallFaults::failed(at);
     },
     "-1 error 22"},
    {"ALengthThatCannotBeRead", Call::GetFileSizeEx, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         int fd = open_a(kRead);
         t.arm();
         long n = dos::file_length(fd);
         dos::close(fd);
         return HostCallFaults::failed(n);
     },
     "-1 error 13"},
    {"AFlushThatFails", Call::FlushFileBuffers, ERROR_WRITE_PROTECT,
     [](HostCallFaults& t) {
         int fd = open_a(kReadWrite);
         t.arm();
         bool ok = dos::flush(fd);
         dos::close(fd);
         return HostCallFaults::failed(ok);
     },
     "0 error 30"},
    {"ACloseThatFails", Call::CloseHandle, ERROR_INVALID_HANDLE,
     [](HostCallFaults& t) {
         int fd = open_a(kRead);
         HANDLE h = dos::win::open_file(fd)->h;
         t.arm();
         std::string r = HostCallFaults::failed(dos::close(fd));
         // The number is gone all the same; the host's handle is ours to close.
         r += dos::win::open_file(fd) ? ", still open" : ", gone";
         ::CloseHandle(h);
         return r;
     },
     "-1 error 9, gone"},
    {"ARenameTheHostRefuses", Call::MoveFileExW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         std::string r = HostCallFaults::failed(dos::rename_noreplace("C:\\A.CFG", "C:\\B.CFG"));
         return r + " " + read_file(t.at("A.CFG")) + (dos::find_file_size("C:\\B.CFG") < 0 ? ", no B" : "");
     },
     "0 error 13 abcdefg, no B"},
    {"ASizeSearchTheHostRefuses", Call::GetFileAttributesExW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         return HostCallFaults::failed(dos::find_file_size("C:\\A.CFG"));
     },
     "-1 error 13"},
    {"FreeSpaceThatCannotBeRead", Call::GetDiskFreeSpaceExW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         return std::to_string(dos::free_bytes("C:\\"));
     },
     "-1"},
    // A name the directory holds but that cannot be examined (a link that
    // leads nowhere) is there, but no regular file.
    {"ANameThatCannotBeExamined", Call::GetFileAttributesW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         return std::string(dos::file_kind("C:\\A.CFG") == dos::FileKind::special ? "special" : "other");
     },
     "special"},
    // ... and one that neither look finds is missing.
    {"ANameNeitherLookFinds", Call::FindFirstFileW, ERROR_FILE_NOT_FOUND,
     [](HostCallFaults& t) {
         dos::host::fail_nth(Call::GetFileAttributesW, dos::host::count(Call::GetFileAttributesW) + 1,
                             ERROR_ACCESS_DENIED);
         t.arm();
         return std::string(dos::file_kind("C:\\A.CFG") == dos::FileKind::missing ? "missing" : "other");
     },
     "missing"},
    {"AModeThatCannotBeRead", Call::GetFileAttributesW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         int fd = dos::open("C:\\NEW.DAT", kCreate);
         t.arm();
         std::string r = HostCallFaults::failed(dos::copy_mode("C:\\A.CFG", fd));
         dos::close(fd);
         return r;
     },
     "0 error 13"},
    {"AModeThatCannotBeGiven", Call::set_attributes, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         int fd = dos::open("C:\\NEW.DAT", kCreate);
         t.arm();
         std::string r = HostCallFaults::failed(dos::copy_mode("C:\\A.CFG", fd));
         dos::close(fd);
         return r;
     },
     "0 error 13"},
    // A directory whose names cannot be listed has no case variant to
    // refuse; the rename that never replaces still refuses one.
    {"ANameListThatCannotBeRead", Call::GetFileInformationByHandleEx, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         int fd = open_a(kReadWrite);
         t.arm();
         bool ok = dos::replace(fd, "1b");
         dos::close(fd);
         return std::to_string(ok) + " " + read_file(t.at("A.CFG"));
     },
     "1 1b"},
    {"AWorkingDirectoryTheHostCannotName", Call::GetCurrentDirectoryW, ERROR_ACCESS_DENIED,
     [](HostCallFaults& t) {
         t.arm();
         return "error " + std::to_string(dos::cwd_error());
     },
     "error 13"},
    // A drive variable the host cannot make whole is taken as written.
    {"ADriveTheHostCannotName", Call::GetFullPathNameW, ERROR_FILENAME_EXCED_RANGE,
     [](HostCallFaults& t) {
         std::string written = t.dir.path() + "\\SUB\\..";
         ::setenv("DOS_DRIVE_C", written.c_str(), 1);
         dos::reset_paths();
         t.arm();
         std::string root = dos::drive_root('C').value_or("none");
         ::setenv("DOS_DRIVE_C", t.dir.path().c_str(), 1);
         dos::reset_paths();
         return std::string(root == written ? "as written" : root);
     },
     "as written"},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostCallFaults, ::testing::ValuesIn(kRows),
                         [](const auto& p) { return std::string(p.param.name); });

// A new file made by another between the look and the create is opened as
// any file found there: the create's answer, a name taken, is the fallback's
// cue.
std::string g_scratch;
HANDLE made_by_another(HANDLE, const std::wstring& name, DWORD) {
    write_file(g_scratch + "\\" + dos::win::narrow(name), "theirs");
    ::SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

TEST(HostCallFallbacks, AFileMadeByAnotherMeanwhileIsOpened) {
    testutil::ScratchDrive dir;
    dos::reset_seams();
    dos::reset_paths();
    g_scratch = dir.path();
    dos::host::calls().create_in = made_by_another;
    int fd = dos::open("C:\\NEW.DAT", kCreate);
    dos::reset_seams();
    ASSERT_GE(fd, 0) << dos::last_error();
    char buf[16] = {};
    EXPECT_EQ(dos::read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "theirs");
    // Not ours to undo: a replacement that fails leaves it.
    EXPECT_FALSE(dos::win::open_file(fd)->created);
    dos::close(fd);
}

// The test build's switch names an entry by its name in the list and fails
// its Nth call with a Windows error; a name that is no entry is ignored.
TEST(HostCallSwitches, AnEntryNamedInTheEnvironmentFails) {
    testutil::ScratchDrive dir;
    write_file(dir.path() + "\\A.CFG", "abcdefg");
    dos::reset_seams();
    dos::reset_paths();
    ::setenv("ONEATOONEB_FAIL_CALL", "renameat2:1:5,GetFileSizeEx:2:112", 1);
    dos::read_fault_switches();
    ::unsetenv("ONEATOONEB_FAIL_CALL");
    int fd = dos::open("C:\\A.CFG", kRead);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dos::file_length(fd), 7);
    EXPECT_EQ(dos::file_length(fd), -1);
    EXPECT_EQ(dos::last_error(), 28) << "ERROR_DISK_FULL, as ENOSPC";
    EXPECT_EQ(dos::file_length(fd), 7);
    dos::close(fd);
    dos::reset_seams();
}

}  // namespace
