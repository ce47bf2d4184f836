// MAIN.CFG: the 1a reader, the 1b writer and the 1b reader, in process.
#include <functional>

#include "cfg_fixtures.h"
#include "config/store.h"
#include "config_env.h"

namespace {

using fixtures::join_1a;
using fixtures::join_1b;
using fixtures::Line1b;

// The whole output a good read must give. The tests compare it with equality, so one extra message
// fails them even when the values in the store are right.
const std::string kReadMsgs = testutil::announced("MAIN.CFG");
const std::vector<Line1b> kOneNode = {{"C:\\BBS\\NODE1", 4, "Node 1 Directory"}};

// Line of the 1a layout after the node list: S1 is s_line(1, nodes).
std::size_t s_index(int s, std::size_t nodes = 1) { return 7 + nodes + static_cast<std::size_t>(s) - 1; }

// Compares field by field, so that a failure names its field through #f. EXPECT lets the
// comparison go on after a mismatch. A field added to SystemSettings has to be added here too, or
// the round trip test will not notice its loss.
void expect_same_system(const SystemSettings& a, const SystemSettings& b) {
// Character arrays need STREQ, because == on two arrays compares their addresses. node_dirs can go
// through SAME_NUM, since a vector of std::string has its own == over length and entries.
#define SAME_NUM(f) EXPECT_EQ(a.f, b.f) << #f
#define SAME_TEXT(f) EXPECT_STREQ(a.f, b.f) << #f
    SAME_TEXT(system_name);
    SAME_TEXT(qwk_id);
    SAME_TEXT(location);
    SAME_TEXT(operator_name);
    SAME_TEXT(guru);
    SAME_TEXT(password);
    SAME_NUM(total_nodes);
    SAME_NUM(node_dirs);
    SAME_TEXT(data_dir);
    SAME_TEXT(index_dir);
    SAME_TEXT(exec_dir);
    SAME_TEXT(logon_event);
    SAME_TEXT(logoff_event);
    SAME_TEXT(daily_event);
    SAME_TEXT(timed_event);
    SAME_NUM(timed_event_time);
    SAME_NUM(timed_event_node);
    SAME_NUM(sys_flags);
    SAME_NUM(password_days);
    SAME_NUM(preserve_days);
    SAME_NUM(inactive_days);
    SAME_NUM(minutes_per_100k);
    SAME_NUM(max_minutes);
    SAME_NUM(credits_per_dollar);
    SAME_TEXT(new_password);
    SAME_TEXT(magic_word);
    SAME_TEXT(sif_input);
    SAME_TEXT(sif_output);
    SAME_NUM(new_main_level);
    SAME_NUM(new_xfer_level);
    SAME_NUM(new_main_flags);
    SAME_NUM(new_xfer_flags);
    SAME_NUM(new_exemptions);
    SAME_NUM(new_restrictions);
    SAME_NUM(new_credits);
    SAME_NUM(new_minutes);
    SAME_NUM(new_editor);
    SAME_NUM(new_command_set);
    for (unsigned i = 0; i < VALIDATION_SETS; ++i) {
        SAME_NUM(validation_sets[i].main_level);
        SAME_NUM(validation_sets[i].main_flags);
        SAME_NUM(validation_sets[i].xfer_level);
        SAME_NUM(validation_sets[i].xfer_flags);
        SAME_NUM(validation_sets[i].exemptions);
        SAME_NUM(validation_sets[i].restrictions);
    }
    for (unsigned i = 0; i < USER_LEVELS; ++i) {
        SAME_NUM(user_levels[i].minutes_per_day);
        SAME_NUM(user_levels[i].minutes_per_call);
        SAME_NUM(user_levels[i].logons_per_day);
        SAME_NUM(user_levels[i].lines_per_message);
    }
#undef SAME_NUM
#undef SAME_TEXT
}

class MainCfg : public ConfigEnv {
protected:
    // The base fixture is set up first, then the current node gets number 1. The 1a reader puts
    // this number in place of a timed event node below 1 or above the node count, so the tests
    // that expect 1 there depend on it.
    void SetUp() override {
        ConfigEnv::SetUp();
        node_settings.node_number = 1;
    }
};

TEST_F(MainCfg, Reads1aIntoTheStore) {
    EXPECT_EQ(read_main(join_1a(fixtures::main_1a())), kReadMsgs);
    const SystemSettings& s = sys_settings;
    EXPECT_STREQ(s.system_name, "Example BBS");
    EXPECT_STREQ(s.qwk_id, "EXBBS");
    EXPECT_STREQ(s.location, "Springfield");
    EXPECT_STREQ(s.operator_name, "The Sysop");
    EXPECT_STREQ(s.guru, "The Guru");
    EXPECT_STREQ(s.password, "SECRET");
    EXPECT_EQ(s.total_nodes, 1);
    EXPECT_EQ(s.node_dirs, std::vector<std::string>{"C:\\BBS\\NODE1\\"});
    EXPECT_STREQ(s.data_dir, "C:\\BBS\\DATA\\");
    EXPECT_STREQ(s.index_dir, "C:\\BBS\\INDX\\");
    EXPECT_STREQ(s.exec_dir, "\\EXEC\\");
    EXPECT_STREQ(s.logon_event, "logon.bat");
    EXPECT_STREQ(s.logoff_event, "logoff.bat");
    EXPECT_STREQ(s.daily_event, "daily.bat");
    EXPECT_STREQ(s.timed_event, "timed.bat");
    EXPECT_EQ(s.timed_event_time, 270);
    EXPECT_EQ(s.timed_event_node, 1);
    // Equality on the whole word, not a test of single bits, so a flag set by mistake fails as
    // well as one left out.
    EXPECT_EQ(s.sys_flags,
              SYS_EVENT_SHRINK | SYS_NO_BEEP | SYS_SYSOP_STATS | SYS_ALIASES | SYS_EDIT_PASSWORD);
    // 40000 does not fit a signed 16-bit number; a field narrowed that way would give -25536.
    EXPECT_EQ(s.password_days, 40000);
    EXPECT_EQ(s.preserve_days, 30);
    EXPECT_EQ(s.inactive_days, 0);
    EXPECT_EQ(s.minutes_per_100k, 10);
    EXPECT_EQ(s.max_minutes, 500u);
    EXPECT_EQ(s.credits_per_dollar, 100000u);
    EXPECT_STREQ(s.new_password, "NEWBIE");
    EXPECT_STREQ(s.magic_word, "OPEN SESAME");
    EXPECT_STREQ(s.sif_input, "NEWUSER");
    EXPECT_STREQ(s.sif_output, "NEWUSER") << "empty output takes the input";
    EXPECT_EQ(s.new_main_level, 10);
    EXPECT_EQ(s.new_xfer_level, -1);
    EXPECT_EQ(s.new_main_flags, 0x3u);
    EXPECT_EQ(s.new_xfer_flags, 1u << 25);
    EXPECT_EQ(s.new_exemptions, 0u);
    EXPECT_EQ(s.new_restrictions, 1u << 16);
    EXPECT_EQ(s.new_credits, 5000u);
    EXPECT_EQ(s.new_minutes, 60u);
    EXPECT_EQ(s.validation_sets[9].main_level, 19);
    EXPECT_EQ(s.validation_sets[9].main_flags, 1u);
    EXPECT_EQ(s.validation_sets[9].xfer_level, 29);
    EXPECT_EQ(s.validation_sets[9].xfer_flags, 2u);
    EXPECT_EQ(s.validation_sets[9].exemptions, 0u);
    EXPECT_EQ(s.validation_sets[9].restrictions, 1u << 23);
    EXPECT_EQ(s.user_levels[0].minutes_per_day, 60);
    EXPECT_EQ(s.user_levels[7].minutes_per_call, 37);
    EXPECT_EQ(s.user_levels[7].logons_per_day, 8);
    EXPECT_EQ(s.user_levels[7].lines_per_message, 107);
    EXPECT_EQ(s.user_levels[99].minutes_per_day, 65535);
}

// One changed line of the 1a text and a check of the store afterwards. As a std::function the
// check accepts a generic lambda, which is called with a const SystemSettings&.
struct LineCase {
    const char* name;
    std::size_t index;  // 0-based line of main_1a()
    const char* value;
    std::function<void(const SystemSettings&)> check;
};

// A time is hours * 60 + minutes, with absent minutes taken as 0: "12:05" gives 725 and "4" gives
// 240. The event nodes -1 and 2 lie outside the one configured node and become the current node's
// number, 1. On the pause line y and n set opposite flags and ? sets neither.
TEST_F(MainCfg, Converts1aLineValues) {
    const LineCase cases[] = {
        {"relative node dir gets a backslash", 7, "..\\NODE2",
         [](auto& s) { EXPECT_EQ(s.node_dirs[0], "..\\NODE2\\"); }},
        {"node dir is upper-cased", 7, "c:\\bbs\\node2\\",
         [](auto& s) { EXPECT_EQ(s.node_dirs[0], "C:\\BBS\\NODE2\\"); }},
        {"empty node dir", 7, "", [](auto& s) { EXPECT_EQ(s.node_dirs[0], "\\"); }},
        {"empty data parent", s_index(1), "", [](auto& s) { EXPECT_STREQ(s.data_dir, "\\DATA\\"); }},
        {"time of hours only", s_index(10), "4", [](auto& s) { EXPECT_EQ(s.timed_event_time, 240); }},
        {"time after noon", s_index(10), "12:05", [](auto& s) { EXPECT_EQ(s.timed_event_time, 725); }},
        {"event node -1", s_index(11), "-1", [](auto& s) { EXPECT_EQ(s.timed_event_node, 1); }},
        {"event node above total", s_index(11), "2", [](auto& s) { EXPECT_EQ(s.timed_event_node, 1); }},
        {"pause y", s_index(13), "y",
         [](auto& s) { EXPECT_EQ(s.sys_flags & (SYS_PAUSE_YES | SYS_PAUSE_NO), SYS_PAUSE_YES); }},
        {"pause n", s_index(13), "n",
         [](auto& s) { EXPECT_EQ(s.sys_flags & (SYS_PAUSE_YES | SYS_PAUSE_NO), SYS_PAUSE_NO); }},
        {"pause ?", s_index(13), "?",
         [](auto& s) { EXPECT_EQ(s.sys_flags & (SYS_PAUSE_YES | SYS_PAUSE_NO), 0); }},
        {"beep Y", s_index(14), "Y", [](auto& s) { EXPECT_FALSE(s.sys_flags & SYS_NO_BEEP); }},
        {"beep empty", s_index(14), "", [](auto& s) { EXPECT_FALSE(s.sys_flags & SYS_NO_BEEP); }},
        {"beep n", s_index(14), "n", [](auto& s) { EXPECT_TRUE(s.sys_flags & SYS_NO_BEEP); }},
        {"closed y", s_index(16), "y", [](auto& s) { EXPECT_TRUE(s.sys_flags & SYS_CLOSED); }},
        {"sif output given", s_index(27), "out", [](auto& s) { EXPECT_STREQ(s.sif_output, "OUT"); }},
        {"level cut to 8 bits", s_index(28), "-2", [](auto& s) { EXPECT_EQ(s.new_main_level, -2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Store and lines start afresh for each case. Otherwise a flag or text left by the case
        // before could make a check pass that its own line did not earn.
        sys_settings = SystemSettings{};
        auto lines = fixtures::main_1a();
        lines[c.index] = c.value;
        EXPECT_EQ(read_main(join_1a(lines)), kReadMsgs);
        c.check(sys_settings);
    }
}

// The upper bound is inclusive: node 3 of 3 stays, while 0 falls back to the current node. That
// node is 2 here, so the replacement can be told from the value in the file and from the fixture's
// usual 1.
TEST_F(MainCfg, TimedEventNodeEqualToTotalStays) {
    node_settings.node_number = 2;
    auto lines = fixtures::main_1a({"..\\N1", "..\\N2", "..\\N3"});
    // The node count has to be passed on. s_index(11, 3) is 20; with the default of one node it
    // would be 18, which in this longer file is line S9.
    lines[s_index(11, 3)] = "3";
    read_main(join_1a(lines));
    EXPECT_EQ(sys_settings.timed_event_node, 3);
    lines[s_index(11, 3)] = "0";
    read_main(join_1a(lines));
    EXPECT_EQ(sys_settings.timed_event_node, 2);
}

// In numbers: 9999999999999 mod 2^32 is 1316134911, whose low 16 bits are 40959. 40959 * 60 is
// 2457540, and the low 16 bits of that are 32708. The directory names behind the number do not
// matter, since the conversion stops at the first character that is no digit.
TEST_F(MainCfg, StartTimeOfAShortFileIsComputedIn16Bits) {
    // The file ends at the data directory parent: every later line keeps the
    // work buffer, a long number with the directory names appended to it.
    auto lines = fixtures::main_1a();
    lines[s_index(1)] = "9999999999999";
    // resize takes a count while s_index gives a 0-based index, so the + 1 keeps line S1 as the
    // last one.
    lines.resize(s_index(1) + 1);
    set_text(node_settings.ctrl_dir, "C:\\CTRL\\");
    testutil::write_file(dir / "CTRL/MAIN.CFG", join_1a(lines));
    // The reader ends the program at the end of the file, after line S10.
    std::string out = testutil::capture_stdout([] {
        // The end of the program arrives here as an exception. It is caught inside the lambda so
        // that capture_stdout still returns its text and the value stored before the stop can be
        // checked.
        try {
            read_main_cfg_1a(default_cfg_read_text());
        } catch (const std::runtime_error&) {
        }
    });
    // (9999999999999 mod 2^32) * 60, in 16 bits.
    EXPECT_EQ(sys_settings.timed_event_time, 32708) << out;
}

TEST_F(MainCfg, TwoHundredFiftyNodesAreAccepted) {
    std::vector<std::string> dirs;
    for (int i = 1; i <= 250; ++i) dirs.push_back("..\\node" + std::to_string(i));
    EXPECT_EQ(read_main(join_1a(fixtures::main_1a(dirs))), kReadMsgs);
    // ASSERT ends the test on a wrong size, since reading entry 249 of a shorter vector is
    // undefined. Entry 249 is node 250.
    ASSERT_EQ(sys_settings.node_dirs.size(), 250u);
    EXPECT_EQ(sys_settings.node_dirs[249], "..\\NODE250\\");
}

TEST_F(MainCfg, LastLevelWithoutLineEndCounts) {
    // A last level whose fourth line has no line end still counts.
    std::string bytes = join_1a(fixtures::main_1a());
    EXPECT_EQ(read_main(bytes.substr(0, bytes.size() - 2)), kReadMsgs);
    EXPECT_EQ(sys_settings.user_levels[99].lines_per_message, 199);
}

// The end-of-file indicator is tested after line 3, not after line 4: a
// level whose third line ends in a line end counts, and its fourth value is
// the third line's, still in the work buffer.
TEST_F(MainCfg, LevelMissingOnlyItsFourthLineCounts) {
    auto lines = fixtures::main_1a();
    lines.pop_back();
    EXPECT_EQ(read_main(join_1a(lines)), kReadMsgs);
    EXPECT_EQ(sys_settings.user_levels[99].logons_per_day, 10);
    EXPECT_EQ(sys_settings.user_levels[99].lines_per_message, 10);
}

TEST_F(MainCfg, Writes1bLayoutByteForByte) {
    read_main(join_1a(fixtures::main_1a()));
    EXPECT_EQ(main_cfg_1b_text(sys_settings), join_1b(fixtures::main_1b(kOneNode)));
}

TEST_F(MainCfg, Writes1bValuesAtTheirEdges) {
    struct Case {
        const char* name;
        std::function<void(SystemSettings&)> set;
        const char* label;  // the line is found by its label
        const char* value;
    } cases[] = {
        {"pause yes", [](auto& s) { s.sys_flags |= SYS_PAUSE_YES; }, "Pause During Logon", "Yes"},
        {"pause no", [](auto& s) { s.sys_flags |= SYS_PAUSE_NO; }, "Pause During Logon", "No"},
        {"beep", [](auto& s) { s.sys_flags &= static_cast<std::uint16_t>(~SYS_NO_BEEP); }, "Beep Locally",
         "Yes"},
        {"midnight", [](auto& s) { s.timed_event_time = 0; }, "Timed Event Start Time (Military)", "00:00"},
        {"after noon", [](auto& s) { s.timed_event_time = 725; }, "Timed Event Start Time (Military)",
         "12:05"},
        {"root data dir", [](auto& s) { set_text(s.data_dir, "\\DATA\\"); }, "DATA Directory Parent", ""},
        {"exec dir without EXEC", [](auto& s) { set_text(s.exec_dir, "C:\\exec\\"); },
         "EXEC Directory Parent", "C:\\exec\\"},
        {"node dir without backslash", [](auto& s) { s.node_dirs = {"..\\N1"}; }, "Node 1 Directory",
         "..\\N1"},
        {"anonymous e-mail", [](auto& s) { s.sys_flags |= SYS_ANON_EMAIL; }, "Allow Anonymous E-mail", "Yes"},
        {"inactive days", [](auto& s) { s.inactive_days = 65000; }, "Days inactive for Auto-deletion",
         "65000"},
        {"event node is signed", [](auto& s) { s.timed_event_node = -3; }, "Timed Event Node to Run from",
         "-3"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sys_settings = SystemSettings{};
        read_main(join_1a(fixtures::main_1a()));
        c.set(sys_settings);
        std::string text = main_cfg_1b_text(sys_settings);
        // The tab before the label and the line end after it force a match on the whole label, not
        // on a part of a longer one.
        std::size_t end = text.find(std::string("\t") + c.label + "\r\n");
        ASSERT_NE(end, std::string::npos);
        // The value lies between the preceding line end and the found tab. That tab is kept in the
        // substring and then dropped with the rest of the padding, so a line with nothing but tabs
        // before its label comes out as an empty string.
        std::size_t start = text.rfind("\r\n", end);
        std::string value = text.substr(start + 2, end + 1 - (start + 2));
        while (!value.empty() && value.back() == '\t') value.pop_back();
        EXPECT_EQ(value, c.value);
    }
}

// Unlike the 1a reader, this one keeps the case of directories and SIF names: c:\bbs becomes
// c:\bbs\DATA\. An empty SIF output still takes the input, here in its own small letters.
TEST_F(MainCfg, Reads1bWithItsOwnRules) {
    auto lines = fixtures::main_1b(kOneNode);
    // Returns a reference into lines, so assigning to the result edits the input. An absent label
    // throws, so a mistyped one stops the test instead of leaving the line unchanged.
    auto at = [&](const std::string& label) -> Line1b& {
        for (auto& l : lines)
            if (l.label == label) return l;
        throw std::runtime_error("no line " + label);
    };
    at("System Password").value = "Secret";
    at("Node 1 Directory").value = "c:\\bbs\\node1";
    at("DATA Directory Parent").value = "c:\\bbs";
    at("Message 'To' Field").value = "17";  // read and ignored
    // This is neither Yes nor No; the exact flag check below requires that both pause flags stay
    // clear.
    at("Pause During Logon").value = "User Defualt";
    at("Allow Anonymous E-mail").value = "Yes";
    at("Display Location of Caller in User Lists").value = "yes";
    at("Ask New Users for their Address").value = "Y";
    at("Use Multi-choice Computer Questionaire?").value = "Yes";
    at("Days inactive for Auto-deletion").value = "90";
    at("New User Default Editor").value = "3";
    at("New User Default Command Set").value = "2";
    at("New User Password").value = "newbie";
    at("New User SIF Questionaire for Output").value = "";
    at("New User SIF Questionaire for Input").value = "sifin";
    EXPECT_EQ(read_main(join_1b(lines), true), kReadMsgs);
    const SystemSettings& s = sys_settings;
    EXPECT_STREQ(s.password, "Secret");
    EXPECT_EQ(s.node_dirs, std::vector<std::string>{"c:\\bbs\\node1\\"});
    EXPECT_STREQ(s.data_dir, "c:\\bbs\\DATA\\");
    EXPECT_STREQ(s.logon_event, "logon.bat");
    EXPECT_EQ(s.sys_flags, SYS_EVENT_SHRINK | SYS_NO_BEEP | SYS_SYSOP_STATS | SYS_ALIASES |
                               SYS_EDIT_PASSWORD | SYS_ANON_EMAIL | SYS_SHOW_LOCATION | SYS_ASK_ADDRESS |
                               SYS_MULTI_CHOICE);
    EXPECT_EQ(s.inactive_days, 90);
    EXPECT_EQ(s.new_editor, 3);
    EXPECT_EQ(s.new_command_set, 2);
    EXPECT_STREQ(s.new_password, "newbie");
    EXPECT_STREQ(s.sif_output, "sifin");
    EXPECT_EQ(s.user_levels[99].minutes_per_day, 65535);
}

// 1a -> 1b -> 1b reader gives the store the 1a reader filled.
TEST_F(MainCfg, RoundTripThrough1bGivesTheSameStore) {
    // The entries differ in what the 1a reader does to them: one is upper-cased, one gets a
    // backslash and the empty one becomes a single backslash. Each must come back unchanged from
    // the 1b file.
    auto lines = fixtures::main_1a({"c:\\bbs\\node1\\", "..\\NODE2", ""});
    lines[s_index(10, 3)] = "23:59";
    lines[s_index(11, 3)] = "3";
    lines[s_index(13, 3)] = "y";
    read_main(join_1a(lines));
    // A copy, because the store is cleared before the second read. Values left over from the first
    // read would hide a line that the writer dropped.
    SystemSettings from_1a = sys_settings;
    EXPECT_EQ(testutil::capture_stdout([] { write_main_cfg_1b(); }), "");
    sys_settings = SystemSettings{};
    EXPECT_EQ(read_main(testutil::read_file(dir / "CTRL/MAIN.CFG"), true), kReadMsgs);
    expect_same_system(sys_settings, from_1a);
}

}  // namespace
