// The sites of the error reports, each named beside the number its report
// shows on the "line:" row: an operator who reads the number finds its
// name here, and the name finds its call.
#pragma once

#include <cstdint>

enum ReportSite : std::int16_t {
    // A configuration file rewritten in the 1b layout: its open or its write.
    REPORT_NODE_CFG_WRITE = 1294,
    REPORT_MAIN_CFG_WRITE = 1371,
    REPORT_SUBS_CFG_WRITE = 1486,
    REPORT_QNET_CFG_WRITE = 1544,
    REPORT_DIRS_CFG_WRITE = 1591,
    REPORT_XTRN_CFG_WRITE = 1649,

    // The user phase.
    REPORT_USER_1A_READ = 2386,    // a record of USER.V1A read short
    REPORT_USER_NUMBER = 2587,     // a user without a number
    REPORT_USER_DAT_WRITE = 2682,  // USER.DAT moved aside, a record written, the file flushed
    REPORT_NAME_V1A_OPEN = 2878,   // the old name list opened to be read
    REPORT_NAME_DAT_WRITE = 2881,  // NAME.DAT moved aside, the new list created or written

    // The index phase.
    REPORT_INDEX_OPEN = 2705,     // a 1a index opened to be read
    REPORT_INDEX_READ = 2710,     // its bytes: the memory for them, the read, the fast index's
    REPORT_INDEX_ENTRIES = 2730,  // the memory for its entries
    REPORT_INDEX_TABLE = 2842,    // the entry table of the whole phase
    REPORT_INDEX_REWRITE = 2851,  // the index opened and rewritten as a fast index
};
