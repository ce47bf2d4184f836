// Shared frame of the fuzz harnesses: every harness writes its input as the
// file its reader opens, in a scratch directory of the memory host mapped as
// drive C:, runs the reader, and leaves the store empty for the next input. A fatal reader
// path ends the input, not the fuzzer: the exit hook throws here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Once per process: the memory host behind the table of host calls, the
// scratch directory (drive C:, and the working directory), standard output to /dev/null, standard input empty (every key
// wait sees end of input), the throwing exit hook.
void setup();

// The scratch directory as a path of the memory host.
const std::string& scratch();

// Writes `data` as the file `rel` (host path below the scratch directory,
// '/' between names; directories are created as needed).
void put_file(const std::string& rel, const std::uint8_t* data, std::size_t size);
void put_file(const std::string& rel, std::string_view bytes);

// Empties every table and setting of the configuration store, the seams,
// the last error and the error-shown mark; the layer lets go of every
// handle it holds and the memory tree is the empty scratch directory again.
// Each input starts from nothing, whatever the one before it left (and
// frees what it made itself, so that libFuzzer's leak check stays quiet).
void reset();

// Every directory of the store at the scratch root (C:\\), node 1 of one.
void place_dirs();

// GRPS.CFG of a small installation (two groups, the second a network one),
// for the readers that need the groups before them.
void put_groups();

// Runs one conversion step; a fatal end (exit hook) comes back as its status.
// Returns -1 when the step returned normally.
int run(void (*step)());

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
