// Power cuts, modelled: the durable steps of a whole run recorded through
// the table of host calls, and for every moment of the run the states a
// disk could hold after a cut there.
//
// The model. A write of a file's bytes is on the disk for sure once a later
// flush of that file has returned; a directory's operation (a create, a
// rename, a link, a removal) once a later flush of that directory has
// returned. Everything else may or may not have reached the disk, each step
// on its own: a write kept, dropped, torn (only its first bytes there) or
// zero-filled (its size there, its bytes not); a directory operation kept
// or lost alone. A rename itself is kept or lost whole.
//
// The states built for each moment, bounded so that a run is explored in a
// fraction of a second: everything kept; nothing kept; each pending step
// lost alone (a write also torn at its half, torn after its first 512-byte
// sector, zero-filled), the others kept; each pending step kept alone; every
// prefix of the pending steps in program order; and the states below for
// ext4. The same choices at one moment are counted once.
//
// Which states an ext4 in ordered mode (data=ordered, delayed allocation,
// without the flush that auto_da_alloc adds to a rename over a file) can
// hold: its journal keeps the directory operations in program order, so
// the kept ones are a prefix of the pending ones, and every flush of any
// file or directory commits all of them that came before it; a file's
// bytes go out by their own flush or by write-back at any time, in file
// order, never zero-filled: the kept pending writes of each file are a
// prefix of them (the last possibly torn at a 4096-byte page). The ext4
// states built: every prefix of the directory operations with all or none
// of the pending writes, and every prefix of one file's pending writes
// with the directory operations all kept or as few as the journal allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace crash {

enum class Kind : std::uint8_t { create, write, truncate, rename, link, unlink, flush_file, flush_dir };

// One durable step. Paths are relative to the installation's root, with
// '/' between names; files are numbered by the recorder.
struct Op {
    Kind kind = Kind::create;
    std::string path;       // create, unlink, link (from), rename (from); flush_dir: the directory
    std::string to;         // rename, link
    int file = -1;          // create, write, truncate, flush_file
    long long offset = 0;   // write: where; truncate: the new length
    std::string bytes;      // write
    std::size_t shown = 0;  // console bytes shown before this step
};
inline Op step(Kind kind) {
    Op op;
    op.kind = kind;
    return op;
}

struct Trace {
    std::map<std::string, int> names;  // before the run: relative path to file number
    std::vector<std::string> bytes;    // before the run, by file number (later files empty)
    std::vector<Op> ops;
    std::string console;  // the whole account
};

// What one step became in a state.
enum class Fate : std::uint8_t { keep, drop, tear_half, tear_sector, tear_page, zeros };

// A disk after a cut: each name's file number, each file's bytes.
struct Disk {
    std::map<std::string, int> names;
    std::vector<std::shared_ptr<const std::string>> bytes;
    // The bytes at a name, or null when the name is not there.
    const std::string* at(const std::string& path) const;
};

// What a state is judged by: empty for a sound state, else what is wrong.
using Judge = std::function<std::string(const Disk& disk, bool done_shown)>;

struct Found {
    long states = 0;       // distinct states built, over every moment
    long bad = 0;          // of them judged unsound
    long bad_on_ext4 = 0;  // of those, the ones an ordered-mode ext4 can hold
    long bad_after_done = 0;
    std::vector<std::string> examples;  // the first few, with the moment and the fates
};

// Every moment of the trace (before its first step, between two steps, after
// its last), every state of the model there, each judged.
Found explore(const Trace& trace, const Judge& judge, std::size_t examples = 5);

}  // namespace crash
