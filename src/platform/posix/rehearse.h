// Inside the host layer: the rehearsal of the conversion that the checker
// runs. The rooms hand each call to these while a rehearsal is on; they call
// back into the layer's real services through a Bypass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace dos::rehearse {

// On, and not inside one of our own calls to the real services.
bool active();

// While one lives, the layer's services act for real (reads and checks only).
struct Bypass {
    Bypass();
    ~Bypass();
    Bypass(const Bypass&) = delete;
    Bypass& operator=(const Bypass&) = delete;
};

int open(std::string_view dos_path, std::uint16_t access);
// A handle closes; true when its descriptor is the rehearsal's to keep
// (a memory file's own), not to close.
bool forget(int handle);
long write(int handle, const void* buf, std::size_t len);
bool replace(int handle, std::string_view content);
bool rename_noreplace(std::string_view from, std::string_view to);
long find_file_size(std::string_view dos_path);
FileKind file_kind(std::string_view dos_path);
// A new file takes the permission bits of `from_dos` (with the owner's
// write bit where `writable`): later opens of it meet them.
bool copy_mode(std::string_view from_dos, int to_handle, bool writable);
// A read stream ends having handed out the first `consumed` bytes of its
// file (-1: all of them).
void stream_closed(int handle, long consumed);

// The files written out under the directory of --into (into.cpp), by
// their host paths.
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
bool put(int fd, const void* buf, std::size_t len, long long at);
bool copy(int from, int to);
// A file made there follows the rehearsal's rename.
void rename(const std::string& from_host, const std::string& to_host);
// Nothing more is written; the first failure, or empty.
std::string end();
}  // namespace into

}  // namespace dos::rehearse
