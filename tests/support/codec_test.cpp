// The encodings every file shares, and the value/word lists.
#include "support/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/word_list.h"

namespace {

TEST(NumberTexts, NoLeadingZerosNoPrefix) {
    struct {
        std::int16_t value;
        const char* text;
    } signed_cases[] = {{0, "0"}, {1, "1"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}, {1000, "1000"}};
    for (auto& c : signed_cases) EXPECT_EQ(dec_text(c.value).view(), c.text) << c.value;

    struct {
        std::uint32_t value;
        const char* dec;
        const char* hex;
    } unsigned_cases[] = {
        {0, "0", "0"},
        {15, "15", "f"},
        {0x1A, "26", "1a"},
        {0x268beb80, "646704000", "268beb80"},
        {4294967295u, "4294967295", "ffffffff"},
        {0x80000000u, "2147483648", "80000000"},
    };
    for (auto& c : unsigned_cases) {
        EXPECT_EQ(dec_text(c.value).view(), c.dec) << c.value;
        EXPECT_EQ(hex_lower_text(c.value).view(), c.hex) << c.value;
    }
}

TEST(NumberTexts, BytesAreNumbersAndPaddingOnlyWidens) {
    EXPECT_EQ(dec_text(std::uint8_t{255}).view(), "255");
    EXPECT_EQ(dec_text(std::int8_t{-1}).view(), "-1");
    EXPECT_EQ(dec_text(std::int32_t{-2147483647 - 1}).view(), "-2147483648");
    struct {
        std::uint32_t value;
        std::size_t width;
        const char* text;
    } padded[] = {{0, 5, "00000"}, {42, 5, "00042"}, {99999, 5, "99999"}, {123456, 5, "123456"}, {7, 0, "7"}};
    for (auto& c : padded) EXPECT_EQ(dec_text_padded(c.value, c.width).view(), c.text) << c.value;
}

TEST(NumberTexts, HexInEitherCase) {
    struct {
        std::uint32_t value;
        const char* upper;
        const char* lower;
        const char* fixed8;
    } cases[] = {
        {0, "0", "0", "00000000"},
        {0x2f8, "2F8", "2f8", "000002f8"},
        {0xDEADBEEF, "DEADBEEF", "deadbeef", "deadbeef"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(hex_upper_text(c.value).view(), c.upper);
        EXPECT_EQ(hex_lower_text(c.value).view(), c.lower);
        char out[9] = {};
        EXPECT_EQ(put_hex_lower_fixed(out, c.value, 8), out + 8);
        EXPECT_STREQ(out, c.fixed8);
    }
    char two[3] = {};
    put_hex_lower_fixed(two, 0x1234, 2);
    EXPECT_STREQ(two, "34") << "the low bits only";
}

// The digit rule as one loop: every byte up to a NUL or a blank is a digit
// by its low four bits, nine more with bit 6, in 32 bits that wrap.
std::uint32_t hex_by_the_rule(std::string_view text) {
    std::uint32_t v = 0;
    for (char ch : text) {
        if (ch == '\0' || ch == ' ') break;
        auto c = static_cast<unsigned char>(ch);
        v = v * 16 + (c & 0x0Fu) + ((c & 0x40u) ? 9u : 0u);
    }
    return v;
}

TEST(HexParse, OddTextsFollowTheDigitRule) {
    using namespace std::string_view_literals;
    struct {
        std::string_view text;
        std::uint32_t value;
    } cases[] = {
        {"", 0},
        {"1", 1},
        {"0000002f8", 0x2f8},
        {"deadBEEF", 0xdeadbeef},
        {"123456789abcdef0", 0x9abcdef0},  // only the last eight digits stay
        {"ffffffff", 0xffffffff},
        {"fffffffff", 0xffffffff},
        {"zz", 19 * 16 + 19},  // 'z' counts 10 + 9
        {"\xff\xff", 24 * 16 + 24},
        {"1234567 89", 0x1234567},
        {"12345678 9", 0x12345678},
        {"123456789 ", 0x23456789},
        {"\0"
         "12345678"sv,
         0},
        {" 12345678", 0},
        {"abcdefab\0"
         "1"sv,
         0xabcdefab},
        {"1\t", 0x19},
    };
    for (auto& c : cases) {
        EXPECT_EQ(hex_to_ulong(c.text), c.value) << c.text;
        EXPECT_EQ(hex_to_ulong(c.text), hex_by_the_rule(c.text)) << c.text;
    }
}

// Every length up to 40 with the stop anywhere, from bytes that hold
// both stops, digits, letters past f and bytes above 127, each text
// a piece of a bigger buffer so that nothing past its end is read.
TEST(HexParse, PiecesOfEveryLengthFollowTheDigitRule) {
    const std::string digits = "0123456789abcdefABCDEF";
    const std::string others = std::string("gzGZ \t\r\x01\x7f\x80\xc6\xff") + '\0';
    std::uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 20000; ++round) {
        std::size_t len = next() % 41;
        std::string text;
        for (std::size_t i = 0; i < len; ++i) {
            // Mostly digits, so that long runs reach past eight.
            bool digit = next() % 8 != 0;
            text += digit ? digits[next() % digits.size()] : others[next() % others.size()];
        }
        auto exact = std::make_unique<char[]>(len ? len : 1);
        std::memcpy(exact.get(), text.data(), len);
        std::string_view piece(exact.get(), len);
        ASSERT_EQ(hex_to_ulong(piece), hex_by_the_rule(piece)) << "round " << round << ": " << text;
    }
}

// A text of any length up to 20 that need not end with NUL reads as the
// same text ended with NUL: blanks and a sign first, digit runs past eight
// and sixteen, NUL and other stops anywhere, each text a piece of a bigger
// buffer so that nothing past its end is read.
TEST(DecimalParse, BoundedTextsReadAsTheirNulEndedCopies) {
    const std::string others = std::string(" \t\v+-x\x03\x7f\x80\xff/:") + '\0';
    std::uint32_t seed = 4242;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 20000; ++round) {
        std::size_t len = next() % 21;
        std::string text;
        for (std::size_t i = 0; i < len; ++i) {
            bool digit = next() % 6 != 0;
            text += digit ? static_cast<char>('0' + next() % 10) : others[next() % others.size()];
        }
        auto exact = std::make_unique<char[]>(len ? len : 1);
        std::memcpy(exact.get(), text.data(), len);
        std::string copy(text.c_str());  // up to the first NUL
        ASSERT_EQ(dec_value_in(exact.get(), len), static_cast<std::uint32_t>(dec_value(copy.c_str())))
            << "round " << round << ": " << text;
    }
}

// A filled-out field holds the number's text and then the fill, cut to the
// field: every digit count, both signs, every width up to the widest.
TEST(FilledFields, TheNumberTextThenFillCutToTheField) {
    std::vector<std::uint32_t> values = {
        0,     1,     9,        10,        99,          100,         12345,       32767,      32768,
        65535, 99999, 100000,   9999999,   10000000,    99999999,    100000000,   999999999,  1000000000,
        4095,  4096,  0xFFFFFu, 0x100000u, 0x7FFFFFFFu, 0x80000000u, 4000000000u, 0xFFFFFFFFu};
    // The digits are made eight at a time: values of every size between.
    std::uint32_t seed = 99;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(seed >> (seed % 32));
    }
    for (std::uint32_t v : values)
        for (std::size_t width = 1; width <= 16; ++width) {
            auto field = [&](std::string text) {
                text.resize(std::max(text.size(), width), '#');
                return text.substr(0, width);
            };
            // The bytes after the field stay as they were.
            char got[17];
            std::memset(got, '@', sizeof got);
            put_dec_filled(got, width, v, false, '#');
            ASSERT_EQ(std::string(got, width + 1), field(std::string(dec_text(v).view())) + '@')
                << v << " in " << width;
            put_dec_filled(got, width, v, true, '#');
            ASSERT_EQ(std::string(got, width + 1), field("-" + std::string(dec_text(v).view())) + '@')
                << "-" << v << " in " << width;
            put_hex_filled(got, width, v, '#');
            ASSERT_EQ(std::string(got, width + 1), field(std::string(hex_lower_text(v).view())) + '@')
                << v << " in " << width;
        }
}

TEST(HexFormat, FixedWidthDigitsOfEveryNibble) {
    for (std::uint32_t nibble = 0; nibble < 16; ++nibble)
        for (int at = 0; at < 8; ++at) {
            std::uint32_t v = (nibble << (4 * at)) | (at % 2 ? 0x10000001u : 0u);
            char want[9], got[9] = {};
            std::snprintf(want, sizeof want, "%08x", v);
            EXPECT_EQ(put_hex_lower_fixed(got, v, 8), got + 8);
            EXPECT_STREQ(got, want);
        }
    char wide[11] = {};
    put_hex_lower_fixed(wide, 0xabcdef12u, 10);
    EXPECT_STREQ(wide, "00abcdef12") << "more digits than the value has";
    char none[1] = {'x'};
    EXPECT_EQ(put_hex_lower_fixed(none, 5, 0), none);
    EXPECT_EQ(none[0], 'x');
}

// Two numbers at once come out as each one alone: every nibble in either
// place.
TEST(HexPairs, TwoAtOnceAsEachAlone) {
    std::uint32_t seed = 31337;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 5000; ++round) {
        std::uint32_t a = round < 128 ? 0xFu << (4 * (round % 8)) : next(), b = round < 128 ? ~a : next();
        char want[17] = {}, got[17] = {};
        put_hex_lower_fixed(want, a, 8);
        put_hex_lower_fixed(want + 8, b, 8);
        hex_lower8_pair(got, a, got + 8, b);
        ASSERT_STREQ(got, want) << std::hex << a << " " << b;
    }
}

TEST(TimeOfDay, AtLeastTwoDigitsEachAsPrintfGivesThem) {
    struct {
        int minutes;
        const char* text;
    } cases[] = {
        {0, "00:00"},     {270, "04:30"},   {1439, "23:59"},
        {6000, "100:00"}, {-75, "-01:-15"},  // a stale buffer can give any number
        {-5, "00:-05"},
    };
    for (auto& c : cases) {
        char printed[32];
        std::snprintf(printed, sizeof printed, "%2.2d:%2.2d", c.minutes / 60, c.minutes % 60);
        EXPECT_EQ(hh_mm_text(c.minutes).view(), c.text) << c.minutes;
        EXPECT_EQ(hh_mm_text(c.minutes).view(), printed) << c.minutes;
    }
}

TEST(TimeOfDay, ReadBackAsHoursAndMinutes) {
    struct {
        const char* text;
        std::uint32_t minutes;
    } cases[] = {
        {"04:30", 270},
        {"4:5", 245},
        {"23:59", 1439},
        {"12", 720},
        {"", 0},
        {":15", 15},
        {"1:2:3", 62},                    // the first colon counts
        {"-1:30", 4294967266u},           // wraps in 32 bits
        {"71582789:0", 71582789u * 60u},  // past 32 bits with sign, no overflow
    };
    for (auto& c : cases) EXPECT_EQ(hh_mm_minutes(c.text), c.minutes) << c.text;
}

TEST(AsciiCase, OnlyTheLettersAToZ) {
    char text[] = "abz{`AZ\xe9 09";
    upper_in_place(text);
    EXPECT_STREQ(text, "ABZ{`AZ\xe9 09");
    EXPECT_TRUE(equal_ignoring_case("nA", "Na"));
    EXPECT_FALSE(equal_ignoring_case("n", "na"));
    EXPECT_FALSE(equal_ignoring_case("[", "{")) << "not a letter";
}

enum class Colour { red, green, blue };
constexpr WordOf<Colour> colour_words[] = {
    {Colour::red, "Red"}, {Colour::green, "Green"}, {Colour::blue, "blue"}};

TEST(WordList, BothDirectionsFromOneList) {
    EXPECT_EQ(word_of(colour_words, Colour::green, "?"), "Green");
    EXPECT_EQ(word_of(colour_words, static_cast<Colour>(7), "?"), "?");
    EXPECT_EQ(value_of_word(colour_words, "GREEN"), Colour::green);
    EXPECT_EQ(value_of_word(colour_words, "Blue"), Colour::blue);
    EXPECT_EQ(value_of_word(colour_words, "Gree"), std::nullopt);
    EXPECT_EQ(value_of_letter(colour_words, 'b'), Colour::blue);
    EXPECT_EQ(value_of_letter(colour_words, 'R'), Colour::red);
    EXPECT_EQ(value_of_letter(colour_words, 'x'), std::nullopt);
    EXPECT_EQ(value_of_letter(colour_words, '\0'), std::nullopt);
}

}  // namespace
