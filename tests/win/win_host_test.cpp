// The Windows host's own rules, in process under Wine: sharing modes (also
// against a second Windows process), devices and directories refused, files
// under a device's name, the read-only attribute, the rename that never
// replaces, the safe replacement (also with each of its host calls
// failing), drives and paths, the error texts of the POSIX build, keys from
// a pipe. (A case-sensitive directory cannot be made from inside Wine:
// run_wine_tests.sh makes one for the whole programs.)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/win/internal.h"
#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::write_file;

constexpr int kNoEnt = 2, kAccess = 13, kExist = 17, kIo = 5, kNoSpace = 28;

const auto kReadWrite = static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE);

// A second Windows process (hold.exe) that holds a file as the board would.
class Holder {
public:
    // Starts the holder with pipes as its standard input and output and returns only once it has
    // reported the file held, so a test can rely on the hold from the next line on.
    Holder(const std::string& path, bool exclusive) {
        // TRUE makes the pipe ends inheritable. The two ends kept here are then taken out of
        // inheritance: if the child had its own copy of in_w_, closing it in the destructor would
        // not end the child's input.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out_r, out_w, in_r;
        if (!::CreatePipe(&out_r, &out_w, &sa, 0) || !::CreatePipe(&in_r, &in_w_, &sa, 0))
            throw std::runtime_error("pipe");
        ::SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(in_w_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in_r;
        si.hStdOutput = out_w;
        si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        // Both paths are quoted because they may contain spaces. The string is not const because
        // CreateProcessA takes a writable command line.
        std::string cmd =
            std::string("\"") + HOLD_EXE + "\" " + (exclusive ? "exclusive" : "shared") + " \"" + path + "\"";
        if (!::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
            throw std::runtime_error("cannot start " + cmd);
        ::CloseHandle(out_w);
        ::CloseHandle(in_r);
        char c;
        DWORD n = 0;
        // The child's ends are closed here by now, so if it exits without writing its byte the
        // pipe breaks and ReadFile fails instead of waiting forever.
        bool held = ::ReadFile(out_r, &c, 1, &n, nullptr) && n == 1;
        ::CloseHandle(out_r);
        if (!held) throw std::runtime_error("the holder could not hold " + path);
    }
    // Waits up to ten seconds for the process to exit, so the file is normally free again when the
    // scope ends.
    ~Holder() {
        ::CloseHandle(in_w_);  // end of its input: it lets go
        ::WaitForSingleObject(pi_.hProcess, 10000);
        ::CloseHandle(pi_.hProcess);
        ::CloseHandle(pi_.hThread);
    }

private:
    // Write end of the holder's input. Nothing is written to it; keeping it open is what keeps the
    // file held.
    HANDLE in_w_ = nullptr;
    PROCESS_INFORMATION pi_{};
};

class WinHost : public ::testing::Test {
protected:
    testutil::ScratchDrive dir;  // C: is the scratch directory
    // The Windows path of a file on the scratch drive, for setting up and checking files without
    // going through the dos layer.
    std::string at(const std::string& name) const { return dir.path() + "\\" + name; }

    int open_as(const char* dos, std::uint16_t access) {
        dos::clear_last_error();
        return dos::open(dos, access);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("~1ato1b", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
    // Every name of the directory, with its content, as the host has them
    // (read by the literal name: CON.IXT is a file here, not the console).
    std::string listing() const {
        std::vector<std::string> rows;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::wstring path = L"\\\\?\\" + e.path().wstring();
            HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
            char buf[256];
            DWORD n = 0;
            if (h == INVALID_HANDLE_VALUE || !::ReadFile(h, buf, sizeof buf, &n, nullptr)) n = 0;
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
            rows.push_back(e.path().filename().string() + "=" + std::string(buf, n));
        }
        std::sort(rows.begin(), rows.end());
        std::string out;
        for (auto& r : rows) out += r + " ";
        return out;
    }
    // A file under a name that the host's paths take for a device.
    void write_literal(const std::string& name, std::string_view bytes) {
        std::wstring path = L"\\\\?\\" + std::filesystem::path(at(name)).wstring();
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        DWORD done = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        ::CloseHandle(h);
    }
};

TEST_F(WinHost, DevicesAndDirectoriesAreNoFiles) {
    testutil::make_dirs(at("SUB"));
    // Neither an extension nor lower case turns a device name into a file name: nul.txt is refused
    // like NUL. The directory SUB gets the same answers.
    for (const char* name : {"C:\\CON", "C:\\NUL", "C:\\COM1", "C:\\nul.txt", "C:\\LPT1.DAT", "C:\\SUB"}) {
        // The second access asks for creation, which must not get round the refusal either.
        for (std::uint16_t access :
             {dos::OPEN_READ, std::uint16_t(dos::OPEN_READ | dos::OPEN_WRITE | dos::OPEN_CREATE)}) {
            int fd = open_as(name, access);
            EXPECT_LT(fd, 0) << name;
            EXPECT_EQ(dos::last_error(), kAccess) << name;
            if (fd >= 0) dos::close(fd);
        }
        EXPECT_EQ(dos::find_file_size(name), -1) << name;
        EXPECT_EQ(dos::file_kind(name), dos::FileKind::special) << name;
    }
    // Nothing was created in place of a device.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string(), "SUB");
}

// On DOS a name such as CON.IXT is the device, so no file by it can be
// converted; a host file under that name is found (a copied installation
// has one) and its open is denied, for reading as for writing.
TEST_F(WinHost, AFileUnderADeviceNameIsFoundButNeverOpened) {
    for (const char* name : {"CON.IXT", "nul.cfg", "COM1.SHD", "Lpt9"}) {
        write_literal(name, "1a index");
        std::string dos_name = std::string("C:\\") + name;
        EXPECT_EQ(dos::find_file_size(dos_name), 8) << name;
        for (std::uint16_t access :
             {dos::OPEN_READ, kReadWrite, std::uint16_t(0x0202), std::uint16_t(0x0302)}) {
            int fd = open_as(dos_name.c_str(), access);
            EXPECT_LT(fd, 0) << name << " " << access;
            EXPECT_EQ(dos::last_error(), kAccess) << name << " " << access;
            if (fd >= 0) dos::close(fd);
        }
        EXPECT_EQ(dos::file_kind(dos_name), dos::FileKind::special) << name;
    }
    EXPECT_EQ(listing(), "COM1.SHD=1a index CON.IXT=1a index Lpt9=1a index nul.cfg=1a index ");
    // The scratch directory's own clean-up goes by the host's paths.
    for (const char* name : {"CON.IXT", "nul.cfg", "COM1.SHD", "Lpt9"})
        EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + std::filesystem::path(at(name)).wstring()).c_str())) << name;
}

// As on DOS, whoever runs the conversion: a writer's open is denied and the
// file keeps its bytes and its attribute; a reader's open is not.
TEST_F(WinHost, TheReadOnlyAttributeRefusesAWriter) {
    write_file(at("MAIN.CFG"), "1a main");
    ASSERT_TRUE(::SetFileAttributesA(at("MAIN.CFG").c_str(), FILE_ATTRIBUTE_READONLY));
    for (std::uint16_t access : {kReadWrite, std::uint16_t(dos::OPEN_WRITE | dos::OPEN_CREATE),
                                 std::uint16_t(0x0202), std::uint16_t(0x0302)}) {
        int fd = open_as("C:\\main.cfg", access);
        EXPECT_LT(fd, 0) << access;
        EXPECT_EQ(dos::last_error(), kAccess) << access;
        if (fd >= 0) dos::close(fd);
    }
    int fd = open_as("C:\\MAIN.CFG", dos::OPEN_READ);
    EXPECT_GE(fd, 0);
    if (fd >= 0) dos::close(fd);
    EXPECT_EQ(listing(), "MAIN.CFG=1a main ");
    EXPECT_TRUE(::GetFileAttributesA(at("MAIN.CFG").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WinHost, SharingModesOfTheOpens) {
    write_file(at("F.CFG"), "x");
    const auto rw = static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE);
    int r1 = open_as("C:\\F.CFG", dos::OPEN_READ);
    ASSERT_GE(r1, 0);
    // The other spelling reaches the same file, since Windows names ignore case.
    int r2 = open_as("C:\\f.cfg", dos::OPEN_READ);
    EXPECT_GE(r2, 0) << "readers share";
    EXPECT_LT(open_as("C:\\F.CFG", rw), 0) << "a writer wants the file alone";
    EXPECT_EQ(dos::last_error(), kAccess);
    // Both readers must be gone before the writer opens, because a single open reader is enough to
    // refuse it.
    dos::close(r1);
    dos::close(r2);
    int w = open_as("C:\\F.CFG", rw);
    ASSERT_GE(w, 0);
    EXPECT_LT(open_as("C:\\F.CFG", dos::OPEN_READ), 0) << "nobody reads what is being written";
    EXPECT_EQ(dos::last_error(), kAccess);
    dos::close(w);
}

// How the holder opens the file and what this process may then do. A shared holder still blocks
// writing, as it lets others read only.
struct HeldCase {
    bool exclusive;
    bool read_ok, write_ok;
};

TEST_F(WinHost, ASecondProcessHoldsTheFile) {
    write_file(at("MAIN.CFG"), "x");
    for (HeldCase c : {HeldCase{true, false, false}, HeldCase{false, true, false}}) {
        // Lives for one pass of the loop, so the first holder has let go before the second starts,
        // and none is left for the last check.
        Holder hold(at("MAIN.CFG"), c.exclusive);
        int r = open_as("C:\\MAIN.CFG", dos::OPEN_READ);
        EXPECT_EQ(r >= 0, c.read_ok) << c.exclusive;
        if (r >= 0) dos::close(r);
        else EXPECT_EQ(dos::last_error(), kAccess);
        int w = open_as("C:\\MAIN.CFG", static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE));
        EXPECT_EQ(w >= 0, c.write_ok) << c.exclusive;
        if (w >= 0) dos::close(w);
        else EXPECT_EQ(dos::last_error(), kAccess);
        // This process has closed its own handles by now, so the answer 1 comes from the holder,
        // whichever mode it uses.
        EXPECT_EQ(dos::held_by_other("C:\\MAIN.CFG"), 1);
    }
    EXPECT_EQ(dos::held_by_other("C:\\MAIN.CFG"), 0);
}

// Windows refuses to rename a file that another program holds open: the
// user phase stops at its rename and changes nothing.
TEST_F(WinHost, AHeldFileIsNotRenamed) {
    write_file(at("NAME.DAT"), "names");
    // Even the shared mode blocks a rename, because it grants other programs reading but not
    // deletion, which Windows requires for a rename.
    Holder hold(at("NAME.DAT"), false);
    dos::clear_last_error();
    EXPECT_FALSE(dos::rename_noreplace("C:\\NAME.DAT", "C:\\NAME.V1A"));
    EXPECT_EQ(dos::last_error(), kAccess);
    EXPECT_EQ(read_file(at("NAME.DAT")), "names");
    EXPECT_FALSE(testutil::exists(at("NAME.V1A")));
}

TEST_F(WinHost, RenameNeverReplaces) {
    write_file(at("NAME.DAT"), "new");
    // The existing target differs from the requested name only in case, which on Windows is still
    // the same name. The later rename to the free name USER.V1A shows that the refusal came from
    // the target.
    write_file(at("name.v1a"), "old");
    dos::clear_last_error();
    EXPECT_FALSE(dos::rename_noreplace("C:\\NAME.DAT", "C:\\NAME.V1A"));
    EXPECT_EQ(dos::last_error(), kExist);
    EXPECT_EQ(read_file(at("NAME.DAT")), "new");
    EXPECT_EQ(read_file(at("name.v1a")), "old");
    EXPECT_TRUE(dos::rename_noreplace("C:\\NAME.DAT", "C:\\USER.V1A"));
    EXPECT_EQ(read_file(at("USER.V1A")), "new");
    EXPECT_FALSE(testutil::exists(at("NAME.DAT")));
}

TEST_F(WinHost, ReplacementKeepsTheAttributesAndLeavesNothing) {
    write_file(at("SUBS.CFG"), "old content");
    ::SetFileAttributesA(at("SUBS.CFG").c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Opened for reading and writing, so no one else could read this file while the handle is
    // open. That read_file succeeds before the close shows that the name already leads to a
    // different file.
    int fd = open_as("C:\\SUBS.CFG", static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(dos::replace(fd, "new content, longer than the old"));
    // The new file is in place at once; the old content goes with the handle.
    EXPECT_EQ(read_file(at("SUBS.CFG")), "new content, longer than the old");
    dos::close(fd);
    EXPECT_EQ(read_file(at("SUBS.CFG")), "new content, longer than the old");
    // The hidden attribute was set on the old file, so finding it here proves that it was carried
    // over to the new one.
    DWORD attrs = ::GetFileAttributesA(at("SUBS.CFG").c_str());
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(leftovers().empty());
}

// One step of the replacement to break, and whether the file existed beforehand. The name becomes
// part of the test's name.
struct FailCase {
    const char* name;
    dos::Seam seam;
    bool existed;
};

class WinReplaceFails : public WinHost, public ::testing::WithParamInterface<FailCase> {};

TEST_P(WinReplaceFails, OldFileStaysAndNoTemporaryIsLeft) {
    const FailCase& c = GetParam();
    if (c.existed) write_file(at("QNET.CFG"), "old");
    // The create flag makes the file when it did not exist; after a failed replacement that new
    // file must be gone again.
    int fd = open_as("C:\\QNET.CFG",
                     static_cast<std::uint16_t>(dos::OPEN_READ | dos::OPEN_WRITE | dos::OPEN_CREATE));
    ASSERT_GE(fd, 0);
    // Armed after the open has succeeded, so the failure strikes the replacement and not the
    // setup.
    dos::fail_at(c.seam, 1);
    EXPECT_FALSE(dos::replace(fd, "new"));
    EXPECT_EQ(dos::last_error(), kIo);
    dos::close(fd);
    // Checked after the close, when the outcome is final: an old file is still there, and a file
    // made by this open is not.
    EXPECT_EQ(testutil::exists(at("QNET.CFG")), c.existed);
    if (c.existed) {
        EXPECT_EQ(read_file(at("QNET.CFG")), "old");
    }
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, WinReplaceFails,
                         ::testing::Values(FailCase{"Write", dos::Seam::write, true},
                                           FailCase{"Flush", dos::Seam::flush, true},
                                           FailCase{"Rename", dos::Seam::rename, true},
                                           FailCase{"FlushOfANewFile", dos::Seam::flush, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Each host call of a replacement failing in its turn: the old file is back
// under its own name with its own bytes and attributes, nothing else is
// left, and the host's cause is the one reported.
struct CallFault {
    const char* name;
    dos::host::Call call;
    long nth;
};

class WinReplaceCallFails : public WinHost, public ::testing::WithParamInterface<CallFault> {
protected:
    void SetUp() override {
        dos::reset_seams();
        dos::host::fail_nth(GetParam().call, GetParam().nth, ERROR_DISK_FULL);
    }
    void TearDown() override { dos::reset_seams(); }
};

TEST_P(WinReplaceCallFails, TheOldFileIsBackUnderItsName) {
    write_file(at("XTRN.CFG"), "1a xtrn");
    ASSERT_TRUE(::SetFileAttributesA(at("XTRN.CFG").c_str(), FILE_ATTRIBUTE_HIDDEN));
    int fd = open_as("C:\\XTRN.CFG", kReadWrite);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(dos::replace(fd, "1b xtrn, longer"));
    EXPECT_EQ(dos::last_error(), kNoSpace);
    EXPECT_GE(dos::host::count(GetParam().call), GetParam().nth) << "the step was reached";
    dos::close(fd);
    EXPECT_EQ(listing(), "XTRN.CFG=1a xtrn ");
    EXPECT_EQ(::GetFileAttributesA(at("XTRN.CFG").c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
              DWORD(FILE_ATTRIBUTE_HIDDEN));
    // And the next replacement goes through.
    fd = open_as("C:\\XTRN.CFG", kReadWrite);
    ASSERT_GE(fd, 0);
    dos::reset_seams();
    EXPECT_TRUE(dos::replace(fd, "1b xtrn"));
    dos::close(fd);
    EXPECT_EQ(listing(), "XTRN.CFG=1b xtrn ");
}

INSTANTIATE_TEST_SUITE_P(Steps, WinReplaceCallFails,
                         ::testing::Values(CallFault{"CreateTheTemporary", dos::host::Call::create_in, 1},
                                           CallFault{"GiveTheAttributes", dos::host::Call::set_attributes, 1},
                                           CallFault{"Flush", dos::host::Call::FlushFileBuffers, 1},
                                           CallFault{"RenameTheOldFileAside", dos::host::Call::rename_in, 1},
                                           CallFault{"RenameTheNewFileIn", dos::host::Call::rename_in, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WinHost, DrivesAndPaths) {
    // C: is the scratch directory (DOS_DRIVE_C); no other letter exists.
    EXPECT_EQ(dos::host_path("C:\\A\\..\\..\\B.CFG").value_or("-"), at("B.CFG"));
    // Forward slashes count as separators, a doubled one counts once, and the drive letter may be
    // lower case; the case of the names is kept. In the path before it, the second \"..\" is
    // already at the root and stays there. A path that cannot be mapped turns into \"-\", so it
    // fails the comparison.
    EXPECT_EQ(dos::host_path("c:/ctrl//main.cfg").value_or("-"), at("ctrl\\main.cfg"));
    dos::clear_last_error();
    EXPECT_FALSE(dos::host_path("D:\\X").has_value());
    EXPECT_EQ(dos::last_error(), kNoEnt);
    testutil::make_dirs(at("NODE1"));
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(at("NODE1"));
    // Needed after each change of the current directory or of the drive variable, so that the
    // lookups that follow see the new state.
    dos::reset_paths();
    EXPECT_EQ(dos::dos_cwd().value_or("-"), "C:\\NODE1");
    // Counted from C:\\NODE1, \"..\" leads to the root and then into CTRL. In the next check C:
    // without a backslash means the current directory of that drive, so the file lies in NODE1.
    EXPECT_EQ(dos::host_path("..\\CTRL\\MAIN.CFG").value_or("-"), at("CTRL\\MAIN.CFG"));
    EXPECT_EQ(dos::host_path("C:NODE.CFG").value_or("-"), at("NODE1\\NODE.CFG"));
    // With no variable every letter is the host's own.
    ::unsetenv("DOS_DRIVE_C");
    dos::reset_paths();
    // Without a mapping the current directory is reported by its full Windows path, no longer as
    // C:\\NODE1.
    EXPECT_EQ(dos::dos_cwd().value_or("-"), at("NODE1"));
    EXPECT_EQ(dos::host_path("D:\\X\\..\\..\\Y").value_or("-"), "D:\\Y");
    // Leaves the scratch directory before the fixture removes it, as Windows does not delete a
    // process's current directory. The variable is put back as well, so the fixture ends with the
    // mapping it began with.
    std::filesystem::current_path(cwd);
    ::setenv("DOS_DRIVE_C", dir.path().c_str(), 1);
    dos::reset_paths();
}

// The drive variables as on POSIX, but for none at all: then the host's
// own letters are the drives. (A variable set but empty cannot be made from
// inside: the C library drops it. The whole-program tests give one.)
TEST_F(WinHost, TheFirstWrongDriveVariableIsNamed) {
    write_file(at("FILE"), "x");
    struct Row {
        const char* name;
        std::vector<std::pair<char, std::string>> vars;
        dos::DriveFault::Kind kind;
        char letter;
        int err;
    } rows[] = {
        {"none", {}, dos::DriveFault::none, 0, 0},
        {"missing", {{'C', dir.path()}, {'E', at("GONE")}}, dos::DriveFault::unusable, 'E', kNoEnt},
        {"a file", {{'C', at("FILE")}}, dos::DriveFault::unusable, 'C', 20},
        {"first wrong letter", {{'B', at("FILE")}, {'C', ""}}, dos::DriveFault::unusable, 'B', 20},
        {"good", {{'C', dir.path()}}, dos::DriveFault::none, 0, 0},
    };
    for (const Row& r : rows) {
        for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DOS_DRIVE_") + c).c_str());
        for (auto& [letter, value] : r.vars)
            ::setenv((std::string("DOS_DRIVE_") + letter).c_str(), value.c_str(), 1);
        dos::reset_paths();
        dos::DriveFault f = dos::drive_fault();
        EXPECT_EQ(f.kind, r.kind) << r.name;
        EXPECT_EQ(f.letter, r.letter) << r.name;
        EXPECT_EQ(f.err, r.err) << r.name;
        if (r.kind == dos::DriveFault::unusable) {
            for (auto& [letter, value] : r.vars)
                if (letter == r.letter) {
                    EXPECT_EQ(f.value, value) << r.name;
                }
        }
    }
    for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DOS_DRIVE_") + c).c_str());
    ::setenv("DOS_DRIVE_C", dir.path().c_str(), 1);
    dos::reset_paths();
}

TEST_F(WinHost, ErrorsReadAsOnPosix) {
    struct Row {
        int err;
        const char* text;
    };
    // The numbers follow Linux: 36 is a name too long there, while the Windows runtime uses 38 for
    // it. 300 stands for a number without a text of its own.
    for (Row r : {Row{2, "No such file or directory"}, Row{5, "Input/output error"},
                  Row{12, "Cannot allocate memory"}, Row{13, "Permission denied"}, Row{17, "File exists"},
                  Row{28, "No space left on device"}, Row{30, "Read-only file system"},
                  Row{32, "Broken pipe"}, Row{36, "File name too long"}, Row{300, "Unknown error 300"}})
        EXPECT_EQ(dos::error_text(r.err), r.text) << r.err;
    dos::clear_last_error();
    // A missing directory on the way gives the same error as a missing file, although Windows has
    // separate codes for the two.
    EXPECT_LT(open_as("C:\\MISSING\\FILE.CFG", dos::OPEN_READ), 0);
    EXPECT_EQ(dos::last_error(), kNoEnt);
}

TEST_F(WinHost, KeysFromAPipeAreOneBytePerKey) {
    std::string keys;
    // The input is written as two literals because \"a\" is a hexadecimal digit and would
    // otherwise be read as part of the \\x1b escape.
    testutil::capture_stdout(
        [&] {
            for (int i = 0; i < 4; ++i) keys += std::to_string(dos::read_key()) + " ";
        },
        "\x1b"
        "a\r");
    // Escape is 27, a is 97 and carriage return stays 13. The fourth read finds the input at its
    // end and gives -1.
    EXPECT_EQ(keys, "27 97 13 -1 ");
}

}  // namespace

namespace {

// Run from a console only (the Wine tests give it one with script(1)): a key
// is read without line input or echo, and the console mode is as before.
TEST(WinConsole, KeyLeavesTheConsoleModeAsItWas) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD before = 0, after = 0;
    // GetConsoleMode succeeds for a console handle only, so its failure marks input from a pipe or
    // file, where there is no mode to compare.
    if (!::GetConsoleMode(in, &before)) GTEST_SKIP() << "standard input is no console";
    // Whoever runs this on a console has to supply the key q.
    EXPECT_EQ(dos::read_key(), 'q');
    ASSERT_TRUE(::GetConsoleMode(in, &after));
    EXPECT_EQ(after, before);
}

}  // namespace
