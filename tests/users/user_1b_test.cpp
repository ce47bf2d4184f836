// The 1b user record, byte for byte, and its slot in USER.DAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/codec.h"
#include "user_fixtures.h"
#include "users/users.h"

namespace {

using userfix::Install;
using userfix::record_1b;

// The buffer has exactly the size of a record and starts as '#', so a byte the formatter fails to
// write shows up in the comparison.
std::string format(const UserRecord& u) {
    std::string rec(834, '#');
    format_user_1b(u, rec.data());
    return rec;
}

// The same user that the 1a fixture record decodes to, with the default letter sets added.
// full_user_1b() is its written form, so a value changed here has to change there too. The number
// 4 leaves no trace in the record, as the conversion test gets the same bytes from a user whose
// number was only cleared.
UserRecord full_user() {
    UserRecord u;
    clear_user(u);
    set_default_letter_sets(u);
    u.number = 4;
    // Exactly 25 characters, the full width of the field, so no ETX separates it from the real
    // name in the record.
    std::strcpy(u.alias, "Full Width Alias Name 25c");
    std::strcpy(u.real_name, "Real Name");
    std::strcpy(u.text_a, "Text A value");
    std::strcpy(u.text_b, "Text B value");
    std::strcpy(u.text_c, "Text C is sixty wide");
    std::strcpy(u.text_d, "TEXTD");
    std::strcpy(u.text_e, "Text E value");
    std::strcpy(u.text_f, "TF");
    std::strcpy(u.text_g, "TG8chars");
    // Plain time values, so unlike the decoding tests this user does not depend on the time zone.
    u.date_a = 0x268beb80;
    u.date_b = 86400;
    u.date_c = 0x259d4c00;
    u.date_d = 0;
    u.count_a = 12345;
    u.count_b = -1;
    u.count_c = 0;
    u.count_d = 32767;
    u.count_e = -9999;
    u.count_f = 7;
    u.count_g = 42;
    u.count_h = 17;
    u.count_i = 300;
    u.count_j = 4;
    u.count_k = 0;
    u.amount_a = 4294967295u;
    u.count_l = 111;
    u.amount_b = 1;
    u.count_m = -5;
    u.amount_c = 123456789;
    u.amount_d = 0;
    u.main_level = 90;
    u.main_flags = 0x1A;
    u.transfer_level = 5;
    u.transfer_flags = 0xFFFFFFFF;
    u.exemptions = 0x80000000;
    u.restrictions = 1;
    u.screen_length = 10;
    u.char_setting = 'X';
    u.settings = 0x0AA7;
    u.byte_a = 15;
    u.byte_b = 0x15;
    return u;
}

// The record of full_user(), written down from the 1b layout line by line.
std::string full_user_1b() {
    return record_1b({
        /*  1 */ {{"Full Width Alias Name 25c", 25}, {"Real Name", 25}, {"", 8}},
        /*  2 */ {{"Text A value", 30}, {"Text B value", 30}},
        /*  3 */ {{"Text C is sixty wide", 60}},
        /*  4 */ {{"", 60}},
        /*  5 */ {{"", 30}, {"", 30}, {"", 10}},
        /*  6 */
        {{"TEXTD", 8},
         {"Text E value", 12},
         {"TF", 8},
         {"TG8chars", 8},
         {"268beb80", 8},
         {"15180", 8},
         {"259d4c00", 8},
         {"0", 8}},
        /*  7 */
        {{"12345", 5},
         {"-1", 5},
         {"0", 5},
         {"32767", 5},
         {"-9999", 5},
         {"7", 5},
         {"42", 5},
         {"17", 5},
         {"300", 5},
         {"4", 5},
         {"0", 5}},
        /*  8 */ {{"4294967295", 10}, {"111", 5}, {"1", 10}, {"-5", 5}, {"123456789", 10}, {"0", 10}},
        /*  9 */ {{"90", 2}, {"1a", 8}, {"5", 2}, {"ffffffff", 8}, {"80000000", 8}, {"1", 8}},
        /* 10 */
        {{"10", 2},
         {"X", 1},
         {"aa7", 8},
         {"f", 2},
         {"15", 2},
         {"0", 4},
         {"0", 4},
         {"0", 4},
         {"0", 4},
         {"0", 2}},
        /* 11 */ {{"ABCDEFGINOPQRSTUXZ&*", 40}, {"BCDEFILNOQRSTUVZ&*", 40}},
        /* 12 */ {{"ABCDFILMPQRTY-", 40}, {"ADFLQR-", 40}},
        /* 13 */ {{"", 48}},
        /* 14 */ {{"", 48}},
    });
}

TEST(FormatUser1b, EveryLineOfTheRecord) {
    std::string got = format(full_user());
    std::string want = full_user_1b();
    // Stops here on a wrong size, since substr throws when it starts past the end of a shorter
    // string.
    ASSERT_EQ(want.size(), 834u);
    // Line lengths without their two-byte line ends. They add up to 806, and 14 line ends bring
    // the record to 834.
    const std::size_t lengths[] = {58, 60, 60, 60, 70, 68, 55, 50, 36, 33, 80, 80, 48, 48};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 14; ++i) {
        // Takes in the line end as well. Going line by line only serves to name the line that
        // differs; the whole comparison after the loop decides.
        EXPECT_EQ(got.substr(at, lengths[i] + 2), want.substr(at, lengths[i] + 2)) << "line " << i + 1;
        at += lengths[i] + 2;
    }
    // Checks the table of lengths itself: a wrong entry would shift the start of every later line.
    EXPECT_EQ(at, 834u);
    EXPECT_EQ(got, want);
}

// Each case sets one member of full_user() and gives the bytes expected at its field. Values too
// wide for the field lose their last characters: -32768 is written as -3276 and level 255 as 25. A
// char_setting of 0 is written as a NUL byte and not as ETX, unlike an empty text.
TEST(FormatUser1b, FieldsAtTheirOffsets) {
    struct Case {
        const char* field;
        std::size_t offset, length;
        void (*set)(UserRecord&);
        std::string bytes;
    } cases[] = {
        {"alias, 25 characters", 0, 25,
         [](UserRecord& u) { std::strcpy(u.alias, "ABCDEFGHIJKLMNOPQRSTUVWXY"); },
         "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"alias, empty", 0, 25, [](UserRecord& u) { u.alias[0] = 0; }, std::string(25, '\x03')},
        {"count_a 0", 388, 5, [](UserRecord& u) { u.count_a = 0; }, "0\x03\x03\x03\x03"},
        {"count_a -1", 388, 5, [](UserRecord& u) { u.count_a = -1; }, "-1\x03\x03\x03"},
        {"count_k -32768, cut to the field", 438, 5, [](UserRecord& u) { u.count_k = -32768; }, "-3276"},
        {"count_m 32767", 470, 5, [](UserRecord& u) { u.count_m = 32767; }, "32767"},
        {"main_flags 0x1A", 499, 8, [](UserRecord& u) { u.main_flags = 0x1A; }, "1a\x03\x03\x03\x03\x03\x03"},
        {"settings 0x23", 538, 8, [](UserRecord& u) { u.settings = 0x23; }, "23\x03\x03\x03\x03\x03\x03"},
        {"byte_a 15", 546, 2, [](UserRecord& u) { u.byte_a = 15; }, "f\x03"},
        {"byte_b 255", 548, 2, [](UserRecord& u) { u.byte_b = 255; }, "ff"},
        {"screen_length 10", 535, 2, [](UserRecord& u) { u.screen_length = 10; }, "10"},
        {"screen_length 0", 535, 2, [](UserRecord& u) { u.screen_length = 0; }, "0\x03"},
        {"main_level 255, cut", 497, 2, [](UserRecord& u) { u.main_level = 255; }, "25"},
        {"transfer_level 7", 507, 2, [](UserRecord& u) { u.transfer_level = 7; }, "7\x03"},
        {"char_setting", 537, 1, [](UserRecord& u) { u.char_setting = '\x81'; }, "\x81"},
        {"char_setting NUL", 537, 1, [](UserRecord& u) { u.char_setting = 0; }, std::string(1, '\0')},
        {"date_a 06/30/90 at UTC", 354, 8, [](UserRecord& u) { u.date_a = 0x268beb80; }, "268beb80"},
        {"date_d 0", 378, 8, [](UserRecord& u) { u.date_d = 0; }, "0\x03\x03\x03\x03\x03\x03\x03"},
        {"amount_d 4294967295", 485, 10, [](UserRecord& u) { u.amount_d = 4294967295u; }, "4294967295"},
        {"new_word_c 0xBEEF", 558, 4, [](UserRecord& u) { u.new_word_c = 0xBEEF; }, "beef"},
        {"new_byte 0", 566, 2, [](UserRecord& u) { u.new_byte = 0; }, "0\x03"},
        {"new_text_e", 306, 10, [](UserRecord& u) { std::strcpy(u.new_text_e, "0123456789"); }, "0123456789"},
        {"letter_set_d", 692, 40, [](UserRecord&) {}, "ADFLQR-" + std::string(33, '\x03')},
    };
    for (auto& c : cases) {
        UserRecord u = full_user();
        c.set(u);
        std::string got = format(u);
        EXPECT_EQ(got.substr(c.offset, c.length), c.bytes) << c.field << " @" << c.offset;
        // Nothing else of the record moved.
        std::string want = full_user_1b();
        // Both remaining parts are compared with the unchanged record, so a field written too wide
        // or at a wrong place fails here even if its own bytes are right.
        EXPECT_EQ(got.substr(0, c.offset), want.substr(0, c.offset)) << c.field << ": before";
        EXPECT_EQ(got.substr(c.offset + c.length), want.substr(c.offset + c.length)) << c.field << ": after";
    }
}

// The writer puts numbers and texts straight into the record; each field
// must hold what put_user_field makes of the value's text (the digits as
// dec_text or hex_lower_text give them, a text up to its NUL).
TEST(FormatUser1b, FieldsHoldTheirValuesTextCutToTheField) {
    // Mostly values on both sides of a change in the number of digits, decimal such as 9 and 10 or
    // hexadecimal such as 0x0F and 0x10, and those around the sign limits of 16 and 32 bits.
    const std::uint32_t values[] = {0,         1,          9,          10,          99,          100,
                                    101,       999,        1000,       9999,        10000,       32767,
                                    32768,     65535,      0x0F,       0x10,        0xFF,        0x100,
                                    0xFFF,     0x1000,     0xFFFFF,    100000,      999999,      10000000,
                                    123456789, 1000000000, 0x7FFFFFFF, 0xFFFF8000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (std::uint32_t v : values) {
        UserRecord u = full_user();
        // One value feeds six members, each keeping its own low bits. 100000 is 0x186A0: count_a
        // becomes -31072, written -3107; main_level becomes 160, written 16; new_word_a gives 86a0
        // and byte_a gives a0, while amount_a and main_flags hold the whole number.
        u.count_a = static_cast<std::int16_t>(v);
        u.amount_a = v;
        u.main_level = static_cast<std::uint8_t>(v);
        u.main_flags = v;
        u.new_word_a = static_cast<std::uint16_t>(v);
        u.byte_a = static_cast<std::uint8_t>(v);
        std::string got = format(u), want(834, '#');
        // The expected bytes are made from the member and not from v, so they include the
        // narrowing. The rest of want stays '#', which is why only these six fields are compared.
        put_user_field(want.data(), 388, 5, dec_text(u.count_a));
        put_user_field(want.data(), 445, 10, dec_text(u.amount_a));
        put_user_field(want.data(), 497, 2, dec_text(u.main_level));
        put_user_field(want.data(), 499, 8, hex_lower_text(u.main_flags));
        put_user_field(want.data(), 550, 4, hex_lower_text(u.new_word_a));
        put_user_field(want.data(), 546, 2, hex_lower_text(u.byte_a));
        for (auto [at, width] :
             {std::pair<std::size_t, std::size_t>{388, 5}, {445, 10}, {497, 2}, {499, 8}, {550, 4}, {546, 2}})
            EXPECT_EQ(got.substr(at, width), want.substr(at, width)) << "value " << v << " @" << at;
    }
    // Texts that end in each word of their member, and in its last bytes.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Runs from the empty text to the 60 characters of text_c, passing on the way the widths of
    // the alias, 25, and of the letter set, 40.
    for (std::size_t n = 0; n <= 60; ++n) {
        UserRecord u = full_user();
        std::string text = letters.substr(0, n);
        // Fills the member with 'z' so that the bytes behind the terminating NUL are not zero; a
        // writer that went on past the NUL would put them into the record.
        std::memset(u.text_c, 'z', sizeof u.text_c);
        // Copies the text with its NUL as far as the member reaches. From n equal to the size of
        // the member on there is no NUL left in it, and the writer has to stop at the member's
        // end.
        std::memcpy(u.text_c, text.c_str(), std::min<std::size_t>(n + 1, sizeof u.text_c));
        std::memset(u.alias, 'z', sizeof u.alias);
        std::memcpy(u.alias, text.c_str(), std::min<std::size_t>(n + 1, sizeof u.alias));
        std::memset(u.letter_set_b, 'z', sizeof u.letter_set_b);
        std::memcpy(u.letter_set_b, text.c_str(), std::min<std::size_t>(n + 1, sizeof u.letter_set_b));
        std::string got = format(u), want(834, '#');
        // strnlen keeps the expected side inside a member without a NUL. For n = 30 the field
        // holds A to Y, the first 25 letters.
        put_user_field(want.data(), 0, 25, std::string_view(u.alias, strnlen(u.alias, sizeof u.alias)));
        put_user_field(want.data(), 610, 40,
                       std::string_view(u.letter_set_b, strnlen(u.letter_set_b, sizeof u.letter_set_b)));
        EXPECT_EQ(got.substr(0, 25), want.substr(0, 25)) << "alias of " << n;
        EXPECT_EQ(got.substr(610, 40), want.substr(610, 40)) << "letter set of " << n;
        put_user_field(want.data(), 122, 60, std::string_view(u.text_c, strnlen(u.text_c, sizeof u.text_c)));
        EXPECT_EQ(got.substr(122, 60), want.substr(122, 60)) << "text_c of " << n;
        // The real name follows the alias directly and has to be unchanged, whatever the length of
        // the alias.
        EXPECT_EQ(got.substr(25, 25), full_user_1b().substr(25, 25)) << "the field after the alias, " << n;
    }
}

TEST(FormatUser1b, DecodedFullUserConvertsToTheSameRecord) {
    // The 1a user of the reader's test, read and written again.
    std::string rec1a = userfix::full_user_1a();
    UserRecord u;
    clear_user(u);
    set_default_letter_sets(u);
    decode_user_1a(rec1a.data(), u);
    EXPECT_EQ(format(u), full_user_1b());
}

class UserFile1b : public ::testing::Test {
protected:
    Install inst;
    // Returns what the write prints, an empty string on success. The keys are needed only where an
    // error report waits for one.
    std::string write(const UserRecord& u, std::string_view keys = "") {
        return testutil::capture_stdout([&] { write_user_1b(u); }, keys);
    }
};

// User n belongs at byte (n - 1) * 834, so user 3 starts at 1668. Old content is all 'a', which
// shows both a slot left untouched and a partial record that was not fully overwritten.
TEST_F(UserFile1b, EveryUserAtItsOwnSlot) {
    UserRecord u = full_user();
    std::string rec = full_user_1b();
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file yet: slots 1 and 2 stay zero", "", std::string(2 * 834, '\0') + rec},
        {"two records: appended", std::string(2 * 834, 'a'), std::string(2 * 834, 'a') + rec},
        {"two and a half: the partial third replaced", std::string(2 * 834 + 400, 'a'),
         std::string(2 * 834, 'a') + rec},
        {"three records: the third replaced in place", std::string(3 * 834, 'a'),
         std::string(2 * 834, 'a') + rec},
        {"four records: the fourth stays", std::string(4 * 834, 'a'),
         std::string(2 * 834, 'a') + rec + std::string(834, 'a')},
    };
    u.number = 3;
    for (auto& c : cases) {
        // An empty before stands for a missing file, so the one written by an earlier round or
        // left in place has to be removed rather than emptied.
        if (c.before.empty()) std::remove(inst.file("USER.DAT").c_str());
        else inst.put("USER.DAT", c.before);
        EXPECT_EQ(write(u), "") << c.what;
        EXPECT_EQ(inst.get("USER.DAT"), c.after) << c.what;
    }
}

// Numbers start at 1, so 0 has no slot. The report carries no system error line, and USER.DAT must
// not come into being, so the number has to be refused before the file is created.
TEST_F(UserFile1b, NumberZeroIsRefused) {
    UserRecord u;
    clear_user(u);
    EXPECT_EQ(write(u, " "), userfix::report(2587, "checking", "user number", 0));
    EXPECT_FALSE(inst.has("USER.DAT"));
}

TEST_F(UserFile1b, FailedWriteIsReported) {
    UserRecord u = full_user();
    // Slot 1 starts at byte 0, so there is no gap to fill before the record and the file is
    // expected to stay empty.
    u.number = 1;
    dos::fail_at(dos::Seam::write, 1);
    EXPECT_EQ(write(u, " "), userfix::report(2682, "writing", "C:\\DATA\\USER\\USER.DAT", 834) +
                                 "\r\n  error no: 05h Input/output error");
    EXPECT_EQ(inst.get("USER.DAT"), "");
    EXPECT_TRUE(error_was_shown());
}

TEST_F(UserFile1b, UnopenableFileIsReportedAsAWriteFailure) {
    // No USER directory: the open fails at once.
    std::filesystem::remove_all(inst.user_dir());
    UserRecord u = full_user();
    u.number = 1;
    // Same report as for a failed write, down to its number; only the system error line tells the
    // two apart, 02h for the missing directory against 05h for the failed write.
    EXPECT_EQ(write(u, " "), userfix::report(2682, "writing", "C:\\DATA\\USER\\USER.DAT", 834) +
                                 "\r\n  error no: 02h No such file or directory");
}

}  // namespace
