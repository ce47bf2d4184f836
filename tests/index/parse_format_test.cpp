// The 1a index columns and the fast index bytes, in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/subs_cfg.h"
#include "index/index_kind.h"
#include "index/msg_index.h"
#include "platform/dos.h"

namespace {

using namespace std::string_literals;

// Parses `ixt` and formats it again.
std::string convert(const std::string& ixt) {
    EntryTable table;
    std::size_t asked = 0;
    EXPECT_TRUE(parse_ixt_1a(ixt, table, asked));
    return fast_index_bytes(table, table.size());
}

// The header of a fast index, from its template.
std::string header(unsigned count, unsigned long last) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%05u\r\n%08lx\r\n", count, last);
    return buf;
}

struct EntryCase {
    const char* name;
    std::string ixt;       // one 1a entry (or what is left of one)
    std::string expected;  // its three fast index lines
    unsigned long last;    // the line 2 number in the header
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class OneEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(OneEntry, ConvertsToTheFastIndexLayout) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(convert(c.ixt), header(1, c.last) + c.expected);
}

const std::string x75(75, 'x');

INSTANTIATE_TEST_SUITE_P(
    Columns, OneEntry,
    ::testing::Values(
        EntryCase{"well_formed", "ALL     !0000001f Greetings\r\n0000002a Sysop\r\nHello there\r\n",
                  "ALL     !0000001f Greetings\r\n0000002a Sysop\r\nHello there\r\n", 0x2a},
        EntryCase{"upper_case_and_short_hex", "ALL     !ABCDEF01 Subj\r\n1A       To\r\nx\r\n",
                  "ALL     !abcdef01 Subj\r\n0000001a To\r\nx\r\n", 0x1a},
        EntryCase{"short_numbers_padded", "ALL     #1F       Subj\r\n2B       To\r\nx\r\n",
                  "ALL     #0000001f Subj\r\n0000002b To\r\nx\r\n", 0x2b},
        EntryCase{"tabs_cut_each_line", "ALL     !00000001 Subj\tgone\r\n00000002 To\there\r\nBody\tjunk\r\n",
                  "ALL     !00000001 Subj\r\n00000002 To\r\nBody\r\n", 2},
        EntryCase{"trailing_blanks_and_high_bytes_dropped",
                  "ALL     !00000001 Subj   \r\n00000002 To \x1a\r\nBody\xb0\xff  \r\n",
                  "ALL     !00000001 Subj\r\n00000002 To\r\nBody\r\n", 2},
        EntryCase{"line2_text_cut_to_25",
                  "ALL     !00000001 S\r\n00000002 abcdefghijklmnopqrstuvwxyz0123\r\nB\r\n",
                  "ALL     !00000001 S\r\n00000002 abcdefghijklmnopqrstuvwxy\r\nB\r\n", 2},
        EntryCase{"high_mark_written_back_unchanged",
                  "ALL     \xe9"
                  "00000001 S\r\n00000002 T\r\nB\r\n",
                  "ALL     \xe9"
                  "00000001 S\r\n00000002 T\r\nB\r\n",
                  2},
        EntryCase{"line1_shorter_than_9_has_no_mark", "ALL\r\n00000002 T\r\nB\r\n",
                  "ALL 00000000 \r\n00000002 T\r\nB\r\n", 2},
        EntryCase{"line1_shorter_than_10_has_no_number", "ALL     !\r\n00000002 T\r\nB\r\n",
                  "ALL     !00000000 \r\n00000002 T\r\nB\r\n", 2},
        EntryCase{"line1_shorter_than_19_has_no_text", "ALL     !0000abcd\r\n00000002 T\r\nB\r\n",
                  "ALL     !0000abcd \r\n00000002 T\r\nB\r\n", 2},
        EntryCase{"line1_trimmed_before_columns", "ALL  \t  !0000abcd Subj\r\n00000002 T\r\nB\r\n",
                  "ALL 00000000 \r\n00000002 T\r\nB\r\n", 2},
        EntryCase{"line2_number_is_columns_1_to_8", "A       !00000001 S\r\n0000001Axyz\r\nB\r\n",
                  "A       !00000001 S\r\n0000001a yz\r\nB\r\n", 0x1a},
        EntryCase{"nul_cuts_each_line", "ALL     !00000001 Su\0bj\r\n00000002 T\0o\r\nBo\0dy\r\n"s,
                  "ALL     !00000001 Su\r\n00000002 T\r\nBo\r\n", 2},
        EntryCase{"line3_of_75_kept_whole", "A       !00000001 S\r\n00000002 T\r\n" + x75 + "\r\n",
                  "A       !00000001 S\r\n00000002 T\r\n" + x75 + "\r\n", 2},
        EntryCase{"lf_line_ends", "A       !00000001 S\n00000002 T\nB\n",
                  "A       !00000001 S\r\n00000002 T\r\nB\r\n", 2},
        EntryCase{"truncated_after_line1", "A       !00000001 S\r\n",
                  "A       !00000001 S\r\n00000000 \r\n\r\n", 0},
        EntryCase{"truncated_inside_line2", "A       !00000001 S\r\n0000002",
                  "A       !00000001 S\r\n00000002 \r\n\r\n", 2}),
    [](const auto& p) { return std::string(p.param.name); });

// Line 2 is trimmed from column 10 on only: a TAB (or a NUL) before column
// 10 cuts nothing of its text. Its number is columns 1 to 8 as they stand,
// read up to a space or a NUL, a TAB counting as the digit 9, the line end
// no part of them.
struct SecondLineCase {
    const char* name;
    std::string line2;  // the second line of an entry, with its line end
    std::string fast;   // the fast index's second line, without its CR LF
};

void PrintTo(const SecondLineCase& c, std::ostream* os) { *os << c.name; }

class SecondLine : public ::testing::TestWithParam<SecondLineCase> {};

TEST_P(SecondLine, TrimmedFromColumn10On) {
    const SecondLineCase& c = GetParam();
    const std::string l1 = "ALL     !00000001 S\r\n", l3 = "B\r\n";
    const std::string got = convert(l1 + c.line2 + l3);
    // The header's last number is the entry's line 2 number.
    ASSERT_GE(c.fast.size(), 8u);
    EXPECT_EQ(got, "00001\r\n" + c.fast.substr(0, 8) + "\r\n" + l1 + c.fast + "\r\n" + l3);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, SecondLine,
    ::testing::Values(SecondLineCase{"plain", "0000001f Sysop\r\n", "0000001f Sysop"},
                      SecondLineCase{"tab_in_column_1", "\t000001f Sysop\r\n", "9000001f Sysop"},
                      SecondLineCase{"tab_in_column_2", "0\t00001f Sysop\r\n", "0900001f Sysop"},
                      SecondLineCase{"tab_in_column_3", "00\t0001f Sysop\r\n", "0090001f Sysop"},
                      SecondLineCase{"tab_in_column_4", "000\t001f Sysop\r\n", "0009001f Sysop"},
                      SecondLineCase{"tab_in_column_5", "0000\t01f Sysop\r\n", "0000901f Sysop"},
                      SecondLineCase{"tab_in_column_6", "00000\t1f Sysop\r\n", "0000091f Sysop"},
                      SecondLineCase{"tab_in_column_7", "000000\tf Sysop\r\n", "0000009f Sysop"},
                      SecondLineCase{"tab_in_column_8", "0000001\t Sysop\r\n", "00000019 Sysop"},
                      SecondLineCase{"tab_in_column_9", "0000001f\tSysop\r\n", "0000001f Sysop"},
                      SecondLineCase{"tab_in_column_10", "0000001f \tSysop\r\n", "0000001f "},
                      SecondLineCase{"tab_after_column_10", "0000001f Sy\tsop\r\n", "0000001f Sy"},
                      SecondLineCase{"tab_before_and_after_column_10", "00\t0001f Sy\tsop\r\n",
                                     "0090001f Sy"},
                      SecondLineCase{"nul_before_column_10",
                                     "0000\0"
                                     "01f Sysop\r\n"s,
                                     "00000000 Sysop"},
                      SecondLineCase{"leading_and_trailing_blanks_of_the_text", "0000001f   Sysop  \r\n",
                                     "0000001f   Sysop"},
                      SecondLineCase{"blanks_before_the_number", "  1f     Sysop\r\n", "00000000 Sysop"},
                      SecondLineCase{"blanks_only", "            \r\n", "00000000 "},
                      SecondLineCase{"empty", "\r\n", "00000000 "},
                      SecondLineCase{"ends_in_column_9", "0000001f\r\n", "0000001f "},
                      SecondLineCase{"ends_before_column_9", "1f\r\n", "0000001f "},
                      SecondLineCase{"ends_before_column_9_lf_only", "1f\n", "0000001f "},
                      SecondLineCase{"ends_before_column_9_with_a_tab", "0\t1f\r\n", "0000091f "},
                      SecondLineCase{"no_space_in_column_9", "0000001fSysop\r\n", "0000001f ysop"},
                      SecondLineCase{"no_space_and_a_tab_in_column_10", "0000001fS\tysop\r\n", "0000001f "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(IxtParse, FieldsOfAWellFormedEntry) {
    EntryTable table;
    std::size_t asked = 0;
    ASSERT_TRUE(parse_ixt_1a("SYSOP   \"0000FFFF Re: hello\r\n12345678 Joe\r\nThird\r\n", table, asked));
    ASSERT_EQ(table.size(), 1u);
    const MsgIndexEntry& e = table[0];
    EXPECT_EQ(e.tag(), "SYSOP   ");
    EXPECT_EQ(e.mark(), '"' - 32);
    EXPECT_EQ(e.line1_number, 0xffffu);
    EXPECT_EQ(e.line1_text(), "Re: hello");
    EXPECT_EQ(e.line2_number, 0x12345678u);
    EXPECT_EQ(e.line2_text(), "Joe");
    EXPECT_EQ(e.line3_text(), "Third");
}

// A line of more than 81 bytes is split: its rest is the next line, and the
// entries after it shift by one line.
TEST(IxtParse, LongLineIsSplitAt81Bytes) {
    std::string ixt = "A       !00000001 S\r\n00000002 T\r\n" + std::string(90, 'L') + "\r\n" +
                      "B       !00000003 S\r\n00000004 T\r\nC\r\n";
    std::string expected = header(3, 0) +
                           // entry 1: its third line is the first 81 bytes of the long line
                           "A       !00000001 S\r\n00000002 T\r\n" + std::string(81, 'L') + "\r\n" +
                           // entry 2: the rest "LLLLLLLLL" as line 1 (tag, mark 'L', no number),
                           // "B       !00000003 S" as line 2 (number "B", text from column 10)
                           "LLLLLLLLL00000000 \r\n"
                           "0000000b 00000003 S\r\n"
                           "00000004 T\r\n" +
                           // entry 3: "C" alone, its lines 2 and 3 missing
                           "C 00000000 \r\n"
                           "00000000 \r\n"
                           "\r\n";
    EXPECT_EQ(convert(ixt), expected);
}

// A TAB cuts what is kept of a line, not where the line ends: a long line
// with a TAB still splits at 81 bytes.
TEST(IxtParse, TabInALongLineStillSplitsAt81Bytes) {
    std::string ixt = "A       !00000001 S\r\n00000002 T\r\nx\t" + std::string(88, 'y') + "\r\n";
    EXPECT_EQ(convert(ixt), header(2, 0) + "A       !00000001 S\r\n00000002 T\r\nx\r\n" +
                                "yyyyyyyyy00000000 \r\n"
                                "00000000 \r\n"
                                "\r\n");
}

// Released entries are handed out again for the next index: whatever an
// entry held before must not show through the fields a short index leaves
// unread, and the table keeps the bytes of the index it holds, not those
// its caller parsed it from.
TEST(IxtParse, ReusedEntriesKeepNothingOfTheirLastIndex) {
    EntryTable table;
    std::size_t asked = 0;
    const std::string full = "SYSOP   \"0000FFFF Re: hello\r\n12345678 Joe\r\nThird\r\n";
    ASSERT_TRUE(parse_ixt_1a(full + full + full, table, asked));
    table.clear();
    ASSERT_TRUE(parse_ixt_1a(std::string("A\r\n"), table, asked));
    ASSERT_EQ(table.size(), 1u);
    const MsgIndexEntry& e = table[0];
    EXPECT_EQ(e.tag(), "A");
    EXPECT_EQ(e.mark(), 0);
    EXPECT_EQ(e.line1_number, 0u);
    EXPECT_EQ(e.line1_text(), "");
    EXPECT_EQ(e.line2_number, 0u);
    EXPECT_EQ(e.line2_text(), "");
    EXPECT_EQ(e.line3_text(), "");
    EXPECT_EQ(fast_index_bytes(table, 1), header(1, 0) + "A 00000000 \r\n00000000 \r\n\r\n");
}

// The conversion by its rules, one byte at a time: lines by the 81-byte
// rule; lines 1 and 3 cut at their first TAB or NUL and their trailing
// blanks (and bytes above 127) dropped, then the columns; line 2 the same
// from column 10 on only, its number from columns 1 to 8 as they stand
// without the line end.
std::string convert_by_the_rules(std::string_view ixt) {
    std::vector<std::string> lines, heads;  // heads: the line without its line end
    auto trim = [](std::string line) {
        line = line.substr(0, std::min(line.find('\t'), line.find('\0')));
        while (!line.empty() && static_cast<signed char>(line.back()) <= 32) line.pop_back();
        return line;
    };
    for (std::size_t pos = 0; pos < ixt.size();) {
        std::size_t n = std::min<std::size_t>(81, ixt.size() - pos);
        std::size_t len = ixt.substr(pos, n).find('\n');
        std::string line(ixt.substr(pos, len == std::string_view::npos ? n : len));
        pos += len == std::string_view::npos ? n : len + 1;
        std::string head = line;
        if (len != std::string_view::npos && !head.empty() && head.back() == '\r') head.pop_back();
        heads.push_back(head);
        // Of line 2 only the text is trimmed, from column 10 on.
        if (lines.size() % 3 == 1) lines.push_back(line.size() > 9 ? trim(line.substr(9)) : "");
        else lines.push_back(trim(line));
    }
    while (lines.size() % 3) {
        lines.emplace_back();
        heads.emplace_back();
    }
    auto hex = [](std::string_view t) {
        std::uint32_t v = 0;
        for (char ch : t) {
            if (ch == ' ' || ch == '\0') break;
            auto c = static_cast<unsigned char>(ch);
            v = v * 16 + (c & 0x0Fu) + ((c & 0x40u) ? 9u : 0u);
        }
        return v;
    };
    auto from = [](const std::string& l, std::size_t col) {
        return l.size() >= col ? l.substr(col - 1) : "";
    };
    std::string body;
    std::uint32_t last = 0;
    char num[9];
    for (std::size_t i = 0; i < lines.size(); i += 3) {
        const std::string &l1 = lines[i], &l2 = lines[i + 1];
        body += l1.substr(0, 8) + (l1.size() >= 9 ? l1[8] : ' ');
        std::snprintf(num, sizeof num, "%08x", hex(from(l1, 10)));
        body += num + (" " + from(l1, 19)) + "\r\n";
        last = hex(std::string_view(heads[i + 1]).substr(0, 8));
        std::snprintf(num, sizeof num, "%08x", last);
        body += num + (" " + l2.substr(0, 25)) + "\r\n" + lines[i + 2] + "\r\n";
    }
    return header(static_cast<unsigned>(lines.size() / 3), last) + body;
}

// The index parsed and written as the rules say it converts. The table's
// copy of it is a block of its bytes and the tail, so that a read past
// them is caught.
void expect_as_the_rules(const std::string& ixt) {
    EntryTable table;
    std::size_t asked = 0;
    ASSERT_TRUE(parse_ixt_1a(ixt, table, asked));
    ASSERT_EQ(fast_index_bytes(table, table.size()), convert_by_the_rules(ixt));
}

// Lines of every length around the scanning steps and past the 81 bytes,
// with the bytes that stop or end a line anywhere, near the end of the
// index above all.
TEST(IxtParse, AnyBytesConvertAsTheRulesSay) {
    const std::string plain = "0123456789abcdefABCDEF xyz!#";
    const std::string odd = std::string("\t\r\n\x01\x7f\x80\xe9\xff ", 9) + '\0';
    std::uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 3000; ++round) {
        std::string ixt;
        for (std::size_t lines = next() % 12; lines-- > 0;) {
            std::size_t len = next() % 100;
            for (std::size_t i = 0; i < len; ++i)
                ixt += next() % 16 ? plain[next() % plain.size()] : odd[next() % odd.size()];
            if (next() % 8) ixt += next() % 2 ? "\r\n" : "\n";
        }
        ASSERT_NO_FATAL_FAILURE(expect_as_the_rules(ixt)) << "round " << round;
    }
}

// Indexes long enough that most of their entries are read without a look
// at the buffer's end, with line lengths around every column the entry's
// fields start or end at and around the 81-byte rule, and bytes that make
// a number stop early (a blank), cut a line or fall outside plain text.
TEST(IxtParse, LongIndexesOfAnyBytesConvertAsTheRulesSay) {
    const std::string plain = "0123456789abcdefABCDEFxyz!#";
    const std::string odd = std::string("\t\r\n\x01\x0b\x7f\x80\xe9\xff ", 10) + '\0';
    const std::size_t edges[] = {0,  1,  7,  8,  9,  10, 16, 17, 18, 19, 20, 31,
                                 32, 33, 63, 64, 65, 79, 80, 81, 82, 95, 97};
    std::uint32_t seed = 99;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 400; ++round) {
        std::string ixt;
        const unsigned odd_share = 4 + next() % 60;  // some rounds nearly plain, some full of odd bytes
        for (std::size_t lines = 20 + next() % 60; lines-- > 0;) {
            std::size_t len = next() % 2 ? edges[next() % std::size(edges)] : next() % 100;
            for (std::size_t i = 0; i < len; ++i)
                ixt += next() % odd_share ? plain[next() % plain.size()] : odd[next() % odd.size()];
            if (next() % 16) ixt += next() % 4 ? "\r\n" : "\n";
        }
        ASSERT_NO_FATAL_FAILURE(expect_as_the_rules(ixt)) << "round " << round;
    }
}

// The phase keeps one table for every index: it grows past its first room,
// is emptied, and is filled again by smaller and larger indexes, some of
// them refused. Each index must come out as the rules say, whatever room
// and slots the ones before it left.
TEST(IxtParse, OneTableForIndexesOfEverySize) {
    EntryTable table;
    table.reserve(MAX_POSTS);
    table.room = MAX_POSTS;
    const std::size_t sizes[] = {12000, 30000, 6000, 100000, 5000, 45000, 1, 60000};
    for (std::size_t entries : sizes) {
        std::string ixt;
        char line[200];
        for (std::size_t i = 0; i < entries; ++i) {
            // Lines of changing lengths, numbers in both cases and cut short.
            std::snprintf(line, sizeof line, "U%06zu %c%08zX Subject %zu%s\r\n%0*zx To %zu\r\nBody %.*s\r\n",
                          i % 997, static_cast<char>('!' + i % 60), i * 7919, i, i % 3 ? " re" : "",
                          static_cast<int>(i % 9), i * 31, i % 13, static_cast<int>(i % 40),
                          "........................................");
            ixt += line;
        }
        std::size_t asked = 0;
        table.bytes.assign(ixt);
        IxtParse got = parse_ixt_1a_at_most(table, asked, FAST_INDEX_MAX_ENTRIES);
        if (entries > FAST_INDEX_MAX_ENTRIES) {
            EXPECT_EQ(got, IxtParse::too_many) << entries;
            EXPECT_TRUE(table.empty());
            continue;
        }
        ASSERT_EQ(got, IxtParse::parsed) << entries;
        ASSERT_EQ(table.size(), entries);
        ASSERT_EQ(fast_index_bytes(table, table.size()), convert_by_the_rules(ixt)) << entries;
    }
}

TEST(IxtParse, EmptyBufferGivesNoEntries) {
    EntryTable table;
    std::size_t asked = 0;
    EXPECT_TRUE(parse_ixt_1a("", table, asked));
    EXPECT_TRUE(table.empty());
}

TEST(FastIndex, HeaderCarriesCountAndLastLine2Number) {
    EntryTable table;
    std::size_t asked = 0;
    ASSERT_TRUE(parse_ixt_1a("\r\ndeadbeef\r\n\r\n\r\n10\r\n\r\n\r\nABC\r\n\r\n", table, asked));
    // Empty line 1s: empty texts, no mark written as a space, 8-digit numbers.
    EXPECT_EQ(fast_index_bytes(table, table.size()),
              "00003\r\n00000abc\r\n"
              " 00000000 \r\ndeadbeef \r\n\r\n"
              " 00000000 \r\n00000010 \r\n\r\n"
              " 00000000 \r\n00000abc \r\n\r\n");
    // Only the first `count` entries are written.
    EXPECT_EQ(fast_index_bytes(table, 1), "00001\r\ndeadbeef\r\n 00000000 \r\ndeadbeef \r\n\r\n");
}

}  // namespace
