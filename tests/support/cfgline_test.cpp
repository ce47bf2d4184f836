#include "support/cfgline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"
#include "support/cfg_table.h"
#include "test_util.h"

namespace {

// A stream over the given bytes, through a real file as the readers get it.
class StreamOf {
public:
    explicit StreamOf(std::string_view bytes) {
        testutil::write_file(dir_ / "IN.CFG", bytes);
        int fd = ::open((dir_ / "IN.CFG").c_str(), O_RDONLY);
        stream_ = std::make_unique<dos::InStream>(fd);
    }
    dos::InStream& operator*() { return *stream_; }
    dos::InStream* operator->() { return stream_.get(); }

private:
    testutil::TempDir dir_;
    std::unique_ptr<dos::InStream> stream_;
};

// Cut to max_len, then at the TAB; trailing controls and high bytes go. A
// NUL ends the text wherever it lies, before or after the TAB and the cut.
// Only what lies before column max_len + 1 counts: blanks there are trailing
// once the line is cut, and a TAB at or after that column cuts nothing.
TEST(ReadCfgLine, CutsToMaxLenThenAtTheTabOrNul) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        int max_len;
        const char* value;
    } cases[] = {
        {"Main Board\t\t\tNode Name\r\n", 40, "Main Board"},
        {"Main Board\t\t\tNode Name\r\n", 3, "Mai"},
        {"\r\n", 40, ""},
        {"  lead stays   \r\n", 40, "  lead stays"},
        {"value\x1a", 40, "value"},
        {"high\xb0\xff\r\n", 40, "high"},
        {"Yes\t\t\t\t\tLabel\r\n", 1, "Y"},
        {"ab\0cd\tx\r\n"s, 40, "ab"},
        {"ab  \0cd\r\n"s, 40, "ab"},
        {"a\tb\0c\r\n"s, 40, "a"},
        {"abc\0d\r\n"s, 2, "ab"},
        {"abcdef\0\r\n"s, 4, "abcd"},
        {"\0abc\r\n"s, 40, ""},
        {"ab  cd\r\n", 4, "ab"},
        {"ab \xb0\tcd\r\n", 4, "ab"},
        {"ab\tcd\r\n", 2, "ab"},
        {"abc\tcd\r\n", 3, "abc"},
        {"a\tbcd\r\n", 3, "a"},
    };
    for (auto& c : cases) {
        StreamOf in(c.line);
        char value[256] = "unchanged";
        std::int16_t line_no = 0;
        EXPECT_TRUE(read_cfg_line(line_no, value, c.max_len, *in)) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
        EXPECT_EQ(line_no, 1);
    }
}

TEST(ReadCfgLine, EndOfFileLeavesValueAndCounter) {
    StreamOf in("one\r\n");
    char value[64];
    std::int16_t line_no = 7;
    EXPECT_TRUE(read_cfg_line(line_no, value, 40, *in));
    EXPECT_FALSE(in->eof()) << "a final LF is seen only by the next read";
    EXPECT_FALSE(read_cfg_line(line_no, value, 40, *in));
    EXPECT_TRUE(in->eof());
    EXPECT_STREQ(value, "one");
    EXPECT_EQ(line_no, 8);
}

TEST(ReadCfgLine, LastLineWithoutLfSetsEndOfFileAsItIsRead) {
    StreamOf in("one\r\ntwo");
    char value[64];
    std::int16_t line_no = 0;
    read_cfg_line(line_no, value, 40, *in);
    EXPECT_FALSE(in->eof());
    EXPECT_TRUE(read_cfg_line(line_no, value, 40, *in));
    EXPECT_STREQ(value, "two");
    EXPECT_TRUE(in->eof());
}

TEST(ReadCfgLine, OverlongLineComesBackInPieces) {
    std::string line(300, 'x');
    line[0] = 'A';
    line[255] = 'B';
    StreamOf in(line + "\r\n");
    char value[256];
    std::int16_t line_no = 0;
    ASSERT_TRUE(read_cfg_line(line_no, value, 255, *in));
    EXPECT_EQ(std::strlen(value), 255u);
    EXPECT_EQ(value[0], 'A');
    ASSERT_TRUE(read_cfg_line(line_no, value, 255, *in));
    EXPECT_EQ(std::strlen(value), 45u);
    EXPECT_EQ(value[0], 'B');
    EXPECT_EQ(line_no, 2);
}

// Lines are looked at where they lie in the stream's buffer; whatever the
// bytes and wherever the 4096-byte buffers end, every value, the counter
// and the end of file come out as a line reader that copies each line out
// (gets) and cuts it there gives them. The value buffer is exactly
// max_len + 1 bytes, so that a write past the value shows (ASan).
TEST(ReadCfgLine, InPlaceLinesMatchCopiedLinesAcrossBuffers) {
    auto copied = [](std::int16_t& line_no, char* value, int max_len, dos::InStream& s) {
        char work[256];
        std::size_t got = s.gets(work, sizeof work);
        if (got == 0 || s.error()) return false;
        std::size_t n = std::min(got, static_cast<std::size_t>(max_len));
        n = std::min(std::string_view(work, n).find('\0'), n);
        n = std::min(std::string_view(work, n).find('\t'), n);
        while (n > 0 && static_cast<signed char>(work[n - 1]) <= 32) --n;
        std::memcpy(value, work, n);
        value[n] = '\0';
        ++line_no;
        return true;
    };
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    static const char bytes[] = {'a', 'Z', '7', ' ', '\t', '\0', '\r', '\x1a', '\x80', '\xff', '\n'};
    for (int file = 0; file < 12; ++file) {
        std::string text;
        while (text.size() < 20000) {
            // Mostly short lines, now and then one over 255 bytes or one
            // of odd bytes; CR LF, LF or CR alone at the end.
            std::size_t len = next(10) == 0 ? next(700) : next(24);
            for (std::size_t i = 0; i < len; ++i)
                text += next(6) == 0 ? bytes[next(sizeof bytes)] : static_cast<char>('A' + next(26));
            text += std::array<const char*, 3>{"\r\n", "\n", "\r"}[next(3)];
        }
        if (file % 2) text.resize(text.size() - 1 - next(5));  // a last line without its end
        int max_len = std::array<int, 6>{1, 3, 8, 40, 254, 255}[static_cast<std::size_t>(file % 6)];
        StreamOf a(text), b(text);
        std::vector<char> va(static_cast<std::size_t>(max_len) + 1, 'x'), vb = va;
        std::int16_t na = 0, nb = 0;
        for (int call = 0;; ++call) {
            bool ga = read_cfg_line(na, va.data(), max_len, *a), gb = copied(nb, vb.data(), max_len, *b);
            ASSERT_EQ(ga, gb) << "file " << file << ", call " << call;
            ASSERT_STREQ(va.data(), vb.data()) << "file " << file << ", call " << call;
            ASSERT_EQ(na, nb);
            ASSERT_EQ(a->eof(), b->eof()) << "file " << file << ", call " << call;
            if (!ga) break;
        }
    }
}

TEST(ReadCfgLine, CounterWrapsAtSixteenBits) {
    StreamOf in("x\n");
    char value[8];
    std::int16_t line_no = 32767;
    read_cfg_line(line_no, value, 8, *in);
    EXPECT_EQ(line_no, -32768);
}

TEST(TrimValue, DropsTrailingControlsAndHighBytes) {
    char t1[] = "abc \r\n\x1a\x80\xff";
    EXPECT_EQ(trim_value(t1), 3u);
    EXPECT_STREQ(t1, "abc");
    char t2[] = "a\tb  ";
    EXPECT_EQ(trim_value(t2), 1u);
    char t3[] = " \x01 ";
    EXPECT_EQ(trim_value(t3), 0u);
    char t4[] = "\xe9t\xe9";  // a high byte inside stays
    EXPECT_EQ(trim_value(t4), 2u);
}

// The length trim_value() would leave, for a line that stays where it is.
TEST(TrimValue, LengthOfALineInPlaceFollowsTheSameRule) {
    struct Case {
        std::string_view text;
        std::size_t len;
    } cases[] = {
        {"abc \r\n\x1a\x80\xff", 3},
        {"a\tb  ", 1},
        {" \x01 ", 0},
        {"\xe9t\xe9", 2},
        {std::string_view("ab\0cd", 5), 2},  // a NUL ends it as it ends a C text
        {"lead  kept\r\n", 10},
        {"", 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(trimmed_length(c.text), c.len) << c.text;
        std::string copy(c.text);
        EXPECT_EQ(trim_value(copy.data()), c.len) << c.text;
    }
}

TEST(WriteCfgLine, BringsTheLabelToColumn41) {
    struct Case {
        std::size_t len;
        int tabs;
    } cases[] = {{0, 5}, {7, 5}, {8, 4}, {15, 4}, {16, 3}, {24, 2}, {32, 1}, {39, 1}, {40, 0}, {45, 0}};
    for (auto& c : cases) {
        std::string out;
        std::string value(c.len, 'v');
        write_cfg_line(out, value, "Label");
        std::string want = std::string(std::min<std::size_t>(c.len, 40), 'v') +
                           std::string(static_cast<std::size_t>(c.tabs), '\t') + "Label\r\n";
        EXPECT_EQ(out, want) << "value length " << c.len;
    }
}

TEST(WriteCfgLine, CutsTheLabelTo40) {
    std::string out;
    std::size_t n = write_cfg_line(out, "1", std::string(50, 'L'));
    EXPECT_EQ(out, "1\t\t\t\t\t" + std::string(40, 'L') + "\r\n");
    EXPECT_EQ(n, out.size());
    EXPECT_LE(n, 82u);
}

// The lines put straight into a text's room are the lines write_cfg_line()
// appends, for every value length and label length, after text already
// there, and over many rooms' worth of lines.
TEST(CfgLines, PutsWhatWriteCfgLineAppends) {
    const std::string labels[] = {"", "Label", std::string(40, 'L'), std::string(45, 'M')};
    std::string before = "head\r\n", want = before, got = before;
    {
        CfgLines lines(got);
        for (const auto& label : labels) {
            const CfgLabel made(label);
            for (std::size_t len = 0; len <= 45; ++len) {
                std::string value(len, static_cast<char>('a' + len % 26));
                write_cfg_line(want, value, label);
                lines.put(value, made);
            }
        }
    }
    EXPECT_EQ(got, want);
    std::string none = before;
    {
        CfgLines lines(none);
        lines.bare("");
    }
    EXPECT_EQ(none, before + "\r\n");  // room not used is given back
}

TEST(HexToUlong, WorkedExamples) {
    struct Case {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"0000001a", 26}, {"1A 2", 26},   {"", 0},   {"123456789", 0x23456789},
        {"3F8", 0x3F8},   {"3f8", 0x3F8}, {"\t", 9}, {"G", 16},
    };
    for (auto& c : cases) EXPECT_EQ(hex_to_ulong(c.text), c.value) << c.text;
}

// A piece of a bigger buffer decodes as the same text ended by a NUL would:
// the view's end, a space or a NUL stops the digits.
TEST(HexToUlong, PieceOfABufferStopsAtItsEnd) {
    struct Case {
        std::string_view text;
        std::uint32_t value;
    } cases[] = {
        {std::string_view("1a2b3c4d5e", 8), 0x1a2b3c4d},
        {std::string_view("ff ff", 5), 0xff},
        {std::string_view("12\0"
                          "34",
                          5),
         0x12},
        {std::string_view("", 0), 0},
    };
    for (auto& c : cases) EXPECT_EQ(hex_to_ulong(c.text), c.value) << c.text;
}

TEST(Flags, LettersKeepTheirPositions) {
    char out[28];
    EXPECT_STREQ(flags_to_letters(0x1 | 0x8, out), ("A  D" + std::string(22, ' ')).c_str());
    EXPECT_STREQ(flags_to_letters(FLAG_BANG, out), (std::string(26, ' ') + "!").c_str());
    EXPECT_STREQ(flags_to_letters(0x04000000 | 0xF0000000u, out), std::string(26, ' ').c_str())
        << "bits without a character are dropped";
    char text[] = "a c!";
    EXPECT_EQ(letters_to_flags(text), 0x1u | 0x4u | FLAG_BANG);
    EXPECT_STREQ(text, "A C!");
    char packed[] = "ZA9-";
    EXPECT_EQ(letters_to_flags(packed), 0x1u | (1u << 25));
}

TEST(Flags, RoundTrip) {
    for (std::uint32_t f : {0u, 0x3FFFFFFu, 0x3FFFFFFu | FLAG_BANG, 0x1234567u}) {
        char out[28];
        flags_to_letters(f, out);
        EXPECT_EQ(letters_to_flags(out), f);
    }
}

TEST(FidoAddress, SeparatorsAreFoundAnywhere) {
    struct Case {
        const char* text;
        FidoAddress a;
    } cases[] = {
        {"1:2/3.4", {1, 2, 3, 4}}, {"2/3", {2, 0, 3, 0}},       {"", {0, 0, 0, 0}},
        {":5", {0, 5, 0, 0}},      {"1:65537/0", {1, 1, 0, 0}},
    };
    for (auto& c : cases) {
        FidoAddress a = parse_fido_addr(c.text);
        EXPECT_EQ(a.zone, c.a.zone) << c.text;
        EXPECT_EQ(a.net, c.a.net) << c.text;
        EXPECT_EQ(a.node, c.a.node) << c.text;
        EXPECT_EQ(a.point, c.a.point) << c.text;
    }
}

TEST(DecValue, LikeTheCLibrary) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {{"42", 42}, {"  -7x", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"4294967297", 1}};
    for (auto& c : cases) EXPECT_EQ(dec_value(c.text), c.value) << c.text;
    EXPECT_EQ(static_cast<std::uint8_t>(dec_value("257")), 1) << "a field keeps the low bits";
}

// Any text that ends within its buffer, any byte in it, any garbage after
// its NUL (which stays as it was), in buffers shorter and longer than a
// word and of lengths that are no multiple of one: as upper_in_place().
template <std::size_t N>
void check_upper_text(std::uint32_t& seed) {
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 3000; ++round) {
        char got[N], want[N];
        for (auto& c : got) c = static_cast<char>(next() % 4 ? 'a' + next() % 28 : next() % 256);
        got[next() % N] = '\0';
        std::memcpy(want, got, N);
        upper_in_place(want);
        upper_text(got);
        ASSERT_EQ(std::string_view(got, N), std::string_view(want, N))
            << "buffer " << N << " round " << round;
    }
}

TEST(UpperText, AsTheByteLoopUpToTheNul) {
    std::uint32_t seed = 77;
    check_upper_text<5>(seed);
    check_upper_text<8>(seed);
    check_upper_text<9>(seed);
    check_upper_text<26>(seed);
    check_upper_text<41>(seed);
    check_upper_text<256>(seed);
}

// A value in the work buffer reads as dec_value reads it, whatever the
// buffer holds after its NUL (digits of a longer line read before, here):
// short values, blanks and signs, long runs of digits, values past sixteen
// bytes.
TEST(DecValue, WorkBufferValuesAsTheCLibraryReadsThem) {
    std::uint32_t seed = 99;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    const std::string others = " \t+-x/";
    char work[256];
    std::memset(work, '7', sizeof work);
    for (int round = 0; round < 20000; ++round) {
        std::size_t len = next() % 4 ? next() % 17 : next() % 40;
        for (std::size_t i = 0; i < len; ++i)
            work[i] = next() % 5 ? static_cast<char>('0' + next() % 10) : others[next() % others.size()];
        work[len] = '\0';
        ASSERT_EQ(cfg_rows::work_dec_value(work), dec_value(work)) << "round " << round << ": " << work;
        if (next() % 2) std::memset(work, '9', sizeof work);
    }
}

// A field's value ends at its NUL wherever it stands, or at the most the
// field or the line holds: fields shorter than a word, of a word and more,
// longer than a line's value.
template <std::size_t N>
void check_value_of() {
    constexpr std::size_t most = N < 40 ? N : 40;
    for (std::size_t nul = 0; nul <= N; ++nul) {
        char field[N];
        std::memset(field, 'x', N);
        if (nul < N) field[nul] = '\0';
        EXPECT_EQ(cfg_rows::value_of(field).size(), std::min(nul, most))
            << "field " << N << " NUL at " << nul;
        EXPECT_EQ(cfg_rows::value_of(field).data(), field);
    }
}

TEST(RowValues, FieldTextEndsAtItsNulOrItsMost) {
    check_value_of<4>();
    check_value_of<8>();
    check_value_of<9>();
    check_value_of<26>();
    check_value_of<41>();
    check_value_of<51>();
}

// The digits of every value of the small fields, and of the others, as
// put_dec writes them.
TEST(RowValues, NumbersAsTheirDecimalText) {
    auto check = [](auto v) {
        ValueRoom room;
        char want[24];
        std::string_view got = cfg_rows::dec_value_of(v, room);
        ASSERT_EQ(got, std::string_view(want, static_cast<std::size_t>(put_dec(want, v) - want))) << +v;
    };
    for (unsigned v = 0; v <= 65535; ++v) check(static_cast<std::uint16_t>(v));
    for (unsigned v = 0; v <= 255; ++v) check(static_cast<std::uint8_t>(v));
    for (int v = -128; v <= 127; ++v) check(static_cast<std::int8_t>(v));
    for (int v = -32768; v <= 32767; ++v) check(static_cast<std::int16_t>(v));
    for (std::uint32_t v : {0u, 65536u, 4294967295u}) check(v);
}

TEST(YesNo, FirstCharacterUpperCased) {
    EXPECT_TRUE(yes_value("Yes"));
    EXPECT_TRUE(yes_value("y"));
    EXPECT_FALSE(yes_value("No"));
    EXPECT_FALSE(yes_value(""));
    EXPECT_FALSE(yes_value(" Y"));
}

// A tiny layout: the writer and the reader walk the same rows.
struct Sample {
    char name[11] = {};
    std::uint16_t count = 0;
    std::uint8_t flags = 0;
    std::uint32_t letters = 0;
    std::uint16_t port = 0;
};
constexpr CfgLine<Sample> sample_rows[] = {
    text_row<&Sample::name, 10>("Name"),
    dec_row<&Sample::count>("Count", 5),
    yes_no_row<&Sample::flags, 0x02>("Second Bit"),
    flags_row<&Sample::letters>("Letters"),
    hex_row<&Sample::port>("Port", 4),
};

TEST(CfgTable, WriterAndReaderMirror) {
    Sample s;
    set_text(s.name, "Board");
    s.count = 300;
    s.flags = 0x02;
    s.letters = 0x5;
    s.port = 0x3F8;
    std::string out;
    write_rows<Sample>(out, s, sample_rows);
    EXPECT_EQ(out,
              "Board\t\t\t\t\tName\r\n"
              "300\t\t\t\t\tCount\r\n"
              "Yes\t\t\t\t\tSecond Bit\r\n"
              "A C                       \t\tLetters\r\n"
              "3F8\t\t\t\t\tPort\r\n");
    StreamOf in(out);
    Sample back;
    char work[256] = {};
    std::int16_t line_no = 0;
    read_rows<Sample>(*in, line_no, work, back, sample_rows);
    EXPECT_STREQ(back.name, "Board");
    EXPECT_EQ(back.count, 300);
    EXPECT_EQ(back.flags, 0x02);
    EXPECT_EQ(back.letters, 0x5u);
    EXPECT_EQ(back.port, 0x3F8);
    EXPECT_EQ(line_no, 5);
}

TEST(CfgTable, AtEndOfFileTextsKeepTheirValueAndNumbersReuseTheBuffer) {
    StreamOf in("");
    Sample s;
    set_text(s.name, "kept");
    char work[256] = "12";
    std::int16_t line_no = 0;
    read_rows<Sample>(*in, line_no, work, s, sample_rows);
    EXPECT_STREQ(s.name, "kept");
    EXPECT_EQ(s.count, 12);
    EXPECT_EQ(line_no, 0);
}

}  // namespace

// What counts as a line of the 1b layout: its label at column 41, after the
// TABs of a shorter value or right after a value of 40 characters.
TEST(Layout1b, LabelOfALine) {
    const std::string forty(40, 'v');
    struct Case {
        std::string line;
        std::optional<std::string> label;
    } cases[] = {
        {"1\t\t\t\t\tNode Number\r\n", "Node Number"},
        {"12345678\t\t\t\tNode Name\r\n", "Node Name"},
        {"C:\\BBS\\EXEC\\EDIT.EXE %f /q\t\tNode Local Text Editor Command\r\n",
         "Node Local Text Editor Command"},
        {forty + "Node Name\r\n", "Node Name"},  // a full value: no TAB at all
        {forty + "\r\n", std::nullopt},          // a 1a value of 40: nothing follows
        // 1a values with a TAB before column 41, as a command line has them.
        {"EDIT.EXE\t%f\r\n", std::nullopt},
        {"C:\\DOOR\\GO.BAT\t\t%1 %2\r\n", std::nullopt},
        {"A\t\t\t\t\r\n", std::nullopt},       // the TABs reach column 33 only
        {"A\t\t\t\t\t\tX\r\n", std::nullopt},  // and these column 49
        {"plain 1a value\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = label_of_1b_line(c.line);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.label) << c.line;
    }
}

TEST(Layout1b, AFileIsJudgedLineAfterLineFromTheFirst) {
    std::string head;
    write_bare_line(head, "");
    write_cfg_line(head, "", "Total Call-out Hubs");
    write_cfg_line(head, "", "Hub System ID");
    auto lines = [](std::vector<std::string> ls) {
        std::string out;
        for (auto& l : ls) out += l + "\r\n";
        return out;
    };
    std::string tag_1b;
    write_bare_line(tag_1b, "my tag\twith a TAB");
    std::string count_1b, id_40;
    write_cfg_line(count_1b, "2", "Total Call-out Hubs");
    write_cfg_line(id_40, std::string(40, 'H'), "Hub System ID");
    struct Case {
        const char* name;
        std::string file;
        bool in_1b;
    } cases[] = {
        {"1b, bare first line of any text", tag_1b + count_1b + id_40, true},
        {"1b cut short after its first label", tag_1b + count_1b, true},
        {"1a", lines({"my tag", "2", "HUB1"}), false},
        {"1a with TABs in its values", lines({"tag", "2\tX", "HUB1\t\tcomment"}), false},
        {"labels out of place", tag_1b + id_40 + count_1b, false},
        {"1b lines but not from the first label on", lines({"tag", "2"}) + id_40, false},
        {"only the bare line", tag_1b, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(written_in_1b_layout(c.file, head), c.in_1b) << c.name;
}

// Every file that the conversion rewrites is recognised in the layout its
// own writer gives it, and not in its 1a layout.
TEST(Layout1b, EveryRewrittenFileKnowsItsOwnHead) {
    NodeSettings n;
    set_text(n.node_name, std::string(40, 'N'));
    set_text(n.editor_command, "EDIT.EXE %f");
    set_text(n.temp_dir, "C:\\TEMP\\");
    EXPECT_TRUE(written_in_1b_layout(node_cfg_1b_text(n), node_cfg_1b_head()));
    std::string node_1a = "1\r\nNode\tOne\r\n555-1212\r\n";
    EXPECT_FALSE(written_in_1b_layout(node_1a, node_cfg_1b_head()));
    SystemSettings s;
    s.total_nodes = 2;
    s.node_dirs = {"..\\NODE1\\", "..\\NODE2\\"};
    EXPECT_TRUE(written_in_1b_layout(main_cfg_1b_text(s), main_cfg_1b_head()));
    for (auto head : {subs_cfg_1b_head, dirs_cfg_1b_head, xtrn_cfg_1b_head, qnet_cfg_1b_head}) {
        EXPECT_TRUE(written_in_1b_layout(head(), head()));
        EXPECT_FALSE(written_in_1b_layout("3\r\nsomething\r\n", head()));
    }
}
