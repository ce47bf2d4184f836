// What a run did, counted where it happens, for the summary after the run.
#pragma once

struct RunTally {
    unsigned reports = 0;  // error reports shown (each with its key wait)
    unsigned indexes_converted = 0;
    unsigned indexes_left = 0;         // named in the account and left as they are
    unsigned indexes_not_written = 0;  // an error report, the 1a index kept
    unsigned indexes_missing = 0;      // no index file, or an empty one: nothing to do
    unsigned users_converted = 0;
    unsigned users_not_written = 0;  // an error report at the user's turn
};
