// Flushes on Windows: what the user phase makes durable itself.
#include "platform/win/internal.h"

namespace dos {

using namespace win;

bool flush(int handle) {
    if (rehearse::active()) return true;
    OpenFile* f = open_file(handle);
    if (!f || f->mem) {
        g_last_error = kEBADF;
        return false;
    }
    if (seam_hits(Seam::flush)) {
        g_last_error = kEIO;
        return false;
    }
    if (!sys::FlushFileBuffers(f->h)) {
        note_win_error();
        return false;
    }
    return true;
}

// The renames aside are moved with MOVEFILE_WRITE_THROUGH, and a new file's
// entry in its directory is committed with the file's own flush: no
// directory handle to flush.
bool flush_dir_of(std::string_view) { return true; }

}  // namespace dos
