// The DOS file mode on Windows: the attributes of one file onto another,
// what a new file or a replacement takes over from the file it stands for.
#include "platform/win/internal.h"

namespace dos {

using namespace win;

namespace {

// The DOS file mode of `from_dos` onto `to_handle`, without the read-only
// attribute where `writable`.
bool copy_attributes(std::string_view from_dos, int to_handle, bool writable) {
    // A rehearsal's new file lives in memory: it keeps them for the later
    // opens of it.
    if (rehearse::active()) return rehearse::copy_mode(from_dos, to_handle, writable);
    auto from = map_path(from_dos);
    if (!from) return false;
    OpenFile* f = open_file(to_handle);
    if (!f) {
        g_last_error = kEBADF;
        return false;
    }
    DWORD attrs = sys::GetFileAttributesW(from->c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        note_win_error();
        return false;
    }
    DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    if (!writable) kept |= FILE_ATTRIBUTE_READONLY;
    if (!sys::set_attributes(f->h, (attrs & kept) | FILE_ATTRIBUTE_ARCHIVE)) {
        note_win_error();
        return false;
    }
    return true;
}

}  // namespace

// The owner is the process's own on Windows (taking another's needs a
// privilege); the attributes are the DOS file mode, the read-only one only
// once the file is written.
bool copy_owner(std::string_view from_dos, int to_handle) {
    return copy_attributes(from_dos, to_handle, true);
}

bool copy_mode(std::string_view from_dos, int to_handle) {
    return copy_attributes(from_dos, to_handle, false);
}

}  // namespace dos
