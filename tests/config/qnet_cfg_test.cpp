// QNET.CFG: the 1a reader, the hub defaults and the 1b writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/store.h"
#include "config_fixture.h"

using testutil::crlf;

namespace {

using Lines = std::vector<std::string>;

// Feeds QNET.CFG files in the 1a layout to the reader, checks the settings and hubs it stores, and
// then checks the 1b file written from them. The 1a file has one schedule, node and command for
// the whole network, while 1b repeats them for each hub. So set_hub_defaults has to run between
// reading and writing to copy them and fill in what 1a lacks. Sub-boards must be in the store
// before the read, because a hub refers to them by code and keeps their index. The last part runs
// the reader into its fatal ends and compares message, line number and exit status.
const std::string T3 = "\t\t\t", T4 = "\t\t\t\t", T5 = "\t\t\t\t\t";

class QnetCfgTest : public ConfigFiles {
protected:
    // Sub-boards as SUBS.CFG would have given them.
    static void add_subs(std::initializer_list<const char*> codes) {
        // Duplicate codes are stored as given, which lets a test check which of two equal codes a
        // lookup takes. The index a hub stores is the position in this list, starting at 0.
        for (const char* c : codes) {
            subboards.emplace_back();
            set_text(subboards.back().code, c);
        }
        subboards.count = static_cast<std::uint16_t>(subboards.size());
    }
    static std::string line_error(int line) {
        return "\a\nERROR: Line " + std::to_string(line) + " in QNET.CFG\n\n";
    }
};

TEST_F(QnetCfgTest, HubsWithNoneAndSeveralSubBoardsAreWrittenByteForByte) {
    // The two CHAT entries have indexes 1 and 2; hubs that name CHAT must get 1.
    add_subs({"GENERAL", "CHAT", "CHAT"});
    const std::string tag = "Fido and QWK: the Board, somewhere on net";  // 41 characters
    put("QNET.CFG", crlf({tag, "12:30", "3", "call.bat %s", "2", "hubone", "0", "Hub2", "3", "40000", "chat",
                          "Expand", "1", "GENERAL", "l", "7", "CHAT", "strip it"}));
    std::string out = testutil::capture_stdout([&] { read_qnet_cfg_1a(txt); });
    EXPECT_EQ(out, announced("QNET.CFG"));
    EXPECT_EQ(qnet_settings.tag, tag);
    // 12 * 60 + 30 = 750 minutes after midnight. A time of day leaves the interval at 0, and the
    // writer chooses the form of the schedule line by that.
    EXPECT_EQ(qnet_settings.callout_time, 750);
    EXPECT_EQ(qnet_settings.callout_interval, 0);
    EXPECT_EQ(qnet_settings.callout_node, 3);
    EXPECT_STREQ(qnet_settings.callout_cmd, "call.bat %s");
    ASSERT_EQ(qwk_hubs.count, 2);
    ASSERT_EQ(qwk_hubs.size(), 2u);
    EXPECT_STREQ(qwk_hubs[0].system_id, "HUBONE");
    EXPECT_EQ(qwk_hubs[0].subs_carried, 0);
    EXPECT_TRUE(qwk_hubs[0].sub_index.empty());
    const QwkHub& h = qwk_hubs[1];
    EXPECT_STREQ(h.system_id, "HUB2");
    ASSERT_EQ(h.subs_carried, 3);
    // Conference numbers are kept in signed 16 bits, so 40000 becomes 40000 - 65536 = -25536. The
    // writer prints it with that sign.
    EXPECT_EQ(h.conf_number, (std::vector<std::int16_t>{-25536, 1, 7}));
    EXPECT_EQ(h.sub_index, (std::vector<std::uint16_t>{1, 0, 1})) << "the first CHAT wins";
    // The first letter decides, in either case: "Expand", "l" and "strip it" give the three modes.
    // They are written back as fixed texts whatever the wording in the file was.
    EXPECT_EQ(h.ctrl_a_mode, (std::vector<std::uint8_t>{CTRL_A_EXPAND, CTRL_A_LEAVE, CTRL_A_STRIP}));
    EXPECT_FALSE(error_was_shown());

    set_hub_defaults();
    testutil::capture_stdout([&] { write_qnet_cfg_1b(); });
    // These six lines are the same for both hubs. Time, node and command come from the single set
    // of the 1a file; the days and the two packet commands have no 1a line and are supplied by
    // set_hub_defaults.
    const std::string hub_common = "12:30" + T5 +
                                   "Call-out Time (military)\r\n"
                                   "255" +
                                   T5 +
                                   "Call-out Days\r\n"
                                   "3" +
                                   T5 +
                                   "Call-out Node\r\n"
                                   "call.bat %s" +
                                   T4 +
                                   "Call-out Command Line\r\n"
                                   "%!pkzip %f %s" +
                                   T4 +
                                   "Packet Creation Command\r\n"
                                   "%!pkunzip -o %f %g %s" +
                                   T3 + "Packet Extraction Command\r\n";
    EXPECT_EQ(get("QNET.CFG"), tag +
                                   "\r\n"
                                   "2" +
                                   T5 +
                                   "Total Call-out Hubs\r\n"
                                   "HUBONE" +
                                   T5 + "Hub System ID\r\n" + hub_common + "0" + T5 +
                                   "Total Sub-boards Carried\r\n"
                                   "HUB2" +
                                   T5 + "Hub System ID\r\n" + hub_common + "3" + T5 +
                                   "Total Sub-boards Carried\r\n"
                                   "-25536" +
                                   T5 +
                                   "Conference Number on Hub\r\n"
                                   "CHAT" +
                                   T5 +
                                   "Sub-board Code\r\n"
                                   "Expand to ANSI" +
                                   T4 +
                                   "Ctrl-A Handling\r\n"
                                   "1" +
                                   T5 +
                                   "Conference Number on Hub\r\n"
                                   "GENERAL" +
                                   T5 +
                                   "Sub-board Code\r\n"
                                   "Leave" +
                                   T5 +
                                   "Ctrl-A Handling\r\n"
                                   "7" +
                                   T5 +
                                   "Conference Number on Hub\r\n"
                                   "CHAT" +
                                   T5 +
                                   "Sub-board Code\r\n"
                                   "Strip" +
                                   T5 + "Ctrl-A Handling\r\n");
}

TEST_F(QnetCfgTest, EmptyFileMeansNoHubs) {
    put("QNET.CFG", "");
    std::string out = testutil::capture_stdout([&] { read_qnet_cfg_1a(txt); });
    EXPECT_EQ(out, announced("QNET.CFG"));
    EXPECT_EQ(qnet_settings.tag, "");
    EXPECT_EQ(qnet_settings.callout_time, 0);
    EXPECT_EQ(qnet_settings.callout_interval, 0);
    EXPECT_EQ(qnet_settings.callout_node, 0);
    EXPECT_STREQ(qnet_settings.callout_cmd, "");
    EXPECT_EQ(qwk_hubs.count, 0);
    EXPECT_TRUE(qwk_hubs.empty());
    set_hub_defaults();
    testutil::capture_stdout([&] { write_qnet_cfg_1b(); });
    EXPECT_EQ(get("QNET.CFG"), "\r\n0" + T5 + "Total Call-out Hubs\r\n");
}

// The file ends after the command line. Unlike an end among the hubs, this is no error: the
// missing count is taken as zero and the reader returns normally.
TEST_F(QnetCfgTest, MissingHubCountAfterTheTagCountsNoHubs) {
    // The count line is read into an emptied buffer: "7" from the node line
    // does not become a hub count.
    put("QNET.CFG", crlf({"Tag", "4", "7", "cmd"}));
    testutil::capture_stdout([&] { read_qnet_cfg_1a(txt); });
    EXPECT_EQ(qnet_settings.callout_node, 7);
    EXPECT_EQ(qwk_hubs.count, 0);
}

TEST_F(QnetCfgTest, LongNetworkTagIsWrittenWholeAndAnOverlongOneShiftsTheLines) {
    // A read takes at most 255 bytes: a tag of 253 fits with its CR LF; one
    // of 254 leaves its LF, one of 255 its CR LF, as an empty line of its own,
    // which is then taken as the schedule.
    struct Case {
        std::size_t len;
        bool shifted;
    };
    for (Case c : {Case{253, false}, Case{254, true}, Case{255, true}}) {
        // The settings are shared by all readers and writers, so what the case before has stored
        // is cleared first.
        fresh_store();
        std::string tag;
        // The running alphabet makes a lost or moved character visible, which a tag of one
        // repeated letter would hide.
        for (std::size_t i = 0; i < c.len; ++i) tag += static_cast<char>('a' + i % 26);
        put("QNET.CFG", crlf({tag, "12:30", "3", "call.bat", "1", "HUB", "0"}));
        auto run = testutil::run_to_exit([&] { read_qnet_cfg_1a(txt); });
        ASSERT_FALSE(run.exit_status) << c.len << run.out;
        EXPECT_EQ(qnet_settings.tag, tag) << c.len;
        EXPECT_EQ(qnet_settings.callout_time, c.shifted ? 0 : 750) << c.len;
        // With the lines shifted by one, the schedule gets the empty rest, the node gets "12:30",
        // which converts to 12, the command gets "3", and the hub count gets "call.bat", which
        // converts to 0. The lines left over are not read as hubs.
        EXPECT_EQ(qnet_settings.callout_node, c.shifted ? 12 : 3) << c.len;
        EXPECT_STREQ(qnet_settings.callout_cmd, c.shifted ? "3" : "call.bat") << c.len;
        EXPECT_EQ(qwk_hubs.count, c.shifted ? 0 : 1) << c.len;

        set_hub_defaults();
        testutil::capture_stdout([&] { write_qnet_cfg_1b(); });
        std::string head = tag + "\r\n" + (c.shifted ? "0" : "1") + T5 + "Total Call-out Hubs\r\n";
        EXPECT_EQ(get("QNET.CFG").substr(0, head.size()), head) << c.len;
    }
}
// `line` is the schedule as it stands in the 1a file, `time` and `interval` are the two numbers
// made from it, both in minutes. `written` is the start of the line after the hub's ID in the 1b
// file.
struct ScheduleCase {
    const char* name;
    const char* line;
    std::int32_t time;
    std::uint16_t interval;
    std::string written;  // the hub's schedule line
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

class ScheduleTest : public QnetCfgTest, public ::testing::WithParamInterface<ScheduleCase> {};

// Two hubs are used because the schedule is stored once for the network and has to reach both of
// them.
TEST_P(ScheduleTest, IsReadAndGivenToEveryHub) {
    const ScheduleCase& c = GetParam();
    put("QNET.CFG", crlf({"Tag", c.line, "1", "cmd", "2", "ONE", "0", "TWO", "0"}));
    testutil::capture_stdout([&] { read_qnet_cfg_1a(txt); });
    EXPECT_EQ(qnet_settings.callout_time, c.time);
    EXPECT_EQ(qnet_settings.callout_interval, c.interval);
    set_hub_defaults();
    for (auto& hub : qwk_hubs) {
        EXPECT_EQ(hub.callout_time, static_cast<std::uint16_t>(c.time));
        EXPECT_EQ(hub.callout_interval, c.interval);
    }
    testutil::capture_stdout([&] { write_qnet_cfg_1b(); });
    std::string file = get("QNET.CFG");
    // The search text is 3 + 5 + 13 + 2 = 23 characters long, so 23 past the place found is the
    // start of the hub's next line, the schedule.
    std::size_t first = file.find("ONE\t\t\t\t\tHub System ID\r\n");
    std::size_t second = file.find("TWO\t\t\t\t\tHub System ID\r\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(file.substr(first + 23, c.written.size()), c.written);
    EXPECT_EQ(file.substr(second + 23, c.written.size()), c.written);
}

const std::string per_day = "Call-outs Per Day\r\n";
const std::string military = "Call-out Time (military)\r\n";

// A colon makes the line a time of day, otherwise it is a number of calls a day, stored as 1440
// divided by it without the fraction. "7" gives 205, and 1440 / 205 gives 7 again on writing.
// "721" gives 1, which is written back as 1440 calls. "2000" gives 0, so the interval counts as
// unset and the hub is written with the time 00:00.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScheduleTest,
    ::testing::Values(ScheduleCase{"TimeOfDay", "12:30", 750, 0, "12:30" + T5 + military},
                      ScheduleCase{"FiveAfterMidnight", "0:05", 5, 0, "00:05" + T5 + military},
                      ScheduleCase{"HoursOnly", "12:", 720, 0, "12:00" + T5 + military},
                      ScheduleCase{"FourPerDay", "4", 0, 360, "4" + T5 + per_day},
                      ScheduleCase{"SevenPerDay", "7", 0, 205, "7" + T5 + per_day},
                      ScheduleCase{"OncePerDay", "1", 0, 1440, "1" + T5 + per_day},
                      ScheduleCase{"MoreThanEveryTwoMinutes", "721", 0, 1, "1440" + T5 + per_day},
                      ScheduleCase{"Zero", "0", 0, 0, "00:00" + T5 + military},
                      ScheduleCase{"Empty", "", 0, 0, "00:00" + T5 + military},
                      ScheduleCase{"MoreThanOncePerMinute", "2000", 0, 0, "00:00" + T5 + military},
                      // 1440 / -4 kept in 16 bits is 65176; that many minutes is no call-out a day.
                      ScheduleCase{"Negative", "-4", 0, 65176, "0" + T5 + per_day}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QnetCfgTest, UnknownCtrlAKeywordIsReportedAndWrittenAsStrip) {
    add_subs({"CHAT"});
    put("QNET.CFG", crlf({"Tag", "4", "1", "cmd", "1", "HUB", "3", "1", "chat", " Expand", "2", "CHAT",
                          "Xmodem", "3", "CHAT", "e"}));
    std::string out = testutil::capture_stdout([&] { read_qnet_cfg_1a(txt); });
    EXPECT_EQ(out, "\nReading QNET.CFG..." + line_error(10) + "Unknown Ctrl-A handler ' Expand'\r\n" +
                       line_error(13) +
                       "Unknown Ctrl-A handler 'Xmodem'\r\n"
                       "\rRead QNET.CFG       ");
    EXPECT_TRUE(error_was_shown());
    ASSERT_EQ(qwk_hubs.size(), 1u);
    EXPECT_EQ(qwk_hubs[0].ctrl_a_mode, (std::vector<std::uint8_t>{0, 0, CTRL_A_EXPAND}));
    EXPECT_EQ(qwk_hubs[0].conf_number, (std::vector<std::int16_t>{1, 2, 3}));

    set_hub_defaults();
    testutil::capture_stdout([&] { write_qnet_cfg_1b(); });
    std::string file = get("QNET.CFG");
    std::vector<std::string> modes;
    // Goes back from the description to the line end before it, then takes the text up to the
    // first tab, so the padding does not get into the result. The step of the loop moves past the
    // place found, or the search would find it again.
    for (std::size_t at = 0; (at = file.find("\tCtrl-A Handling\r\n", at)) != std::string::npos; ++at) {
        std::size_t start = file.rfind("\r\n", at) + 2;
        modes.push_back(file.substr(start, file.find('\t', start) - start));
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"Strip", "Strip", "Expand to ANSI"}));
}

TEST_F(QnetCfgTest, LimitsAreAcceptedWithoutQuadraticLookups) {
    // 20000 sub-boards, 500 hubs carrying 500 each, codes in lower case.
    for (int i = 0; i < 20000; ++i) {
        subboards.emplace_back();
        set_text(subboards.back().code, "C" + std::to_string(i));
    }
    subboards.count = 20000;
    Lines l{"Tag", "4", "1", "cmd", "500"};
    for (int h = 0; h < 500; ++h) {
        l.push_back("H" + std::to_string(h));
        l.push_back("500");
        for (int j = 0; j < 500; ++j) {
            l.push_back(std::to_string(j));
            // Stepping by 7 spreads the names over the whole list of sub-boards, in an order that
            // helps no search from the start. The last one is (499 * 500 + 499) * 7 = 1749993,
            // which modulo 20000 is 9993.
            l.push_back("c" + std::to_string((h * 500 + j) * 7 % 20000));
            l.push_back("Leave");
        }
    }
    put("QNET.CFG", crlf(l));
    testutil::capture_stdout([&] { read_qnet_cfg_1a(txt); });
    ASSERT_EQ(qwk_hubs.size(), 500u);
    EXPECT_EQ(qwk_hubs[499].sub_index[499], (499 * 500 + 499) * 7 % 20000);
    set_hub_defaults();
    testutil::capture_stdout([&] { write_qnet_cfg_1b(); });
    std::string file = get("QNET.CFG");
    // Two lines at the top, tag and hub count, then 8 lines for each hub and 3 for each of its
    // sub-boards.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2 + 500 * (8 + 3 * 500));
    std::string last_code = "C" + std::to_string((499 * 500 + 499) * 7 % 20000);
    // Searching from 200 characters before the end ties the match to the last record; the same
    // code also occurs earlier in the file.
    EXPECT_NE(file.find(last_code + "\t\t\t\t\tSub-board Code\r\nLeave", file.size() - 200),
              std::string::npos);
}

// ---- fatal ends ------------------------------------------------------------

struct FatalCase {
    const char* name;
    std::optional<Lines> file;  // nothing: no such file
    std::string shown;          // after "Reading QNET.CFG..."
    // Number of the allocation that is to fail, counted from 1; 0 lets them all succeed.
    long fail_alloc = 0;
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class QnetFatalTest : public QnetCfgTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(QnetFatalTest, ShowsItsMessageAndEndsWithStatus1) {
    const FatalCase& c = GetParam();
    add_subs({"GENERAL", "CHAT"});
    if (c.file) put("QNET.CFG", crlf(*c.file));
    auto r = testutil::run_to_exit([&] {
        // Armed directly before the reader, after the sub-boards and the file are in place, so
        // that the number refers to the reader's own allocations.
        if (c.fail_alloc) dos::fail_at(dos::Seam::alloc, c.fail_alloc);
        read_qnet_cfg_1a(txt);
    });
    // A file that cannot be opened is not announced, so its message stands alone.
    EXPECT_EQ(r.out, c.file ? "\nReading QNET.CFG..." + c.shown : c.shown);
    EXPECT_EQ(r.exit_status, 1);
}

const Lines head = {"Tag", "4", "1", "cmd"};

Lines with_head(const Lines& rest) {
    Lines l = head;
    l.insert(l.end(), rest.begin(), rest.end());
    return l;
}

// The fixture's function for the same text is protected, and the case table below stands outside
// the class.
std::string qnet_line_error(int line) {
    return "\a\nERROR: Line " + std::to_string(line) + " in QNET.CFG\n\n";
}

std::string alloc_error(std::size_t bytes) {
    return "\a\nError allocating " + std::to_string(bytes) + " bytes of memory\n";
}

INSTANTIATE_TEST_SUITE_P(
    Messages, QnetFatalTest,
    ::testing::Values(
        FatalCase{"Missing", std::nullopt, "\a\nError opening C:\\CTRL\\QNET.CFG for read.\n"},
        FatalCase{"HubsAboveLimit", with_head({"501"}),
                  qnet_line_error(5) + "Number of QWK Net Hubs exceeds MAX_QHUBS (500)\r\n"},
        FatalCase{"HubSubsAboveLimit", with_head({"1", "HUB", "501"}),
                  qnet_line_error(7) + "Number of QWK Hub subs exceed MAX_QSUBS (500)\r\n"},
        FatalCase{"SubBoardNotFound", with_head({"1", "HUB", "2", "1", "chat", "E", "2", "gen", "E"}),
                  qnet_line_error(12) + "Sub-board not found 'GEN'\r\n"},
        FatalCase{"HubSubsShort", with_head({"2", "H1", "0", "H2", "2", "1", "CHAT", "E", "2"}),
                  qnet_line_error(13) + "Number of QWK Net subs for Hub #2 incorrect.\r\n"},
        FatalCase{"HubsShort", with_head({"2", "H1", "0"}),
                  qnet_line_error(7) + "Number of QWK Net hubs incorrect.\r\n\n"},
        FatalCase{"HubTableMemory", with_head({"3", "A", "0", "B", "0", "C", "0"}),
                  qnet_line_error(5) + alloc_error(3 * sizeof(std::unique_ptr<QwkHub>)), 2},
        FatalCase{"HubRecordMemory", with_head({"1", "A", "0"}),
                  qnet_line_error(6) + alloc_error(sizeof(QwkHub)), 3},
        FatalCase{"HubSubIndexMemory", with_head({"1", "A", "3"}), qnet_line_error(7) + alloc_error(6), 4},
        FatalCase{"HubCtrlAModeMemory", with_head({"1", "A", "3"}), qnet_line_error(7) + alloc_error(3), 6}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
