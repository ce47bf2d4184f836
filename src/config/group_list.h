// The record that GRPS.CFG and LIBS.CFG share: a message group and a file
// library are the same five lines, in one layout in both releases: long
// name, short name, access level, minimum age, access flags.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/cfg_reader.h"
#include "config/counted_table.h"

struct GroupRecord {
    std::uint8_t min_age = 0;
    std::uint8_t access_level = 0;
    char short_name[16] = {};
    char long_name[41] = {};
    std::uint32_t access_flags = 0;
};

// Reads the counted list of `r` into `table`, with the count its file gave.
void read_group_list(CfgReader& r, CountedTable<GroupRecord>& table, const CountedList& list);
