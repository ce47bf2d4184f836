// The rehearsal that the checker runs the conversion in: every write of the
// conversion is seen by the steps after it, and nothing reaches the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "drives_fixture.h"
#include "platform/dos.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

std::string read_dos(const std::string& path) {
    int fd = dos::open(path, dos::OPEN_READ);
    if (fd < 0) return "<" + dos::error_text(dos::last_error()) + ">";
    std::string s(static_cast<std::size_t>(std::max(dos::file_length(fd), 0L)), '\0');
    s.resize(static_cast<std::size_t>(std::max(dos::read(fd, s.data(), s.size()), 0L)));
    dos::close(fd);
    return s;
}

class Rehearsal : public Drives {
protected:
    void SetUp() override {
        Drives::SetUp();
        testutil::make_dirs(t_ / "CTRL");
        testutil::make_dirs(t_ / "USER");
        testutil::write_file(t_ / "CTRL/MAIN.CFG", "old main\r\n");
        testutil::write_file(t_ / "USER/name.dat", "names");
        map('C', t_.path());
        cd(t_.path());
        before_ = testutil::read_file(t_ / "CTRL/MAIN.CFG");
        dos::set_rehearsal(true);
    }
    void TearDown() override {
        dos::set_rehearsal(false);
        dos::take_sightings();
        Drives::TearDown();
    }
    // Nothing but what SetUp made, as SetUp made it.
    void expect_disk_untouched() {
        std::size_t names = 0;
        for (auto& e : fs::recursive_directory_iterator(t_.path())) {
            (void)e;
            ++names;
        }
        EXPECT_EQ(names, 4u);
        EXPECT_EQ(testutil::read_file(t_ / "CTRL/MAIN.CFG"), before_);
        EXPECT_EQ(testutil::read_file(t_ / "USER/name.dat"), "names");
    }

    TempDir t_;
    std::string before_;
};

TEST_F(Rehearsal, AReplacedFileIsReadBackInItsNewContent) {
    int fd = dos::open("C:\\CTRL\\MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(dos::replace(fd, "new main, in the 1b layout\r\n"));
    dos::close(fd);
    EXPECT_EQ(read_dos("C:\\CTRL\\MAIN.CFG"), "new main, in the 1b layout\r\n");
    EXPECT_EQ(dos::find_file_size("C:\\ctrl\\main.cfg"), 28);
    expect_disk_untouched();
}

TEST_F(Rehearsal, RenameAsideAndWriteAnewAsTheUserPhaseDoes) {
    ASSERT_TRUE(dos::rename_noreplace("C:\\USER\\NAME.DAT", "C:\\USER\\NAME.V1A"));
    EXPECT_EQ(dos::find_file_size("C:\\USER\\NAME.DAT"), -1);
    EXPECT_EQ(read_dos("C:\\USER\\NAME.V1A"), "names");
    int fd = dos::open("C:\\USER\\NAME.DAT", dos::OPEN_WRITE | dos::OPEN_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dos::seek(fd, 5, SEEK_SET), 5);
    EXPECT_EQ(dos::write(fd, "ABC", 3), 3);
    dos::close(fd);
    EXPECT_EQ(read_dos("C:\\USER\\NAME.DAT"), std::string(5, '\0') + "ABC");
    // The name is taken now, in any case: a second rename aside fails as it would.
    EXPECT_FALSE(dos::rename_noreplace("C:\\USER\\NAME.DAT", "C:\\USER\\name.v1a"));
    EXPECT_EQ(dos::last_error(), EEXIST);
    expect_disk_untouched();
}

TEST_F(Rehearsal, WritesFailWhereTheConversionsWould) {
    // A new file in a directory that does not exist.
    EXPECT_LT(dos::open("C:\\NOWHERE\\NODE.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE), 0);
    EXPECT_EQ(dos::last_error(), ENOENT);
    // Renaming what is not there.
    EXPECT_FALSE(dos::rename_noreplace("C:\\USER\\USER.DAT", "C:\\USER\\USER.V1A"));
    EXPECT_EQ(dos::last_error(), ENOENT);
    // A file without the create bit that is not there.
    EXPECT_LT(dos::open("C:\\CTRL\\XTRN.CFG", dos::OPEN_WRITE), 0);
    expect_disk_untouched();
}

TEST_F(Rehearsal, SilentLossesAreSighted) {
    dos::set_rehearsal(false);
    ASSERT_EQ(::mkfifo((t_ / "CTRL/QNET.CFG").c_str(), 0644), 0);
    testutil::write_file(t_ / "CTRL/~1ato1b.77.0", "half");
    testutil::write_file(t_ / "CTRL/DIRS.CFG", "first\r\nsecond\r\n\x1a");
    dos::set_rehearsal(true);
    EXPECT_LT(dos::open("C:\\CTRL\\QNET.CFG", dos::OPEN_READ), 0);  // and never waits
    {
        auto in = dos::fopen_read("C:\\CTRL\\DIRS.CFG");
        ASSERT_TRUE(in);
        char line[64];
        in->gets(line, sizeof line);
    }
    int fd = dos::open("C:\\CTRL\\MAIN.CFG", dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(dos::replace(fd, "x"));
    dos::close(fd);
    auto seen = dos::take_sightings();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].what, dos::Sighting::special_file);
    EXPECT_EQ(seen[0].path, "C:\\CTRL\\QNET.CFG");
    EXPECT_EQ(seen[1].what, dos::Sighting::unread_tail);
    EXPECT_EQ(seen[1].detail,
              "the conversion stops reading at byte 7 of 16: the last 9 bytes (1 line ends) are dropped");
    EXPECT_EQ(seen[2].what, dos::Sighting::leftover_temp);
    EXPECT_EQ(seen[2].path, "C:\\CTRL\\~1ato1b.77.0");
    EXPECT_EQ(testutil::read_file(t_ / "CTRL/MAIN.CFG"), before_);
}

// A stream read to its last line, or whose rest is only blanks and an end
// mark, leaves nothing unread.
TEST_F(Rehearsal, AStreamReadToItsEndIsNoLoss) {
    dos::set_rehearsal(false);
    testutil::write_file(t_ / "CTRL/DIRS.CFG", "first\r\n \r\n\x1a");
    dos::set_rehearsal(true);
    {
        auto in = dos::fopen_read("C:\\CTRL\\DIRS.CFG");
        ASSERT_TRUE(in);
        char line[64];
        in->gets(line, sizeof line);
    }
    EXPECT_TRUE(dos::take_sightings().empty());
}

}  // namespace
