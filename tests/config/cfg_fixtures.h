// A sample node and a sample system: their NODE.CFG and MAIN.CFG as the 1a
// setup leaves them, and the 1b files they must become, written out line by
// line from the 1b layouts (value, the TABs that bring the label to column
// 41, label).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_util.h"

namespace fixtures {

// One line of a 1b file, kept in parts so that a test can change the value before join_1b turns
// the list into file bytes. The TAB count goes with the length of the value: with TAB stops at 8
// columns, length / 8 plus tabs must come to 5. "Main Node" has 9 characters and takes 4 TABs, a
// flag line of 26 or 27 characters takes 2. A value changed to one with another length / 8 needs a
// new TAB count as well.
struct Line1b {
    std::string value;
    int tabs;
    std::string label;
};

inline std::string join_1b(const std::vector<Line1b>& lines) {
    std::string s;
    // The last line gets its CR LF like the others, so an empty list gives an empty string and no
    // stray line end.
    for (auto& l : lines)
        s += l.value + std::string(static_cast<std::size_t>(l.tabs), '\t') + l.label + "\r\n";
    return s;
}

// The 1a counterpart of join_1b: a 1a line is the bare value without a label, so the position in
// the list is what gives a line its meaning. Leaving an entry out shifts the ones after it.
inline std::string join_1a(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    return s;
}

// NODE.CFG 1a, lines 1-36 and two result groups. Index i is line i + 1.
inline std::vector<std::string> node_1a() {
    return {
        "1",
        "Main Node",
        "555-0100",
        "Name or Number",
        "Y",
        "n",
        "0",
        "38400",
        "13",
        "99",
        "10",
        "ad!",
        "0",
        "y",
        "c:\\qedit.exe %f",
        "list.com %f",
        "event.bat",
        "Y",
        "N",
        "25",
        "c:\\bbs",
        "c:\\bbs\\",
        "c:\\temp",
        "2",
        "3",
        "2f8",
        "19200",
        "Y",
        "y",
        "at&f&c1&d2",
        "",
        "ansi",
        "atdt",
        "ath1m0",
        "ata",
        "2",
        "5",
        "1200",
        "120",
        "1200",
        "10",
        "2400",
        "240",
        "2400 bps",
    };
}

// What node_1a() becomes. Index i is line i + 1.
inline std::vector<Line1b> node_1b() {
    std::vector<Line1b> l = {
        {"1", 5, "Node Number"},
        {"Main Node", 4, "Node Name"},
        {"555-0100", 4, "Node Phone Number"},
        {"Name or Number", 4, "Logon Prompt"},
        {"Yes", 5, "Status Screen while WFC"},
        {"No", 5, "Answer Alert"},
        {"1", 5, "Validation User"},
        {"38400", 5, "Minimum Connect Rate"},
        {"13", 5, "Minimum User Age"},
        {"99", 5, "Maximum User Age"},
        {"10", 5, "Minimum Main Level"},
        {"A  D                      !", 2, "Required Main Flags"},
        {"0", 5, "Billing Dollars Per Call"},
        {"Yes", 5, "Use Local Editor to Create Messages"},
        {"c:\\qedit.exe %f", 4, "Node Local Text Editor Command"},
        {"list.com %f", 4, "Node Local Text Viewer Command"},
        {"event.bat", 4, "Node Daily Event"},
        {"No", 5, "Merge Duplicate Strings from TEXT.DAT"},
        {"25", 5, "Screen Length (0=Auto Detect)"},
        {"C:\\BBS", 5, "Parent of CTRL directory"},
        {"C:\\BBS", 5, "Parent of TEXT directory (read only)"},
        {"C:\\TEMP\\", 4, "Temp Directory"},
    };
    // The key command lines have no 1a source and come out empty: ten digit keys, then twelve
    // function keys, in this order between the directories and the modem lines.
    const char* const digit_keys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (const char* k : digit_keys) l.push_back({"", 5, std::string("Wait for call ") + k + " key command"});
    const char* const f_keys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (const char* k : f_keys) l.push_back({"", 5, std::string("Wait for call ") + k + " key command"});
    // The modem strings are upper-cased, but the hex address "2f8" and the result descriptions
    // stay as they were. The reinitialization timer has no 1a line and is written as 0. The total
    // of 2 must match the two groups of four lines that close the list, which brings the whole
    // file to 66 lines.
    std::vector<Line1b> tail = {
        {"2", 5, "BIOS COM Port Number (0=None)"},
        {"3", 5, "UART IRQ Line (optional)"},
        {"2f8", 5, "UART I/O Address in hex (optional)"},
        {"19200", 5, "UART/DTE Rate"},
        {"Yes", 5, "Modem Hardware Flow Control (CTS/RTS)"},
        {"Yes", 5, "Modem Stays at DTE Rate Continuously"},
        {"AT&F&C1&D2", 4, "Modem Initialization String"},
        {"", 5, "Modem Special (Additional) Init String"},
        {"ANSI", 5, "Modem Terminal Emulation String"},
        {"ATDT", 5, "Modem Dial String"},
        {"ATH1M0", 5, "Modem Off-Hook String"},
        {"ATA", 5, "Modem Answer String"},
        {"0", 5, "Auto-reinitialization timer"},
        {"2", 5, "Total Modem Result Codes"},
        {"5", 5, "Modem Numeric Result Code"},
        {"1200", 5, "Modem/DCE Rate"},
        {"120", 5, "Modem Average File Transfer CPS"},
        {"1200", 5, "Modem Description"},
        {"10", 5, "Modem Numeric Result Code"},
        {"2400", 5, "Modem/DCE Rate"},
        {"240", 5, "Modem Average File Transfer CPS"},
        {"2400 bps", 4, "Modem Description"},
    };
    l.insert(l.end(), tail.begin(), tail.end());
    return l;
}

// MAIN.CFG 1a of a system whose node directories are `dirs` (1a values).
inline std::vector<std::string> main_1a(const std::vector<std::string>& dirs = {"c:\\bbs\\node1"}) {
    // The seventh line is the number of node directories and is taken from the list itself, so a
    // test can pass several directories, or none, and the count still agrees.
    std::vector<std::string> l = {"Example BBS",
                                  "EXBBS",
                                  "Springfield",
                                  "The Sysop",
                                  "The Guru",
                                  "Secret",
                                  std::to_string(dirs.size())};
    l.insert(l.end(), dirs.begin(), dirs.end());
    std::vector<std::string> body = {
        /* S1 */ "c:\\bbs",
        "c:\\bbs\\",
        "",
        "logon.bat",
        "logoff.bat",
        "daily.bat",
        "x",
        /* S8 */ "timed.bat",
        "y",
        "04:30",
        "0",
        "N",
        "",
        "N",
        "Y",
        "n",
        "Y",
        "Y",
        /* S19 */ "40000",
        "30",
        "10",
        "500",
        "100000",
        "newbie",
        "open sesame",
        "newuser",
        "",
        /* S28 */ "10",
        "-1",
        "ab",
        "z",
        "",
        "q",
        "5000",
        "60",
    };
    l.insert(l.end(), body.begin(), body.end());
    // Ten validation sets of six lines: main level, main flags, transfer level, transfer flags,
    // exemptions, restrictions. The levels run 10-19 and 20-29, so a set that is read from the
    // wrong place shows up in its numbers.
    for (int i = 0; i < 10; ++i) {
        std::vector<std::string> set = {std::to_string(10 + i), "a", std::to_string(20 + i), "b", "", "x"};
        l.insert(l.end(), set.begin(), set.end());
    }
    // A hundred security levels of four lines. The numbers change with i, so a shifted line shows:
    // level 12 gives 72, 42, 3 and 112. The last level has 65535 in its first line, the largest
    // value an unsigned 16-bit field can hold.
    for (int i = 0; i < 100; ++i) {
        std::vector<std::string> lv = {i == 99 ? "65535" : std::to_string(60 + i), std::to_string(30 + i),
                                       std::to_string(1 + i % 10), std::to_string(100 + i)};
        l.insert(l.end(), lv.begin(), lv.end());
    }
    return l;
}

// Lines of MAIN.CFG 1b before the node list.
inline std::vector<Line1b> main_1b_head(int total_nodes) {
    // The password is the one text of the head that changes, from "Secret" to upper case.
    return {
        {"Example BBS", 4, "System Name"},
        {"EXBBS", 5, "System QWK ID"},
        {"Springfield", 4, "System Location"},
        {"The Sysop", 4, "System Operator"},
        {"The Guru", 4, "System Guru"},
        {"SECRET", 5, "System Password"},
        {std::to_string(total_nodes), 5, "Number of System Nodes"},
    };
}

// What main_1a() becomes after the node list (pass the node list lines).
inline std::vector<Line1b> main_1b(const std::vector<Line1b>& node_lines) {
    // The node total is the number of lines passed in, so node_lines must hold one line for each
    // node.
    auto l = main_1b_head(static_cast<int>(node_lines.size()));
    l.insert(l.end(), node_lines.begin(), node_lines.end());
    // Some values are not plain copies of main_1a(). S7, "x", has no line here, the timed event
    // node 0 becomes 1, and the empty S27 takes over S26, so NEWUSER stands in both questionnaire
    // lines. The four message field formats come from no 1a line. Flag values without "!" are 26
    // characters wide: "q" is 16 blanks, Q, 9 blanks.
    std::vector<Line1b> body = {
        {"C:\\BBS", 5, "DATA Directory Parent"},
        {"C:\\BBS", 5, "INDX Directory Parent"},
        {"", 5, "EXEC Directory Parent"},
        {"\x01n\x01"
         "cTo    :\x01h %s",
         3, "Message 'To' Field"},
        {"\x01n\x01"
         "cTitle :\x01h %s",
         3, "Message 'Title' Field"},
        {"\x01n\x01"
         "cFrom  :\x01h %s",
         3, "Message 'From' Field"},
        {"\x01n\x01"
         "cDate  :\x01h %s\x01n",
         3, "Message 'Date' Field"},
        {"logon.bat", 4, "Logon Event"},
        {"logoff.bat", 4, "Logoff Event"},
        {"daily.bat", 4, "Daily Event"},
        {"timed.bat", 4, "Timed Event"},
        {"Yes", 5, "Timed Event Shrink to Run"},
        {"04:30", 5, "Timed Event Start Time (Military)"},
        {"1", 5, "Timed Event Node to Run from"},
        {"No", 5, "Timed Event Must Run Exclusively"},
        {"User Defualt", 4, "Pause During Logon"},
        {"No", 5, "Beep Locally"},
        {"Yes", 5, "Include Sysop in System Statistics"},
        {"No", 5, "System Closed to New Users"},
        {"Yes", 5, "Allow Aliases"},
        {"No", 5, "Allow Anonymous E-mail"},
        {"Yes", 5, "Allow Users to Edit Their Password"},
        {"40000", 5, "Maximum Days Between Password Changes"},
        {"No", 5, "Display Location of Caller in User Lists"},
        {"No", 5, "Ask New Users for their Address"},
        {"No", 5, "Use Multi-choice Computer Questionaire?"},
        {"30", 5, "Days to Preserve Deleted New Users"},
        {"0", 5, "Days inactive for Auto-deletion"},
        {"10", 5, "Minutes per 100k Credits"},
        {"500", 5, "Maximum User Minutes"},
        {"100000", 5, "Credits per Dollar"},
        {"NEWBIE", 5, "New User Password"},
        {"OPEN SESAME", 4, "New User Magic Word"},
        {"NEWUSER", 5, "New User SIF Questionaire for Input"},
        {"NEWUSER", 5, "New User SIF Questionaire for Output"},
        {"10", 5, "New User Main Security Level"},
        {"-1", 5, "New User Transfer Security Level"},
        {"AB                        ", 2, "New User Main Flags"},
        {"                         Z", 2, "New User Transfer Flags"},
        {"                          ", 2, "New User Exemption Flags"},
        {"                Q         ", 2, "New User Restriction Flags"},
        {"5000", 5, "New User Credits"},
        {"60", 5, "New User Minutes"},
        {"0", 5, "New User Default Editor"},
        {"0", 5, "New User Default Command Set"},
    };
    l.insert(l.end(), body.begin(), body.end());
    for (int i = 0; i < 10; ++i) {
        // The same numbers as in main_1a(), with the flag letters spread out by position: A in
        // position 0, B in position 1, X in position 23. The empty exemptions become 26 blanks,
        // not an empty value.
        std::vector<Line1b> set = {
            {std::to_string(10 + i), 5, "Validation Set " + std::to_string(i) + " Main Level"},
            {"A                         ", 2, "                 Main Flags"},
            {std::to_string(20 + i), 5, "                 Xfer Level"},
            {" B                        ", 2, "                 Xfer Flags"},
            {"                          ", 2, "                 Exemptions"},
            {"                       X  ", 2, "                 Restrictions"},
        };
        l.insert(l.end(), set.begin(), set.end());
    }
    for (int i = 0; i < 100; ++i) {
        char first[32];
        // Two digits keep the label the same width for levels 00 to 99. The text has 24
        // characters, so it fits the buffer with its NUL.
        std::snprintf(first, sizeof first, "Level %02d Minutes Per Day", i);
        std::vector<Line1b> lv = {
            {i == 99 ? "65535" : std::to_string(60 + i), 5, first},
            {std::to_string(30 + i), 5, "         Minutes Per Call"},
            {std::to_string(1 + i % 10), 5, "         Logons Per Day"},
            {std::to_string(100 + i), 5, "         Lines Per Message"},
        };
        l.insert(l.end(), lv.begin(), lv.end());
    }
    return l;
}

// What the program prints while it loads the two files in the 1b layout.
inline const std::string kLoaded1b = testutil::announced("NODE.CFG") + testutil::announced("MAIN.CFG");

// An installation whose NODE.CFG and MAIN.CFG are already converted, for the
// later phases with NOCFG: node 1 in <root>/NODE1 (C:\NODE1\ with C: mapped
// to root), control directory C:\CTRL\, data and index directories
// C:\DATA\ and C:\INDX\.
inline void write_converted_node_main(const std::string& root) {
    auto node = node_1b();
    // Index 19 is the line "Parent of CTRL directory"; a line added before it in node_1b() would
    // move it. "C:" is still shorter than 8 characters, so the 5 TABs stay right.
    node[19].value = "C:";
    testutil::make_dirs(root + "/NODE1");
    testutil::write_file(root + "/NODE1/NODE.CFG", join_1b(node));
    // "C:\NODE1" has exactly 8 characters and so already reaches the first TAB stop, which is why
    // it takes 4 TABs and not 5.
    auto main = main_1b({{"C:\\NODE1", 4, "Node 1 Directory"}});
    // These lines are found by label because the node list in front of them makes their index
    // depend on the number of nodes. The EXEC parent stays empty.
    for (auto& l : main)
        if (l.label == "DATA Directory Parent" || l.label == "INDX Directory Parent") l.value = "C:";
    testutil::make_dirs(root + "/CTRL");
    testutil::write_file(root + "/CTRL/MAIN.CFG", join_1b(main));
}

}  // namespace fixtures
