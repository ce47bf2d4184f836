// The check before converting: every 1a reader in the converter's order,
// and what would stop or hurt the conversion later, with nothing written.
#pragma once

// The checker's exit statuses. The first three are those the conversion
// would end with.
enum CheckStatus : int {
    CHECK_CLEAN = 0,     // it would run to its end without an error
    CHECK_STOPS = 1,     // it would stop early
    CHECK_ERRORS = 2,    // it would run to its end, with errors reported on the way
    CHECK_WARNED = 3,    // --strict: it would run, but a warning of a silent loss was given
    CHECK_NOT_MADE = 4,  // the check itself could not be made (its own memory, its own means)
};

// Runs the check and returns its verdict as an exit status.
int run_checker(int argc, char** argv);
