// The 1a user record: every field from its own offset, and USER.V1A.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/codec.h"
#include "user_fixtures.h"
#include "users/users.h"

namespace {

using userfix::FieldValue;
using userfix::full_user_1a;
using userfix::Install;
using userfix::record_1a;

// Decodes one record in which the fields hold distinct or extreme values, so that a wrong offset
// or width shows up as a wrong value. The message of each check names the field and its offset.
TEST(DecodeUser1a, EveryFieldFromItsOffset) {
    std::string rec = full_user_1a();
    UserRecord u;
    clear_user(u);
    u.number = 7;
    decode_user_1a(rec.data(), u);

    EXPECT_EQ(u.number, 7) << "number is the caller's";
    EXPECT_STREQ(u.alias, "Full Width Alias Name 25c") << "alias @0";
    EXPECT_STREQ(u.real_name, "Real Name") << "real_name @30";
    EXPECT_STREQ(u.text_a, "Text A value") << "text_a @62";
    EXPECT_STREQ(u.text_b, "Text B value") << "text_b @92";
    EXPECT_STREQ(u.text_c, "Text C is sixty wide") << "text_c @124";
    EXPECT_STREQ(u.text_d, "TEXTD") << "text_d @186";
    EXPECT_STREQ(u.text_e, "Text E value") << "text_e @194";
    EXPECT_STREQ(u.text_f, "TF") << "text_f @206";
    EXPECT_STREQ(u.text_g, "TG8chars") << "text_g @214";
    // 0x268beb80 is midnight UTC of 06/30/90; below, 86400 is that of 01/02/70 and 0x259d4c00 that
    // of 12/31/89. The conversion goes by the local zone.
    EXPECT_EQ(u.date_a, 0x268beb80u) << "date_a @222";
    EXPECT_EQ(u.date_b, 86400u) << "date_b @235";
    EXPECT_EQ(u.date_c, 0x259d4c00u) << "date_c @243";
    EXPECT_EQ(u.date_d, 0u) << "date_d @251";
    EXPECT_EQ(u.count_a, 12345) << "count_a @261";
    EXPECT_EQ(u.count_b, -1) << "count_b @266";
    EXPECT_EQ(u.count_c, 0) << "count_c @271";
    // The largest value a signed 16-bit count can hold.
    EXPECT_EQ(u.count_d, 32767) << "count_d @276";
    EXPECT_EQ(u.count_e, -9999) << "count_e @281";
    EXPECT_EQ(u.count_f, 7) << "count_f @286";
    EXPECT_EQ(u.count_g, 42) << "count_g @291";
    EXPECT_EQ(u.count_h, 17) << "count_h @296";
    EXPECT_EQ(u.count_i, 300) << "count_i @301";
    EXPECT_EQ(u.count_j, 4) << "count_j @306";
    EXPECT_EQ(u.count_k, 0) << "count_k @311";
    // The largest 32-bit value takes ten digits and fills the field from 318 to 327. count_l
    // follows at once at 328, so the decoder has to stop by width, with no ETX to end the number.
    EXPECT_EQ(u.amount_a, 4294967295u) << "amount_a @318";
    EXPECT_EQ(u.count_l, 111) << "count_l @328";
    EXPECT_EQ(u.amount_b, 1u) << "amount_b @333";
    EXPECT_EQ(u.count_m, -5) << "count_m @343";
    EXPECT_EQ(u.amount_c, 123456789u) << "amount_c @348";
    EXPECT_EQ(u.amount_d, 0u) << "amount_d @358";
    EXPECT_EQ(u.main_level, 90) << "main_level @370";
    EXPECT_EQ(u.main_flags, 0x1Au) << "main_flags @372";
    EXPECT_EQ(u.transfer_level, 5) << "transfer_level @380";
    EXPECT_EQ(u.transfer_flags, 0xFFFFFFFFu) << "transfer_flags @382";
    EXPECT_EQ(u.exemptions, 0x80000000u) << "exemptions @390";
    EXPECT_EQ(u.restrictions, 1u) << "restrictions @398";
    EXPECT_EQ(u.screen_length, 10) << "screen_length @408 (05 raised)";
    EXPECT_EQ(u.char_setting, 'X') << "char_setting @410";
    // The toggles alternate: 411 gives 0x0001, 412 gives 0x0006, 414 gives 0x0020, 416 gives
    // 0x0080, 418 gives 0x0200 and 420 gives 0x0800, which add up to 0x0AA7. The toggles at 415,
    // 417 and 419 leave 0x0010, 0x0100 and 0x0400 clear.
    EXPECT_EQ(u.settings, 0x0AA7u) << "settings @411..420";
    EXPECT_EQ(u.byte_a, 15) << "byte_a @421 decimal";
    EXPECT_EQ(u.byte_b, 0x15) << "byte_b @423 hexadecimal";
    // Only the 1b layout has these.
    EXPECT_STREQ(u.new_text_a, "");
    EXPECT_STREQ(u.new_text_b, "");
    // The OR is 0 only when all five are 0, so one check covers them.
    EXPECT_EQ(u.new_word_a | u.new_word_b | u.new_word_c | u.new_word_d | u.new_byte, 0);
}

// Puts one field at a time into a record and looks at one member. Screen lengths 1 to 9 are raised
// to 10, while 0 and values from 10 up stay. Numbers too large for their member wrap: 99999 leaves
// 34463 in the low 16 bits, and -1 becomes 255 in a byte.
TEST(DecodeUser1a, SmallFields) {
    struct Case {
        FieldValue field;
        const char* what;
        unsigned expected;
        // Gives the member as unsigned. count_a goes through uint16_t first, because the stored
        // -31073 would otherwise widen to 4294936223 and not match 34463.
        unsigned (*get)(const UserRecord&);
    } cases[] = {
        {{408, 2, "05"}, "screen 05", 10, [](const UserRecord& u) -> unsigned { return u.screen_length; }},
        {{408, 2, "9"}, "screen 9", 10, [](const UserRecord& u) -> unsigned { return u.screen_length; }},
        {{408, 2, "1"}, "screen 1", 10, [](const UserRecord& u) -> unsigned { return u.screen_length; }},
        {{408, 2, "00"}, "screen 00", 0, [](const UserRecord& u) -> unsigned { return u.screen_length; }},
        {{408, 2, "24"}, "screen 24", 24, [](const UserRecord& u) -> unsigned { return u.screen_length; }},
        {{408, 2, "10"}, "screen 10", 10, [](const UserRecord& u) -> unsigned { return u.screen_length; }},
        {{421, 2, "15"}, "byte_a 15", 15, [](const UserRecord& u) -> unsigned { return u.byte_a; }},
        {{423, 2, "15"}, "byte_b 15", 0x15, [](const UserRecord& u) -> unsigned { return u.byte_b; }},
        {{423, 2, "fF"}, "byte_b fF", 0xFF, [](const UserRecord& u) -> unsigned { return u.byte_b; }},
        // The count keeps the low 16 bits of the number.
        {{261, 5, "99999"},
         "count_a 99999",
         static_cast<std::uint16_t>(99999),
         [](const UserRecord& u) -> unsigned { return static_cast<std::uint16_t>(u.count_a); }},
        {{370, 2, "-1"}, "main_level -1", 255, [](const UserRecord& u) -> unsigned { return u.main_level; }},
        {{410, 1, ""},
         "char_setting ETX",
         0,
         [](const UserRecord& u) -> unsigned { return static_cast<unsigned char>(u.char_setting); }},
    };
    for (auto& c : cases) {
        std::string rec = record_1a({c.field});
        UserRecord u;
        // A fresh, cleared record per case keeps a value decoded by an earlier case from passing
        // for this one's.
        clear_user(u);
        decode_user_1a(rec.data(), u);
        EXPECT_EQ(c.get(u), c.expected) << c.what;
    }
}

// The decoder changes settings in place: a toggle sets or clears the bits it owns and leaves the
// others. Two toggles own a pair of bits, 411 with 0x0041 and 412 with 0x0006, and choosing one
// value has to drop the other: 'I' over 0x0001 gives 0x0040, not 0x0041.
TEST(DecodeUser1a, TogglesSetAndClearTheirBitsOnly) {
    struct Case {
        std::size_t offset;
        char byte;
        // The settings before and after decoding, without the bits in others. A row's before may
        // hold only bits of the toggle under test, since the N in the other positions clears
        // theirs.
        std::uint32_t before, after;
    } cases[] = {
        {411, 'Y', 0x0040, 0x0001},    {411, 'y', 0x0000, 0x0001}, {411, 'I', 0x0001, 0x0040},
        {411, 'i', 0x0000, 0x0040},    {411, 'N', 0x0041, 0x0000}, {412, 'M', 0x0004, 0x0002},
        {412, 'C', 0x0000, 0x0006},    {412, 'c', 0x0000, 0x0006}, {412, 'X', 0x0006, 0x0000},
        {414, 'y', 0x0000, 0x0020},    {414, 'N', 0x0020, 0x0000}, {414, ' ', 0x0020, 0x0000},
        {415, 'Y', 0x0000, 0x0010},    {416, 'Y', 0x0000, 0x0080}, {417, 'Y', 0x0000, 0x0100},
        {418, 'Y', 0x0000, 0x0200},    {419, 'Y', 0x0000, 0x0400}, {420, 'Y', 0x0000, 0x0800},
        {420, '\x03', 0x0800, 0x0000}, {413, 'Y', 0x0000, 0x0000},  // not a toggle
        {420, '\xD9', 0x0000, 0x0000},                              // 'Y' with bit 0x80: no match
    };
    // The bits no toggle owns keep what the working record held.
    constexpr std::uint32_t others = 0x1008 | 0xFFFF0000u;
    for (auto& c : cases) {
        // The other toggles hold letters that clear their bits.
        std::string rec = record_1a({{411, 10, "NNNNNNNNNN"}});
        // Replaces one of the ten N letters, which cover offsets 411 to 420.
        rec[c.offset] = c.byte;
        UserRecord u;
        clear_user(u);
        // The toggles in the table own 0x0FF7 between them, so 0x0008, 0x1000 and the upper half
        // must come through unchanged.
        u.settings = c.before | others;
        decode_user_1a(rec.data(), u);
        EXPECT_EQ(u.settings, c.after | others)
            << "byte '" << c.byte << "' at " << c.offset << " over " << std::hex << c.before;
    }
}

// One UserRecord serves three decodes without being cleared between them, so a decoded text must
// also replace whatever a former one left in the member.
TEST(DecodeUser1a, TextFields) {
    UserRecord u;
    clear_user(u);
    std::string rec = record_1a({{0, 25, "Sam"}, {30, 25, ""}});
    decode_user_1a(rec.data(), u);
    EXPECT_STREQ(u.alias, "Sam");
    EXPECT_STREQ(u.real_name, "") << "a field that starts with ETX";
    // Nothing of a field is trimmed: a TAB and trailing blanks stay.
    rec = record_1a({{0, 25, "Sam\tSysop  "}, {62, 30, "\tcity \xb0"}});
    decode_user_1a(rec.data(), u);
    EXPECT_STREQ(u.alias, "Sam\tSysop  ");
    EXPECT_STREQ(u.text_a, "\tcity \xb0");
    // No ETX at all: 25 bytes, not one of the filler after them.
    rec = record_1a({});
    // Written straight over the field, so that its 25 bytes hold no ETX and the width alone ends
    // the text.
    rec.replace(0, 25, std::string(25, 'Q'));
    decode_user_1a(rec.data(), u);
    // Compared as a C string: the alias needs its NUL after the 25 characters, so the member must
    // have room for 26.
    EXPECT_EQ(std::string(u.alias), std::string(25, 'Q'));
}

// The decoder reads each field where it stands; its values must be those of
// the field copied out up to ETX and ended with NUL, read as text, decimal,
// hexadecimal or date. Every text goes into each kind of field, padded with
// ETX and, to reach the field's last byte, with digits.
TEST(DecodeUser1a, FieldsReadAsTheirCopiesWouldBe) {
    using namespace std::string_literals;
    // The s suffix keeps NULs inside the texts. Some literals are split in two because an escape
    // would otherwise take in the digits after it: "\034" is one octal character.
    const std::string texts[] = {
        ""s,
        "0"s,
        "7"s,
        "12345"s,
        "  42"s,
        "\t\n\r\f\v-17"s,
        "+8"s,
        "-"s,
        "- 5"s,
        "+-3"s,
        "4x5"s,
        "12\0"
        "34"s,
        "\0"
        "99"s,
        "\x03"
        "99"s,
        "9\x03"
        "9"s,
        "99999"s,
        "65536"s,
        "4294967295"s,
        "4294967296"s,
        "9999999999"s,
        "-2147483648"s,
        "ffffffff"s,
        "FfFf"s,
        "0000001A"s,
        "1 2"s,
        "12 "s,
        "\x7f\xff"s,
        "abcdefghij"s,
        "06/30/90"s,
        "12/31/89"s,
        "06-30-90x"s,
        "06/30/9"s,
        "06/3\0/90"s,
        "13/01/90"s,
        "Sam"s,
        "Y"s,
        // Ends in the last bytes of the 25 and the 60 bytes wide fields.
        std::string(24, 'a'),
        std::string(23, 'b') + "\0c"s,
        std::string(35, 'f'),
        std::string(47, 'g'),
        std::string(57, 'd'),
        std::string(58, 'e') + "\0"s,
    };
    const struct {
        // The widths must agree with those passed to copy below, or the two sides would be reading
        // different bytes.
        std::size_t offset, width;
    } fields[] = {
        {0, 25},  {186, 8},  {124, 60},            // alias, text_d, text_c
        {261, 5}, {318, 10}, {370, 2},  {408, 2},  // count_a, amount_a, main_level, screen_length
        {372, 8}, {423, 2},                        // main_flags, byte_b
        {222, 8},                                  // date_a
        {410, 1},                                  // char_setting
    };
    for (const std::string& text : texts) {
        // ETX ends the value right after the text, while '5' runs it on to the field's last byte.
        // In count_a "7" is read as 7 or as 75555, which wraps to 10019; in date_a "06/30/9"
        // becomes the full date "06/30/95".
        for (char pad : {'\x03', '5'}) {
            std::string rec = userfix::record_1a({});
            for (auto& f : fields) {
                // Cut first, then padded, so the piece has exactly the field's width and the
                // replace moves no later field.
                std::string bytes = text.substr(0, f.width);
                bytes.resize(f.width, pad);
                rec.replace(f.offset, f.width, bytes);
            }
            // The reference side: copies the field out with get_user_field, to be read by the
            // plain text, number and date functions. The buffer of 64 holds the widest field, 60
            // bytes, and its NUL.
            auto copy = [&](std::size_t offset, std::size_t width) {
                char out[64];
                get_user_field(rec.data(), offset, width, out);
                // Ends at the first NUL, as a reader of C strings would. That NUL is kept in the
                // string, so copy(410, 1)[0] is a real character even for an empty field.
                return std::string(out, std::strlen(out) + 1);
            };
            UserRecord u;
            clear_user(u);
            decode_user_1a(rec.data(), u);
            std::string what = "text \"" + text + "\" padded with " + std::to_string(pad);
            // c_str() drops the extra NUL that copy keeps; comparing the strings themselves would
            // fail on their lengths.
            EXPECT_EQ(std::string(u.alias), copy(0, 25).c_str()) << what;
            EXPECT_EQ(std::string(u.text_d), copy(186, 8).c_str()) << what;
            EXPECT_EQ(std::string(u.text_c), copy(124, 60).c_str()) << what;
            // The cast narrows the reference as the member does: "99999" is -31073 on both sides.
            EXPECT_EQ(u.count_a, static_cast<std::int16_t>(dec_value(copy(261, 5).c_str()))) << what;
            EXPECT_EQ(u.amount_a, static_cast<std::uint32_t>(dec_value(copy(318, 10).c_str()))) << what;
            EXPECT_EQ(u.main_level, static_cast<std::uint8_t>(dec_value(copy(370, 2).c_str()))) << what;
            // The value is narrowed to a byte before the test for 1 to 9. "-" padded with '5'
            // reads as -5, becomes 251 and is therefore not raised to 10.
            auto screen = static_cast<std::uint8_t>(dec_value(copy(408, 2).c_str()));
            EXPECT_EQ(u.screen_length, screen >= 1 && screen <= 9 ? 10 : screen) << what;
            EXPECT_EQ(u.main_flags, hex_to_ulong(copy(372, 8).c_str())) << what;
            EXPECT_EQ(u.byte_b, static_cast<std::uint8_t>(hex_to_ulong(copy(423, 2).c_str()))) << what;
            EXPECT_EQ(u.date_a, date_text_to_time(copy(222, 8).c_str())) << what;
            EXPECT_EQ(u.char_setting, copy(410, 1)[0]) << what;
        }
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with an Install of
// its own.
class UserFile1a : public ::testing::Test {
protected:
    Install inst;
};

// The count is the file size divided by the record size of 448, rounded down; a partial record at
// the end does not count.
TEST_F(UserFile1a, CountsWholeRecords) {
    EXPECT_EQ(count_users_1a(), 0) << "absent";
    inst.put("USER.V1A", "");
    EXPECT_EQ(count_users_1a(), 0) << "empty";
    inst.put("USER.V1A", std::string(447, 'x'));
    EXPECT_EQ(count_users_1a(), 0) << "less than one record";
    // 1000 bytes: 896 for two records, and 104 over.
    inst.put("USER.V1A", std::string(2 * 448 + 104, 'x'));
    EXPECT_EQ(count_users_1a(), 2) << "two records and 104 bytes";
    inst.put("USER.V1A", std::string(3 * 448, 'x'));
    EXPECT_EQ(count_users_1a(), 3);
}

// Users are numbered from 1, so user 2 is the record at bytes 448 to 895. The neighbours have
// other aliases, which would show a reading that is off by one record.
TEST_F(UserFile1a, ReadsTheUsersOwnRecord) {
    inst.put("USER.V1A", userfix::plain_user_1a("first", "") + userfix::plain_user_1a("second", "Real Two") +
                             userfix::plain_user_1a("third", ""));
    UserRecord u;
    clear_user(u);
    u.number = 2;
    std::string out = testutil::capture_stdout([&] { read_user_1a(u); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(u.number, 2);
    EXPECT_STREQ(u.alias, "second");
    EXPECT_STREQ(u.real_name, "Real Two");
}

TEST_F(UserFile1a, NumbersOutsideTheFileClearTheRecordSilently) {
    // Two whole records and seven more bytes. User 3 would start inside the file but has no full
    // record there, so it counts as outside.
    inst.put("USER.V1A",
             userfix::plain_user_1a("first", "") + userfix::plain_user_1a("second", "") + "partial");
    // The same, whether the file was read for a user before or not.
    UserRecord first;
    clear_user(first);
    first.number = 1;
    read_user_1a(first);
    ASSERT_STREQ(first.alias, "first");
    // Below the first user, just past the last whole record, and far beyond the end.
    for (std::uint16_t n : std::initializer_list<std::uint16_t>{0, 3, 60000}) {
        UserRecord u;
        clear_user(u);
        // Filled beforehand so that the clearing can be seen: a reader that emptied just the alias
        // would leave letter_set_a behind.
        set_default_letter_sets(u);
        std::strcpy(u.alias, "left over");
        u.number = n;
        std::string out = testutil::capture_stdout([&] { read_user_1a(u); });
        EXPECT_EQ(out, "") << n;
        // Number 0 is how the caller learns that there was no record, as nothing is printed.
        EXPECT_EQ(u.number, 0) << n;
        EXPECT_STREQ(u.alias, "") << n;
        EXPECT_STREQ(u.letter_set_a, "") << "cleared entirely, user " << n;
    }
}

// A file cut short between two users: the next read is outside it.
TEST_F(UserFile1a, FileCutAfterAReadClearsTheRecordSilently) {
    inst.put("USER.V1A", userfix::plain_user_1a("first", "") + userfix::plain_user_1a("second", ""));
    UserRecord u;
    clear_user(u);
    u.number = 1;
    read_user_1a(u);
    // The successful read has to come first, because the case is about a file that shrinks after
    // the reader has used it.
    ASSERT_STREQ(u.alias, "first");
    // Leaves 548 bytes: the whole first record and 100 bytes of the second.
    ASSERT_EQ(::truncate(inst.file("USER.V1A").c_str(), 448 + 100), 0);
    u.number = 2;
    std::string out = testutil::capture_stdout([&] { read_user_1a(u); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(u.number, 0);
    EXPECT_STREQ(u.alias, "");
}

// Unlike a number outside the file, a read that fails is reported with a key wait. The record is
// cleared in both cases.
TEST_F(UserFile1a, FailedReadIsReportedAndClearsTheRecord) {
    inst.put("USER.V1A", userfix::plain_user_1a("first", "") + userfix::plain_user_1a("second", ""));
    UserRecord u;
    clear_user(u);
    u.number = 2;
    dos::fail_at(dos::Seam::read, 1);
    // The space answers the key wait of the report.
    std::string out = testutil::capture_stdout([&] { read_user_1a(u); }, " ");
    // The report is expected to name USER.DAT although the file read is USER.V1A. The 448 is the
    // position of user 2, (2 - 1) * 448, and 05h is the error number in the text that follows the
    // key wait.
    EXPECT_EQ(out,
              userfix::report(2386, "reading", "USER.DAT", 448) + "\r\n  error no: 05h Input/output error");
    EXPECT_EQ(u.number, 0);
    EXPECT_STREQ(u.alias, "");
    EXPECT_TRUE(error_was_shown());
}

}  // namespace
