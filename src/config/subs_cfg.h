// GRPS.CFG and SUBS.CFG: message groups and sub-boards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/group_list.h"
#include "support/cfgline.h"
#include "support/error.h"

constexpr const char GRPS_CFG[] = "GRPS.CFG";
constexpr const char SUBS_CFG[] = "SUBS.CFG";

constexpr unsigned MAX_GRPS = 10000;
constexpr unsigned MAX_SUBS = 20000;
constexpr unsigned MAX_POSTS = 5000;

constexpr std::uint16_t OPT_QWK_NETWORKED = 0x0002;
constexpr std::uint16_t OPT_FIDO_NETWORKED = 0x0004;
constexpr std::uint16_t OPT_PRIVATE_ALLOWED = 0x0008;
constexpr std::uint16_t OPT_PRIVATE_ONLY = 0x0010;
constexpr std::uint16_t OPT_ANON_ALLOWED = 0x0020;
constexpr std::uint16_t OPT_ANON_ONLY = 0x0040;
constexpr std::uint16_t OPT_REAL_NAMES = 0x0080;
constexpr std::uint16_t OPT_DELETE_ALLOWED = 0x0100;
constexpr std::uint16_t OPT_DELETE_LAST_ONLY = 0x0200;
constexpr std::uint16_t OPT_FORCED_NEW_SCAN = 0x0400;
constexpr std::uint16_t OPT_NO_NETWORK_TAG = 0x0800;
constexpr std::uint16_t OPT_PROMPT_TO_USER = 0x1000;

using MsgGroup = GroupRecord;

struct SubBoard {
    std::uint8_t min_age = 0;
    std::uint8_t post_level = 0;
    std::uint8_t access_level = 0;
    char code[9] = {};
    char short_name[26] = {};
    char long_name[41] = {};
    char qwk_name[11] = {};
    const std::string* origin_line = nullptr;  // the shared text, not a copy
    const std::string* network_tag = nullptr;  // the shared text, not a copy
    std::uint16_t max_msgs = 0;
    std::uint16_t group_index = 0;
    std::uint16_t options = 0;
    std::uint32_t access_flags = 0;
    std::uint32_t post_flags = 0;
    FidoAddress fido_addr;
};

// Where GRPS.CFG is read and SUBS.CFG read and written: the control
// directory.
std::string grps_cfg_path();
std::string subs_cfg_path();

void read_grps_cfg(CfgReadText txt);
void read_subs_cfg_1a(CfgReadText txt);
void write_subs_cfg_1b();
// The bytes of SUBS.CFG in the 1b layout, as write_subs_cfg_1b writes them.
std::string subs_cfg_1b_text();
// The lines that every SUBS.CFG in the 1b layout begins with (values aside).
std::string subs_cfg_1b_head();

void read_subs_cfg_1b(CfgReadText txt);
