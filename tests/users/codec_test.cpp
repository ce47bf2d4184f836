// The encodings of the user records, one codec at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "user_fixtures.h"
#include "users/users.h"

namespace {

using userfix::etx_field;

TEST(PutUserField, WritesExactlyTheFieldWithEtxFill) {
    struct Case {
        std::string text;
        std::size_t length;
        std::string field;
    } cases[] = {
        {"", 5, "\x03\x03\x03\x03\x03"},
        {"ab", 5, "ab\x03\x03\x03"},
        {"abcde", 5, "abcde"},
        {"abcdefg", 5, "abcde"},  // cut to the field
        {"\r\n", 2, "\r\n"},
        {std::string("a\0b", 3), 4, std::string("a\0b\x03", 4)},  // a length, not a C string
    };
    for (auto& c : cases) {
        std::string rec(20, '#');
        put_user_field(rec.data(), 7, c.length, c.text);
        EXPECT_EQ(rec.substr(7, c.length), c.field) << "text \"" << c.text << "\"";
        EXPECT_EQ(rec.substr(0, 7), std::string(7, '#')) << "before the field";
        EXPECT_EQ(rec.substr(7 + c.length), std::string(13 - c.length, '#')) << "after the field";
    }
}

TEST(GetUserField, CopiesUpToEtxOrTheWidth) {
    struct Case {
        std::string bytes;  // the field and what follows it
        std::size_t length;
        std::string copy;
    } cases[] = {
        {"Sam\x03zzzz", 6, "Sam"},
        {"\x03zzzzz", 6, ""},
        {"abcdefzz", 6, "abcdef"},    // no ETX: the whole width, nothing past it
        {"a\r\nb\x03", 5, "a\r\nb"},  // CR and LF are plain bytes here
    };
    for (auto& c : cases) {
        std::string rec = "##" + c.bytes;
        char dest[16];
        std::memset(dest, '!', sizeof dest);
        get_user_field(rec.data(), 2, c.length, dest);
        EXPECT_STREQ(dest, c.copy.c_str()) << "field \"" << c.bytes << "\"";
    }
    // A NUL is copied like any other byte, and the copy still ends after the width.
    std::string rec = std::string("ab\0cd", 5) + "\x03";
    char dest[8];
    std::memset(dest, '!', sizeof dest);
    get_user_field(rec.data(), 0, 6, dest);
    EXPECT_EQ(std::string(dest, 6), std::string("ab\0cd\0", 6));
}

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// The text in a block of exactly its own size, so that a read past its end
// is caught by the address checker.
std::uint32_t date_of(const std::string& text) {
    auto block = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    return date_text_to_time(block.get());
}

struct DateCase {
    const char* text;
    std::uint32_t utc;
    std::uint32_t east_2h;  // TZ=UTC-2, two hours ahead of Greenwich
    std::uint32_t us_east;  // EST5EDT with the 1990 rule
};

TEST(DateTextToTime, LocalMidnightUnderTheZone) {
    const DateCase cases[] = {
        {"06/30/90", 0x268beb80, 0x268beb80 - 7200, 0x268beb80 + 4 * 3600},
        {"01/15/90", 0x25b11280, 0x25b11280 - 7200, 0x25b11280 + 5 * 3600},
        {"12/31/89", 0x259d4c00, 0x259d4c00 - 7200, 0x259d4c00 + 5 * 3600},
        {"01/02/70", 86400, 86400 - 7200, 86400 + 5 * 3600},
        {"06-30-90", 0x268beb80, 0x268beb80 - 7200, 0x268beb80 + 4 * 3600},  // separators not looked at
        {"02/31/90", 0x25ef0900, 0x25ef0900 - 7200, 0x25ef0900 + 5 * 3600},  // rolls over to 03/03
        {"06/30/90 and more", 0x268beb80, 0x268beb80 - 7200, 0x268beb80 + 4 * 3600},
        // Before the epoch east of Greenwich: no time value.
        {"01/01/70", 0, 0, 5 * 3600},
        // Not a date of 1970 or later.
        {"", 0, 0, 0},
        {"06/30/9", 0, 0, 0},
        {"06/3", 0, 0, 0},
        {"00/00/00", 0, 0, 0},
        {"13/01/90", 0, 0, 0},
        {"00/10/90", 0, 0, 0},
        {"06/00/90", 0, 0, 0},
        {"06/32/90", 0, 0, 0},
        {"06/30/69", 0, 0, 0},
    };
    {
        ZoneGuard z("UTC");
        for (auto& c : cases) EXPECT_EQ(date_of(c.text), c.utc) << "UTC " << c.text;
    }
    {
        ZoneGuard z("UTC-2");
        for (auto& c : cases) EXPECT_EQ(date_of(c.text), c.east_2h) << "UTC-2 " << c.text;
    }
    {
        ZoneGuard z("EST5EDT,M4.1.0,M10.5.0");
        for (auto& c : cases) EXPECT_EQ(date_of(c.text), c.us_east) << "EST5EDT " << c.text;
    }
}

// The user phase holds the zone it began with; after the phase a new TZ
// counts again, and the days learnt under the old one are not taken.
TEST(DateTextToTime, ZoneHeldByThePhaseIsFollowedAgainAfterIt) {
    ZoneGuard z("UTC");
    {
        UserZoneHold phase;
        EXPECT_EQ(date_of("06/30/90"), 0x268beb80u);
    }
    ZoneGuard east("UTC-2");
    EXPECT_EQ(date_of("06/30/90"), 0x268beb80u - 7200);
}

TEST(DateTextToTime, NulInsideTheEightCharactersEndsTheText) {
    ZoneGuard z("UTC");
    char text[9] = {'0', '6', '/', '3', '\0', '/', '9', '0', '\0'};
    EXPECT_EQ(date_text_to_time(text), 0u);
}

}  // namespace
