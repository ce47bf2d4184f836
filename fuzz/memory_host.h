// A host that keeps its files in memory, behind the POSIX layer's table of
// host calls: directories, regular files, descriptors with their positions
// and open-file locks, renames, links and removals, looks and listings, and
// the /proc/self/fd reopen of a handle. The fuzz harnesses run the whole
// layer on it, so that no input writes a real file; never in the programs.
//
// What it leaves out, since the layer meets none of it on a tree that the
// harnesses and tests build here: symbolic links, permission checks (every
// caller is as root), byte ranges of locks (a lock is on the whole file),
// files longer than 256 MiB (EFBIG). A descriptor below kFirstFd is the host's
// own and goes to the host (standard input and output).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace memory_host {

// The first descriptor number that is a memory file's.
constexpr int kFirstFd = 4096;

// Fills the table's file calls with the memory host's (again after
// dos::host::reset(), which puts the host's own back); the clock, the
// pauses, fork and waitpid stay the host's.
void install();

// Host paths are absolute ('/' between names). The working directory is
// the memory host's own, "/" at first.
void set_cwd(const std::string& dir);
// Directories made as needed; a file is written over in place (its inode
// kept) or made with mode 0644.
void make_dirs(const std::string& dir);
void put_file(const std::string& path, std::string_view bytes);
std::optional<std::string> file_bytes(const std::string& path);
// Every regular file below `dir`, by its path relative to it.
std::map<std::string, std::string> files_below(const std::string& dir);
// Descriptors open now, for a test that nothing is left open.
int open_descriptors();
// Every file, directory and descriptor gone: the tree is "/" alone, the
// working directory with it. What is still open elsewhere (the layer's
// handles) is not the memory host's any more: reset the layer's paths first.
void clear();

}  // namespace memory_host
