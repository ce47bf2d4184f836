// The conversion as one list of steps, in its order: the converter walks it
// to convert, the checker walks the same list to foretell what it would do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/error.h"

// The three phase switches of the command line.
struct Phases {
    bool convert_config = true;
    bool convert_indexes = true;
    bool convert_users = true;
};

// NOCFG, NOIXT and NOUSR, each in any case, anywhere; anything else is
// ignored.
Phases read_keywords(int argc, char** argv);

// Whether the drive mapping can be used; when it cannot, one line on
// standard error (`program`: the variable's name and the cause) says why.
// Asked before anything is shown, read or written.
bool drives_usable(const char* program);

enum class StepKind : std::uint8_t {
    read,   // a 1a configuration file into the store
    load,   // a 1b configuration file into the store (a phase's start after NOCFG)
    write,  // a configuration file in the 1b layout from the store
    phase,  // the index phase or the user phase
};

// What a step is about: a configuration file, or a phase. Two 16-bit
// halves in its identity: no padding byte that a copy leaves unset.
enum class StepFile : std::uint16_t {
    node_cfg,
    main_cfg,
    grps_cfg,
    subs_cfg,
    libs_cfg,
    dirs_cfg,
    xtrn_cfg,
    qnet_cfg,
    message_indexes,
    user_files,
};

struct StepId {
    StepFile file;
    std::uint16_t node = 0;  // NODE.CFG's node, from 1; 0 for the others
    friend bool operator==(const StepId&, const StepId&) = default;
};

// The name the console gives it: "NODE.CFG of node 2", "MAIN.CFG",
// "message indexes".
std::string step_label(StepId id);

struct Step {
    StepKind kind;
    StepId id;
    std::string path;  // the file read or written, as the conversion names it (a phase: its directory)
    // Reads of a file that is rewritten: the 1b layout's first lines, and
    // its 1b reader where the conversion has one; loads: the first lines
    // of the layout they read.
    std::string (*head_1b)() = nullptr;
    void (*read_1b)(CfgReadText) = nullptr;
    // Does the step; false when the run ends here. A reader's fatal end
    // leaves through dos::exit_program().
    std::function<bool()> run;
};

// Takes one step (normally: runs it); false ends the walk.
using StepWalker = std::function<bool(const Step& step)>;

// Walks the steps that the phases switched on take, printing the phase
// headings as the conversion does. False when a step ended the run early.
bool walk_conversion(const Phases& phases, const CfgReadText& txt, const StepWalker& walker);
