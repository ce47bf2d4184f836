// NODE.CFG, the settings of one node.
//
// Layout 1a: one bare value per line: lines 1-23 (node_1a_head), 24-36
// (node_1a_modem), then the result groups. Layout 1b: every value with its
// label: lines 1-22 (node_1b_head), 22 wait-for-call lines of no value
// (23-44), 45-58 (node_1b_modem), then the result groups. The result groups
// are alike in both: code, DCE rate, CPS, description.
//
// Each reader has a work buffer, empty at the start of the call: numbers,
// flags, yes/no lines, ignored lines and the directory parents go through it;
// texts go straight into their field. A file that ends early therefore
// leaves its texts as they were and converts the buffer's last value into
// the numbers.
#include "config/node_cfg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "config/cfg_reader.h"
#include "config/main_cfg.h"
#include "config/store.h"
#include "support/cfg_table.h"
#include "support/cfgline.h"

namespace {

using Node = NodeSettings;

// Line 7 of 1a: there is no validation user 0.
constexpr CfgLine<Node> validation_user_1a_row() {
    return {"", 3, nullptr, [](Node& r, char* v) {
                r.validation_user = static_cast<std::uint16_t>(cfg_rows::work_dec_value(v));
                if (r.validation_user == 0) r.validation_user = 1;
            }};
}

// A screen length of 0 means "detect": the node keeps the length it had.
constexpr CfgLine<Node> screen_length_row(std::string_view label) {
    return {label, 3,
            [](const Node& r, ValueRoom& room) { return cfg_rows::dec_value_of(r.screen_length, room); },
            [](Node& r, char* v) {
                if (std::int32_t n = cfg_rows::work_dec_value(v))
                    r.screen_length = static_cast<std::int8_t>(n);
            }};
}

constexpr CfgLine<Node> node_1a_head[] = {
    /*  1 */ dec_row<&Node::node_number>("", 3),
    /*  2 */ text_row<&Node::node_name, 40>(""),
    /*  3 */ text_row<&Node::phone, 12>(""),
    /*  4 */ text_row<&Node::logon_prompt, 40>(""),
    /*  5 */ yes_no_row<&Node::node_flags, NODE_WFC_STATUS>("", 1),
    /*  6 */ yes_no_row<&Node::node_flags, NODE_ANSWER_ALERT>("", 1),
    /*  7 */ validation_user_1a_row(),
    /*  8 */ dec_row<&Node::min_connect_rate>("", 5),
    /*  9 */ dec_row<&Node::min_age>("", 3),
    /* 10 */ dec_row<&Node::max_age>("", 3),
    /* 11 */ dec_row<&Node::min_main_level>("", 2),
    /* 12 */ flags_row<&Node::required_main_flags>("", 27),
    /* 13 */ dec_row<&Node::billing_dollars>("", 3),
    /* 14 */ yes_no_row<&Node::node_flags, NODE_LOCAL_EDITOR>("", 1),
    /* 15 */ text_row<&Node::editor_command, 40>(""),
    /* 16 */ text_row<&Node::viewer_command, 40>(""),
    /* 17 */ text_row<&Node::daily_event, 40>(""),
    /* 18 */ ignored_row<Node>("", 1),
    /* 19 */ yes_no_row<&Node::node_flags, NODE_MERGE_TEXT>("", 1),
    /* 20 */ screen_length_row(""),
    /* 21 */ parent_dir_row<&Node::ctrl_dir, "CTRL", true>("", 30),
    /* 22 */ parent_dir_row<&Node::text_dir, "TEXT", true>("", 30),
    /* 23 */ upper_row<&Node::temp_dir, 40>(""),  // then checked and completed
};

constexpr CfgLine<Node> node_1a_modem[] = {
    /* 24 */ dec_row<&Node::com_port>("", 1),
    /* 25 */ dec_row<&Node::uart_irq>("", 2),
    /* 26 */ hex_row<&Node::uart_io_address>("", 3),
    /* 27 */ dec_row<&Node::dte_rate>("", 5),
    /* 28 */ yes_no_row<&Node::modem_flags, MODEM_CTS_RTS>("", 1),
    /* 29 */ yes_no_row<&Node::modem_flags, MODEM_FIXED_DTE>("", 1),
    /* 30 */ upper_row<&Node::modem_init, 40>(""),
    /* 31 */ upper_row<&Node::modem_special_init, 40>(""),
    /* 32 */ upper_row<&Node::modem_terminal, 40>(""),
    /* 33 */ upper_row<&Node::modem_dial, 40>(""),
    /* 34 */ upper_row<&Node::modem_off_hook, 40>(""),
    /* 35 */ upper_row<&Node::modem_answer, 40>(""),
    /* 36 */ dec_row<&Node::modem_result_count>("", 5),  // then checked
};

constexpr CfgLine<Node> node_1b_head[] = {
    /*  1 */ dec_row<&Node::node_number>("Node Number", 3),
    /*  2 */ text_row<&Node::node_name, 40>("Node Name"),
    /*  3 */ text_row<&Node::phone, 12>("Node Phone Number"),
    /*  4 */ text_row<&Node::logon_prompt, 40>("Logon Prompt"),
    /*  5 */ yes_no_row<&Node::node_flags, NODE_WFC_STATUS>("Status Screen while WFC", 1),
    /*  6 */ yes_no_row<&Node::node_flags, NODE_ANSWER_ALERT>("Answer Alert", 1),
    /*  7 */ dec_row<&Node::validation_user>("Validation User", 3),
    /*  8 */ dec_row<&Node::min_connect_rate>("Minimum Connect Rate", 5),
    /*  9 */ dec_row<&Node::min_age>("Minimum User Age", 3),
    /* 10 */ dec_row<&Node::max_age>("Maximum User Age", 3),
    /* 11 */ dec_row<&Node::min_main_level>("Minimum Main Level", 2),
    /* 12 */ flags_row<&Node::required_main_flags>("Required Main Flags", 27),
    /* 13 */ dec_row<&Node::billing_dollars>("Billing Dollars Per Call", 3),
    /* 14 */ yes_no_row<&Node::node_flags, NODE_LOCAL_EDITOR>("Use Local Editor to Create Messages", 1),
    /* 15 */ text_row<&Node::editor_command, 40>("Node Local Text Editor Command"),
    /* 16 */ text_row<&Node::viewer_command, 40>("Node Local Text Viewer Command"),
    /* 17 */ text_row<&Node::daily_event, 40>("Node Daily Event"),
    /* 18 */ yes_no_row<&Node::node_flags, NODE_MERGE_TEXT>("Merge Duplicate Strings from TEXT.DAT", 1),
    /* 19 */ screen_length_row("Screen Length (0=Auto Detect)"),
    /* 20 */ parent_dir_row<&Node::ctrl_dir, "CTRL">("Parent of CTRL directory", 30),
    /* 21 */ parent_dir_row<&Node::text_dir, "TEXT">("Parent of TEXT directory (read only)", 30),
    /* 22 */ text_row<&Node::temp_dir, 40>("Temp Directory"),  // then checked and completed
};

// Lines 23-44: "Wait for call %u key command" for 0..9, then
// "Wait for call F%u key command" for 1..12; no value, nothing backs them.
constexpr int kWaitDigitKeys = 10;
constexpr int kWaitFunctionKeys = 12;
constexpr CfgLabel kWaitLabels[kWaitDigitKeys + kWaitFunctionKeys] = {
    "Wait for call 0 key command",   "Wait for call 1 key command",   "Wait for call 2 key command",
    "Wait for call 3 key command",   "Wait for call 4 key command",   "Wait for call 5 key command",
    "Wait for call 6 key command",   "Wait for call 7 key command",   "Wait for call 8 key command",
    "Wait for call 9 key command",   "Wait for call F1 key command",  "Wait for call F2 key command",
    "Wait for call F3 key command",  "Wait for call F4 key command",  "Wait for call F5 key command",
    "Wait for call F6 key command",  "Wait for call F7 key command",  "Wait for call F8 key command",
    "Wait for call F9 key command",  "Wait for call F10 key command", "Wait for call F11 key command",
    "Wait for call F12 key command",
};

constexpr CfgLine<Node> node_1b_modem[] = {
    /* 45 */ dec_row<&Node::com_port>("BIOS COM Port Number (0=None)", 1),
    /* 46 */ dec_row<&Node::uart_irq>("UART IRQ Line (optional)", 2),
    /* 47 */ lower_hex_row<&Node::uart_io_address>("UART I/O Address in hex (optional)", 3),
    /* 48 */ dec_row<&Node::dte_rate>("UART/DTE Rate", 5),
    /* 49 */ yes_no_row<&Node::modem_flags, MODEM_CTS_RTS>("Modem Hardware Flow Control (CTS/RTS)", 1),
    /* 50 */ yes_no_row<&Node::modem_flags, MODEM_FIXED_DTE>("Modem Stays at DTE Rate Continuously", 1),
    /* 51 */ text_row<&Node::modem_init, 40>("Modem Initialization String"),
    /* 52 */ text_row<&Node::modem_special_init, 40>("Modem Special (Additional) Init String"),
    /* 53 */ text_row<&Node::modem_terminal, 40>("Modem Terminal Emulation String"),
    /* 54 */ text_row<&Node::modem_dial, 40>("Modem Dial String"),
    /* 55 */ text_row<&Node::modem_off_hook, 40>("Modem Off-Hook String"),
    /* 56 */ text_row<&Node::modem_answer, 40>("Modem Answer String"),
    /* 57 */ dec_row<&Node::reinit_timer>("Auto-reinitialization timer", 5),
    /* 58 */ dec_row<&Node::modem_result_count>("Total Modem Result Codes", 5),  // then checked
};

// One result group, in both layouts (1a reads the same maxima).
constexpr CfgLine<ModemResult> result_lines[] = {
    /* 1 */ dec_row<&ModemResult::code>("Modem Numeric Result Code", 5),
    /* 2 */ dec_row<&ModemResult::dce_rate>("Modem/DCE Rate", 5),
    /* 3 */ dec_row<&ModemResult::cps>("Modem Average File Transfer CPS", 5),
    /* 4 */ text_row<&ModemResult::description, 8>("Modem Description"),
};

// The temporary directory is checked before anything else is done to it.
void finish_temp_dir(CfgReader& r) {
    char* t = node_settings.temp_dir;
    if (t[0] == '\0') r.fatal("Temp directory cannot be blank\r\n");
    std::size_t n = std::strlen(t);
    if (t[n - 1] != '\\' && n + 1 < sizeof node_settings.temp_dir) {
        t[n] = '\\';
        t[n + 1] = '\0';
    }
}

constexpr CountedList result_list = {
    MAX_RESULTS,
    "Number of result codes exceeds MAX_RESULTS (%u)\r\n",
    nullptr,
    "Number of modem result codes incorrect.\r\n\n",
};

// The result code table after its count line. A group counts when its code
// and CPS lines were read without reaching the end of the file; a
// description missing at the end of the file stays empty.
void read_results(CfgReader& r) {
    Node& n = node_settings;
    r.check_count(n.modem_result_count, result_list);
    r.read_table(n.modem_results, n.modem_result_count, result_list, [&] {
        r.read<result_lines[0].max_len>();
        if (r.eof()) return false;
        ModemResult& rec = r.add(n.modem_results);
        result_lines[0].get(rec, r.work);
        r.row(rec, result_lines[1]);
        r.read<result_lines[2].max_len>();
        if (r.eof()) return false;
        result_lines[2].get(rec, r.work);
        r.row(rec, result_lines[3]);
        return true;
    });
}

// Where the 1b file goes: the directory that MAIN.CFG lists for this node's
// number; a number that has no entry there writes back where it was read.
std::string node_cfg_1b_dir() {
    const Node& n = node_settings;
    const SystemSettings& s = sys_settings;
    if (n.node_number >= 1 && n.node_number <= s.total_nodes && n.node_number <= s.node_dirs.size())
        return s.node_dirs[n.node_number - 1u];
    return n.node_dir;
}

// The frame both layouts share: the rows before the temp directory, the
// lines the conversion does not keep, the modem rows, the result codes.
void read_node_cfg(const CfgReadText& txt, std::span<const CfgLine<Node>> head, int ignored,
                   std::span<const CfgLine<Node>> modem) {
    Node& n = node_settings;
    n.node_flags = 0;
    n.modem_flags = 0;
    CfgReader r(txt, node_cfg_path(), NODE_CFG, CfgReader::Open::plain);
    r.rows<Node>(n, head);
    finish_temp_dir(r);
    for (int i = 0; i < ignored; ++i) r.read<40>();
    r.rows<Node>(n, modem);
    read_results(r);
    r.finish();
}

}  // namespace

void read_node_cfg_1a(CfgReadText txt) { read_node_cfg(txt, node_1a_head, 0, node_1a_modem); }

// The 1b layout's wait-for-call key lines are read and not kept.
void read_node_cfg_1b(CfgReadText txt) {
    read_node_cfg(txt, node_1b_head, kWaitDigitKeys + kWaitFunctionKeys, node_1b_modem);
}

std::string node_cfg_1b_text(const NodeSettings& n) {
    std::size_t results = held(n.modem_results, n.modem_result_count);
    std::string out;
    out.reserve(CFG_LINE_MAX * (std::size(node_1b_head) + std::size(kWaitLabels) + std::size(node_1b_modem) +
                                results * std::size(result_lines)));
    CfgLines lines(out);
    write_rows<Node>(lines, n, node_1b_head);
    for (const CfgLabel& label : kWaitLabels) lines.put("", label);
    write_rows<Node>(lines, n, node_1b_modem);
    for (std::size_t i = 0; i < results; ++i)
        write_rows<ModemResult>(lines, n.modem_results[i], result_lines);
    return out;
}

// Everything up to the result codes is there in every file.
std::string node_cfg_1b_head() { return node_cfg_1b_text(NodeSettings{}); }

std::string node_cfg_path() { return std::string(node_settings.node_dir) + NODE_CFG; }
std::string node_cfg_1b_path() { return node_cfg_1b_dir() + NODE_CFG; }

std::string ctrl_dir_file(const char* name) { return std::string(node_settings.ctrl_dir) + name; }

void write_node_cfg_1b() {
    write_cfg_file(REPORT_NODE_CFG_WRITE, node_cfg_1b_path().c_str(), node_cfg_1b_text(node_settings));
}
