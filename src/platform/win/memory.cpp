// The rehearsal's memory files on Windows: strings, each opened as a handle
// of the layer's own that reads and writes it (OpenFile::mem). The host
// gives no descriptor for them, so none is counted.
#include <algorithm>
#include <cstring>

#include "platform/rehearse_host.h"
#include "platform/win/internal.h"

namespace dos::rehearse::memory {

using namespace win;

MemoryRef make(std::string_view content) {
    auto m = std::make_shared<Memory>();
    m->bytes.assign(content);
    m->size = content.size();
    return m;
}

long long size(const Memory& m) { return static_cast<long long>(m.size); }

// Bytes the file has but does not hold read as zeros. With size 10 and 4 bytes held, 20 asked for
// at 2 gives 8: 2 copied, then 6 zeros.
long read(const Memory& m, long long at, void* buf, std::size_t len) {
    // Also keeps the subtraction below from wrapping.
    if (at < 0 || static_cast<std::size_t>(at) >= m.size) return 0;
    std::size_t from = static_cast<std::size_t>(at), n = std::min(len, m.size - from);
    std::size_t held = from < m.bytes.size() ? std::min(n, m.bytes.size() - from) : 0;
    if (held) std::memcpy(buf, m.bytes.data() + from, held);
    std::memset(static_cast<char*>(buf) + held, 0, n - held);
    return static_cast<long>(n);
}

// Without `kept` only the size can grow, and bytes held before stay as they were. With it, a gap
// before `at` is filled with zeros. `at` must not be negative.
bool write(Memory& m, long long at, const void* buf, std::size_t len, bool kept) {
    std::size_t from = static_cast<std::size_t>(at), end = from + len;
    if (kept) {
        if (m.bytes.size() < end) m.bytes.resize(end, '\0');
        std::memcpy(m.bytes.data() + from, buf, len);
    }
    m.size = std::max(m.size, end);
    return true;
}

int open(const MemoryRef& m, const Located& at) {
    OpenFile f;
    f.path = from_utf8(at.host);
    f.writable = true;
    f.mem = m;
    return add_open_file(std::move(f));
}

// Puts a memory file behind a number already given out, so its holder reads on at the same place.
// The position has to be fetched before the host handle is closed; where the host gives none, it
// starts at 0.
bool adopt(int handle, const MemoryRef& m) {
    OpenFile* f = open_file(handle);
    if (!f || f->mem) return fail(kEBADF);
    LARGE_INTEGER zero{}, at{};
    if (!sys::SetFilePointerEx(f->h, zero, &at, FILE_CURRENT)) at.QuadPart = 0;
    sys::CloseHandle(f->h);
    f->h = INVALID_HANDLE_VALUE;
    f->mem = m;
    f->pos = static_cast<std::size_t>(at.QuadPart);
    return true;
}

bool closed(int, Memory&) { return false; }

void reset(bool) {}

}  // namespace dos::rehearse::memory
