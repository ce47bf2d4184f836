// Damage for installations that write_installation() made: the faults that
// operators' trees really have, for tests that hold the checker's verdict
// against the conversion's. The same seed always does the same damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install_gen.h"

namespace gen {

enum class Damage : std::uint8_t {
    cut_file,            // a file ends in the middle
    empty_file,          // a file holds nothing
    count_over_limit,    // a count one above its limit
    count_over_present,  // a count one above the records that follow
    unknown_name,        // a group, library, sub-board code or type that is not there
    nul_bytes,           // NUL bytes inside a line
    long_line,           // a line longer than any reader takes
    tab_in_value,        // a TAB inside a value, as a command line may have
    cr_only,             // CR alone as the line end
    broken_index,        // an index cut, already in the fast form or with garbage
    overfull_index,      // an index with more entries than a sub-board may hold
    partial_user,        // USER.DAT or NAME.DAT ending in a partial record
    v1a_present,         // NAME.V1A or USER.V1A already there
    unmapped_dir,        // a directory on a drive that is not mapped
    missing_dir,         // a directory that does not exist
    locked_file,         // a file that another program holds
    special_file,        // a FIFO, a directory, a device or a link out of the drives
    leftover_temp,       // a temporary file of an interrupted run
    read_only,           // a file or directory without write permission (felt unprivileged)
    count_,
};

const char* damage_name(Damage d);

struct Damaged {
    std::vector<std::string> done;  // what was done, one line per damage
    std::vector<std::string> lock;  // host paths the test must hold locked
};

// Applies `d` to the installation under `root` made with `p`; `outside` is
// a host directory outside every mapped drive that links may lead to.
void apply_damage(const std::string& root, const std::string& outside, const Params& p, Damage d,
                  std::uint64_t seed, Damaged& out);

// Small parameters for seed `seed`, and up to `most` damages of it (none for
// some seeds: valid installations are part of the mix).
Params small_params(std::uint64_t seed);
std::vector<Damage> damages_for(std::uint64_t seed, unsigned most);

}  // namespace gen
