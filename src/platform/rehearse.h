// Inside the host layer: the checker's rehearsal of the conversion, one for
// both hosts (rehearse.cpp). While it is on, the rooms hand each of these
// calls to it; it calls back into the layer's real services through a
// Bypass, and looks at the disk through the host's half (rehearse_host.h).
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace dos::rehearse
