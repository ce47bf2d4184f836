// The configuration store: every setting and table that the readers fill and
// the writers write, and the texts that records point into. A run fills it
// once; reset_store() puts it back as it was at program start, for the fuzz
// harnesses between inputs and for the tests between cases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"

// NODE.CFG and MAIN.CFG: the node read last and the whole system.
extern NodeSettings node_settings;
extern SystemSettings sys_settings;

// GRPS.CFG and SUBS.CFG. A count is what its file said; a table holds the
// records that were read, side by side (each asked for by itself all the
// same).
extern std::vector<MsgGroup> msg_groups;
extern std::uint16_t group_count;
extern std::vector<SubBoard> subboards;
extern std::uint16_t subboard_count;

// The origin line that sub-boards without one of their own refer to; this
// system keeps it empty.
extern std::string default_origin_line;
// The network tags and origin lines that sub-boards read from the 1b layout
// have of their own; they live as long as the records that point at them.
extern std::vector<std::unique_ptr<std::string>> subboard_texts;

// QNET.CFG: the system-wide settings of the 1a layout; its tag is also the
// network tag that sub-boards without one of their own refer to.
extern QnetSettings qnet_settings;
extern std::vector<QwkHub> qwk_hubs;
extern std::uint16_t hub_count;

// LIBS.CFG and DIRS.CFG.
extern std::vector<FileLibrary> file_libs;
extern std::uint16_t lib_count;
extern std::vector<FileDirectory> file_dirs;
extern std::uint16_t dir_count;

// XTRN.CFG.
extern std::vector<ExternalEditor> xedits;
extern std::uint16_t xedit_count;
extern std::vector<ExternalProgram> xtrns;
extern std::uint16_t xtrn_count;

// Every setting, table and text above back to its state at program start;
// the memory of the tables and texts is given back.
void reset_store();
