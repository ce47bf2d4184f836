// A generator of release 1a installations of any size, for the benchmark
// and for tests that need large cases. The same parameters always give the
// same bytes.
//
// Layout under the root (map it as a drive, run the converter in NODE1):
//   NODE1 .. NODEn\NODE.CFG      node settings, directories relative to NODE1
//   CTRL\MAIN.CFG GRPS.CFG SUBS.CFG LIBS.CFG DIRS.CFG XTRN.CFG QNET.CFG
//   TEXT, EXEC, DATA\DIRS        empty directories
//   DATA\USER\NAME.DAT USER.DAT  the name list and the user records
//   INDX\SUBS\<code>.IXT         message indexes, spread evenly over the sub-boards
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen {

struct Params {
    std::uint64_t seed = 1;
    unsigned nodes = 2;     // 1..250
    unsigned results = 4;   // result codes per node, 0..500
    unsigned groups = 2;    // 1..10000
    unsigned subs = 4;      // 1..20000
    unsigned libs = 1;      // 0..10000
    unsigned dirs = 2;      // 0..20000 (needs libs > 0)
    unsigned hubs = 1;      // 0..500
    unsigned hub_subs = 2;  // sub-boards carried per hub, 0..500 (at most subs)
    unsigned editors = 1;   // 0..500
    unsigned programs = 1;  // 0..500
    unsigned indexes = 2;   // sub-boards with an index file (at most subs)
    unsigned entries = 10;  // entries of each index, 1..5000
    // When set, the hubs carry this many sub-boards together (in place of
    // hub_subs each), at most 500 a hub.
    unsigned carried = 0;
    // When set, the indexes hold this many entries together (in place of
    // `entries` each), spread as on a real board: most indexes small, a
    // few (one in a thousand) large, beyond the sub-board's maximum but
    // within what a fast index can count.
    unsigned total_entries = 0;
    unsigned users = 3;  // user records
};

// The internal code of sub-board i (0-based), as its index file is named.
std::string sub_code(unsigned i);

// The sub-boards (0-based, ascending) that have an index file.
std::vector<unsigned> indexed_subs(const Params& p);

// The number of entries of each index, in the order of indexed_subs.
std::vector<unsigned> index_sizes(const Params& p);

// The number of sub-boards each hub carries.
std::vector<unsigned> hub_sizes(const Params& p);

// Writes the installation under `root` (created when missing). Returns an
// empty text, or what went wrong.
std::string write_installation(const std::string& root, const Params& p);

// The parameters that a limit check refuses, or an empty text.
std::string check_params(const Params& p);

}  // namespace gen
