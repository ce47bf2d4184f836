// What the rooms of the POSIX host layer share: the open handles, the one
// temporary file of a replacement in progress, the terminal's saved state,
// the read-only mode, and the notes by which our own changes keep the
// directory listings current. Internal: nothing above the layer sees it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos::posix {

// ---- open handles ----
// An open file's host path as its names were written, and after every
// symbolic link: where a replacement goes. Shared by the handles of one
// file, since the user phase opens the same two files for every user.
struct FilePaths {
    std::string host;
    std::string real;
};
struct HandleInfo {
    std::shared_ptr<const FilePaths> paths;
    bool created = false;
    bool writable = false;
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
extern char g_temp_path[PATH_MAX + 1];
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
// The host path of a DOS path; with `match_case` each name is matched on
// the disk, without it the names are taken as written (no disk access).
std::optional<std::string> map_path(std::string_view p, bool match_case);
// The host path that map_path(p, false) gave last, kept while the drives
// and the working directory stay as they are; null when it is not kept.
// Good until the next map_path().
const std::string* known_literal_path(std::string_view p);
// The host path of `p` when its names as written (`literal`) name nothing.
std::string match_missing(std::string_view p, const std::string& literal);
// Whether a listing of `dir`, current by the directory's time, holds no
// name like `name`.
bool listed_as_missing(const std::string& dir, const std::string& name);
// Our own change of a directory's names keeps its listing current.
void note_own_change(const std::string& dir, const std::string& added, const std::string& removed);
// Whether a real (symlink-free) host path lies inside a mapped drive.
bool inside_drives(const std::string& real);
std::string dir_of(const std::string& host);
std::string base_of(const std::string& host);
std::string join(const std::string& dir, const std::string& name);
bool ascii_iequal(const char* a, const char* b);

// ---- files (files.cpp) ----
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
// Forgets the file that open() checked last (the drives changed).
void forget_checked_file();
// Owner and group of `st` onto `fd` where the process may set them.
void keep_owner(int fd, const struct stat& st);

// ---- console (process.cpp) ----
// The first console failure recorded (closed standard output at the start).
void note_console_error(int err);
// Standard input was closed when the program started (the null device holds its place).
bool stdin_was_closed();

}  // namespace dos::posix
