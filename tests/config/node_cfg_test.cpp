// NODE.CFG: the 1a reader, the 1b writer and the 1b reader, in process.
#include <cstring>
#include <filesystem>
#include <functional>

#include "cfg_fixtures.h"
#include "config/store.h"
#include "config_env.h"

namespace {

using fixtures::join_1a;
using fixtures::join_1b;

const std::string kReadMsgs = testutil::announced("NODE.CFG");

// Gives one message per differing field. node_dir is not compared: it says where the file lies,
// and the tests set it themselves before they read.
void expect_same_node(const NodeSettings& a, const NodeSettings& b) {
#define SAME_NUM(f) EXPECT_EQ(a.f, b.f) << #f
#define SAME_TEXT(f) EXPECT_STREQ(a.f, b.f) << #f
    SAME_NUM(node_number);
    SAME_TEXT(node_name);
    SAME_TEXT(phone);
    SAME_TEXT(logon_prompt);
    SAME_NUM(node_flags);
    SAME_NUM(validation_user);
    SAME_NUM(min_connect_rate);
    SAME_NUM(min_age);
    SAME_NUM(max_age);
    SAME_NUM(min_main_level);
    SAME_NUM(required_main_flags);
    SAME_NUM(billing_dollars);
    SAME_TEXT(editor_command);
    SAME_TEXT(viewer_command);
    SAME_TEXT(daily_event);
    SAME_NUM(screen_length);
    SAME_TEXT(ctrl_dir);
    SAME_TEXT(text_dir);
    SAME_TEXT(temp_dir);
    SAME_NUM(com_port);
    SAME_NUM(uart_irq);
    SAME_NUM(uart_io_address);
    SAME_NUM(dte_rate);
    SAME_NUM(modem_flags);
    SAME_TEXT(modem_init);
    SAME_TEXT(modem_special_init);
    SAME_TEXT(modem_terminal);
    SAME_TEXT(modem_dial);
    SAME_TEXT(modem_off_hook);
    SAME_TEXT(modem_answer);
    SAME_NUM(reinit_timer);
    SAME_NUM(modem_result_count);
    // The lists must have the same length before one index walks both. ASSERT returns from this
    // helper only, so a caller goes on with its next statement.
    ASSERT_EQ(a.modem_results.size(), b.modem_results.size());
    for (std::size_t i = 0; i < a.modem_results.size(); ++i) {
        SAME_NUM(modem_results[i].code);
        SAME_NUM(modem_results[i].cps);
        SAME_NUM(modem_results[i].dce_rate);
        SAME_TEXT(modem_results[i].description);
    }
#undef SAME_NUM
#undef SAME_TEXT
}

// A copy of the store's node.
NodeSettings snapshot(const NodeSettings& n) { return n; }

class NodeCfg : public ConfigEnv {};

TEST_F(NodeCfg, Reads1aIntoTheStore) {
    EXPECT_EQ(read_node(join_1a(fixtures::node_1a())), kReadMsgs);
    const NodeSettings& n = node_settings;
    EXPECT_EQ(n.node_number, 1);
    EXPECT_STREQ(n.node_name, "Main Node");
    EXPECT_STREQ(n.phone, "555-0100");
    EXPECT_STREQ(n.logon_prompt, "Name or Number");
    EXPECT_EQ(n.node_flags, NODE_WFC_STATUS | NODE_LOCAL_EDITOR);
    EXPECT_EQ(n.validation_user, 1) << "0 becomes 1";
    EXPECT_EQ(n.min_connect_rate, 38400);
    EXPECT_EQ(n.min_age, 13);
    EXPECT_EQ(n.max_age, 99);
    EXPECT_EQ(n.min_main_level, 10);
    EXPECT_EQ(n.required_main_flags, (1u << 0) | (1u << 3) | FLAG_BANG);
    EXPECT_EQ(n.billing_dollars, 0);
    EXPECT_STREQ(n.editor_command, "c:\\qedit.exe %f");
    EXPECT_STREQ(n.viewer_command, "list.com %f");
    EXPECT_STREQ(n.daily_event, "event.bat");
    EXPECT_EQ(n.screen_length, 25);
    EXPECT_STREQ(n.ctrl_dir, "C:\\BBS\\CTRL\\");
    EXPECT_STREQ(n.text_dir, "C:\\BBS\\TEXT\\");
    EXPECT_STREQ(n.temp_dir, "C:\\TEMP\\");
    EXPECT_EQ(n.com_port, 2);
    EXPECT_EQ(n.uart_irq, 3);
    EXPECT_EQ(n.uart_io_address, 0x2F8);
    EXPECT_EQ(n.dte_rate, 19200);
    EXPECT_EQ(n.modem_flags, MODEM_CTS_RTS | MODEM_FIXED_DTE);
    EXPECT_STREQ(n.modem_init, "AT&F&C1&D2");
    EXPECT_STREQ(n.modem_special_init, "");
    EXPECT_STREQ(n.modem_terminal, "ANSI");
    EXPECT_STREQ(n.modem_dial, "ATDT");
    EXPECT_STREQ(n.modem_off_hook, "ATH1M0");
    EXPECT_STREQ(n.modem_answer, "ATA");
    EXPECT_EQ(n.reinit_timer, 0);
    ASSERT_EQ(n.modem_result_count, 2);
    ASSERT_EQ(n.modem_results.size(), 2u);
    EXPECT_EQ(n.modem_results[0].code, 5);
    EXPECT_EQ(n.modem_results[0].dce_rate, 1200);
    EXPECT_EQ(n.modem_results[0].cps, 120);
    EXPECT_STREQ(n.modem_results[0].description, "1200");
    EXPECT_EQ(n.modem_results[1].code, 10);
    EXPECT_STREQ(n.modem_results[1].description, "2400 bps");
}

// line counts from 1, unlike the index in the MAIN.CFG tests, so the loop takes 1 off before it
// uses it. The unnamed namespaces keep the two types of this name apart.
struct LineCase {
    const char* name;
    int line;  // 1-based line of the 1a layout
    const char* value;
    std::function<void(const NodeSettings&)> check;
};

// Numbers are cut to their field: 257 is 256 + 1 and leaves 1 in 8 bits, while -56 fits a signed
// byte. The I/O address is hexadecimal in either case, 3F8 being 1016. A yes or y sets a flag; N,
// an empty line or other text leaves it clear. Parents are upper-cased and get a backslash unless
// they end in one.
TEST_F(NodeCfg, Converts1aLineValues) {
    const LineCase cases[] = {
        {"node number keeps its low 8 bits", 1, "257", [](auto& n) { EXPECT_EQ(n.node_number, 1); }},
        {"long name is cut to 40", 2, "0123456789012345678901234567890123456789XYZ",
         [](auto& n) { EXPECT_STREQ(n.node_name, "0123456789012345678901234567890123456789"); }},
        {"WFC yes", 5, "yes", [](auto& n) { EXPECT_TRUE(n.node_flags & NODE_WFC_STATUS); }},
        {"WFC empty", 5, "", [](auto& n) { EXPECT_FALSE(n.node_flags & NODE_WFC_STATUS); }},
        {"WFC N", 5, "N", [](auto& n) { EXPECT_FALSE(n.node_flags & NODE_WFC_STATUS); }},
        {"answer alert y", 6, "y", [](auto& n) { EXPECT_TRUE(n.node_flags & NODE_ANSWER_ALERT); }},
        {"validation user stays", 7, "7", [](auto& n) { EXPECT_EQ(n.validation_user, 7); }},
        {"local editor other text", 14, "x", [](auto& n) { EXPECT_FALSE(n.node_flags & NODE_LOCAL_EDITOR); }},
        {"line 18 is consumed", 18, "Y", [](auto& n) { EXPECT_FALSE(n.node_flags & NODE_MERGE_TEXT); }},
        {"screen length byte", 20, "-56", [](auto& n) { EXPECT_EQ(n.screen_length, -56); }},
        {"empty control parent", 21, "", [](auto& n) { EXPECT_STREQ(n.ctrl_dir, "\\CTRL\\"); }},
        {"relative control parent", 21, "..\\bbs",
         [](auto& n) { EXPECT_STREQ(n.ctrl_dir, "..\\BBS\\CTRL\\"); }},
        {"text parent with backslash", 22, "C:\\X\\",
         [](auto& n) { EXPECT_STREQ(n.text_dir, "C:\\X\\TEXT\\"); }},
        {"temp with backslash", 23, "c:\\tmp\\", [](auto& n) { EXPECT_STREQ(n.temp_dir, "C:\\TMP\\"); }},
        {"io address upper hex", 26, "3F8", [](auto& n) { EXPECT_EQ(n.uart_io_address, 0x3F8); }},
        {"io address lower hex", 26, "3f8", [](auto& n) { EXPECT_EQ(n.uart_io_address, 0x3F8); }},
        {"cts/rts other text", 28, "n", [](auto& n) { EXPECT_FALSE(n.modem_flags & MODEM_CTS_RTS); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the store also clears node_dir, which names the directory of NODE.CFG, so it is
        // set again before the read.
        node_settings = NodeSettings{};
        set_text(node_settings.node_dir, "C:\\NODE1\\");
        auto lines = fixtures::node_1a();
        lines[static_cast<std::size_t>(c.line - 1)] = c.value;
        EXPECT_EQ(read_node(join_1a(lines)), kReadMsgs);
        c.check(node_settings);
    }
}

// A 0 on the screen length line does not overwrite the field, so the second read must leave the 25
// of the first. For that reason just the result list is emptied in between; a cleared store would
// lose the value under test.
TEST_F(NodeCfg, ScreenLengthZeroKeepsThePreviousNodes) {
    auto lines = fixtures::node_1a();
    read_node(join_1a(lines));
    ASSERT_EQ(node_settings.screen_length, 25);
    lines[19] = "0";
    node_settings.modem_results.clear();
    read_node(join_1a(lines));
    EXPECT_EQ(node_settings.screen_length, 25);
}

// Ends of the result code table that are accepted.
TEST_F(NodeCfg, ResultTableEndsThatAreAccepted) {
    // The layout has 36 lines, the last being the result count, and then four lines for each
    // result: code, rate, CPS and description. With two results that makes 44 lines, so leaving
    // off the last one removes just the final description, which then reads as empty.
    auto all = fixtures::node_1a();
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t results;
        const char* last_description;
    } cases[] = {
        {"after the last description without LF", join_1a(all).substr(0, join_1a(all).size() - 2), 2,
         "2400 bps"},
        {"right after the last CPS line, with LF", join_1a({all.begin(), all.end() - 1}), 2, ""},
        {"count 0, file ends at the count without LF",
         [&] {
             // Keeps the lines up to the count and sets it to 0, so no results are due and the
             // file may stop there, even without CR LF.
             auto l = std::vector<std::string>(all.begin(), all.begin() + 36);
             l[35] = "0";
             auto s = join_1a(l);
             return s.substr(0, s.size() - 2);
         }(),
         0, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        node_settings = NodeSettings{};
        set_text(node_settings.node_dir, "C:\\NODE1\\");
        EXPECT_EQ(read_node(c.bytes), kReadMsgs);
        ASSERT_EQ(node_settings.modem_results.size(), c.results);
        // A null description marks the case with no results, where back() on the empty vector
        // would be undefined.
        if (c.last_description) {
            EXPECT_STREQ(node_settings.modem_results.back().description, c.last_description);
        }
    }
}

TEST_F(NodeCfg, FiveHundredResultCodesAreAccepted) {
    auto lines = fixtures::node_1a();
    // Drops the fixture's two results and leaves the count as the last line. With 500 groups of
    // four the file then has 2036 lines, and codes above 255 show that a code is not cut to 8
    // bits.
    lines.resize(36);
    lines[35] = "500";
    for (int i = 0; i < 500; ++i) {
        lines.push_back(std::to_string(i));
        lines.push_back("2400");
        lines.push_back("240");
        lines.push_back("d" + std::to_string(i));
    }
    EXPECT_EQ(read_node(join_1a(lines)), kReadMsgs);
    ASSERT_EQ(node_settings.modem_results.size(), 500u);
    EXPECT_EQ(node_settings.modem_results[499].code, 499);
    EXPECT_STREQ(node_settings.modem_results[499].description, "d499");
}

// A file that ends early: texts keep what they held, numbers and flags come
// from the work buffer, which holds the last value that went through it.
TEST_F(NodeCfg, ShortFileKeepsTextsAndReusesTheWorkBuffer) {
    // A reference to the store, not a copy, so the checks after the read see what the reader
    // changed.
    NodeSettings& n = node_settings;
    set_text(n.editor_command, "old-edit");
    set_text(n.temp_dir, "C:\\OLD\\");
    set_text(n.modem_init, "ATZ");
    auto lines = fixtures::node_1a();
    lines.resize(13);  // ends after "Billing Dollars" = 0
    EXPECT_EQ(read_node(join_1a(lines)), kReadMsgs);
    EXPECT_STREQ(n.node_name, "Main Node");
    EXPECT_STREQ(n.editor_command, "old-edit");
    EXPECT_STREQ(n.temp_dir, "C:\\OLD\\");
    EXPECT_STREQ(n.modem_init, "ATZ");
    EXPECT_STREQ(n.ctrl_dir, "0\\CTRL\\");
    EXPECT_STREQ(n.text_dir, "0\\CTRL\\TEXT\\");
    EXPECT_EQ(n.node_flags, NODE_WFC_STATUS);
    EXPECT_EQ(n.modem_flags, 0);
    EXPECT_EQ(n.com_port, 0);
    EXPECT_EQ(n.dte_rate, 0);
    EXPECT_EQ(n.screen_length, 0);
    EXPECT_EQ(n.modem_result_count, 0);
}

// Each call starts with an empty work buffer: an empty file after a full one
// converts its numbers from nothing, not from the last file's last line.
TEST_F(NodeCfg, WorkBufferStartsEmptyAtEachRead) {
    // This read ends with the description "2400 bps" in the buffer. If that survived into the next
    // read, the minimum connect rate would become 2400 and not 0. The node name and temp directory
    // checked further down are this read's values, kept because texts are not taken from the
    // buffer.
    read_node(join_1a(fixtures::node_1a()));
    node_settings.modem_results.clear();
    EXPECT_EQ(read_node(""), kReadMsgs);
    NodeSettings& n = node_settings;
    EXPECT_EQ(n.node_number, 0);
    // The absent number converts to 0, which the 1a reader turns into 1.
    EXPECT_EQ(n.validation_user, 1);
    EXPECT_EQ(n.min_connect_rate, 0);
    // The parent is completed in the work buffer, so the missing text
    // parent completes the control directory once more.
    EXPECT_STREQ(n.ctrl_dir, "\\CTRL\\");
    EXPECT_STREQ(n.text_dir, "\\CTRL\\TEXT\\");
    EXPECT_STREQ(n.node_name, "Main Node");
    EXPECT_STREQ(n.temp_dir, "C:\\TEMP\\");
    EXPECT_EQ(n.modem_result_count, 0);
    EXPECT_TRUE(n.modem_results.empty());
}

TEST_F(NodeCfg, Writes1bLayoutByteForByte) {
    read_node(join_1a(fixtures::node_1a()));
    EXPECT_EQ(node_cfg_1b_text(node_settings), join_1b(fixtures::node_1b()));
}

TEST_F(NodeCfg, Writes1bValuesAtTheirEdges) {
    struct Case {
        const char* name;
        std::function<void(NodeSettings&)> set;
        int line;
        const char* expect;
    } cases[] = {
        {"parent holding CTRL twice is cut at the first",
         [](auto& n) { set_text(n.ctrl_dir, "C:\\CTRL\\BBS\\CTRL\\"); }, 20,
         "C:\t\t\t\t\tParent of CTRL directory"},
        {"root control dir gives an empty parent", [](auto& n) { set_text(n.ctrl_dir, "\\CTRL\\"); }, 20,
         "\t\t\t\t\tParent of CTRL directory"},
        {"control dir without CTRL stays whole", [](auto& n) { set_text(n.ctrl_dir, "D:\\ctrl\\"); }, 20,
         "D:\\ctrl\\\t\t\t\tParent of CTRL directory"},
        {"text dir is cut before TEXT", [](auto& n) { set_text(n.text_dir, "..\\TEXT\\"); }, 21,
         "..\t\t\t\t\tParent of TEXT directory (read only)"},
        {"screen length byte above 127 is negative",
         [](auto& n) { n.screen_length = static_cast<std::int8_t>(200); }, 19,
         "-56\t\t\t\t\tScreen Length (0=Auto Detect)"},
        {"io address 0", [](auto& n) { n.uart_io_address = 0; }, 47,
         "0\t\t\t\t\tUART I/O Address in hex (optional)"},
        {"io address in lower case", [](auto& n) { n.uart_io_address = 0x3F8; }, 47,
         "3f8\t\t\t\t\tUART I/O Address in hex (optional)"},
        {"DTE rate above 32767", [](auto& n) { n.dte_rate = 57600; }, 48, "57600\t\t\t\t\tUART/DTE Rate"},
        {"com port is signed", [](auto& n) { n.com_port = -1; }, 45,
         "-1\t\t\t\t\tBIOS COM Port Number (0=None)"},
        {"no result codes",
         [](auto& n) {
             // Count and list are emptied together, so that the store does not contradict itself
             // when it is written.
             n.modem_result_count = 0;
             n.modem_results.clear();
         },
         58, "0\t\t\t\t\tTotal Modem Result Codes"},
        {"validation user 0 is written 0", [](auto& n) { n.validation_user = 0; }, 7,
         "0\t\t\t\t\tValidation User"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        node_settings = NodeSettings{};
        set_text(node_settings.node_dir, "C:\\NODE1\\");
        read_node(join_1a(fixtures::node_1a()));
        c.set(node_settings);
        std::string text = node_cfg_1b_text(node_settings);
        EXPECT_EQ(line_of(text, c.line), c.expect);
        if (node_settings.modem_result_count == 0) {
            // The label has 24 characters and its line end two, so finding it in the last 26 bytes
            // shows that the text stops at the count.
            EXPECT_EQ(text.substr(text.size() - 26), "Total Modem Result Codes\r\n") << "no groups follow";
        }
    }
}

// The file of node n goes to the directory MAIN.CFG lists for node n; a
// number with no entry there goes back to where it was read.
TEST_F(NodeCfg, WriterPlacesTheFileByNodeNumber) {
    struct Case {
        int node_number;
        const char* dir;
    } cases[] = {{2, "NODE2"}, {3, "NODE3"}, {0, "NODE1"}, {4, "NODE1"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.node_number);
        // The directories are shared by the cases, so old copies are removed first; otherwise the
        // count of written files below would include those of earlier cases. Removing a file that
        // is not there just fails and is ignored.
        for (const char* d : {"NODE1", "NODE2", "NODE3"}) {
            testutil::make_dirs(dir / d);
            std::remove((dir / d + "/NODE.CFG").c_str());
        }
        sys_settings.total_nodes = 3;
        // Node n uses entry n - 1, so 2 goes to C:\NODE2\. Numbers 0 and 4 have no entry and fall
        // back to node_dir. The relative third entry leads to NODE3 because the working directory
        // is made NODE1 before the write.
        sys_settings.node_dirs = {"C:\\NODE1\\", "C:\\NODE2\\", "..\\NODE3\\"};
        set_text(node_settings.node_dir, "C:\\NODE1\\");
        node_settings.node_number = static_cast<std::uint8_t>(c.node_number);
        std::string expect = node_cfg_1b_text(node_settings);
        // Relative entries are relative to the working directory.
        std::string cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir / "NODE1");
        dos::reset_paths();
        std::string out = testutil::capture_stdout([] { write_node_cfg_1b(); });
        // The working directory belongs to the whole process, so it is put back before the next
        // case or test. dos::reset_paths follows both changes.
        std::filesystem::current_path(cwd);
        dos::reset_paths();
        EXPECT_EQ(out, "") << "no report";
        EXPECT_EQ(testutil::read_file(dir / c.dir + "/NODE.CFG"), expect);
        int written = 0;
        // Adds 1 for each directory that has the file. The comparison above proves that the right
        // one was written, this count that no other was.
        for (const char* d : {"NODE1", "NODE2", "NODE3"}) written += testutil::exists(dir / d + "/NODE.CFG");
        EXPECT_EQ(written, 1);
    }
}

TEST_F(NodeCfg, Reads1bWithItsOwnRules) {
    auto lines = fixtures::node_1b();
    lines[6].value = "0";          // validation user 0 stays 0
    lines[19].value = "c:\\bbs";   // parents keep their case
    lines[21].value = "c:\\temp";  // temp gets its backslash, keeps its case
    lines[22].value = "999";       // wait-for-call lines are skipped
    lines[50].value = "atz";       // modem strings keep their case
    lines[56].value = "300";       // the reinit timer is read
    EXPECT_EQ(read_node(join_1b(lines), true), kReadMsgs);
    const NodeSettings& n = node_settings;
    EXPECT_EQ(n.validation_user, 0);
    EXPECT_STREQ(n.ctrl_dir, "c:\\bbs\\CTRL\\");
    EXPECT_STREQ(n.text_dir, "C:\\BBS\\TEXT\\");
    EXPECT_STREQ(n.temp_dir, "c:\\temp\\");
    EXPECT_EQ(n.com_port, 2);
    EXPECT_STREQ(n.modem_init, "atz");
    EXPECT_EQ(n.reinit_timer, 300);
    EXPECT_EQ(n.required_main_flags, (1u << 0) | (1u << 3) | FLAG_BANG);
    EXPECT_EQ(n.node_flags, NODE_WFC_STATUS | NODE_LOCAL_EDITOR);
    ASSERT_EQ(n.modem_results.size(), 2u);
    EXPECT_STREQ(n.modem_results[1].description, "2400 bps");
}

// 1a -> 1b -> 1b reader gives the store the 1a reader filled.
TEST_F(NodeCfg, RoundTripThrough1bGivesTheSameStore) {
    auto lines = fixtures::node_1a();
    lines[21] = "";  // text dir \TEXT\ writes an empty parent
    // A negative screen length has to pass through the text as -56 and come back as the same
    // signed byte.
    lines[19] = "-56";
    read_node(join_1a(lines));
    NodeSettings from_1a = snapshot(node_settings);
    sys_settings.total_nodes = 1;
    // The writer looks up node 1 here, so its output lands in NODE1, the place it is read back
    // from. Without the entry the target would depend on the fallback to node_dir.
    sys_settings.node_dirs = {"C:\\NODE1\\"};
    EXPECT_EQ(testutil::capture_stdout([] { write_node_cfg_1b(); }), "");
    // Cleared so that each value compared below must come from the written file; node_dir goes
    // with it and is set again for the reader.
    node_settings = NodeSettings{};
    set_text(node_settings.node_dir, "C:\\NODE1\\");
    EXPECT_EQ(read_node(testutil::read_file(dir / "NODE1/NODE.CFG"), true), kReadMsgs);
    expect_same_node(node_settings, from_1a);
}

TEST_F(NodeCfg, AllocationFailureOfTheResultListIsFatal) {
    testutil::write_file(dir / "NODE1/NODE.CFG", join_1a(fixtures::node_1a()));
    EXPECT_EXIT(
        {
            dos::set_exit_hook(nullptr);
            ::dup2(2, 1);
            dos::fail_at(dos::Seam::alloc, 2);  // 1: the stream, 2: the list
            read_node_cfg_1a(default_cfg_read_text());
        },
        ::testing::ExitedWithCode(1),
        "ERROR: Line 36 in NODE.CFG\n\n\a\nError allocating 16 bytes of memory\n");
}

}  // namespace
