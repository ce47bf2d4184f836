// The user phase: the name list, the renames and the loop over every user.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "user_fixtures.h"
#include "users/users.h"

namespace {

using userfix::Install;
using userfix::plain_user_1a;
using userfix::plain_user_1b;
using userfix::report;

// Expected console text only; the tests reach the same files on disk through inst, by their bare
// names.
const std::string name_dat = "C:\\DATA\\USER\\NAME.DAT";
const std::string name_v1a = "C:\\DATA\\USER\\NAME.V1A";
const std::string user_dat = "C:\\DATA\\USER\\USER.DAT";
const std::string user_v1a = "C:\\DATA\\USER\\USER.V1A";

// A 32-byte 1a name record: the name, NUL padding to 25, seven bytes no
// one reads.
std::string name_1a(const std::string& name) {
    // A longer name is cut at 25, so the record is 32 bytes whatever is passed in.
    std::string r = name.substr(0, 25);
    r.resize(25, '\0');
    // None of the seven bytes is NUL: the literal is appended as a C string and would end at the
    // first one. Being nonzero, they would also show up if they reached a converted line.
    return r + "\x01\x02\x03\x04\x05\x06\x07";
}

// Every file of the USER directory with its bytes.
std::map<std::string, std::string> snapshot(const Install& inst) {
    // The map sorts by file name, so two snapshots compare equal whatever order the directory is
    // listed in. Names keep their letter case.
    std::map<std::string, std::string> files;
    for (auto& e : std::filesystem::directory_iterator(inst.user_dir()))
        files[e.path().filename().string()] = testutil::read_file(e.path().string());
    return files;
}

// Each test gets a fresh installation. The two run helpers return the captured console text and
// leave the converter's own result in ok, so ok must be read after the run it belongs to.
class UserPhase : public ::testing::Test {
protected:
    Install inst;
    bool ok = false;
    // Runs the name list step alone, without the user loop. The keys answer error reports, one key
    // for each report expected.
    std::string run_names(std::string_view keys = "") {
        return testutil::capture_stdout([&] { ok = convert_name_list(); }, keys);
    }
    std::string run_phase(std::string_view keys = "") {
        return testutil::capture_stdout([&] { ok = convert_user_data(); }, keys);
    }
};

// A converted line is the name, CR LF straight after it, then NULs up to 27 bytes. ALICE gives 5 +
// 2 + 20; a 25-character name gives 25 + 2 and no padding. A last record shorter than 32 bytes
// still yields a full line.
TEST_F(UserPhase, NameListLinesOf27Bytes) {
    struct Case {
        const char* what;
        std::string v1a;
        std::string dat;
    } cases[] = {
        {"empty list", "", ""},
        {"three records", name_1a("ALICE") + name_1a("BOB") + name_1a("CAROL"),
         std::string("ALICE\r\n") + std::string(20, '\0') + "BOB\r\n" + std::string(22, '\0') + "CAROL\r\n" +
             std::string(20, '\0')},
        {"25 characters fill the line", name_1a(std::string(25, 'N')), std::string(25, 'N') + "\r\n"},
        {"nothing of a longer name before leaks",
         name_1a("A LONG NAME OF 22 CHARS") + name_1a("") + name_1a("CY"),
         std::string("A LONG NAME OF 22 CHARS\r\n") + std::string(2, '\0') + "\r\n" + std::string(25, '\0') +
             "CY\r\n" + std::string(23, '\0')},
        {"a NUL ends the name", std::string("AB\0CD", 5) + std::string(27, 'z'),
         std::string("AB\r\n") + std::string(23, '\0')},
        {"short last record: the bytes read", name_1a("FIRST") + "LAST",
         std::string("FIRST\r\n") + std::string(20, '\0') + "LAST\r\n" + std::string(21, '\0')},
        {"last record of 30 bytes: 25 of them", name_1a("X") + std::string(30, 'L'),
         std::string("X\r\n") + std::string(24, '\0') + std::string(25, 'L') + "\r\n"},
    };
    for (auto& c : cases) {
        // The cases share one installation, and the NAME.V1A left by the case before would make
        // the rename fail. On the first pass there is nothing to remove, which is not an error.
        std::filesystem::remove(inst.file("NAME.V1A"));
        inst.put("NAME.DAT", c.v1a);
        EXPECT_EQ(run_names(), name_dat + "\r\n") << c.what;
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(inst.get("NAME.DAT"), c.dat) << c.what;
        EXPECT_EQ(inst.get("NAME.V1A"), c.v1a) << c.what << ": the old list kept";
    }
}

// 4500 records of 32 bytes and a 4-byte tail give 144,004 bytes in and 4501 lines, 121,527 bytes,
// out. Both are well over 64 KB, so a record lost or shifted anywhere along the way moves the
// lines after it.
TEST_F(UserPhase, LongNameListKeepsEveryLineInPlace) {
    std::string v1a, dat;
    for (int i = 0; i < 4500; ++i) {
        std::string name = "NAME" + std::to_string(i);
        v1a += name_1a(name);
        dat += name + "\r\n" + std::string(25 - name.size(), '\0');
    }
    v1a += "TAIL";
    dat += "TAIL\r\n" + std::string(21, '\0');
    inst.put("NAME.DAT", v1a);
    EXPECT_EQ(run_names(), name_dat + "\r\n");
    std::string got = inst.get("NAME.DAT");
    // Stops here on a wrong size, since substr below would throw if it started past the end of a
    // short file. Comparing line by line then names the first wrong line.
    ASSERT_EQ(got.size(), dat.size());
    for (std::size_t at = 0; at < dat.size(); at += 27)
        ASSERT_EQ(got.substr(at, 27), dat.substr(at, 27)) << "line " << at / 27;
}

// USER.DAT is present and valid, yet stays as it is: without a name list to rename, the phase
// returns false before it reaches the users.
TEST_F(UserPhase, MissingNameListEndsThePhase) {
    inst.put("USER.DAT", plain_user_1a("A", ""));
    auto before = snapshot(inst);
    EXPECT_EQ(run_phase(), "Error renaming " + name_dat + " to " + name_v1a + "\r\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(snapshot(inst), before);
}

TEST_F(UserPhase, FailedNameListWriteIsReported) {
    inst.put("NAME.DAT", name_1a("ALICE"));
    dos::fail_at(dos::Seam::write, 1);
    // The access value 27 is the size of the one converted line that could not be written. The
    // single key answers the single report.
    EXPECT_EQ(run_names(" "), name_dat + "\r\n" + report(2881, "writing", name_dat, 27) +
                                  "\r\n  error no: 05h Input/output error");
    EXPECT_TRUE(ok) << "the old list is safe; the phase goes on";
    EXPECT_EQ(inst.get("NAME.V1A"), name_1a("ALICE"));
}

// Both renames take place even for empty files, so USER.V1A exists afterwards while USER.DAT does
// not.
TEST_F(UserPhase, NoUsers) {
    inst.put("NAME.DAT", "");
    inst.put("USER.DAT", "");
    EXPECT_EQ(run_phase(), name_dat + "\r\n" + user_dat + "\r\n");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(inst.has("USER.DAT")) << "nothing to write, nothing created";
    EXPECT_TRUE(inst.has("USER.V1A"));
}

// Each user gets a count of its own (100, 200, 300), so records written to the wrong slot would
// not match. The 25-character alias fills its field and leaves no room for an ETX; the empty alias
// must still be converted and listed with its number.
TEST_F(UserPhase, OneAndThreeUsers) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> users;  // alias, real name
    } cases[] = {
        {{{"Sysop", "Sam Operator"}}},
        {{{"Alice", "Alice A"}, {"Full Width Alias Name 25c", ""}, {"", "Nameless"}}},
    };
    for (auto& c : cases) {
        // All three files go, so that neither rename meets an old copy and no earlier record can
        // pass for a new one.
        std::filesystem::remove(inst.file("NAME.V1A"));
        std::filesystem::remove(inst.file("USER.V1A"));
        std::filesystem::remove(inst.file("USER.DAT"));
        std::string v1a, names, want_dat, want_out = name_dat + "\r\n" + user_dat + "\r\n";
        unsigned n = 0;
        for (auto& [alias, real] : c.users) {
            ++n;
            v1a += plain_user_1a(alias, real, std::to_string(n * 100));
            names += name_1a(alias);
            want_dat += plain_user_1b(alias, real, std::to_string(n * 100));
            char line[64];
            std::snprintf(line, sizeof line, "%-4u %s\r\n", n, alias.c_str());
            want_out += line;
        }
        inst.put("NAME.DAT", names);
        inst.put("USER.DAT", v1a);
        EXPECT_EQ(run_phase(), want_out);
        EXPECT_TRUE(ok);
        EXPECT_EQ(inst.get("USER.V1A"), v1a);
        std::string dat = inst.get("USER.DAT");
        // 834 is the length of a 1b record, its 14 CR LF pairs included; user k, counted from 0,
        // starts at k * 834.
        ASSERT_EQ(dat.size(), 834 * n);
        for (unsigned k = 0; k < n; ++k)
            EXPECT_EQ(dat.substr(k * 834, 834), want_dat.substr(k * 834, 834)) << "user " << k + 1;
        EXPECT_EQ(inst.get("NAME.DAT").size(), 27 * n);
    }
}

// The number is left-aligned in four columns and followed by one space: 9 is followed by four
// spaces, 10 by three.
TEST_F(UserPhase, ConsoleShowsNumbersInFourColumns) {
    std::string v1a;
    for (int i = 1; i <= 12; ++i) v1a += plain_user_1a("u" + std::to_string(i), "");
    inst.put("NAME.DAT", "");
    inst.put("USER.DAT", v1a);
    std::string out = run_phase();
    EXPECT_NE(out.find("1    u1\r\n2    u2\r\n"), std::string::npos);
    EXPECT_NE(out.find("9    u9\r\n10   u10\r\n11   u11\r\n12   u12\r\n"), std::string::npos);
}

TEST_F(UserPhase, ManyUsers) {
    constexpr unsigned n = 3000;
    std::string v1a, want_out = name_dat + "\r\n" + user_dat + "\r\n";
    for (unsigned i = 1; i <= n; ++i) {
        v1a += plain_user_1a("user" + std::to_string(i), "Real " + std::to_string(i), std::to_string(i));
        // Spells out the padding by hand: four spaces for 1 to 9, three up to 99, two up to 999
        // and one from 1000 on, so the alias starts in the same column throughout.
        want_out += std::to_string(i) + std::string(i < 1000 ? (i < 100 ? (i < 10 ? 4 : 3) : 2) : 1, ' ') +
                    "user" + std::to_string(i) + "\r\n";
    }
    inst.put("NAME.DAT", "");
    inst.put("USER.DAT", v1a);
    EXPECT_EQ(run_phase(), want_out);
    std::string dat = inst.get("USER.DAT");
    ASSERT_EQ(dat.size(), 834u * n);
    // A sample is enough once the total size is right: the first and last users and those on both
    // sides of the step from three digits to four.
    for (unsigned i : {1u, 2u, 999u, 1000u, 2999u, n})
        EXPECT_EQ(dat.substr((i - 1) * 834, 834),
                  plain_user_1b("user" + std::to_string(i), "Real " + std::to_string(i), std::to_string(i)))
            << "user " << i;
}

TEST_F(UserPhase, PartialLastRecordIsNotAUser) {
    inst.put("NAME.DAT", "");
    // The file is 2 * 448 + 104 = 1000 bytes, which holds two whole records; the 104 bytes left
    // over give no console line, no report and no output.
    inst.put("USER.DAT", plain_user_1a("one", "") + plain_user_1a("two", "") + std::string(104, 'p'));
    EXPECT_EQ(run_phase(), name_dat + "\r\n" + user_dat + "\r\n1    one\r\n2    two\r\n");
    EXPECT_EQ(inst.get("USER.DAT"), plain_user_1b("one", "") + plain_user_1b("two", ""));
}

TEST_F(UserPhase, FailedReadLeavesItsSlotEmptyAndTheOthersInPlace) {
    inst.put("NAME.DAT", name_1a("one") + name_1a("two") + name_1a("three"));
    inst.put("USER.DAT", plain_user_1a("one", "") + plain_user_1a("two", "") + plain_user_1a("three", ""));
    // Reads: the name list, then one per user; the second user's fails.
    dos::fail_at(dos::Seam::read, 3);
    // Two keys, because the one failed read leads to two reports: the read itself, then the check
    // that finds user number 0. The console line between them has the number 2 but no alias.
    std::string out = run_phase("  ");
    EXPECT_EQ(out, name_dat + "\r\n" + user_dat + "\r\n1    one\r\n" +
                       report(2386, "reading", "USER.DAT", 448) + "\r\n  error no: 05h Input/output error" +
                       "2    \r\n" + report(2587, "checking", "user number", 0) + "3    three\r\n");
    EXPECT_TRUE(ok);
    // The third user still has the default letter sets, at its own slot.
    EXPECT_EQ(inst.get("USER.DAT"),
              plain_user_1b("one", "") + std::string(834, '\0') + plain_user_1b("three", ""));
}

TEST_F(UserPhase, FailedWriteIsReportedAndTheLoopGoesOn) {
    inst.put("NAME.DAT", "");
    inst.put("USER.DAT", plain_user_1a("one", "") + plain_user_1a("two", "") + plain_user_1a("three", ""));
    // The name list is empty, so the writes are the users': the second fails.
    dos::fail_at(dos::Seam::write, 2);
    // The alias line is printed before the write, so user two is listed and the report follows it.
    // Its slot, bytes 834 to 1667, reads as NULs, and user three still lands at 1668.
    std::string out = run_phase(" ");
    EXPECT_EQ(out, name_dat + "\r\n" + user_dat + "\r\n1    one\r\n2    two\r\n" +
                       report(2682, "writing", user_dat, 834) + "\r\n  error no: 05h Input/output error" +
                       "3    three\r\n");
    EXPECT_EQ(inst.get("USER.DAT"),
              plain_user_1b("one", "") + std::string(834, '\0') + plain_user_1b("three", ""));
    EXPECT_TRUE(error_was_shown());
}

TEST_F(UserPhase, UserFileRenameFailsAfterTheNameList) {
    inst.put("NAME.DAT", name_1a("one"));
    inst.put("USER.DAT", plain_user_1a("one", ""));
    inst.put("user.v1a", "older copy");  // in another letter case: still the same name
    // By the time the second rename fails, the name list is already converted, and it is not put
    // back. NAME.V1A therefore exists, and a further run would stop at the first rename.
    EXPECT_EQ(run_phase(), name_dat + "\r\n" + "Error renaming " + user_dat + " to " + user_v1a + "\r\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(inst.get("NAME.DAT"), std::string("one\r\n") + std::string(22, '\0'));
    EXPECT_EQ(inst.get("USER.DAT"), plain_user_1a("one", ""));
    EXPECT_EQ(inst.get("user.v1a"), "older copy");
}

TEST_F(UserPhase, SecondRunChangesNothing) {
    inst.put("NAME.DAT", name_1a("one") + name_1a("two"));
    inst.put("USER.DAT", plain_user_1a("one", "") + plain_user_1a("two", ""));
    run_phase();
    ASSERT_TRUE(ok);
    auto after_first = snapshot(inst);
    // The four files are NAME.DAT, USER.DAT and their V1A copies.
    ASSERT_EQ(after_first.size(), 4u);
    // The existing NAME.V1A is what stops the second run. Going on would read the converted
    // 27-byte lines as 32-byte records and replace the kept 1a files.
    EXPECT_EQ(run_phase(), "Error renaming " + name_dat + " to " + name_v1a + "\r\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(snapshot(inst), after_first);
}

}  // namespace
