// What the converter tells the operator on standard error, beside the
// account on standard output: before the prompt, the places and settings
// the run will use; after the run, what it did and what comes next.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/steps.h"
#include "support/tally.h"

// ---- before the prompt ------------------------------------------------------

struct RunContext {
    std::string dos_cwd;                               // C:\BBS\NODE1, empty when there is none
    std::string cwd_trouble;                           // why there is none ("on no mapped DOS drive")
    std::string host_cwd;                              // where that is on the host
    std::vector<std::pair<char, std::string>> drives;  // mapped by DOS_DRIVE_<X>, with the host directory
    std::string host_drives;  // when no variable maps one: what the host takes instead
    Phases phases;
    std::string time_zone;
};

// The facts as the host has them now.
RunContext gather_context(const Phases& phases);
// The block of a few lines, newline-ended.
std::string context_text(const RunContext& c);

// ---- after the run ----------------------------------------------------------

enum class PhaseEnd { skipped, not_reached, stopped, completed };

struct RunSummary {
    PhaseEnd config = PhaseEnd::not_reached, indexes = PhaseEnd::not_reached, users = PhaseEnd::not_reached;
    std::string stopped_at;  // the step the run ended at ("XTRN.CFG", "user files"), empty when none
    unsigned cfg_converted = 0, cfg_not_written = 0, cfg_left = 0;
    RunTally tally;
    std::string old_user_files;     // where NAME.V1A and USER.V1A are, once the user phase ran
    bool user_files_moved = false;  // this run moved NAME.DAT aside
    int status = 0;
    bool console_lost = false;  // the account did not reach the console in full
};

// The summary of a few lines, newline-ended.
std::string summary_text(const RunSummary& s);
