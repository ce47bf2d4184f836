// MAIN.CFG: the settings of the whole system, in the 1a and the 1b layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"

constexpr const char MAIN_CFG[] = "MAIN.CFG";

// Holds the system-wide settings as one record, which either reader fills in the global
// sys_settings and the 1b writer turns back into labelled text. NODE.CFG has to be read first,
// because its control directory locates MAIN.CFG and its node number is checked against the node
// total. A total of zero or above MAX_NODES is fatal.
constexpr unsigned MAX_NODES = 250;
constexpr unsigned VALIDATION_SETS = 10;
// A file with fewer complete levels is fatal, whereas missing validation sets are accepted.
constexpr unsigned USER_LEVELS = 100;

constexpr std::uint16_t SYS_CLOSED = 0x0001;
constexpr std::uint16_t SYS_SYSOP_STATS = 0x0002;
constexpr std::uint16_t SYS_NO_BEEP = 0x0004;
constexpr std::uint16_t SYS_ALIASES = 0x0008;
constexpr std::uint16_t SYS_EDIT_PASSWORD = 0x0010;
// With neither pause bit set the user's own default applies; if both are set, the writer puts Yes.
constexpr std::uint16_t SYS_PAUSE_YES = 0x0020;
constexpr std::uint16_t SYS_PAUSE_NO = 0x0040;
constexpr std::uint16_t SYS_EVENT_EXCLUSIVE = 0x0080;
constexpr std::uint16_t SYS_EVENT_SHRINK = 0x0100;
// This bit and the three after it have no line in layout 1a, so they stay clear after a 1a read.
constexpr std::uint16_t SYS_ANON_EMAIL = 0x0200;
constexpr std::uint16_t SYS_SHOW_LOCATION = 0x0400;
constexpr std::uint16_t SYS_ASK_ADDRESS = 0x0800;
constexpr std::uint16_t SYS_MULTI_CHOICE = 0x1000;

struct ValidationSet {
    std::int8_t main_level = 0;
    std::uint32_t main_flags = 0;
    std::int8_t xfer_level = 0;
    std::uint32_t xfer_flags = 0;
    std::uint32_t exemptions = 0;
    std::uint32_t restrictions = 0;
};

struct UserLevel {
    std::uint16_t minutes_per_day = 0;
    std::uint16_t minutes_per_call = 0;
    std::uint16_t logons_per_day = 0;
    std::uint16_t lines_per_message = 0;
};

struct SystemSettings {
    char system_name[41] = {};
    char qwk_id[9] = {};
    char location[41] = {};
    char operator_name[41] = {};
    char guru[41] = {};
    char password[41] = {};
    std::uint16_t total_nodes = 0;
    // Replaced as a whole on each read, with total_nodes entries; node 3 is at index 2.
    std::vector<std::string> node_dirs;  // entry 0 is node 1; each ends in a backslash
    char data_dir[37] = {};
    char index_dir[37] = {};
    char exec_dir[37] = {};
    char logon_event[41] = {};
    char logoff_event[41] = {};
    char daily_event[41] = {};
    char timed_event[41] = {};
    // Minutes since midnight: 02:30 is held as 150.
    std::int16_t timed_event_time = 0;
    std::int8_t timed_event_node = 0;
    // Zeroed before each read, since the rows only set bits.
    std::uint16_t sys_flags = 0;
    std::uint16_t password_days = 0;
    std::uint16_t preserve_days = 0;
    std::uint16_t inactive_days = 0;
    std::uint16_t minutes_per_100k = 0;
    std::uint32_t max_minutes = 0;
    std::uint32_t credits_per_dollar = 0;
    char new_password[41] = {};
    char magic_word[21] = {};
    char sif_input[9] = {};
    // When blank it takes a copy of sif_input, so that line must be read first and both arrays
    // must stay the same size.
    char sif_output[9] = {};
    std::int8_t new_main_level = 0;
    std::int8_t new_xfer_level = 0;
    std::uint32_t new_main_flags = 0;
    std::uint32_t new_xfer_flags = 0;
    std::uint32_t new_exemptions = 0;
    std::uint32_t new_restrictions = 0;
    std::uint32_t new_credits = 0;
    std::uint32_t new_minutes = 0;
    std::uint8_t new_editor = 0;
    std::uint8_t new_command_set = 0;
    ValidationSet validation_sets[VALIDATION_SETS];
    UserLevel user_levels[USER_LEVELS];
};

// Where MAIN.CFG is read and written: the control directory.
std::string main_cfg_path();

void read_main_cfg_1a(CfgReadText txt);
void write_main_cfg_1b();
void read_main_cfg_1b(CfgReadText txt);

// The bytes of MAIN.CFG in the 1b layout.
std::string main_cfg_1b_text(const SystemSettings& s);
// The lines that every MAIN.CFG in the 1b layout begins with (values aside):
// up to node 1's directory.
std::string main_cfg_1b_head();
