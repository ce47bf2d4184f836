// GRPS.CFG, SUBS.CFG in the 1a layout, the 1b writer and the 1b reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/store.h"
#include "config_fixture.h"

using testutil::crlf;

namespace {

using Lines = std::vector<std::string>;

// Appends b to a and hands back a. The builders below use it to string records together. b has to
// be a different vector from a, because vector::insert may not take its range from the vector it
// inserts into.
Lines& operator+=(Lines& a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One GRPS.CFG record of five lines. The tests fill it by position, so {"Main", "MAIN"} sets the
// long name, then the short name that sub-boards refer to, and leaves level and age at "0" with no
// flags.
struct Group {
    std::string long_name, short_name, level = "0", age = "0", flags = "";
    Lines lines() const { return {long_name, short_name, level, age, flags}; }
};

std::string grps_file(const std::vector<Group>& groups) {
    Lines l{std::to_string(groups.size())};
    for (auto& g : groups) l += g.lines();
    return crlf(l);
}

// One SUBS.CFG record of the 1a layout. The code is declared second so that tests can name it next
// to the group. Designated initialisers must follow the order of declaration, so moving a member
// here breaks the tests that set it.
struct Sub1a {
    std::string group, code, long_name = "Long Name", short_name = "Short", qwk = "QWK", access = "10",
                             post = "20", age = "0", aflags = "", pflags = "", max = "500";
    Lines lines() const {
        return {group, long_name, short_name, qwk, code, access, post, age, aflags, pflags, max};
    }
};

std::string subs_1a_file(const std::vector<Sub1a>& subs) {
    Lines l{std::to_string(subs.size())};
    for (auto& s : subs) l += s.lines();
    return crlf(l);
}

// One record of the 1b layout, as a user might have edited it: the value
// lines only (labels are not read).
struct Sub1b {
    std::string group, code, long_name = "Long Name", short_name = "Short", qwk = "QWK", access = "10",
                             post = "20", age = "0", aflags = "", pflags = "";
    // Lines 11 to 19 as the writer gives them to a sub-board of the 1a layout.
    Lines options = {"No", "No", "No", "No", "No", "No", "No", "Yes", "No"};
    std::string tag = "", origin = "", echo_path = "", fido = "1:1/1", max = "500";
    // Ten values, nine options and five closing lines make 24 lines. written_codes and the line
    // numbers of the 1b fatal cases depend on that total.
    Lines lines() const {
        Lines l{group, long_name, short_name, qwk, code, access, post, age, aflags, pflags};
        l += options;
        l += Lines{tag, origin, echo_path, fido, max};
        return l;
    }
};

std::string subs_1b_file(const std::vector<Sub1b>& subs) {
    Lines l{std::to_string(subs.size())};
    for (auto& s : subs) l += s.lines();
    return crlf(l);
}

// The writer fills a value up to column 40 with TABs of eight columns, then puts the label. One
// character takes five TABs, the 18 of "General Discussion" take three (24, 32, 40), and the 26
// columns of a flag field take two (32, 40).
const std::string T1 = "\t", T2 = "\t\t", T3 = "\t\t\t", T4 = "\t\t\t\t", T5 = "\t\t\t\t\t";

// Takes the text of a file in the 1b layout and returns the sub-board codes in the order written.
// Each line has to end in CR LF, because the step to the next line relies on the search finding
// one.
std::vector<std::string> written_codes(const std::string& file) {
    // Line 5 of every 24-line record after the count line.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find("\r\n", at);
        lines.push_back(file.substr(at, end - at));
        at = end + 2;
    }
    std::vector<std::string> codes;
    // Index 0 is the count line and the first record starts at index 1, so its fifth line is index
    // 5, then 29, 53 and so on. Cutting at the first TAB drops the label; a line without a TAB is
    // kept whole.
    for (std::size_t i = 1 + 4; i < lines.size(); i += 24)
        codes.push_back(lines[i].substr(0, lines[i].find('\t')));
    return codes;
}

class SubsCfgTest : public ConfigFiles {};

// Both the count and the number of rows held are checked, with ASSERT, since the checks after them
// index the table and would run past its end if a group were missing.
TEST_F(SubsCfgTest, GroupsAreReadInFileOrder) {
    put("GRPS.CFG",
        grps_file({{"Main Boards", "Main", "10", "18", "ab!"}, {"FidoNet Echoes", "Fido", "50", "0", ""}}));
    // Comparing the whole captured output, not a part of it, also shows that a good file brings no
    // message besides its announcement.
    std::string out = testutil::capture_stdout([&] { read_grps_cfg(txt); });
    EXPECT_EQ(out, announced("GRPS.CFG"));
    ASSERT_EQ(msg_groups.count, 2);
    ASSERT_EQ(msg_groups.size(), 2u);
    EXPECT_STREQ(msg_groups[0].long_name, "Main Boards");
    EXPECT_STREQ(msg_groups[0].short_name, "Main");
    EXPECT_EQ(msg_groups[0].access_level, 10);
    EXPECT_EQ(msg_groups[0].min_age, 18);
    // Flag letters count from bit 0 in either case: a is 0x1 and b is 0x2. The exclamation mark
    // has a bit of its own, FLAG_BANG.
    EXPECT_EQ(msg_groups[0].access_flags, 0x1u | 0x2u | FLAG_BANG);
    EXPECT_STREQ(msg_groups[1].short_name, "Fido");
    EXPECT_EQ(msg_groups[1].access_level, 50);
    EXPECT_EQ(msg_groups[1].access_flags, 0u);
}

// A file that lacks just the last line of its last record is accepted, unlike one that breaks off
// earlier, as the GroupsShort case does.
TEST_F(SubsCfgTest, GroupFileEndingAfterFourthLineTakesFlagsFromIt) {
    // No flags line: the flags come from what the buffer last held.
    put("GRPS.CFG", crlf({"1", "Main Boards", "Main", "10", "9Z"}));
    testutil::capture_stdout([&] { read_grps_cfg(txt); });
    ASSERT_EQ(msg_groups.size(), 1u);
    // The one text "9Z" serves twice: as the age it gives its leading number, 9, and as flags it
    // gives the letter Z, bit 25. The digit sets no flag.
    EXPECT_EQ(msg_groups[0].min_age, 9);
    EXPECT_EQ(msg_groups[0].access_flags, 1u << 25);
}

// Covers what the 1a reader does to the text it takes: group names are matched in any case, codes
// are turned to upper case, and numbers are cut to what their fields keep.
TEST_F(SubsCfgTest, SubBoardsOfLowerCaseGroupsAndCodes) {
    // The second and third short names differ only in case, so a sub-board of group "Net" fits
    // both. The lookup has to settle on the earlier one, index 1.
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}, {"Net", "net"}, {"Net again", "NET"}}));
    put("SUBS.CFG", subs_1a_file({
                        {.group = "Net", .code = "chat", .aflags = "z", .pflags = "ab", .max = "5000"},
                        {.group = "main", .code = "General", .access = "255", .age = "300"},
                    }));
    std::string out = testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
    });
    EXPECT_EQ(out, announced("GRPS.CFG") + announced("SUBS.CFG"));
    ASSERT_EQ(subboards.count, 2);
    ASSERT_EQ(subboards.size(), 2u);
    const SubBoard& a = subboards[0];
    EXPECT_EQ(a.group_index, 1) << "the first group whose name matches in any case";
    EXPECT_STREQ(a.code, "CHAT");
    EXPECT_STREQ(a.long_name, "Long Name");
    EXPECT_STREQ(a.short_name, "Short");
    EXPECT_STREQ(a.qwk_name, "QWK");
    EXPECT_EQ(a.access_level, 10);
    EXPECT_EQ(a.post_level, 20);
    EXPECT_EQ(a.access_flags, 1u << 25);
    EXPECT_EQ(a.post_flags, 3u);
    // 5000 is the highest number accepted; 5001 ends the program in the SubTooManyMessages case.
    EXPECT_EQ(a.max_msgs, 5000);
    // The 1a record has no lines for options, tag or origin, so the options stay 0 and both
    // pointers stay null. The 1b reader differs: it points an empty tag or origin at the shared
    // text.
    EXPECT_EQ(a.options, 0);
    EXPECT_EQ(a.network_tag, nullptr);
    EXPECT_EQ(a.origin_line, nullptr);
    const SubBoard& b = subboards[1];
    EXPECT_EQ(b.group_index, 0);
    EXPECT_STREQ(b.code, "GENERAL");
    // The level is cut as text, so "255" becomes "25". The age below keeps its three digits and is
    // cut as a number instead: 300 - 256 = 44.
    EXPECT_EQ(b.access_level, 25) << "two characters kept of 255";
    EXPECT_EQ(b.min_age, 44) << "300 keeps its low 8 bits";
}

// The file holds the count and ten of the record's eleven lines. The missing last line is not
// fatal, and the tenth line AB still gives post flags 1 + 2 = 3.
TEST_F(SubsCfgTest, SubsFileEndingAfterTenthLineHasNoMessages) {
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}}));
    put("SUBS.CFG", crlf({"1", "MAIN", "Long", "Short", "QWK", "CODE", "1", "2", "3", "", "AB"}));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
    });
    ASSERT_EQ(subboards.size(), 1u);
    EXPECT_EQ(subboards[0].post_flags, 3u);
    // The last text read, "AB", has no digits, so a limit taken from it would be 0 as well.
    EXPECT_EQ(subboards[0].max_msgs, 0);
}

// Pins the complete 1b text of one converted record: the values, the TABs, the labels and the
// order of the lines. A change to any label or to the padding shows up here first.
TEST_F(SubsCfgTest, WritesOneRecordByteForByte) {
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}}));
    put("SUBS.CFG", subs_1a_file({{.group = "main",
                                   .code = "general",
                                   .long_name = "General Discussion",
                                   .short_name = "General",
                                   .qwk = "GENERAL",
                                   .access = "10",
                                   .post = "20",
                                   .age = "0",
                                   .aflags = "DA",
                                   .pflags = "",
                                   .max = "500"}}));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
        write_subs_cfg_1b();
    });
    // Flags are written in 26 columns, one per letter from A to Z, with blanks for those not set.
    // "DA" therefore comes out in alphabetical order as A, two blanks, D, then 22 blanks.
    const std::string letters_ad = "A  D" + std::string(22, ' ');
    const std::string no_letters(26, ' ');
    // The group is written as MAIN, the group's own short name, although the sub-board said
    // "main". Of the nine options the network tag line alone reads Yes, because its bit means the
    // opposite: options 0 leaves the tag on. The empty tag and origin lines carry no label, while
    // the empty echo path does. The blank at the end of "Last, or " is part of the label.
    const std::string expected = "1" + T5 +
                                 "Total Message Sub-boards\r\n"
                                 "MAIN" +
                                 T5 +
                                 "Group Sub-board belongs to\r\n"
                                 "General Discussion" +
                                 T3 +
                                 "Sub-board Long Name\r\n"
                                 "General" +
                                 T5 +
                                 "Sub-board Short Name\r\n"
                                 "GENERAL" +
                                 T5 +
                                 "Sub-board QWK Name\r\n"
                                 "GENERAL" +
                                 T5 +
                                 "Sub-board Internal Code\r\n"
                                 "10" +
                                 T5 +
                                 "Minimum Main Level to Access\r\n"
                                 "20" +
                                 T5 +
                                 "Minimum Main Level to Post\r\n"
                                 "0" +
                                 T5 + "Minimum User Age\r\n" + letters_ad + T2 +
                                 "Required Main Flags to Access\r\n" + no_letters + T2 +
                                 "Required Main Flags to Post\r\n"
                                 "No" +
                                 T5 +
                                 "Sub-board Networked via QWK\r\n"
                                 "No" +
                                 T5 +
                                 "Sub-board Networked via FidoNet\r\n"
                                 "No" +
                                 T5 +
                                 "Allow Private Posts? Yes, Only, or No\r\n"
                                 "No" +
                                 T5 +
                                 "Allow Anonymous Posts? Yes, Only, or No\r\n"
                                 "No" +
                                 T5 +
                                 "Use Real Names\r\n"
                                 "No" +
                                 T5 +
                                 "Users can delete posts -  Yes, Last, or \r\n"
                                 "No" +
                                 T5 +
                                 "Forced New Scan\r\n"
                                 "Yes" +
                                 T5 +
                                 "Add Network Tag/Origin Line\r\n"
                                 "No" +
                                 T5 +
                                 "Prompt for 'To' user on all posts\r\n"
                                 "\r\n"
                                 "\r\n" +
                                 T5 +
                                 "Substitute EchoMail Path\r\n"
                                 "1:1/1" +
                                 T5 +
                                 "FidoNet Address\r\n"
                                 "500" +
                                 T5 + "Maximum Messages Allowed\r\n";
    EXPECT_EQ(get("SUBS.CFG"), expected);
}

// The writer goes through the groups in their order and puts out the sub-boards of each in the
// order they were read. N1, L1, N2, L2, L3 becomes L1, L2, L3, N1, N2, and the group without
// sub-boards adds nothing.
TEST_F(SubsCfgTest, InterleavedGroupsAreWrittenGroupByGroup) {
    put("GRPS.CFG", grps_file({{"Local", "LOCAL"}, {"Net", "NET"}, {"Empty", "EMPTY"}}));
    put("SUBS.CFG", subs_1a_file({{.group = "NET", .code = "N1"},
                                  {.group = "LOCAL", .code = "L1"},
                                  {.group = "NET", .code = "N2"},
                                  {.group = "LOCAL", .code = "L2"},
                                  {.group = "LOCAL", .code = "L3"}}));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
        write_subs_cfg_1b();
    });
    std::string file = get("SUBS.CFG");
    // The count has to cover the sub-boards of all groups, 5 here, since the reader goes by it to
    // know how many records follow.
    EXPECT_EQ(file.substr(0, 3), "5\t\t");
    EXPECT_EQ(written_codes(file), (std::vector<std::string>{"L1", "L2", "L3", "N1", "N2"}));
}

// Takes a store from the 1a file through the 1b writer and the 1b reader, then compares it field
// by field and writes it once more. The sub-boards are listed in group order from the start, so
// writing does not move them and equal indexes mean equal records.
TEST_F(SubsCfgTest, ReadingBackWhatWasWrittenGivesTheSameStore) {
    put("GRPS.CFG", grps_file({{"Local", "LOCAL"}, {"Net", "NET"}}));
    // 40 characters reach exactly to the label column. With no TAB in between, the reader has to
    // end the value by its width, or the label would run into the name.
    const std::string long40(40, 'L');
    put("SUBS.CFG", subs_1a_file({{.group = "LOCAL",
                                   .code = "L1",
                                   .long_name = long40,
                                   .short_name = "Local one",
                                   .qwk = "LOCAL1",
                                   .access = "5",
                                   .post = "6",
                                   .age = "21",
                                   .aflags = "AZ!",
                                   .pflags = "Q",
                                   .max = "4999"},
                                  {.group = "NET", .code = "n1", .max = "0"}}));
    std::string out = testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
        write_subs_cfg_1b();
    });
    // Copied now because the store is emptied before the second reading, which leaves nothing else
    // to compare with.
    std::vector<SubBoard> before;
    for (auto& s : subboards) before.push_back(s);
    std::string written = get("SUBS.CFG");
    EXPECT_NE(written.find(long40 + "Sub-board Long Name\r\n"), std::string::npos)
        << "a 40-character value takes no TAB";

    // The groups stay loaded, because the 1b reader looks up each sub-board's group among them.
    // That is also why only SUBS.CFG is announced below.
    subboards.clear();
    subboards.count = 0;
    out = testutil::capture_stdout([&] { read_subs_cfg_1b(txt); });
    EXPECT_EQ(out, announced("SUBS.CFG"));
    ASSERT_EQ(subboards.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].code);
        const SubBoard& a = before[i];
        const SubBoard& b = subboards[i];
        EXPECT_STREQ(b.long_name, a.long_name);
        EXPECT_STREQ(b.short_name, a.short_name);
        EXPECT_STREQ(b.qwk_name, a.qwk_name);
        EXPECT_STREQ(b.code, a.code);
        EXPECT_EQ(b.group_index, a.group_index);
        EXPECT_EQ(b.access_level, a.access_level);
        EXPECT_EQ(b.post_level, a.post_level);
        EXPECT_EQ(b.min_age, a.min_age);
        EXPECT_EQ(b.access_flags, a.access_flags);
        EXPECT_EQ(b.post_flags, a.post_flags);
        EXPECT_EQ(b.max_msgs, a.max_msgs);
        // These are not compared with the earlier record. There the pointers were null; the
        // written tag and origin lines are empty, so reading them back gives the shared texts.
        EXPECT_EQ(b.options, 0);
        EXPECT_EQ(b.network_tag, &qnet_settings.tag);
        EXPECT_EQ(b.origin_line, &default_origin_line);
        EXPECT_EQ(b.fido_addr.zone, 1);
        EXPECT_EQ(b.fido_addr.net, 1);
        EXPECT_EQ(b.fido_addr.node, 1);
        // The written address 1:1/1 names no point, which reads as point 0.
        EXPECT_EQ(b.fido_addr.point, 0);
    }
    EXPECT_EQ(std::string(subboards[0].long_name), long40);

    // Written again from the store read back: the same bytes.
    testutil::capture_stdout([&] { write_subs_cfg_1b(); });
    // Equal bytes show that the writer treats null pointers from a 1a record and pointers to the
    // shared texts alike, with empty lines for both.
    EXPECT_EQ(get("SUBS.CFG"), written);
}

// ---- the yes/no lines of the 1b layout --------------------------------------

struct OptionCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    int line;  // 11..19
    const char* word;
    std::uint16_t options;  // what the reader makes of it
    const char* written;    // what the writer makes of that
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// OptionCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// ConfigFiles already brings in the GoogleTest base class, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second base.
class OptionLineTest : public ConfigFiles, public ::testing::WithParamInterface<OptionCase> {};

// Puts one word into an otherwise plain 1b record, reads it, then writes the store and looks at
// the same line again. The written word comes from the option bits and not from the text, so
// "only" returns as "Only" and a word without meaning as "No".
TEST_P(OptionLineTest, ReadsAndWritesTheWord) {
    const OptionCase& c = GetParam();
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}}));
    Sub1b s{.group = "MAIN", .code = "CODE"};
    s.options[static_cast<std::size_t>(c.line - 11)] = c.word;
    put("SUBS.CFG", subs_1b_file({s}));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1b(txt);
    });
    ASSERT_EQ(subboards.size(), 1u);
    EXPECT_EQ(subboards[0].options, c.options);

    testutil::capture_stdout([&] { write_subs_cfg_1b(); });
    std::string file = get("SUBS.CFG");
    // Line c.line of the record is file line c.line + 1.
    std::size_t at = 0;
    for (int i = 0; i < c.line; ++i) at = file.find("\r\n", at) + 2;
    std::string line = file.substr(at, file.find("\r\n", at) - at);
    EXPECT_EQ(line.substr(0, line.find('\t')), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Words, OptionLineTest,
    ::testing::Values(OptionCase{"QwkYes", 11, "Yes", OPT_QWK_NETWORKED, "Yes"},
                      OptionCase{"FidoLowerYes", 12, "yes", OPT_FIDO_NETWORKED, "Yes"},
                      OptionCase{"PrivateYes", 13, "Yes", OPT_PRIVATE_ALLOWED, "Yes"},
                      OptionCase{"PrivateOnly", 13, "only", OPT_PRIVATE_ALLOWED | OPT_PRIVATE_ONLY, "Only"},
                      OptionCase{"PrivateLastIsNothing", 13, "Last", 0, "No"},
                      OptionCase{"AnonOnly", 14, "Only", OPT_ANON_ALLOWED | OPT_ANON_ONLY, "Only"},
                      OptionCase{"AnonYes", 14, "Y", OPT_ANON_ALLOWED, "Yes"},
                      OptionCase{"RealNames", 15, "Yes", OPT_REAL_NAMES, "Yes"},
                      OptionCase{"DeleteYes", 16, "Yes", OPT_DELETE_ALLOWED, "Yes"},
                      OptionCase{"DeleteLast", 16, "last", OPT_DELETE_ALLOWED | OPT_DELETE_LAST_ONLY, "Last"},
                      OptionCase{"DeleteOnlyIsNothing", 16, "Only", 0, "No"},
                      OptionCase{"ForcedScan", 17, "Yes", OPT_FORCED_NEW_SCAN, "Yes"},
                      OptionCase{"NoNetworkTag", 18, "no", OPT_NO_NETWORK_TAG, "No"},
                      OptionCase{"NetworkTagYes", 18, "Yes", 0, "Yes"},
                      OptionCase{"NetworkTagBlank", 18, " No", 0, "Yes"},
                      OptionCase{"PromptTo", 19, "Yes", OPT_PROMPT_TO_USER, "Yes"},
                      OptionCase{"LeadingBlankSetsNothing", 11, " Yes", 0, "No"},
                      OptionCase{"EmptySetsNothing", 15, "", 0, "No"}),
    [](const auto& p) { return std::string(p.param.name); });

// The first record brings its own tag and origin; the second leaves both lines empty and must
// point at the shared ones. Comparing the pointers tells the two apart where comparing the texts
// could not.
TEST_F(SubsCfgTest, NetworkTagAndOriginLineOwnOrShared) {
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}}));
    const std::string tag60(60, 'T');
    const std::string origin = "The Board, somewhere";
    put("SUBS.CFG", subs_1b_file({{.group = "MAIN",
                                   .code = "OWN",
                                   .tag = tag60,
                                   .origin = origin,
                                   .echo_path = "C:\\ECHO\\",
                                   .fido = "2:345/6.7"},
                                  {.group = "MAIN", .code = "SHARED"}}));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1b(txt);
    });
    ASSERT_EQ(subboards.size(), 2u);
    const SubBoard& own = subboards[0];
    // Stops the test on a null pointer, since the text behind it is read two lines further on.
    ASSERT_NE(own.network_tag, nullptr);
    EXPECT_NE(own.network_tag, &qnet_settings.tag);
    EXPECT_EQ(*own.network_tag, tag60);
    ASSERT_NE(own.origin_line, nullptr);
    EXPECT_NE(own.origin_line, &default_origin_line);
    EXPECT_EQ(*own.origin_line, origin);
    // The address is read as zone:net/node.point, so 2:345/6.7 gives 2, 345, 6 and 7.
    EXPECT_EQ(own.fido_addr.zone, 2);
    EXPECT_EQ(own.fido_addr.net, 345);
    EXPECT_EQ(own.fido_addr.node, 6);
    EXPECT_EQ(own.fido_addr.point, 7);

    const SubBoard& shared = subboards[1];
    EXPECT_EQ(shared.network_tag, &qnet_settings.tag);
    EXPECT_EQ(shared.origin_line, &default_origin_line);
    // Set after the reading on purpose: a tag that arrives later has to show through the
    // sub-board's pointer, while the record with its own tag stays as it was.
    qnet_settings.tag = "Set later";
    EXPECT_EQ(*shared.network_tag, "Set later") << "the shared text is referred to, not copied";
    EXPECT_EQ(*own.network_tag, tag60);
}

TEST_F(SubsCfgTest, PrivateTextsLastAsLongAsTheirRecords) {
    // The fuzz harness reads this file millions of times in one process:
    // its texts must not pile up from one reading to the next.
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}}));
    put("SUBS.CFG", subs_1b_file({{.group = "MAIN", .code = "ONE", .tag = "tag", .origin = "origin"},
                                  {.group = "MAIN", .code = "TWO"}}));
    // ONE adds two texts, its tag and its origin, and TWO adds none. If a reading did not drop the
    // texts of the one before, the size would go 2, 4, 6.
    for (int reading = 0; reading < 3; ++reading) {
        testutil::capture_stdout([&] {
            read_grps_cfg(txt);
            read_subs_cfg_1b(txt);
        });
        ASSERT_EQ(subboards.size(), 2u);
        EXPECT_EQ(*subboards[0].network_tag, "tag");
        EXPECT_EQ(subboard_texts.size(), 2u) << "reading " << reading;
    }
    // A capacity of 0 is asked for because clear() would empty a vector and still keep its memory;
    // the reset has to give the memory back too.
    reset_store();
    EXPECT_TRUE(subboard_texts.empty());
    EXPECT_EQ(subboard_texts.capacity(), 0u);
    EXPECT_EQ(subboards.capacity(), 0u);
    EXPECT_EQ(msg_groups.capacity(), 0u);
}

// The 1a reader turns codes to upper case, but the 1b reader must leave them alone. The group
// "main" is still found as MAIN, so the lookup ignores case in both layouts.
TEST_F(SubsCfgTest, CodeOfTheLaterLayoutIsKeptAsRead) {
    put("GRPS.CFG", grps_file({{"Main", "MAIN"}}));
    put("SUBS.CFG", subs_1b_file({{.group = "main", .code = "MixedCs"}}));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1b(txt);
    });
    ASSERT_EQ(subboards.size(), 1u);
    EXPECT_STREQ(subboards[0].code, "MixedCs");
}

// Both tables are filled to the highest count accepted. Searching the groups from the start for
// each sub-board would take about 5000 comparisons on average, 100 million in all, hence the
// demand on the lookup.
TEST_F(SubsCfgTest, LimitsAreAcceptedWithoutQuadraticLookups) {
    // 10000 groups and 20000 sub-boards, every group named in lower case.
    std::vector<Group> groups;
    for (int g = 0; g < 10000; ++g) groups.push_back({"Group", "GRP" + std::to_string(g)});
    put("GRPS.CFG", grps_file(groups));
    std::vector<Sub1a> subs;
    // 7919 shares no factor with 10000, so i from 0 to 9999 hits every group once in scattered
    // order, and the next 10000 do so again. Each group gets two sub-boards, i and i + 10000. The
    // largest product, 158372081, still fits an int.
    for (int i = 0; i < 20000; ++i)
        subs.push_back({.group = "grp" + std::to_string((i * 7919) % 10000),
                        .code = "s" + std::to_string(i),
                        .max = "5000"});
    put("SUBS.CFG", subs_1a_file(subs));
    testutil::capture_stdout([&] {
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
        write_subs_cfg_1b();
    });
    ASSERT_EQ(subboards.size(), 20000u);
    // 19999 * 7919 = 158372081, so the last sub-board belongs to group 2081.
    EXPECT_EQ(subboards[19999].group_index, (19999 * 7919) % 10000);
    auto codes = written_codes(get("SUBS.CFG"));
    ASSERT_EQ(codes.size(), 20000u);
    // Group 0 holds the sub-boards i with i * 7919 % 10000 == 0: 0 and 10000.
    EXPECT_EQ(codes[0], "S0");
    // Group 0 has just these two, in the order they were read. The capital S comes from the 1a
    // reader.
    EXPECT_EQ(codes[1], "S10000");
    // Searches for the i whose product ends in 0001. It exists because 7919 and 10000 share no
    // factor: 7679 * 7919 = 60810001, so group 1 starts with S7679, the third record written.
    int first_of_group_1 = 0;
    while ((first_of_group_1 * 7919) % 10000 != 1) ++first_of_group_1;
    EXPECT_EQ(codes[2], "S" + std::to_string(first_of_group_1));

    // The groups are kept for the 1b reader. The records now come in group order, so index 2 is
    // the first sub-board of group 1 and no longer the third of the original file.
    subboards.clear();
    testutil::capture_stdout([&] { read_subs_cfg_1b(txt); });
    ASSERT_EQ(subboards.size(), 20000u);
    EXPECT_EQ(subboards[2].code, "S" + std::to_string(first_of_group_1));
    EXPECT_EQ(subboards[2].group_index, 1);
}

// ---- fatal ends ------------------------------------------------------------

enum class Reader { grps, subs_1a, subs_1b };

// One way for a reader to end the program, with the files it finds and the text it must show.
struct FatalCase {
    const char* name;
    Reader reader;
    // No value and an empty string differ: the first leaves the file out, so opening it fails,
    // while the second makes a file of no bytes, which opens and then lacks its count.
    std::optional<std::string> grps;  // nothing: no such file
    std::optional<std::string> subs;
    std::string shown;    // what follows the announcements of the files read well
    // 0 lets every allocation succeed. The stream is the first allocation, the table the second
    // and the records follow, so 4 hits the second group's record. In the 1b reader, 4 with a
    // single record is the text of its tag.
    long fail_alloc = 0;  // the allocation that fails, counted in the last reader
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class ReaderFatalTest : public ConfigFiles, public ::testing::WithParamInterface<FatalCase> {};

// Both short names are used by the sub-board cases, and the two entries give GroupTableMemory its
// size, two pointers.
const std::string two_groups = grps_file({{"Main", "MAIN"}, {"Net", "NET"}});

// The number is how many lines had been read when the error was found. An empty file gives 0, and
// a file that ends too soon gives its last line: SubsShort has 1 + 11 + 5 = 17 lines, Subs1bShort
// 1 + 24 + 22 = 47.
std::string line_error(int line, const char* file) {
    return "\a\nERROR: Line " + std::to_string(line) + " in " + file + "\n\n";
}

// Compares the complete output and the exit status. A reader that returns has no status, which is
// not equal to 1, so going on after the error fails the test as well.
TEST_P(ReaderFatalTest, ShowsItsMessageAndEndsWithStatus1) {
    const FatalCase& c = GetParam();
    if (c.grps) put("GRPS.CFG", *c.grps);
    if (c.subs) put("SUBS.CFG", *c.subs);
    auto r = testutil::run_to_exit([&] {
        // The sub-board readers need the groups in the store to look up names. This runs before
        // the failure is set up, so that it succeeds whatever the case is about.
        if (c.reader != Reader::grps) read_grps_cfg(txt);
        // Starts the count of allocations afresh, so that fail_alloc does not depend on how many
        // the group reader made.
        dos::reset_seams();
        if (c.fail_alloc) dos::fail_at(dos::Seam::alloc, c.fail_alloc);
        if (c.reader == Reader::grps) read_grps_cfg(txt);
        if (c.reader == Reader::subs_1a) read_subs_cfg_1a(txt);
        if (c.reader == Reader::subs_1b) read_subs_cfg_1b(txt);
    });
    // When the group reader itself is under test, its announcement belongs to the case's own text,
    // because a file that cannot be opened fails before anything is announced.
    std::string expected = c.reader == Reader::grps ? "" : announced("GRPS.CFG");
    EXPECT_EQ(r.out, expected + c.shown);
    EXPECT_EQ(r.exit_status, 1);
}

// The announcement as it stands when a reader fails in the middle: the error text follows
// directly.
const std::string rd_grps = "\nReading GRPS.CFG...";
const std::string rd_subs = "\nReading SUBS.CFG...";
// A complete record without errors, so that the failing allocation is the sole reason for
// SubRecordMemory to end.
const std::string one_sub_1a = subs_1a_file({{.group = "MAIN", .code = "A"}});

INSTANTIATE_TEST_SUITE_P(
    Messages, ReaderFatalTest,
    ::testing::Values(
        FatalCase{"GroupsMissing", Reader::grps, {}, {}, "\a\nError opening C:\\CTRL\\GRPS.CFG for read.\n"},
        FatalCase{"GroupsNoStream",
                  Reader::grps,
                  two_groups,
                  {},
                  "\a\nfdopen() error with C:\\CTRL\\GRPS.CFG\n",
                  1},
        FatalCase{"GroupsAboveLimit",
                  Reader::grps,
                  crlf({"10001"}),
                  {},
                  rd_grps + line_error(1, "GRPS.CFG") + "Number of groups exceeds MAX_GRPS (10000)\r\n"},
        FatalCase{"GroupsMinusOne",
                  Reader::grps,
                  crlf({"-1"}),
                  {},
                  rd_grps + line_error(1, "GRPS.CFG") + "Number of groups exceeds MAX_GRPS (10000)\r\n"},
        FatalCase{"GroupsZero",
                  Reader::grps,
                  crlf({"0"}),
                  {},
                  rd_grps + line_error(1, "GRPS.CFG") + "You must have at least one message group\r\n\n"},
        FatalCase{"GroupsEmptyFile",
                  Reader::grps,
                  "",
                  {},
                  rd_grps + line_error(0, "GRPS.CFG") + "You must have at least one message group\r\n\n"},
        FatalCase{"GroupsEndOfFileMark",
                  Reader::grps,
                  "\x1a",
                  {},
                  rd_grps + line_error(1, "GRPS.CFG") + "You must have at least one message group\r\n\n"},
        FatalCase{"GroupsShort",
                  Reader::grps,
                  crlf({"2", "Main", "MAIN", "0", "0", "", "Net", "NET", "0"}),
                  {},
                  rd_grps + line_error(9, "GRPS.CFG") + "Number of groups incorrect.\r\n\n"},
        FatalCase{"GroupTableMemory",
                  Reader::grps,
                  two_groups,
                  {},
                  rd_grps + line_error(1, "GRPS.CFG") + "\a\nError allocating " +
                      std::to_string(2 * sizeof(std::unique_ptr<MsgGroup>)) + " bytes of memory\n",
                  2},
        FatalCase{"GroupRecordMemory",
                  Reader::grps,
                  two_groups,
                  {},
                  rd_grps + line_error(7, "GRPS.CFG") + "\a\nError allocating " +
                      std::to_string(sizeof(MsgGroup)) + " bytes of memory\n",
                  4},
        FatalCase{"SubsMissing",
                  Reader::subs_1a,
                  two_groups,
                  {},
                  "\a\nError opening C:\\CTRL\\SUBS.CFG for read.\n"},
        FatalCase{"SubsAboveLimit", Reader::subs_1a, two_groups, crlf({"20001"}),
                  rd_subs + line_error(1, "SUBS.CFG") + "Number of sub-boards exceeds MAX_SUBS (20000)\r\n"},
        FatalCase{"SubsZero", Reader::subs_1a, two_groups, crlf({"65536"}),
                  rd_subs + line_error(1, "SUBS.CFG") + "You must have at least one message sub-board\r\n\n"},
        FatalCase{"SubGroupNotFound", Reader::subs_1a, two_groups,
                  subs_1a_file({{.group = "MAIN", .code = "A"},
                                {.group = "net", .code = "B"},
                                {.group = "Nets", .code = "C"}}),
                  rd_subs + line_error(24, "SUBS.CFG") + "Group 'Nets' not found. SUB #3\r\n"},
        FatalCase{"SubTooManyMessages", Reader::subs_1a, two_groups,
                  subs_1a_file({{.group = "MAIN", .code = "A", .max = "5001"}}),
                  rd_subs + line_error(12, "SUBS.CFG") + "Number of messages exceeds MAX_POSTS (5000)\r\n"},
        FatalCase{
            "SubsShort", Reader::subs_1a, two_groups,
            crlf({"2", "MAIN", "L", "S", "Q", "A", "1", "2", "3", "", "", "50", "MAIN", "L", "S", "Q", "B"}),
            rd_subs + line_error(17, "SUBS.CFG") + "Number of sub-boards incorrect.\r\n\n"},
        FatalCase{"SubRecordMemory", Reader::subs_1a, two_groups, one_sub_1a,
                  rd_subs + line_error(2, "SUBS.CFG") + "\a\nError allocating " +
                      std::to_string(sizeof(SubBoard)) + " bytes of memory\n",
                  3},
        FatalCase{"Subs1bAboveLimit", Reader::subs_1b, two_groups,
                  crlf({"20001\t\t\tTotal Message Sub-boards"}),
                  rd_subs + line_error(1, "SUBS.CFG") + "Number of sub-boards exceeds MAX_SUBS (20000)\r\n"},
        FatalCase{"Subs1bGroupNotFound", Reader::subs_1b, two_groups,
                  subs_1b_file({{.group = "NET", .code = "A"}, {.group = "LOCAL", .code = "B"}}),
                  rd_subs + line_error(26, "SUBS.CFG") + "Group 'LOCAL' not found. SUB #2\r\n"},
        FatalCase{"Subs1bTooManyMessages", Reader::subs_1b, two_groups,
                  subs_1b_file({{.group = "NET", .code = "A"}, {.group = "NET", .code = "B", .max = "9999"}}),
                  rd_subs + line_error(49, "SUBS.CFG") + "Number of messages exceeds MAX_POSTS (5000)\r\n"},
        FatalCase{"Subs1bShort", Reader::subs_1b, two_groups,
                  // The second record ends before its FidoNet address.
                  subs_1b_file({{.group = "NET", .code = "A"}}).replace(0, 1, "2") +
                      crlf({"MAIN", "L",  "S",  "Q",  "B",  "1",  "2",   "3",  "", "", "No",
                            "No",   "No", "No", "No", "No", "No", "Yes", "No", "", "", ""}),
                  rd_subs + line_error(47, "SUBS.CFG") + "Number of sub-boards incorrect.\r\n\n"},
        FatalCase{"Subs1bTagMemory", Reader::subs_1b, two_groups,
                  subs_1b_file({{.group = "NET", .code = "A", .tag = std::string(60, 'T')}}),
                  rd_subs + line_error(21, "SUBS.CFG") + "\a\nError allocating 61 bytes of memory\n", 4}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
