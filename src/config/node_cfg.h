// NODE.CFG: the settings of one node, in the 1a and the 1b layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/error.h"

constexpr const char NODE_CFG[] = "NODE.CFG";

constexpr unsigned MAX_RESULTS = 500;

constexpr std::uint8_t NODE_ANSWER_ALERT = 0x01;
constexpr std::uint8_t NODE_WFC_STATUS = 0x02;
constexpr std::uint8_t NODE_MERGE_TEXT = 0x04;
constexpr std::uint8_t NODE_LOCAL_EDITOR = 0x08;

constexpr std::uint8_t MODEM_CTS_RTS = 0x01;
constexpr std::uint8_t MODEM_FIXED_DTE = 0x02;

// One modem result code.
struct ModemResult {
    std::uint16_t code = 0;
    std::uint16_t cps = 0;
    std::uint16_t dce_rate = 0;
    char description[9] = {};
};

// The node read last.
struct NodeSettings {
    char node_dir[42] = {};  // the node being converted, ends in a backslash
    std::uint8_t node_number = 0;
    char node_name[41] = {};
    char phone[13] = {};
    char logon_prompt[41] = {};
    std::uint8_t node_flags = 0;
    std::uint16_t validation_user = 0;
    std::uint16_t min_connect_rate = 0;
    std::uint8_t min_age = 0, max_age = 0;
    std::uint8_t min_main_level = 0;
    std::uint32_t required_main_flags = 0;
    std::uint8_t billing_dollars = 0;
    char editor_command[41] = {};
    char viewer_command[41] = {};
    char daily_event[41] = {};
    std::int8_t screen_length = 0;
    char ctrl_dir[37] = {};
    char text_dir[37] = {};
    char temp_dir[42] = {};
    std::int8_t com_port = 0;
    std::uint16_t uart_irq = 0;
    std::uint16_t uart_io_address = 0;
    std::uint16_t dte_rate = 0;
    std::uint8_t modem_flags = 0;
    char modem_init[41] = {};
    char modem_special_init[41] = {};
    char modem_terminal[41] = {};
    char modem_dial[41] = {};
    char modem_off_hook[41] = {};
    char modem_answer[41] = {};
    std::uint16_t reinit_timer = 0;
    std::uint16_t modem_result_count = 0;
    // Each record is still asked for by itself; they lie side by side, and
    // a node read after another reuses the room of the one before.
    std::vector<ModemResult> modem_results;
};

void read_node_cfg_1a(CfgReadText txt);
void write_node_cfg_1b();
void read_node_cfg_1b(CfgReadText txt);

// The bytes of a node's NODE.CFG in the 1b layout.
std::string node_cfg_1b_text(const NodeSettings& n);
// The lines that every NODE.CFG in the 1b layout begins with (values aside).
std::string node_cfg_1b_head();
// Where the readers read the node being converted: its node directory.
std::string node_cfg_path();
// Where write_node_cfg_1b() writes the node read last.
std::string node_cfg_1b_path();

// A file of the control directory that the node read last names, where the
// files of the whole system lie.
std::string ctrl_dir_file(const char* name);
