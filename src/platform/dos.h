// The host layer: DOS drives, paths, sharing opens, keys, rename, safe
// replacement and the failure seams. Everything above it works with DOS
// texts exactly as the configuration files hold them; a DOS path becomes a
// host path only here, at the moment a file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Access bits of an open, as the callers hand them on to the error report.
constexpr std::uint16_t OPEN_READ = 0x0001;
constexpr std::uint16_t OPEN_WRITE = 0x0002;
constexpr std::uint16_t OPEN_CREATE = 0x0100;
constexpr std::uint16_t OPEN_TRUNCATE = 0x0200;

// ---- last system error -------------------------------------------------
// Every failing operation of this layer sets it to the host errno value;
// successful ones leave it alone.
int last_error();
void set_last_error(int err);
void clear_last_error();
// The host's message text for an error number.
std::string error_text(int err);

// ---- drives and paths --------------------------------------------------
// Drive letter ('A'..'Z') to its host directory, from DOS_DRIVE_<X>. There
// is no default: a letter without a variable is no drive.
std::optional<std::string> drive_root(char letter);
// What keeps the drive mapping from being used, found before anything is
// read or written: no DOS_DRIVE_<X> at all, one set but empty, or one whose
// directory cannot be opened as a directory (the first letter that is wrong).
struct DriveFault {
    enum Kind : std::uint8_t { none, no_drive, empty, unusable } kind = none;
    char letter = 0;                // the variable's letter (empty, unusable)
    int err = 0;                    // unusable: the host error
    std::string value;              // unusable: the variable's value
    const char* example = nullptr;  // no_drive: a mapping as this host writes one
};
DriveFault drive_fault();
// The letter of a drive mapped to the whole host (nothing is then outside
// the drives), 0 for none.
char whole_host_drive();
// The working directory in its DOS form (C:\NODE1), or nothing when it lies
// on no mapped drive or cannot be fetched.
std::optional<std::string> dos_cwd();
// DOS path to host path, names matched without regard to case; names that
// do not exist are used as written. Nothing on an unmapped drive (ENOENT).
std::optional<std::string> host_path(std::string_view dos_path);
// Forget the cached drive table and working directory (tests change them).
void reset_paths();
// Forget the working directory only: the next look fetches it again (the
// run takes it after the start prompt, whatever was shown before).
void forget_cwd();
// Why there is no DOS working directory, beyond "on no mapped drive": the
// host error of fetching the working directory (removed, too deep; 0 when
// it was fetched).
int cwd_error();

// ---- files ---------------------------------------------------------------
// Open with the sharing of the access mode: OPEN_READ shares with readers,
// every other mode wants the file alone. OPEN_TRUNCATE never empties the
// file here: a rewrite goes through replace(). Returns a handle or -1.
int open(std::string_view dos_path, std::uint16_t access);
int close(int handle);
// A reader's open (OPEN_READ) of a file that open() has checked, when its
// name still leads to that same regular file: `opened`, with the handle
// locked as open() locks it, or `too_short` when the file holds fewer than
// `need` bytes (then nothing is locked or left open). `not_known` for any
// other file, or a lock that is held, with nothing open, nothing said and
// the last error as it was: then the caller goes the usual way. The file's
// length comes with the check of its identity, not from a second look.
enum class Reopen { opened, too_short, not_known };
Reopen reopen_known(std::string_view dos_path, long need, int& handle);
// Whole-buffer helpers: a short count only at end of file or on failure.
long read(int handle, void* buf, std::size_t len);
long write(int handle, const void* buf, std::size_t len);
// The same at a position, without moving the handle's own: one call where a
// seek and a read (or write) would take two.
long read_at(int handle, void* buf, std::size_t len, long offset);
long write_at(int handle, const void* buf, std::size_t len, long offset);
long seek(int handle, long offset, int whence);
long file_length(int handle);
// The host path that an open handle was opened under (for tests).
std::string handle_host_path(int handle);

// Safe replacement of the whole content of the file open on `handle` (open
// for writing): a temporary file in the same directory, flushed, given the
// old permission bits and renamed over the old one while the lock is held.
// On any failure the old file stays as it was (a file that open() created is
// removed again) and false is returned with the last error set.
bool replace(int handle, std::string_view content);

// Rename that never replaces: fails with EEXIST when the new name exists in
// any letter case.
bool rename_noreplace(std::string_view from, std::string_view to);

// What the user phase makes durable itself, since it renames and creates
// rather than replaces. flush(): the content of the file open on `handle`
// (on POSIX fsync, on Windows FlushFileBuffers). flush_dir_of(): the names
// of the directory that holds `dos_path`, so that a rename or a new file in
// it survives a power cut (on Windows the moves are written through and a
// new file's name goes with its own flush). False with the last error set;
// a failed flush is not retried. A rehearsal flushes nothing.
bool flush(int handle);
bool flush_dir_of(std::string_view dos_path);

// Size of a regular file found by name, or -1.
long find_file_size(std::string_view dos_path);

// What a DOS path names on the host after every symbolic link: nothing, a
// regular file inside a mapped drive, something that is not a regular file
// (directory, FIFO, socket, device), or a file whose real path lies outside
// every mapped drive. Only `regular` may be read or written. Touches
// nothing; the last error is left alone.
enum class FileKind { missing, regular, special, outside };
FileKind file_kind(std::string_view dos_path);

// For a file written anew in place of one renamed aside (the new NAME.DAT
// and USER.DAT), in two steps. At its creation, copy_owner() gives the file
// open on `to_handle` the owner and group of the file `from_dos` where the
// process may set them (its own are kept otherwise), and its permission
// bits with the owner's write bit added: no more than the old file's, and
// the file can still be opened for writing while it is written (USER.DAT
// is opened again for every record). Once it is written, copy_mode() gives
// it the permission bits of `from_dos` as they are. False with the last
// error set when `from_dos` cannot be examined or the bits cannot be set.
bool copy_owner(std::string_view from_dos, int to_handle);
bool copy_mode(std::string_view from_dos, int to_handle);

// What the checker asks without touching anything: whether another program
// holds a lock on the file that a writer's open would meet (1 yes, 0 no, -1
// the file cannot be examined); whether the directory of a DOS path takes
// new files; the free bytes on its file system (-1 unknown).
int held_by_other(std::string_view dos_path);
bool dir_writable(std::string_view dos_dir);
long long free_bytes(std::string_view dos_dir);

// A buffered binary input stream over a handle (the stream owns it).
class InStream {
public:
    explicit InStream(int handle);
    ~InStream();
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;

    // One byte, or -1 at end of file or on a read failure.
    int getc();
    // Bytes up to and including the first LF, at most n - 1; buf is ended
    // with NUL. Returns the number of bytes read; 0 at end of file.
    std::size_t gets(char* buf, std::size_t n);
    // The bytes in the buffer not taken yet, for a reader that looks at
    // them where they lie (valid until the next call); skip() takes the
    // first `n` of them.
    std::string_view buffered() const { return {buf_ + pos_, len_ - pos_}; }
    void skip(std::size_t n) { pos_ += n; }
    bool eof() const { return eof_; }
    bool error() const { return error_; }
    int handle() const { return handle_; }

private:
    bool fill();  // the next buffer's worth; false at end of file or on failure

    int handle_;
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false, error_ = false;
    char buf_[4096];
};

// Attach a stream to an open handle; nothing (and the handle still open)
// when the allocation seam refuses it.
std::unique_ptr<InStream> fdopen_read(int handle);
// A plain read stream opened by path, with one try for the shared lock.
std::unique_ptr<InStream> fopen_read(std::string_view dos_path);

// ---- console -------------------------------------------------------------
// Flushes standard output, then reads one key without echo. -1 at end of
// input.
int read_key();
void pause_ms(int ms);
// Flushes standard output; false when the console has not taken all of the
// account, now or at any time before (closed, full, a pipe with no reader).
bool flush_console();
// The host error of the first console failure, 0 while there was none.
int console_error();

// ---- time ---------------------------------------------------------------
// Local midnight of a calendar date under TZ, as mktime gives it (an
// impossible day rolls over); -1 when mktime fails.
long long local_midnight(int year, int month, int day);

// ---- what the operator is told before a run ------------------------------
// The letters that a DOS_DRIVE_<X> variable maps, in order; empty when none
// is set (then the host's own rule for drives stands).
std::string mapped_drive_letters();
// The time zone local dates are converted in: the TZ setting or the host's
// own, with its name and offset from UTC now ("TZ=Europe/Berlin: CET now,
// UTC+01:00").
std::string time_zone_text();

// ---- process -------------------------------------------------------------
// The host's own spelling of a request for help beside --help and -h ("/?"
// on Windows), or nullptr.
const char* host_help_switch();
// Ends the program: flushes output, restores the terminal, removes a
// temporary file. A harness may install a hook that leaves by other means.
[[noreturn]] void exit_program(int status);
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
ExitHook exit_hook();

// Installs the signal handlers that restore the terminal and remove a
// temporary file, ignores SIGPIPE and SIGXFSZ, and holds closed standard
// streams with the null device.
void init();

// ---- the checker's console and its second process -------------------------
// The console text of the steps the checker runs, caught in memory: the
// check must work where nothing may be written, not even in the temporary
// directory, and with no descriptor beyond those the conversion has. From
// begin_capture on, standard output goes there; take_capture gives what
// was printed since the last take and empties it; end_capture gives the
// console back. Without the means to catch, nothing is caught. Each
// flushes standard output first.
void begin_capture();
std::string take_capture();
void end_capture();
// The checker's own text onto the console, also while the steps' text is
// caught; flushed at once.
void tell(std::string_view text);
bool stderr_is_terminal();
// The command line that runs the program (1ato1b, 1ato1b-check) with these keywords from the
// same place, as this host's shell takes it (the drive mapping included
// where the host has one), and the one that moves a file back over
// another, for an operator to copy.
std::string program_command(const char* program, const std::vector<std::string>& keywords);
std::string move_back_command(const std::string& from_host, const std::string& to_host);
// Why a key wait of the conversion, started with this standard input,
// would get no key (closed, at its end, a directory); empty when a key
// may come. Nothing is read.
std::string no_key_reason();

// Splits the process in two, standard output flushed first. In the copy the
// call returns `child` and the caller goes on there to its own end; in the
// caller it waits for the copy: `exited` with its exit status, `lost` when
// it ended otherwise, `not_started` when the host refused one or has no
// such copy (Windows).
struct Split {
    enum Side : std::uint8_t { child, exited, lost, not_started } side;
    int status;  // of `exited`
};
Split split_process();

// ---- failure seams ---------------------------------------------------------
// Each seam counts its calls; when its trigger is N, the Nth call fails
// (EIO; ENOMEM for an allocation). 0 never fails. The steps counted: a write
// of bytes to a file, the flush of a file's content (a replacement's
// temporary file, the user phase's new files), a rename,
// a read from a file, an allocation. reset_seams() also puts back every
// host call that a test swapped. Tests set them directly; the test build of
// the programs also reads them from the environment (fault_switches.h).
enum class Seam { alloc, write, flush, rename, read, count_ };
void fail_at(Seam seam, long nth);
long seam_calls(Seam seam);
void reset_seams();

// The allocation seam: false (last error ENOMEM) when an injected failure
// hits this allocation of `bytes`. Every counted allocation asks first.
bool alloc_ok(std::size_t bytes);

// The read-only mode of the checker: every write, create, rename and
// replace is refused with EROFS and a line on standard error.
void set_read_only(bool on);

// ---- rehearsal --------------------------------------------------------------
// The checker runs the conversion itself with this on. Nothing on the disk
// changes: a file that exists is opened for writing as the conversion would
// open it (that is its permission and its lock), but never written; a new
// file, a write, a replacement and a rename are checked as far as the host
// tells without doing them, and what they would leave is kept in memory, so
// that later steps read what the conversion would have written there. A key
// wait takes a space at once, a pause takes no time.
void set_rehearsal(bool on);

// What a rehearsal met that the conversion passes over without a word.
enum class Sighting : std::uint8_t {
    unread_tail,     // a reader stopped with content of its file unread
    special_file,    // a FIFO, socket or device where a file is looked for
    outside_drives,  // a link that leads out of every mapped drive
    leftover_temp,   // an interrupted run's temporary file in a directory written to
};
struct Seen {
    Sighting what;
    std::string path;    // as the conversion names it (host path for a leftover)
    std::string detail;  // what is at stake
};
// The host error of the first failure of the rehearsal's own means (its
// memory files), 0 while there was none: after one, the rehearsal no
// longer tells what the conversion would meet.
int rehearsal_failure();
// Off (false): what the rehearsal writes from here on is kept as a size
// only, for a long phase whose files no later step reads, except the
// files named by keep_written_of (read again later); a later open of
// another ends the rehearsal's account (rehearsal_failure). On again
// with true.
void keep_written(bool kept);
void keep_written_of(std::string_view dos_path);
// A file the rehearsed conversion would change, by its host path.
struct Change {
    enum Kind : std::uint8_t { rewritten, created, renamed } kind;
    std::string host;
    std::string to_host;  // renamed: the new name
    long before = -1;     // its size before (-1: it was not there)
    long after = -1;      // its size after
};
// What the rehearsal so far would have changed, in the order of the host
// paths.
std::vector<Change> rehearsal_changes();
// The files of the rehearsal written out as well, under `dir`: one
// directory per drive letter, each file under the names its host path has
// below the drive's directory, each as the run produces it (a phase's
// files too, which the rehearsal keeps as sizes only). `dir` must lie
// outside every mapped drive and be empty, or new (then it is made).
// Before set_rehearsal(true); empty, or why `dir` cannot be used.
std::string rehearse_into(std::string_view dir);
// What the rehearsal so far holds in memory or leaves renamed, written out
// there too, and the writing ended (at the run's stop or its end): empty,
// or the first failure of writing under the directory.
std::string finish_into();
// The sightings since the last call, in the order met.
std::vector<Seen> take_sightings();

}  // namespace dos
