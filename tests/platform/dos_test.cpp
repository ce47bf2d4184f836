/*
 * Runs the dos layer against real files: most tests build a temporary directory, map a drive
 * letter to it, change into it and then call dos functions with DOS paths. Results are checked
 * twice over, by the return values and last_error() of the layer and by what the host itself shows
 * in the directory afterwards. The drive mapping, the working directory, the last error and the
 * seams are state that outlives a single call, so a test sets them up before the call that depends
 * on them. Failures inside the layer are forced with fail_at(), and other programs are played by
 * LockHolder or by writing straight to the host.
 */
#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "drives_fixture.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

TEST_F(Drives, WorkingDirectoryInDosForm) {
    TempDir t;
    testutil::make_dirs(t / "Node1/Sub");
    // The trailing slash is deliberate: it must neither spoil the prefix match nor show up in the
    // DOS form.
    map('C', t.path() + "/");
    cd(t.path());
    // A missing result becomes "?", which fails the comparison without reading an empty optional.
    // The drive's own directory keeps its backslash, while a directory below it ends without one.
    EXPECT_EQ(dos::dos_cwd().value_or("?"), "C:\\");
    cd(t / "Node1/Sub");
    EXPECT_EQ(dos::dos_cwd().value_or("?"), "C:\\Node1\\Sub");
}

// Both drives contain the working directory. Through C: it would be C:\bbs\node1, but D: covers
// more of the path and so gives D:\node1.
TEST_F(Drives, LongestMappedPrefixIsTheCurrentDrive) {
    TempDir t;
    testutil::make_dirs(t / "bbs/node1");
    map('C', t.path());
    map('D', t / "bbs");
    cd(t / "bbs/node1");
    EXPECT_EQ(dos::dos_cwd().value_or("?"), "D:\\node1");
}

// No default drive: without a variable, or with a wrong one, the fault says
// which and why, and a drive that is not mapped opens nothing.
TEST_F(Drives, OnlyAWorkingMappingIsADrive) {
    TempDir t;
    testutil::write_file(t / "FILE", "x");
    // Each row is one set of drive variables and the fault expected from it. With several mappings
    // a good one does not hide a bad one ("missing" blames E: although C: works), and of two bad
    // ones the lower letter is reported, B: before C:.
    struct Row {
        const char* name;
        std::vector<std::pair<char, std::string>> vars;
        dos::DriveFault::Kind kind;
        // 0 where no single letter is to blame.
        char letter;
        // The errno of the unusable directory; 0 where the fault is known without asking the host,
        // as for an empty variable.
        int err;
    } rows[] = {
        {"none", {}, dos::DriveFault::no_drive, 0, 0},
        {"empty", {{'D', ""}}, dos::DriveFault::empty, 'D', 0},
        {"missing", {{'C', t.path()}, {'E', t / "GONE"}}, dos::DriveFault::unusable, 'E', ENOENT},
        {"a file", {{'C', t / "FILE"}}, dos::DriveFault::unusable, 'C', ENOTDIR},
        {"first wrong letter", {{'B', t / "FILE"}, {'C', ""}}, dos::DriveFault::unusable, 'B', ENOTDIR},
        {"good", {{'C', t.path()}}, dos::DriveFault::none, 0, 0},
    };
    cd(t.path());
    for (const Row& r : rows) {
        // Every letter is cleared, or a row would inherit the drives of the row before it.
        for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DOS_DRIVE_") + c).c_str());
        for (auto& [letter, dir] : r.vars) map(letter, dir);
        // Must come after the variables are set and before the first question, so that the answers
        // rest on this row's mapping.
        dos::reset_paths();
        dos::DriveFault f = dos::drive_fault();
        EXPECT_EQ(f.kind, r.kind) << r.name;
        EXPECT_EQ(f.letter, r.letter) << r.name;
        EXPECT_EQ(f.err, r.err) << r.name;
        if (r.kind == dos::DriveFault::no_drive) {
            EXPECT_STREQ(f.example, "DOS_DRIVE_C=/srv/bbs");
        }
        // The fault must also quote the directory as the variable gave it; the loop finds the one
        // that belongs to the blamed letter.
        if (r.kind == dos::DriveFault::unusable)
            for (auto& [letter, dir] : r.vars)
                if (letter == r.letter) {
                    EXPECT_EQ(f.value, dir) << r.name;
                }
        if (r.kind == dos::DriveFault::none) continue;
        // C: as the host root is gone: nothing opens on an unmapped C:.
        if (!dos::drive_root('C')) {
            // The path names a file that does exist if C: is taken for the host's root, so a
            // fallback to that root would open it and fail the check.
            EXPECT_LT(dos::open(("C:" + t.path() + "/FILE").c_str(), dos::OPEN_READ), 0) << r.name;
            EXPECT_FALSE(dos::dos_cwd().has_value()) << r.name;
        }
    }
}

// The whole host as a drive is an explicit choice, which the checker names.
TEST_F(Drives, TheWholeHostIsNamed) {
    TempDir t;
    map('D', t.path());
    // 0 stands for no such drive; otherwise the answer is the letter.
    EXPECT_EQ(dos::whole_host_drive(), 0);
    map('C', "/");
    EXPECT_EQ(dos::whole_host_drive(), 'C');
    // Mapping the root is reported apart from the faults: the mapping itself counts as working.
    EXPECT_EQ(dos::drive_fault().kind, dos::DriveFault::none);
}

// The two temporary directories lie side by side, so no mapped prefix fits and the result is empty
// rather than a guess.
TEST_F(Drives, WorkingDirectoryOffEveryDriveHasNoDosForm) {
    TempDir a, b;
    map('C', a.path());
    cd(b.path());
    EXPECT_FALSE(dos::dos_cwd().has_value());
}

TEST_F(Drives, PathsResolveWithoutRegardToCase) {
    TempDir t;
    testutil::make_dirs(t / "BBS/Ctrl");
    testutil::make_dirs(t / "BBS/node1");
    testutil::write_file(t / "BBS/Ctrl/main.cfg", "x");
    map('C', t.path());
    cd(t / "BBS/node1");
    // Names found on the disk come back in the disk's spelling, CTRL as Ctrl, and names not found
    // come back as the caller wrote them. In "./x/../NEW.DAT" the directory x does not exist: ".."
    // removes it from the path by name, without a look at the disk.
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\BBS\\CTRL\\MAIN.CFG", t / "BBS/Ctrl/main.cfg"},
        {"..\\CTRL\\MAIN.CFG", t / "BBS/Ctrl/main.cfg"},
        {"\\bbs\\ctrl\\Main.Cfg", t / "BBS/Ctrl/main.cfg"},
        {"C:NODE.CFG", t / "BBS/node1/NODE.CFG"},     // relative on the current drive
        {"C:\\\\NODE.CFG", t / "NODE.CFG"},           // empty names are skipped
        {"C:\\..\\..\\BBS", t / "BBS"},               // never above the drive
        {"./x/../NEW.DAT", t / "BBS/node1/NEW.DAT"},  // new names as written
        {"C:/BBS/CTRL/", t / "BBS/Ctrl"},
    };
    for (auto& c : cases) EXPECT_EQ(dos::host_path(c.dos).value_or("?"), c.host) << c.dos;
}

TEST_F(Drives, ExactNameWinsOverACaseVariant) {
    TempDir t;
    testutil::write_file(t / "node.cfg", "a");
    testutil::write_file(t / "NODE.CFG", "b");
    testutil::write_file(t / "Node.Cfg", "c");
    map('C', t.path());
    cd(t.path());
    EXPECT_EQ(dos::host_path("Node.Cfg").value_or("?"), t / "Node.Cfg");
    // No file is spelled NODE.cfg, so all three variants match alike. Upper case sorts before
    // lower case in byte order, which puts NODE.CFG ahead of Node.Cfg and node.cfg and makes the
    // choice independent of the directory's own order.
    EXPECT_EQ(dos::host_path("NODE.cfg").value_or("?"), t / "NODE.CFG");  // first in byte order
}

// Names are looked up in a remembered listing; changes of the directory,
// ours or another program's, are seen.
TEST_F(Drives, CaseMatchingSeesChangesOfTheDirectory) {
    TempDir t;
    testutil::write_file(t / "general.ixt", "1");
    map('C', t.path());
    cd(t.path());
    EXPECT_EQ(dos::host_path("GENERAL.IXT").value_or("?"), t / "general.ixt");
    // The miss matters: it is answered before the file exists, and must not be remembered once it
    // does.
    EXPECT_EQ(dos::host_path("LATER.IXT").value_or("?"), t / "LATER.IXT");
    ::usleep(60000);
    // Adding a file changes the directory's modification time; the pause before it keeps that time
    // apart from the one the earlier lookups saw.
    testutil::write_file(t / "later.ixt", "2");  // another program
    EXPECT_EQ(dos::host_path("LATER.IXT").value_or("?"), t / "later.ixt");
    // The source is found in another case, while the new name is taken exactly as written, mixed
    // case included.
    ASSERT_TRUE(dos::rename_noreplace("GENERAL.IXT", "moved.IXT"));
    // With the file moved away the old name is a new name again, so it comes back in the caller's
    // spelling and no longer in the disk's.
    EXPECT_EQ(dos::host_path("GENERAL.IXT").value_or("?"), t / "GENERAL.IXT");
    EXPECT_EQ(dos::host_path("MOVED.ixt").value_or("?"), t / "moved.IXT");
}

// Opens and searches try the names as written first and match without
// regard to case only when they name nothing; both roads end at the same file.
TEST_F(Drives, OpenAndSearchFindNamesInAnyCase) {
    TempDir t;
    testutil::make_dirs(t / "Data/User");
    testutil::make_dirs(t / "node1");
    testutil::write_file(t / "Data/User/user.dat", "1234");
    testutil::write_file(t / "Data/User/USER.DAT", "ab");  // exact name wins
    map('C', t.path());
    cd(t / "node1");
    // The two files differ in size, 4 bytes and 2, so the size alone tells which of them a search
    // found.
    struct Case {
        const char* dos;
        std::string host;
        long size;
    } cases[] = {
        {"..\\Data\\User\\user.dat", t / "Data/User/user.dat", 4},
        {"..\\Data\\User\\USER.DAT", t / "Data/User/USER.DAT", 2},
        {"..\\DATA\\USER\\User.Dat", t / "Data/User/USER.DAT", 2},  // first in byte order
        {"\\data\\user\\user.dat", t / "Data/User/user.dat", 4},
    };
    for (auto& c : cases) {
        // Search and open are asked for the same path and must agree on the file: one is checked
        // by its size, the other by the host path behind its handle.
        EXPECT_EQ(dos::find_file_size(c.dos), c.size) << c.dos;
        int fd = dos::open(c.dos, dos::OPEN_READ);
        ASSERT_GE(fd, 0) << c.dos;
        EXPECT_EQ(dos::handle_host_path(fd), c.host) << c.dos;
        dos::close(fd);
    }
    // A new file goes into the existing Data/User, matched without regard to case. Only the last
    // name is new, and it is kept as written.
    int fd = dos::open("..\\DATA\\USER\\NAME.DAT", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dos::handle_host_path(fd), t / "Data/User/NAME.DAT");
    dos::close(fd);
    // OPEN_READ on a path whose directory is missing gives the same error as a missing file.
    EXPECT_EQ(dos::open("..\\DATA\\NONE\\X.DAT", dos::OPEN_READ), -1);
    EXPECT_EQ(dos::last_error(), ENOENT);
    EXPECT_EQ(dos::find_file_size("..\\data\\user\\none.dat"), -1);
}

// A search for a missing name may be answered from the remembered listing;
// a file that another program or the converter itself adds afterwards is
// still found.
TEST_F(Drives, FileSearchSeesFilesAddedAfterAMiss) {
    TempDir t;
    testutil::make_dirs(t / "SUBS");
    testutil::write_file(t / "SUBS/general.ixt", "1");
    map('C', t.path());
    cd(t.path());
    ::usleep(60000);  // the directory's time is settled: its listing is not racy
    EXPECT_EQ(dos::find_file_size("SUBS\\LATER.IXT"), -1);
    EXPECT_EQ(dos::find_file_size("SUBS\\GENERAL.IXT"), 1);
    // The second miss comes right after a hit in the same directory, when a remembered listing can
    // answer it.
    EXPECT_EQ(dos::find_file_size("SUBS\\LATER.IXT"), -1);
    testutil::write_file(t / "SUBS/later.ixt", "22");  // another program
    // Found through a name in another case than the one on the disk; the size 2 is that of "22".
    EXPECT_EQ(dos::find_file_size("SUBS\\LATER.IXT"), 2);
    ::usleep(60000);
    EXPECT_EQ(dos::find_file_size("SUBS\\OWN.IXT"), -1);
    int fd = dos::open("SUBS\\OWN.IXT", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    // The file gets its three bytes from replace(), not from the open, so the search below must
    // see the size after the replacement.
    ASSERT_TRUE(dos::replace(fd, "333"));
    dos::close(fd);
    EXPECT_EQ(dos::find_file_size("SUBS\\own.ixt"), 3);
}

// A letter without a mapping has no host path at all, and opening on it looks to the caller like a
// missing file.
TEST_F(Drives, UnmappedDriveDoesNotExist) {
    TempDir t;
    map('C', t.path());
    cd(t.path());
    EXPECT_FALSE(dos::host_path("Q:\\X.CFG").has_value());
    EXPECT_EQ(dos::open("Q:\\X.CFG", dos::OPEN_READ), -1);
    EXPECT_EQ(dos::last_error(), ENOENT);
}

TEST_F(Drives, SharingFollowsTheAccessMode) {
    TempDir t;
    testutil::write_file(t / "F.DAT", "data");
    map('C', t.path());
    cd(t.path());
    {
        // The second argument chooses the lock: false holds the file as a reader does, true as a
        // writer does.
        testutil::LockHolder reader(t / "F.DAT", false);
        int fd = dos::open("F.DAT", dos::OPEN_READ);
        EXPECT_GE(fd, 0) << "readers share";
        if (fd >= 0) dos::close(fd);
        EXPECT_EQ(dos::open("F.DAT", dos::OPEN_WRITE), -1) << "a writer wants the file alone";
        EXPECT_EQ(dos::last_error(), EACCES);
    }
    {
        testutil::LockHolder writer(t / "F.DAT", true);
        // The block above left EACCES behind; without clearing it the check below could pass on
        // the old value.
        dos::clear_last_error();
        EXPECT_EQ(dos::open("F.DAT", dos::OPEN_READ), -1);
        EXPECT_EQ(dos::last_error(), EACCES);
    }
    // Within the program too: a second open of a held file is denied.
    int w = dos::open("F.DAT", dos::OPEN_WRITE);
    ASSERT_GE(w, 0);
    EXPECT_EQ(dos::open("F.DAT", dos::OPEN_READ), -1);
    dos::close(w);
}

TEST_F(Drives, OpenNeverTruncatesAndCreatesOnlyWithCreate) {
    TempDir t;
    testutil::write_file(t / "OLD.CFG", "old bytes");
    map('C', t.path());
    cd(t.path());
    // Even with OPEN_TRUNCATE the old bytes must survive open and close: content is exchanged by
    // replace(), so a run that stops between the two loses nothing.
    int fd = dos::open("old.cfg", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    dos::close(fd);
    EXPECT_EQ(testutil::read_file(t / "OLD.CFG"), "old bytes");
    EXPECT_EQ(dos::open("NEW.CFG", dos::OPEN_WRITE), -1);
    EXPECT_EQ(dos::last_error(), ENOENT);
    fd = dos::open("NEW.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    dos::close(fd);
    EXPECT_TRUE(testutil::exists(t / "NEW.CFG"));
}

// Reads and writes at a position touch only those bytes, stop short at the
// end of the file, and count on the read and write seams like the others.
TEST_F(Drives, ReadAndWriteAtAPosition) {
    TempDir t;
    testutil::write_file(t / "USER.DAT", "0123456789");
    map('C', t.path());
    cd(t.path());
    int fd = dos::open("USER.DAT", dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    // Overwrites "45" in the middle, which gives 0123ab6789.
    EXPECT_EQ(dos::write_at(fd, "ab", 2, 4), 2);
    // Position 10 is the end of the file, so this write extends it to 13 bytes.
    EXPECT_EQ(dos::write_at(fd, "xyz", 3, 10), 3);
    // One more than the calls counted so far makes the very next write fail, however many came
    // before.
    dos::fail_at(dos::Seam::write, dos::seam_calls(dos::Seam::write) + 1);
    EXPECT_EQ(dos::write_at(fd, "!", 1, 0), -1);
    EXPECT_EQ(dos::last_error(), EIO);
    dos::close(fd);
    // Still starting with "0": the failed write of "!" at position 0 changed nothing.
    EXPECT_EQ(testutil::read_file(t / "USER.DAT"), "0123ab6789xyz");

    fd = dos::open("USER.DAT", dos::OPEN_READ);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(dos::read_at(fd, buf, 4, 3), 4);
    EXPECT_EQ(std::string(buf, 4), "3ab6");
    // Eight bytes are asked for at position 9 of 13, so the four that remain are returned.
    EXPECT_EQ(dos::read_at(fd, buf, 8, 9), 4);
    EXPECT_EQ(std::string(buf, 4), "9xyz");
    // Reading at the very end is no error: it gives 0, where a failure gives -1.
    EXPECT_EQ(dos::read_at(fd, buf, 8, 13), 0);
    // The handle's own position stays at the start.
    EXPECT_EQ(dos::read(fd, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "01");
    dos::fail_at(dos::Seam::read, dos::seam_calls(dos::Seam::read) + 1);
    EXPECT_EQ(dos::read_at(fd, buf, 2, 0), -1);
    EXPECT_EQ(dos::last_error(), EIO);
    dos::close(fd);
}

// Counts the entries of /proc/self/fd. The listing holds a descriptor of its own while it runs,
// which is counted every time, so only the comparison of two counts means anything.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A reader's second open of a file takes the short way only while the name
// leads to the file that open() checked; too short a file is left neither
// open nor locked, and anything else goes the usual way, with nothing said.
TEST_F(Drives, ReopenTakesOnlyTheFileCheckedBefore) {
    TempDir t;
    testutil::write_file(t / "USER.V1A", "0123456789");
    testutil::write_file(t / "OTHER", "abcdefghij");
    map('C', t.path());
    cd(t.path());
    // Starts as 0 so that the -1 expected below shows that a refused reopen sets it.
    int fd = 0;
    EXPECT_EQ(dos::reopen_known("USER.V1A", 10, fd), dos::Reopen::not_known) << "never checked";
    EXPECT_EQ(fd, -1);
    // This open makes the name known, and closing the handle does not make it unknown again.
    int first = dos::open("USER.V1A", dos::OPEN_READ);
    ASSERT_GE(first, 0);
    dos::close(first);

    ASSERT_EQ(dos::reopen_known("user.v1a", 10, fd), dos::Reopen::not_known) << "another spelling";
    // The second argument is the least size accepted: the file has exactly 10 bytes, so 10 opens
    // it and 11 further down is too short.
    ASSERT_EQ(dos::reopen_known("USER.V1A", 10, fd), dos::Reopen::opened);
    char buf[4] = {};
    EXPECT_EQ(dos::read_at(fd, buf, 4, 6), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(dos::open("USER.V1A", dos::OPEN_WRITE), -1) << "held for readers, as open() holds it";
    EXPECT_EQ(dos::handle_host_path(fd), t / "USER.V1A");
    dos::close(fd);

    // Taken while nothing of this test is open, as the measure for descriptors left behind.
    std::size_t before = open_descriptors();
    EXPECT_EQ(dos::reopen_known("USER.V1A", 11, fd), dos::Reopen::too_short);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(open_descriptors(), before);
    {
        testutil::LockHolder writer(t / "USER.V1A", true);
        // Counted afresh, since the lock holder may have descriptors of its own.
        std::size_t with_holder = open_descriptors();
        dos::clear_last_error();
        EXPECT_EQ(dos::reopen_known("USER.V1A", 10, fd), dos::Reopen::not_known) << "a lock held";
        EXPECT_EQ(dos::last_error(), 0);
        EXPECT_EQ(open_descriptors(), with_holder);
    }
    // The name now leads to another file of the same length. Asking for 1 byte only rules out the
    // size as the reason for the refusal.
    std::filesystem::rename(t / "OTHER", t / "USER.V1A");
    EXPECT_EQ(dos::reopen_known("USER.V1A", 1, fd), dos::Reopen::not_known) << "another file by the name";
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Drives, ReplaceSwapsTheWholeContentAndKeepsPermissions) {
    TempDir t;
    testutil::write_file(t / "MAIN.CFG", "old");
    ::chmod((t / "MAIN.CFG").c_str(), 0640);
    map('C', t.path());
    cd(t.path());
    int fd = dos::open("MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dos::replace(fd, "new content\r\n"));
    dos::close(fd);
    EXPECT_EQ(testutil::read_file(t / "MAIN.CFG"), "new content\r\n");
    struct stat st;
    ASSERT_EQ(::stat((t / "MAIN.CFG").c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Drives, ReplaceThroughALinkKeepsTheLink) {
    TempDir t;
    testutil::make_dirs(t / "real");
    testutil::write_file(t / "real/SUBS.CFG", "old");
    // The target is relative to the link's own directory.
    ASSERT_EQ(::symlink("real/SUBS.CFG", (t / "SUBS.CFG").c_str()), 0);
    map('C', t.path());
    cd(t.path());
    int fd = dos::open("SUBS.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dos::replace(fd, "new"));
    dos::close(fd);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file even with the
    // link intact.
    ASSERT_EQ(::lstat((t / "SUBS.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testutil::read_file(t / "real/SUBS.CFG"), "new");
}

// Any failing step of a replacement leaves the old file and no temporary.
TEST_F(Drives, FailedReplaceLeavesTheOldFile) {
    // These are the steps of a replacement that can be made to fail; each gets a fresh directory,
    // so one round cannot hide what another left.
    for (dos::Seam seam : {dos::Seam::write, dos::Seam::flush, dos::Seam::rename}) {
        TempDir t;
        testutil::write_file(t / "DIRS.CFG", "old bytes");
        map('C', t.path());
        cd(t.path());
        // Calls are counted from here, so that the 1 below means the first call of this round.
        dos::reset_seams();
        dos::fail_at(seam, 1);
        int fd = dos::open("DIRS.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
        ASSERT_GE(fd, 0);
        // Cleared after the open, so that an error found below comes from replace().
        dos::clear_last_error();
        EXPECT_FALSE(dos::replace(fd, "new"));
        EXPECT_NE(dos::last_error(), 0);
        dos::close(fd);
        EXPECT_EQ(testutil::read_file(t / "DIRS.CFG"), "old bytes");
        int entries = 0;
        for (auto& e : std::filesystem::directory_iterator(t.path())) (void)e, ++entries;
        // One entry, DIRS.CFG itself.
        EXPECT_EQ(entries, 1) << "temporary file left behind";
    }
}

TEST_F(Drives, FailedReplaceOfANewFileLeavesNothing) {
    TempDir t;
    map('C', t.path());
    cd(t.path());
    dos::fail_at(dos::Seam::write, 1);
    int fd = dos::open("QNET.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(dos::replace(fd, "new"));
    dos::close(fd);
    // A file created by open() stays after a plain close, but after a failed replacement it must
    // be gone: an empty file could be taken for a real one.
    EXPECT_FALSE(testutil::exists(t / "QNET.CFG"));
}

TEST_F(Drives, RenameNeverReplacesAnyCaseVariant) {
    TempDir t;
    testutil::write_file(t / "NAME.DAT", "1a names");
    testutil::write_file(t / "name.v1a", "saved");
    map('C', t.path());
    cd(t.path());
    // The host would allow this rename, since name.v1a and NAME.V1A are two names to it. As DOS
    // names they are one, so the target counts as taken.
    EXPECT_FALSE(dos::rename_noreplace("NAME.DAT", "NAME.V1A"));
    EXPECT_EQ(dos::last_error(), EEXIST);
    EXPECT_EQ(testutil::read_file(t / "name.v1a"), "saved");
    EXPECT_EQ(testutil::read_file(t / "NAME.DAT"), "1a names");
    EXPECT_TRUE(dos::rename_noreplace("name.dat", "USER.V1A"));
    EXPECT_EQ(testutil::read_file(t / "USER.V1A"), "1a names");
    EXPECT_FALSE(testutil::exists(t / "NAME.DAT"));
}

// A case variant beside the file is the same DOS name: which of the two
// the board reads is not the replacement's to choose. Nothing moves.
TEST_F(Drives, ReplacementBesideACaseVariantIsRefused) {
    TempDir t;
    testutil::write_file(t / "QNET.CFG", "1a");
    testutil::write_file(t / "qnet.cfg", "another");
    map('C', t.path());
    cd(t.path());
    int fd = dos::open("QNET.CFG", dos::OPEN_READ | dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    // Refused although the handle is on the exact name and the open succeeded: the check for
    // variants belongs to the replacement.
    EXPECT_FALSE(dos::replace(fd, "1b"));
    EXPECT_EQ(dos::last_error(), EEXIST);
    dos::close(fd);
    EXPECT_EQ(testutil::read_file(t / "QNET.CFG"), "1a");
    EXPECT_EQ(testutil::read_file(t / "qnet.cfg"), "another");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(t.path())) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QNET.CFG", "qnet.cfg"})) << "a temporary file is left";
    // Without the variant it goes through.
    std::filesystem::remove(t / "qnet.cfg");
    fd = dos::open("QNET.CFG", dos::OPEN_READ | dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dos::replace(fd, "1b"));
    dos::close(fd);
    EXPECT_EQ(testutil::read_file(t / "QNET.CFG"), "1b");
}

TEST_F(Drives, FileSearchFindsRegularFilesOnly) {
    TempDir t;
    testutil::write_file(t / "EMPTY.IXT", "");
    testutil::write_file(t / "FULL.IXT", "12345");
    testutil::make_dirs(t / "DIR.IXT");
    map('C', t.path());
    cd(t.path());
    // An empty file gives 0 and a missing one -1, so a caller must not treat the two alike.
    EXPECT_EQ(dos::find_file_size("empty.ixt"), 0);
    EXPECT_EQ(dos::find_file_size("FULL.IXT"), 5);
    // A directory by that name counts as not found.
    EXPECT_EQ(dos::find_file_size("DIR.IXT"), -1);
    EXPECT_EQ(dos::find_file_size("NONE.IXT"), -1);
}

TEST_F(Drives, StreamSeesEndOfFileLikeALineReader) {
    TempDir t;
    testutil::write_file(t / "A.CFG", "one\ntwo");
    map('C', t.path());
    cd(t.path());
    auto s = dos::fopen_read("A.CFG");
    ASSERT_TRUE(s);
    char buf[16];
    // The count includes the LF but not the terminating NUL.
    EXPECT_EQ(s->gets(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "one\n");
    EXPECT_FALSE(s->eof());
    EXPECT_EQ(s->gets(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "two");
    EXPECT_TRUE(s->eof()) << "a last line without LF sets end of file as it is read";
    EXPECT_EQ(s->gets(buf, sizeof buf), 0u);
}

// Lines are taken a buffer at a time; across the stream's 4096-byte
// buffers they must come out, and the end of file must be seen, exactly as
// a reader taking one byte after the other sees them.
TEST_F(Drives, StreamLinesAcrossBuffersMatchByteByByteReading) {
    TempDir t;
    map('C', t.path());
    cd(t.path());
    // Builds one line for each length, the LF not counted in it. Each line repeats its own letter,
    // so bytes taken from a neighbouring line show up in the comparison. Without final_lf the last
    // LF is dropped: {4095} gives 4096 bytes with it, 4095 without.
    auto lines_of = [](std::initializer_list<std::size_t> lengths, bool final_lf) {
        std::string s;
        char c = 'a';
        for (std::size_t len : lengths) {
            s += std::string(len, c) + "\n";
            c = c == 'z' ? 'a' : static_cast<char>(c + 1);
        }
        if (!final_lf && !s.empty()) s.pop_back();
        return s;
    };
    // The lengths are set around the 4096-byte buffer: 4095 and its LF fill it exactly, while
    // after 4000 and its LF the 300-byte line starts at 4001 and runs past the end. The 5000-byte
    // line is longer than a whole buffer.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a line ends at the buffer's end", lines_of({4095, 10}, true)},
        {"the file ends at the buffer's end", lines_of({4095}, true)},
        {"a line across the buffer's end", lines_of({4000, 300, 5000, 7}, false)},
        {"a long last line without LF", lines_of({9000}, false)},
        {"short lines", lines_of({0, 1, 2, 254, 255, 256, 0}, true)},
        {"empty file", ""},
    };
    // The reference: one byte after the other, as a C line reader does.
    auto by_bytes = [](dos::InStream& s, char* buf, std::size_t n) {
        std::size_t got = 0;
        // Leaves room for the NUL: with n = 2 a call takes a single byte.
        while (got + 1 < n) {
            int c = s.getc();
            if (c < 0) break;
            buf[got++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        buf[got] = '\0';
        return got;
    };
    for (const auto& c : cases) {
        // The caller's buffer runs from one byte per call (2) to room for every line here in a
        // single call (10000), so that a line is cut by the caller's limit, by the stream's buffer
        // or by both.
        for (std::size_t n : {2u, 5u, 256u, 10000u}) {
            testutil::write_file(t / "F.CFG", c.bytes);
            // Two streams on the same file, one for each way of reading; they can be open together
            // because readers share.
            auto a = dos::fopen_read("F.CFG");
            auto b = dos::fopen_read("F.CFG");
            ASSERT_TRUE(a && b) << c.what;
            std::vector<char> ba(n), bb(n);
            for (int call = 0;; ++call) {
                std::size_t ga = a->gets(ba.data(), n), gb = by_bytes(*b, bb.data(), n);
                ASSERT_EQ(ga, gb) << c.what << ", n " << n << ", call " << call;
                ASSERT_EQ(std::string(ba.data(), ga), std::string(bb.data(), gb))
                    << c.what << ", call " << call;
                ASSERT_EQ(a->eof(), b->eof()) << c.what << ", n " << n << ", call " << call;
                // Leaves only after the empty call has been compared too, so the end of file is
                // checked as well.
                if (ga == 0) break;
            }
        }
    }
}

TEST_F(Drives, AllocationSeamFailsTheNthRequest) {
    // The failure strikes once: the second request is refused and the third succeeds again.
    dos::fail_at(dos::Seam::alloc, 2);
    EXPECT_TRUE(dos::alloc_ok(10));
    EXPECT_FALSE(dos::alloc_ok(10));
    EXPECT_EQ(dos::last_error(), ENOMEM);
    EXPECT_TRUE(dos::alloc_ok(10));
}

TEST_F(Drives, ReadOnlyModeRefusesEveryChange) {
    TempDir t;
    testutil::write_file(t / "X.CFG", "x");
    map('C', t.path());
    cd(t.path());
    dos::set_read_only(true);
    EXPECT_EQ(dos::open("X.CFG", dos::OPEN_WRITE), -1);
    EXPECT_EQ(dos::last_error(), EROFS);
    EXPECT_FALSE(dos::rename_noreplace("X.CFG", "Y.CFG"));
    int fd = dos::open("X.CFG", dos::OPEN_READ);
    EXPECT_GE(fd, 0);
    if (fd >= 0) dos::close(fd);
    // Switched off again before the test ends, as the mode holds for every later call.
    dos::set_read_only(false);
    EXPECT_TRUE(testutil::exists(t / "X.CFG"));
}

TEST_F(Drives, CheckerProbesTouchNothing) {
    TempDir t;
    testutil::write_file(t / "SUBS.CFG", "x");
    testutil::make_dirs(t / "RO");
    map('C', t.path());
    cd(t.path());
    // Three answers: 0 for a free file, 1 for a held one and -1 for one that does not exist.
    EXPECT_EQ(dos::held_by_other("subs.cfg"), 0);
    {
        testutil::LockHolder reader(t / "SUBS.CFG", false);
        EXPECT_EQ(dos::held_by_other("SUBS.CFG"), 1) << "a reader blocks a writer";
    }
    EXPECT_EQ(dos::held_by_other("NONE.CFG"), -1);
    EXPECT_TRUE(dos::dir_writable("C:\\"));
    ::chmod((t / "RO").c_str(), 0555);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(dos::dir_writable("RO\\"));
    }
    EXPECT_GT(dos::free_bytes("C:\\"), 0);
    // Probing for locks and for write access must leave the content as it was.
    EXPECT_EQ(testutil::read_file(t / "SUBS.CFG"), "x");
}

// Each change of TZ is followed by tzset(), which makes the C library take it up. The last one
// puts the zone to UTC for whatever runs next in this process.
TEST(LocalTime, MidnightFollowsTheZone) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The second day of 1970 starts one day, 86400 seconds, after the epoch.
    EXPECT_EQ(dos::local_midnight(1970, 1, 2), 86400);
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // EST5 lies five hours behind UTC, so its midnight comes at 05:00 UTC: 86400 + 18000 = 104400.
    EXPECT_EQ(dos::local_midnight(1970, 1, 2), 86400 + 5 * 3600);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace
