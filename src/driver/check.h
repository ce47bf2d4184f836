// The check before converting: every 1a reader in the converter's order,
// and what would stop or hurt the conversion later, with nothing written.
#pragma once

// Runs the check and returns its verdict as an exit status: 0 the
// conversion would run to its end without an error, 2 it would end with
// reported errors, 1 it would stop.
int run_checker(int argc, char** argv);
