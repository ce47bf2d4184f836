// The configuration store: every setting and table that the readers fill and
// the writers write, and the texts that records point into. A run fills it
// once; reset_store() puts it back as it was at program start, for the fuzz
// harnesses between inputs and for the tests between cases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/counted_table.h"
#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"

// NODE.CFG and MAIN.CFG: the node read last and the whole system.
extern NodeSettings node_settings;
extern SystemSettings sys_settings;

// GRPS.CFG and SUBS.CFG; the records of a table side by side (each asked
// for by itself all the same).
extern CountedTable<MsgGroup> msg_groups;
extern CountedTable<SubBoard> subboards;

// The origin line that sub-boards without one of their own refer to; this
// system keeps it empty.
extern std::string default_origin_line;
// The network tags and origin lines that sub-boards read from the 1b layout
// have of their own; they live as long as the records that point at them.
extern std::vector<std::unique_ptr<std::string>> subboard_texts;

// QNET.CFG: the system-wide settings of the 1a layout; its tag is also the
// network tag that sub-boards without one of their own refer to.
extern QnetSettings qnet_settings;
extern CountedTable<QwkHub> qwk_hubs;

// LIBS.CFG and DIRS.CFG.
extern CountedTable<FileLibrary> file_libs;
extern CountedTable<FileDirectory> file_dirs;

// XTRN.CFG.
extern CountedTable<ExternalEditor> xedits;
extern CountedTable<ExternalProgram> xtrns;

// Every setting, table and text above back to its state at program start;
// the memory of the tables and texts is given back.
void reset_store();
