// What the rooms of the POSIX host layer share: the open handles, the one
// temporary file of a replacement in progress, the terminal's saved state,
// the read-only mode, and the notes by which our own changes keep the
// directory listings current. Internal: nothing above the layer sees it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <climits>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos::posix {

// ---- directories found from a drive's handle (resolve.cpp) ----
// A directory that a walk from a drive's handle came to. Every later step
// on a file in it (create, rename, remove, flush, list) acts through `fd`,
// never through a host path put together again.
struct Dir {
    int fd = -1;  // read-only directory handle (O_PATH where it may only be searched)
    bool readable = false;
    std::string host;  // its host path as the walk named it: for listings and messages only
    Dir() = default;
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir();
};
using DirRef = std::shared_ptr<const Dir>;

// Where a name lies: its directory, and the name as the disk has it (or
// as written, for a name that nothing has yet).
struct Place {
    DirRef dir;
    std::string name;
    std::string host() const;
};

// ---- open handles (io.cpp) ----
// An open file's place after every symbolic link: where a replacement
// goes. Shared by the handles of one file, since the user phase opens the
// same two files for every user.
struct FilePaths {
    Place at;
    std::string host;  // at.host(), kept
};
struct HandleInfo {
    std::shared_ptr<const FilePaths> paths;
    bool created = false;
    bool writable = false;
    int flags = -1;  // of its open, where a close may keep it for the next open
};
// The handles by descriptor.
class HandleTable {
public:
    // Null for no open handle; good until the next put().
    HandleInfo* find(int fd);
    void put(int fd, std::shared_ptr<const FilePaths> paths, bool created, bool writable);
    void erase(int fd);

private:
    struct Slot {
        HandleInfo info;
        bool used = false;
    };
    std::vector<Slot> slots_;
};
HandleTable& handles();

// ---- the temporary file and the terminal, also for the signal handlers ----
extern char g_temp_name[NAME_MAX + 1];  // in the directory g_temp_dir
extern volatile sig_atomic_t g_temp_dir;
extern volatile sig_atomic_t g_temp_active;
extern struct termios g_saved_tty;
extern volatile sig_atomic_t g_tty_raw;
void remove_temp();
void restore_tty();
// While one lives, the signals that end the run wait: a temporary
// file created and its note taken are one step for the handlers.
struct HoldEndSignals {
    HoldEndSignals();
    ~HoldEndSignals();
    HoldEndSignals(const HoldEndSignals&) = delete;
    HoldEndSignals& operator=(const HoldEndSignals&) = delete;
    sigset_t before;
};

// ---- read-only mode of the checker ----
// True (last error EROFS, a line on standard error) when changes are refused.
bool refuse_write(const char* what);

// ---- paths (paths.cpp) ----
// The drives: each one's directory handle (-1: no such drive), its host
// directory as set and in its symlink-free form.
int drive_fd(std::size_t i);
const std::optional<std::string>& drive_host(std::size_t i);
const std::string& drive_real(std::size_t i);
// The drive and the names below its directory of a DOS path ("." and ".."
// applied); false (ENOENT) for a path on no drive. The names are views into
// the path and the working directory, good until the next call.
bool parse_dos(std::string_view p, std::size_t& drive, const std::vector<std::string_view>*& names);
// The host name in the directory that matches `name`: exact first, else
// the first case-insensitive match in byte order, else `name` as written.
std::string match_name(const Dir& dir, const std::string& name);
// Whether a listing of the directory, current by its time, holds no name
// like `name`: then the disk need not be asked for it.
bool listed_as_missing(const Dir& dir, const std::string& name);
// Whether more than one name of the directory is `name` without regard to
// case (the directory holds a case variant of it), by a listing current by
// the directory's time; false where it cannot be read.
bool has_case_variant(const Dir& dir, const std::string& name);
// Our own change of a directory's names keeps its listing current.
void note_own_change(const Dir& dir, const std::string& added, const std::string& removed);
bool ascii_iequal(const char* a, const char* b);
std::string join(const std::string& dir, const std::string& name);

// ---- resolution by handles (resolve.cpp) ----
// The directory of a DOS path's last name, walked from its drive's handle
// one name at a time (the kernel's confined resolution where it has one),
// names matched without regard to case, a symbolic link followed only
// where it leads into a mapped drive (and on from that drive's handle).
// False with errno: ENOENT (no such drive or directory), EXDEV (the way
// leads out of every drive), ELOOP, ENOTDIR.
bool place_of(std::string_view dos, Place& out);
// The directory that a DOS path names itself.
DirRef dir_of_dos(std::string_view dos);
// The file at `at` after every link (`at` becomes the final place): an
// O_PATH handle of it, never of its content, with its look; -1 with errno
// ENOENT when nothing is there (`via_link`: a link that leads nowhere) or
// EXDEV when a link leads out of every drive.
struct FileLook;
int pin(Place& at, FileLook& look, bool* via_link = nullptr);
// The content of a file that pin() found, opened through its handle with
// `flags`: the very same file, never another one put there since.
int reopen(int opath, const Place& at, const FileLook& look, int flags);
// A path through which host calls that take only a path reach an open
// handle (/proc/self/fd/N), or the directory's host path without /proc.
std::string handle_path(int fd, const std::string& fallback);
// Forgets the directories found (the drives changed).
void forget_dirs();
// Whether the descriptor limit leaves room for the caches of handles.
bool spare_descriptors();

// ---- reads and writes by handle (io.cpp) ----
struct FileLook {
    mode_t mode = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    long long size = 0;
};
// An open file's kind, identity and length, without its times; false with
// errno set.
bool look_at(int fd, FileLook& look);
// Every partial write continued; false with errno set.
bool write_all(int fd, const char* p, std::size_t len);

// ---- files (files.cpp) ----
// Forgets the file that open() checked last (the drives changed), or the
// one that was under a name we have just renamed.
void forget_checked_file();
void forget_checked_name(const Dir& dir, const std::string& name);
// A close of a handle that open() may take again: unlocked and kept for the
// next open of the same file with the same access. True when kept.
bool park_checked(int fd, const HandleInfo& info);

// ---- owner and mode (attributes.cpp) ----
// Owner and group of `st` onto `fd` where the process may set them.
void keep_owner(int fd, const struct stat& st);

// ---- console (console.cpp) ----
// The first console failure recorded (closed standard output at the start).
void note_console_error(int err);
// Standard input was closed when the program started (the null device holds its place).
bool stdin_was_closed();

}  // namespace dos::posix
