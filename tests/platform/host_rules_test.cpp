// The rules a hostile host meets: only regular files inside the mapped
// drives are opened, never blocking; replacements write through links only
// into the drives and keep owner, group and permission bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "drives_fixture.h"
#include "platform/dos.h"
#include "platform/posix/host_calls.h"
#include "test_util.h"

using testutil::TempDir;

namespace {

// Puts a scratch tree on the real disk, with drive C: in one half and a directory off the drives
// in the other, and drives the dos:: calls against it. Helpers plant links, FIFOs and sockets with
// plain POSIX calls, behind the back of the dos layer, and the tests then go in by bare DOS names,
// which resolve against the directory that SetUp changes into. Results are judged twice: by the
// return value with dos::last_error(), cleared beforehand where the code matters, and by looking
// at the disk with POSIX calls. Two tests also compare counts of host calls before and after.
class HostRules : public Drives {
protected:
    // C: is `t`/drive; `t`/outside lies off every drive.
    void SetUp() override {
        Drives::SetUp();
        testutil::make_dirs(t / "drive/sub");
        testutil::make_dirs(t / "outside");
        testutil::write_file(t / "drive/PLAIN.CFG", "plain");
        testutil::write_file(t / "outside/HOST.CFG", "host file");
        map('C', t / "drive");
        cd(t / "drive");
    }
    std::string drive(const std::string& rel) const { return t / ("drive/" + rel); }
    // The target is stored as given, so a relative one resolves from the directory of the link:
    // "../outside/HOST.CFG" placed in `t`/drive leads to `t`/outside/HOST.CFG. A failed ASSERT
    // leaves just this helper; the test calling it runs on.
    void link(const std::string& target, const std::string& rel) const {
        ASSERT_EQ(::symlink(target.c_str(), drive(rel).c_str()), 0) << rel;
    }
    void fifo(const std::string& rel) const { ASSERT_EQ(::mkfifo(drive(rel).c_str(), 0644), 0) << rel; }
    void socket_at(const std::string& rel) const {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string p = drive(rel);
        // Strictly less, because the copy below leaves out the NUL: the zeroed sockaddr supplies
        // it, and needs one byte of room left. A long temporary directory would fail here.
        ASSERT_LT(p.size(), sizeof a.sun_path);
        std::memcpy(a.sun_path, p.c_str(), p.size());
        // It is bind that creates the name on disk, and the name outlives the closed descriptor.
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(s);
    }
    // Everything that is not a regular file inside the drive, by DOS name.
    void plant_hostile_names() {
        fifo("PIPE.CFG");
        socket_at("SOCK.CFG");
        link("/dev/null", "NULL.CFG");
        // The same outside file by an absolute and by a relative link, so that the verdict cannot
        // hang on how the target is spelled.
        link(t / "outside/HOST.CFG", "OUT.CFG");
        link("../outside/HOST.CFG", "REL.CFG");
        link("NOWHERE.CFG", "DANGLE.CFG");
        link("sub", "DIRLINK.CFG");
        // The one link that must keep working: it ends at a regular file within the drive.
        link("PLAIN.CFG", "INSIDE.CFG");
    }
    TempDir t;
};

TEST_F(HostRules, WhatAPathNames) {
    plant_hostile_names();
    // Kind goes before place: NULL.CFG leads off the drives too, yet counts as special because its
    // target is a device. A dangling link is special and not missing, since the name itself
    // exists; an unmapped drive letter is just missing.
    struct Row {
        const char* dos;
        dos::FileKind kind;
    } rows[] = {
        {"PLAIN.CFG", dos::FileKind::regular},     {"plain.cfg", dos::FileKind::regular},
        {"INSIDE.CFG", dos::FileKind::regular},    {"MISSING.CFG", dos::FileKind::missing},
        {"Q:\\PLAIN.CFG", dos::FileKind::missing}, {"SUB", dos::FileKind::special},
        {"DIRLINK.CFG", dos::FileKind::special},   {"PIPE.CFG", dos::FileKind::special},
        {"SOCK.CFG", dos::FileKind::special},      {"NULL.CFG", dos::FileKind::special},
        {"DANGLE.CFG", dos::FileKind::special},    {"OUT.CFG", dos::FileKind::outside},
        {"REL.CFG", dos::FileKind::outside},
    };
    for (const Row& r : rows) {
        dos::clear_last_error();
        EXPECT_EQ(dos::file_kind(r.dos), r.kind) << r.dos;
        // Asking for the kind is a query: even a missing name leaves no error behind.
        EXPECT_EQ(dos::last_error(), 0) << r.dos;
    }
}

// A file written anew takes the old one's owner and group at once, and
// bits that still let its owner write it; the old bits come last.
TEST_F(HostRules, OwnerGroupAndModeCopiedOntoAHandle) {
    testutil::write_file(drive("NAME.V1A"), "old list");
    ::chmod(drive("NAME.V1A").c_str(), 0440);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(drive("NAME.V1A").c_str(), 65534, 65534), 0);
    }
    auto mode_of = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat(drive(name).c_str(), &st), 0);
        return st;
    };
    int fd = dos::open("NAME.DAT", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dos::copy_owner("NAME.V1A", fd));
    struct stat st = mode_of("NAME.DAT");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    } else {
        EXPECT_EQ(st.st_uid, ::geteuid());  // not ours to give away
    }
    EXPECT_TRUE(dos::copy_mode("NAME.V1A", fd));
    dos::close(fd);
    EXPECT_EQ(mode_of("NAME.DAT").st_mode & 07777, 0440u);

    fd = dos::open("OTHER.DAT", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    for (auto copy : {&dos::copy_owner, &dos::copy_mode}) {
        dos::clear_last_error();
        EXPECT_FALSE(copy("NOSUCH.V1A", fd));
        EXPECT_EQ(dos::last_error(), ENOENT);
    }
    dos::close(fd);
}

// Every hostile name fails its open at once, for reading as for writing,
// and the things behind it stay as they were.
TEST_F(HostRules, OnlyRegularFilesInsideTheDrivesOpen) {
    plant_hostile_names();
    link("../outside", "OUTDIR");
    struct Row {
        const char* dos;
        int read_err, write_err;
    } rows[] = {
        {"SUB", EACCES, EACCES},
        {"DIRLINK.CFG", EACCES, EACCES},
        {"PIPE.CFG", EACCES, EACCES},
        {"SOCK.CFG", EACCES, EACCES},
        {"NULL.CFG", EACCES, EACCES},
        {"OUT.CFG", EACCES, EACCES},
        {"REL.CFG", EACCES, EACCES},
        {"OUTDIR\\HOST.CFG", EACCES, EACCES},
        {"OUTDIR\\NEW.CFG", EACCES, EACCES},  // not looked for out there, nor created
        {"DANGLE.CFG", ENOENT, ENOENT},       // nor through a dangling link
    };
    for (bool write : {false, true}) {
        std::uint16_t access =
            write ? dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE : dos::OPEN_READ;
        for (const Row& r : rows) {
            dos::clear_last_error();
            int fd = dos::open(r.dos, access);
            EXPECT_LT(fd, 0) << r.dos << " access " << access;
            if (fd >= 0) dos::close(fd);
            EXPECT_EQ(dos::last_error(), write ? r.write_err : r.read_err) << r.dos << " access " << access;
        }
        auto stream = dos::fopen_read("PIPE.CFG");
        EXPECT_EQ(stream, nullptr);
    }
    EXPECT_EQ(testutil::read_file(t / "outside/HOST.CFG"), "host file");
    EXPECT_FALSE(testutil::exists(t / "outside/NEW.CFG"));
    EXPECT_FALSE(testutil::exists(drive("NOWHERE.CFG")));
    struct stat st;
    ASSERT_EQ(::stat(drive("PIPE.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The probes of the checker do not wait on a FIFO either.
    EXPECT_EQ(dos::held_by_other("PIPE.CFG"), -1);
    EXPECT_EQ(dos::find_file_size("PIPE.CFG"), -1);
}

// A file opened again while it is still the one checked needs no second
// look at its path; whatever has taken its name since is checked in full.
TEST_F(HostRules, AFileOpenedAgainIsCheckedAgainOnlyWhenItChanged) {
    namespace host = dos::host;
    auto reopen = [](std::uint16_t access) {
        int fd = dos::open("PLAIN.CFG", access);
        if (fd >= 0) dos::close(fd);
        return fd >= 0;
    };
    ASSERT_TRUE(reopen(dos::OPEN_READ));
    long walks = host::count(host::Call::openat) + host::count(host::Call::openat2);
    ASSERT_TRUE(reopen(dos::OPEN_READ));
    ASSERT_TRUE(reopen(dos::OPEN_WRITE));
    EXPECT_EQ(host::count(host::Call::openat) + host::count(host::Call::openat2), walks);

    enum class Swap { other_file, fifo, link_outside };
    struct Row {
        const char* name;
        Swap swap;
        bool opens;
    } rows[] = {
        {"another file", Swap::other_file, true},
        {"a FIFO", Swap::fifo, false},
        {"a link outside", Swap::link_outside, false},
    };
    for (const Row& r : rows) {
        testutil::write_file(drive("PLAIN.CFG"), "plain");
        ASSERT_TRUE(reopen(dos::OPEN_READ)) << r.name;
        ASSERT_EQ(::unlink(drive("PLAIN.CFG").c_str()), 0);
        switch (r.swap) {
        case Swap::other_file: testutil::write_file(drive("PLAIN.CFG"), "new"); break;
        case Swap::fifo: fifo("PLAIN.CFG"); break;
        case Swap::link_outside: link(t / "outside/HOST.CFG", "PLAIN.CFG"); break;
        }
        dos::clear_last_error();
        EXPECT_EQ(reopen(dos::OPEN_READ), r.opens) << r.name;
        if (!r.opens) {
            EXPECT_EQ(dos::last_error(), EACCES) << r.name;
        }
        ::unlink(drive("PLAIN.CFG").c_str());
    }
    EXPECT_EQ(testutil::read_file(t / "outside/HOST.CFG"), "host file");
}

// The size asked for just before an open is that open's look: the open
// takes the file found then, by its handle, without a second walk; what
// takes the name in between is never opened, and a replacement through the
// handle refuses to put its content under a name that is no longer the file.
TEST_F(HostRules, ASizeAskedJustBeforeAnOpenIsItsLook) {
    namespace host = dos::host;
    testutil::write_file(drive("SIZED.CFG"), "sized");
    EXPECT_EQ(dos::find_file_size("SIZED.CFG"), 5);
    long walks = host::count(host::Call::openat) + host::count(host::Call::openat2);
    int fd = dos::open("SIZED.CFG", dos::OPEN_READ);
    ASSERT_GE(fd, 0);
    dos::close(fd);
    EXPECT_EQ(host::count(host::Call::openat) + host::count(host::Call::openat2), walks);

    testutil::write_file(drive("SWAP.CFG"), "swap");
    EXPECT_EQ(dos::find_file_size("SWAP.CFG"), 4);
    ASSERT_EQ(::unlink(drive("SWAP.CFG").c_str()), 0);
    fifo("SWAP.CFG");
    fd = dos::open("SWAP.CFG", dos::OPEN_READ | dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(dos::read(fd, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "swap");
    dos::clear_last_error();
    EXPECT_FALSE(dos::replace(fd, "new"));
    EXPECT_EQ(dos::last_error(), EACCES);
    dos::close(fd);
    struct stat st;
    ASSERT_EQ(::lstat(drive("SWAP.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HostRules, ReplacementKeepsOwnerGroupAndBits) {
    bool root = ::geteuid() == 0;
    testutil::write_file(drive("sub/MAIN.CFG"), "old");
    ::chmod(drive("sub/MAIN.CFG").c_str(), 0604);
    if (root) {
        ASSERT_EQ(::chown(drive("sub/MAIN.CFG").c_str(), 65534, 65534), 0);
    }
    // The open goes through this link, so the file to be replaced lies in another directory than
    // the name used.
    link("sub/MAIN.CFG", "MAIN.CFG");
    int fd = dos::open("MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(dos::replace(fd, "new"));
    dos::close(fd);
    struct stat st;
    // lstat sees the link itself: a replacement put over the name instead of its target would turn
    // it into a regular file.
    ASSERT_EQ(::lstat(drive("MAIN.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(drive("sub/MAIN.CFG").c_str(), &st), 0);
    EXPECT_EQ(testutil::read_file(drive("sub/MAIN.CFG")), "new");
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
    if (root) {
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// A name that no longer is the file held (swapped since the open) is not
// replaced.
TEST_F(HostRules, ReplacementRefusesANameSwappedSinceTheOpen) {
    testutil::write_file(drive("SUBS.CFG"), "held");
    int fd = dos::open("SUBS.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    // The handle follows the file to its new name, HELD.CFG, while the old name goes to a FIFO.
    ASSERT_EQ(::rename(drive("SUBS.CFG").c_str(), drive("HELD.CFG").c_str()), 0);
    ASSERT_EQ(::mkfifo(drive("SUBS.CFG").c_str(), 0644), 0);
    dos::clear_last_error();
    EXPECT_FALSE(dos::replace(fd, "new"));
    EXPECT_EQ(dos::last_error(), EACCES);
    dos::close(fd);
    struct stat st;
    ASSERT_EQ(::lstat(drive("SUBS.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The old text is still there although the file was opened with OPEN_TRUNCATE: neither that
    // open nor the refused replacement may empty it.
    EXPECT_EQ(testutil::read_file(drive("HELD.CFG")), "held");
}

}  // namespace

namespace {

// A DOS device name, with any extension and in any case, is a device: no
// open of it, for reading, writing or creating, and no rename to it; a host
// file under such a name stays as it is.
TEST_F(HostRules, DeviceNamesAreNeverOpenedAsFiles) {
    testutil::write_file(drive("con.ixt"), "an index");
    const char* names[] = {"CON",  "con.ixt",  "PRN.CFG", "AUX",      "NUL.DAT",
                           "COM1", "com9.txt", "LPT1",    "Lpt9.IXT", "sub\\NUL"};
    for (const char* name : names) {
        for (std::uint16_t access : {dos::OPEN_READ, std::uint16_t(dos::OPEN_WRITE | dos::OPEN_CREATE)}) {
            dos::clear_last_error();
            int fd = dos::open(name, access);
            EXPECT_LT(fd, 0) << name << " access " << access;
            if (fd >= 0) dos::close(fd);
            EXPECT_EQ(dos::last_error(), EACCES) << name << " access " << access;
        }
    }
    EXPECT_EQ(testutil::read_file(drive("con.ixt")), "an index");
    EXPECT_FALSE(testutil::exists(drive("NUL.DAT")));
    EXPECT_FALSE(dos::rename_noreplace("PLAIN.CFG", "AUX.CFG"));
    EXPECT_EQ(dos::last_error(), EACCES);
    EXPECT_TRUE(testutil::exists(drive("PLAIN.CFG")));
    // Names that only begin like a device are files.
    for (const char* name : {"CONFIG.CFG", "COM10.DAT", "LPT.TXT", "NULL.CFG"}) {
        int fd = dos::open(name, dos::OPEN_WRITE | dos::OPEN_CREATE);
        EXPECT_GE(fd, 0) << name;
        if (fd >= 0) dos::close(fd);
    }
}

// A mode without any write bit is the read-only attribute: no open for
// writing, also for root; reading it, and writing a file with some write
// bit, stay as they were.
TEST_F(HostRules, AFileWithoutWriteBitsIsReadOnly) {
    struct Row {
        mode_t mode;
        bool writable;  // for its owner, and for root whatever the owner
    } rows[] = {{0444, false}, {0400, false}, {0000, false}, {0644, true}, {0200, true}, {0044 | 0002, true}};
    bool root = ::geteuid() == 0;
    for (const Row& r : rows) {
        testutil::write_file(drive("RO.CFG"), "kept");
        ASSERT_EQ(::chmod(drive("RO.CFG").c_str(), r.mode), 0);
        dos::reset_paths();
        dos::clear_last_error();
        int fd = dos::open("RO.CFG", dos::OPEN_READ | dos::OPEN_WRITE);
        bool expect = r.writable && (root || (r.mode & 0200));
        EXPECT_EQ(fd >= 0, expect) << std::oct << r.mode;
        if (fd >= 0) dos::close(fd);
        if (!r.writable) {
            EXPECT_EQ(dos::last_error(), EACCES) << std::oct << r.mode;
            if (root || (r.mode & 0400)) {
                fd = dos::open("RO.CFG", dos::OPEN_READ);
                EXPECT_GE(fd, 0) << std::oct << r.mode;
                if (fd >= 0) dos::close(fd);
            }
        }
        struct stat st;
        ASSERT_EQ(::stat(drive("RO.CFG").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.mode);
        ::chmod(drive("RO.CFG").c_str(), 0644);
        EXPECT_EQ(testutil::read_file(drive("RO.CFG")), "kept");
    }
}

}  // namespace

namespace {

// A closed handle that the next open of the same file takes again (the user
// phase opens USER.DAT once per record) is no way around the sharing rule
// nor around a change of the file: it starts at the file's start, it meets
// another program's lock and the run's own second open as a fresh open
// would, and a file put under the name since is opened instead.
TEST_F(HostRules, AKeptHandleIsOpenedAsAFreshOneWouldBe) {
    testutil::write_file(drive("USER.DAT"), "abcdef");
    auto read3 = [](int fd) {
        char buf[4] = {};
        return dos::read(fd, buf, 3) == 3 ? std::string(buf) : std::string("?");
    };
    int fd = dos::open("USER.DAT", dos::OPEN_READ | dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read3(fd), "abc");
    dos::close(fd);
    fd = dos::open("USER.DAT", dos::OPEN_READ | dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read3(fd), "abc");  // from the start again
    dos::clear_last_error();
    EXPECT_LT(dos::open("USER.DAT", dos::OPEN_READ | dos::OPEN_WRITE), 0);  // the run holds it
    EXPECT_EQ(dos::last_error(), EACCES);
    dos::close(fd);
    {
        testutil::LockHolder holder(drive("USER.DAT"), true);
        dos::clear_last_error();
        int held = dos::open("USER.DAT", dos::OPEN_READ | dos::OPEN_WRITE);
        EXPECT_LT(held, 0);
        if (held >= 0) dos::close(held);
        EXPECT_EQ(dos::last_error(), EACCES);
    }
    ASSERT_EQ(::unlink(drive("USER.DAT").c_str()), 0);
    testutil::write_file(drive("USER.DAT"), "uvwxyz");
    fd = dos::open("USER.DAT", dos::OPEN_READ | dos::OPEN_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read3(fd), "uvw");
    dos::close(fd);
}

}  // namespace
