// QNET.CFG: the QWK network hubs and the sub-boards each one carries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/error.h"

constexpr const char QNET_CFG[] = "QNET.CFG";

constexpr unsigned MAX_QHUBS = 500;
constexpr unsigned MAX_QSUBS = 500;

// Ctrl-A handling of a carried sub-board. 0 is what an unknown keyword
// leaves; it is written back as "Strip".
constexpr std::uint8_t CTRL_A_EXPAND = 1;
constexpr std::uint8_t CTRL_A_LEAVE = 2;
constexpr std::uint8_t CTRL_A_STRIP = 4;

// The call-out settings that the 1a layout holds for the whole system.
struct QnetSettings {
    std::string tag;
    std::int32_t callout_time = 0;       // minutes after midnight
    std::uint16_t callout_interval = 0;  // minutes between call-outs; 0: once at callout_time
    std::uint8_t callout_node = 0;
    char callout_cmd[41] = {};
};

// One call-out hub. Element j of conf_number, sub_index and ctrl_a_mode is
// the hub's j-th carried sub-board; the arrays hold exactly subs_carried
// elements (none when it is 0).
struct QwkHub {
    char system_id[9] = {};
    std::vector<std::uint8_t> ctrl_a_mode;
    std::uint8_t callout_node = 0;
    std::uint8_t callout_days = 0;
    char callout_cmd[41] = {};
    char pack_cmd[41] = {};
    char unpack_cmd[41] = {};
    std::uint16_t callout_time = 0;      // minutes after midnight
    std::uint16_t callout_interval = 0;  // minutes between call-outs; 0: once at callout_time
    std::uint16_t subs_carried = 0;
    std::vector<std::uint16_t> sub_index;  // into subboards
    std::vector<std::int16_t> conf_number;
};

// Where QNET.CFG is read and written: the control directory.
std::string qnet_cfg_path();

void read_qnet_cfg_1a(CfgReadText txt);
// Gives every hub the former system-wide call-out settings and the packet
// commands.
void set_hub_defaults();
void write_qnet_cfg_1b();
// The bytes of QNET.CFG in the 1b layout, as write_qnet_cfg_1b writes them.
std::string qnet_cfg_1b_text();
// The lines that every QNET.CFG in the 1b layout begins with (values aside).
std::string qnet_cfg_1b_head();
