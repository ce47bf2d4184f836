// XTRN.CFG: the external message editors and the external programs, read
// in the 1a layout and written in the 1b one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/error.h"

constexpr const char XTRN_CFG[] = "XTRN.CFG";

constexpr unsigned MAX_XEDITS = 500;
constexpr unsigned MAX_XTRNS = 500;

// ExternalProgram::options
constexpr std::uint8_t XTRN_MULTIUSER = 0x01;
constexpr std::uint8_t XTRN_ANSI = 0x02;
constexpr std::uint8_t XTRN_WRITE_LOG = 0x04;
constexpr std::uint8_t XTRN_INTERCEPT_IO = 0x08;
constexpr std::uint8_t XTRN_SHRINK = 0x10;
constexpr std::uint8_t XTRN_MODIFY_USER = 0x20;
constexpr std::uint8_t XTRN_WWIV_COLOR = 0x40;
constexpr std::uint8_t XTRN_EVENT_ONLY = 0x80;  // written only for a program with an event

// ExternalProgram::type
constexpr std::uint8_t XTRN_TYPE_NONE = 0;
constexpr std::uint8_t XTRN_TYPE_ZELK = 1;
constexpr std::uint8_t XTRN_TYPE_WWIV = 2;
constexpr std::uint8_t XTRN_TYPE_GAP = 3;
constexpr std::uint8_t XTRN_TYPE_RBBS = 4;
constexpr std::uint8_t XTRN_TYPE_WILDCAT = 5;

struct ExternalEditor {
    char name[41] = {};
    char local_cmd[41] = {};
    char remote_cmd[41] = {};
};

struct ExternalProgram {
    std::uint8_t access_level = 0;
    std::uint8_t options = 0;
    std::uint8_t type = XTRN_TYPE_NONE;
    std::uint8_t event = 0;  // 0: runs on no event
    char name[26] = {};
    char cmd[41] = {};
    char cleanup_cmd[41] = {};
    std::uint32_t access_flags = 0;
};

// Where XTRN.CFG is read and written: the control directory.
std::string xtrn_cfg_path();

void read_xtrn_cfg_1a(CfgReadText txt);
void write_xtrn_cfg_1b();

// The bytes of the 1b XTRN.CFG for the store as it stands.
std::string xtrn_cfg_1b_text();
// The lines that every XTRN.CFG in the 1b layout begins with (values aside).
std::string xtrn_cfg_1b_head();
