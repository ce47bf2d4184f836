// Inside the host layer: the host's half of the checker's rehearsal. The
// rehearsal's decisions are one for both hosts (rehearse.cpp); each host
// fills what it asks of the disk (its probes), keeps the memory files that
// stand for what the conversion would write, and writes them out under
// --into's directory (posix/ and win/: probes, memory, into).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos::rehearse {

// ---- what the host half reports to the rehearsal ----
// What the rehearsal met, once per kind and path.
void see(Sighting what, std::string path, std::string detail);
// A failure of what only the rehearsal needs: no verdict on the conversion.
void own_failure(int err);
// The last error set to `err`; false.
bool fail(int err);

// A DOS path as this host names its file.
struct Located {
    std::string key;   // one per file, as the host tells names apart
    std::string host;  // its host path (the host's own text), as written out
};

namespace probe {

// Where a DOS path leads; nothing (ENOENT) on an unmapped drive.
std::optional<Located> locate(std::string_view dos);
// The host path as the console shows it.
std::string shown(const std::string& host);
// The last name is a DOS device: every open of it is denied.
bool device(std::string_view dos);

// What is at a DOS path, looked at as the conversion's open would find it.
struct Look {
    enum Kind : std::uint8_t {
        missing,          // nothing, in a directory that is there: a new file's place
        regular,          // a regular file inside the drives
        special,          // something else the conversion does not open (`what` says)
        outside,          // a way out of every drive (`what`: where it leads)
        outside_special,  // out there, and no regular file
        other,            // the conversion's own open tells (a broken link, no way)
    } kind = other;
    std::string what;
};
Look look(std::string_view dos, const Located& at);
// Whether something (a file, a link) is at the name on the disk; false
// with the last error set (ENOENT: nothing is).
bool exists(std::string_view dos, const Located& at);
// The size of a regular file at a host path on the disk, -1 for none.
long disk_size(const std::string& host);
// The permission bits of the file at `dos` on the disk, -1 where the host
// has none to give.
int mode_of(std::string_view dos);
// The process passes permission bits (but no write bit at all).
bool over_modes();

// A new file may be made at `dos`: its directory takes one. Its directory
// is looked through once for an interrupted run's temporary files.
bool may_create(std::string_view dos, const Located& at);
// The file open on `handle` (`on_disk`: a handle of the disk's file, else
// of a memory file) may be replaced by `bytes` bytes where the conversion
// replaces it; its directory is looked through as by may_create().
bool may_replace(int handle, bool on_disk, std::string_view dos, const Located& at, long long bytes);
// The file system that holds `dos` has room for it to grow to `bytes`.
bool has_room(std::string_view dos, long long bytes);
// Two keys name the same file when letter case is not told apart.
bool same_name(const std::string& a, const std::string& b);
// A name like `to`'s (in any letter case) other than `from`'s is taken on
// the disk, `moved(key)` telling the names the rehearsal has moved away.
bool name_taken(std::string_view to_dos, const Located& to, const Located& from,
                const std::function<bool(const std::string&)>& moved);
// The two directories take the rename (and, `on_disk`, the disk's file may
// be moved): false with the host's error.
bool may_rename(std::string_view from, std::string_view to, const Located& hf, const Located& ht,
                bool on_disk);

// Forgets what was looked at (a rehearsal ends).
void reset();

}  // namespace probe

// ---- memory files: what the conversion would have written ----
// A memory file stands for a descriptor the conversion would hold, where the
// host keeps one (the file it creates or opens, a replacement's temporary).
struct Memory;
using MemoryRef = std::shared_ptr<Memory>;

namespace memory {

// A new one holding `content`; null with the last error set: the host's own
// refusal where the conversion would meet it, else after own_failure().
MemoryRef make(std::string_view content);
long long size(const Memory& m);
// Up to `len` bytes from `at` (a hole reads as zeros): the count, -1 after
// own_failure().
long read(const Memory& m, long long at, void* buf, std::size_t len);
// `len` bytes at `at`; `kept` false: only its size grows (a phase whose
// files no later step reads).
bool write(Memory& m, long long at, const void* buf, std::size_t len, bool kept);
// A handle of the conversion on it, at its start; -1 with the last error.
int open(const MemoryRef& m, const Located& at);
// The conversion's handle of a file on the disk now is a handle on `m`, at
// the same position.
bool adopt(int handle, const MemoryRef& m);
// A handle on `m` closes: true when its descriptor is the memory file's own
// to keep.
bool closed(int handle, Memory& m);
// A rehearsal begins (`on`) or ends.
void reset(bool on);

}  // namespace memory

// ---- the files written out under the directory of --into ----
namespace into {

bool on();
// DIR's handle takes a descriptor the conversion would have had: the hard
// limit left no room to raise the check's own by one for it.
bool took_one();
// The file of `host` under the directory, made empty (made again when it
// was made before); -1 when it cannot be, the failure kept for end().
int create(const std::string& host);
// The file of `host` made there before, opened again; -1 as create().
int open_again(const std::string& host);
bool put(int file, const void* buf, std::size_t len, long long at);
void close(int file);
// A file made there follows the rehearsal's rename.
void rename(const std::string& from_host, const std::string& to_host);
// Nothing more is written; the first failure, or empty.
std::string end();

}  // namespace into

}  // namespace dos::rehearse
