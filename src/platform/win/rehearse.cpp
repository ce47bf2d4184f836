// The checker's rehearsal of the conversion on Windows (see dos.h). The disk
// is only looked at: files the conversion would create, replace, write or
// rename live in an overlay of memory files, keyed by host path (without
// regard to case, as the host's names), that every later open, size search
// and rename of the rehearsal sees first. Checks stand in for the calls that
// are not made: the directory takes new files, the volume has room, the name
// is free, nobody holds the file that would be renamed.
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/win/internal.h"

namespace dos {

namespace win {

namespace {

bool g_on = false;
int g_bypass = 0;

// What the conversion would have left at a host path.
struct Overlay {
    enum State { gone, memory, renamed } state = gone;
    std::shared_ptr<std::string> content;  // memory
    std::string from_dos;                  // renamed: the DOS path the file still has on disk
};
std::map<std::wstring, Overlay> g_overlay;

struct Tracked {
    std::string dos;    // as the conversion named it
    std::wstring host;  // overlay key
};
std::map<int, Tracked> g_open;

std::vector<Seen> g_seen;
std::set<std::wstring> g_scanned_dirs;

std::wstring key_of(std::wstring host) {
    for (wchar_t& c : host) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
        if (c == L'/') c = L'\\';
    }
    return host;
}

void see(Sighting what, std::string path, std::string detail) {
    for (const Seen& s : g_seen)
        if (s.what == what && s.path == path) return;
    g_seen.push_back({what, std::move(path), std::move(detail)});
}

bool fail(int err) {
    g_last_error = err;
    return false;
}

std::optional<std::wstring> host_of(std::string_view dos_path) { return map_path(dos_path); }

Overlay* overlaid(const std::wstring& host) {
    auto it = g_overlay.find(key_of(host));
    return it == g_overlay.end() ? nullptr : &it->second;
}

bool exists_on_disk(const std::wstring& host) {
    return ::GetFileAttributesW(host.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A handle of its own on a memory file, at its start.
int open_memory(std::shared_ptr<std::string> content, std::string_view dos, const std::wstring& host) {
    OpenFile f;
    f.path = host;
    f.writable = true;
    f.mem = std::move(content);
    int handle = add_open_file(std::move(f));
    g_open[handle] = Tracked{std::string(dos), key_of(host)};
    return handle;
}

int track(int handle, std::string_view dos, const std::wstring& host) {
    if (handle >= 0) g_open[handle] = Tracked{std::string(dos), key_of(host)};
    return handle;
}

// The whole content of a file on the disk, read for real.
bool read_disk(const std::string& dos_path, std::string& out) {
    int fd;
    {
        rehearse::Bypass b;
        fd = dos::open(dos_path, OPEN_READ);
    }
    if (fd < 0) return false;
    char buf[65536];
    long n;
    bool ok = true;
    {
        rehearse::Bypass b;
        while ((n = dos::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        ok = n == 0;
        dos::close(fd);
    }
    return ok;
}

// The disk file that a renamed overlay still is, copied into memory.
std::shared_ptr<std::string> materialise(const std::wstring& host, Overlay& o) {
    auto content = std::make_shared<std::string>();
    if (!read_disk(o.from_dos, *content)) return nullptr;
    g_overlay[key_of(host)] = Overlay{Overlay::memory, content, {}};
    return content;
}

void look_at_link(const std::string& dos, const std::wstring& host) {
    HANDLE h = ::CreateFileW(host.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::wstring real = final_path(h);
    ::CloseHandle(h);
    if (!real.empty() && !inside_drives(real))
        see(Sighting::outside_drives, dos, "it leads to " + narrow(real) + ", outside every mapped drive");
}

// A directory the conversion writes into is looked through once for the
// temporary files that an interrupted run leaves.
void look_for_leftovers(const std::wstring& dir) {
    if (!g_scanned_dirs.insert(key_of(dir)).second) return;
    std::wstring pattern = (dir.back() == L'\\' ? dir : dir + L"\\") + L"~1ato1b*";
    WIN32_FIND_DATAW found;
    HANDLE f = ::FindFirstFileW(pattern.c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) return;
    do {
        see(Sighting::leftover_temp, narrow((dir.back() == L'\\' ? dir : dir + L"\\") + found.cFileName),
            "a temporary file of an earlier, interrupted conversion");
    } while (::FindNextFileW(f, &found));
    ::FindClose(f);
}

// Whether a file may be created in `dir`, as the host would answer.
bool may_create_in(const std::wstring& dir) {
    DWORD attrs = ::GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return fail(errno_of(::GetLastError()));
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return fail(kENOTDIR);
    HANDLE h = ::CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        std::wstring real = final_path(h);
        ::CloseHandle(h);
        // A new file only in a directory that is really inside a drive.
        if (!real.empty() && !inside_drives(real)) return fail(kEACCES);
    }
    return dir_takes_files(dir) || fail(kEACCES);
}

bool has_room(const std::wstring& dir, long long bytes) {
    ULARGE_INTEGER avail;
    if (!::GetDiskFreeSpaceExW(dir.c_str(), &avail, nullptr, nullptr)) return true;
    return static_cast<long long>(avail.QuadPart) >= bytes || fail(kENOSPC);
}

}  // namespace

namespace rehearse {

bool active() { return g_on && g_bypass == 0; }
Bypass::Bypass() { ++g_bypass; }
Bypass::~Bypass() { --g_bypass; }

int open(std::string_view dos_path, std::uint16_t access) {
    bool wants_write = (access & OPEN_WRITE) != 0;
    auto host = host_of(dos_path);
    if (!host) return fail(kENOENT), -1;
    // Denied as the conversion's own open denies it.
    if (is_device_name(*host)) return fail(kEACCES), -1;
    if (Overlay* o = overlaid(*host)) {
        if (o->state == Overlay::renamed && !wants_write) {
            Bypass b;
            return track(dos::open(o->from_dos, access), dos_path, *host);
        }
        if (o->state == Overlay::renamed && !materialise(*host, *o)) return -1;
        o = overlaid(*host);
        if (o->state == Overlay::memory) return open_memory(o->content, dos_path, *host);
        // Gone: as a file that is not there.
    } else if (exists_on_disk(*host) || ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        FileKind kind;
        {
            Bypass b;
            kind = file_kind(dos_path);
        }
        if (kind == FileKind::special && !(::GetFileAttributesW(host->c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
            see(Sighting::special_file, std::string(dos_path),
                "it is not a regular file: the conversion does not open it");
            return fail(kEACCES), -1;
        }
        look_at_link(std::string(dos_path), *host);
        // Opened as the conversion would (its permission and its sharing),
        // never written.
        Bypass b;
        return track(dos::open(dos_path, static_cast<std::uint16_t>(access & ~OPEN_CREATE)), dos_path, *host);
    }
    if (!(access & OPEN_CREATE)) return fail(kENOENT), -1;
    std::wstring dir = dir_of(*host);
    if (!may_create_in(dir)) return -1;
    look_for_leftovers(dir);
    auto content = std::make_shared<std::string>();
    g_overlay[key_of(*host)] = Overlay{Overlay::memory, content, {}};
    return open_memory(content, dos_path, *host);
}

void forget(int handle) { g_open.erase(handle); }

long write(int handle, const void* buf, std::size_t len) {
    auto it = g_open.find(handle);
    OpenFile* f = open_file(handle);
    if (it == g_open.end() || !f) return fail(kEROFS), -1;
    if (!f->mem) {
        // A file on the disk takes the write in a copy.
        Overlay o{Overlay::renamed, nullptr, it->second.dos};
        long at;
        {
            Bypass b;
            at = dos::seek(handle, 0, SEEK_CUR);
        }
        auto content = materialise(f->path, o);
        if (!content) return -1;
        ::CloseHandle(f->h);
        f->h = INVALID_HANDLE_VALUE;
        f->mem = content;
        f->pos = at < 0 ? 0 : static_cast<std::size_t>(at);
    }
    long long end = static_cast<long long>(f->pos) + static_cast<long long>(len);
    if (end > static_cast<long long>(f->mem->size()) && !has_room(dir_of(f->path), end)) return -1;
    if (f->mem->size() < f->pos + len) f->mem->resize(f->pos + len, '\0');
    std::memcpy(f->mem->data() + f->pos, buf, len);
    f->pos += len;
    return static_cast<long>(len);
}

bool replace(int handle, std::string_view content) {
    OpenFile* f = open_file(handle);
    if (!f || !g_open.count(handle)) return fail(kEBADF);
    std::wstring dir = dir_of(f->path);
    if (!f->mem) {
        // Replaced where a link points, through the directory that holds
        // the file, and refused as the conversion refuses it.
        std::wstring name;
        HANDLE d = open_parent(f->h, name);
        if (d == INVALID_HANDLE_VALUE) return false;
        bool clash = has_case_variant(d, name);
        ::CloseHandle(d);
        if (clash) return fail(kEEXIST);
        dir = dir_of(final_path(f->h));
    }
    if (!dir_takes_files(dir)) return fail(kEACCES);
    if (!has_room(dir, static_cast<long long>(content.size()))) return false;
    look_for_leftovers(dir);
    g_overlay[key_of(f->path)] = Overlay{Overlay::memory, std::make_shared<std::string>(content), {}};
    return true;
}

bool rename_noreplace(std::string_view from, std::string_view to) {
    auto hf = host_of(from), ht = host_of(to);
    if (!hf || !ht) return fail(kENOENT);
    const Overlay* src = overlaid(*hf);
    bool exists = src ? src->state != Overlay::gone : exists_on_disk(*hf);
    if (!exists) return fail(kENOENT);
    // The new name is taken on the disk (in any case: the host's names
    // ignore it) unless the rehearsal has moved that file away, or in the
    // overlay.
    if (key_of(*ht) != key_of(*hf)) {
        const Overlay* dst = overlaid(*ht);
        if (dst ? dst->state != Overlay::gone : exists_on_disk(*ht)) return fail(kEEXIST);
    }
    if (!dir_takes_files(dir_of(*hf)) || !dir_takes_files(dir_of(*ht))) return fail(kEACCES);
    // A file that another program holds open cannot be renamed on Windows.
    if (!src) {
        HANDLE h = ::CreateFileW(hf->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(errno_of(::GetLastError()));
        ::CloseHandle(h);
    }
    Overlay moved = src ? *src : Overlay{Overlay::renamed, nullptr, std::string(from)};
    g_overlay[key_of(*hf)] = Overlay{};
    g_overlay[key_of(*ht)] = moved;
    return true;
}

long find_file_size(std::string_view dos_path) {
    auto host = host_of(dos_path);
    if (!host) return -1;
    if (const Overlay* o = overlaid(*host)) {
        if (o->state == Overlay::gone) return fail(kENOENT), -1;
        if (o->state == Overlay::memory) return static_cast<long>(o->content->size());
        Bypass b;
        return dos::find_file_size(o->from_dos);
    }
    if (is_device_name(*host)) {
        Bypass b;  // found as a file; its open tells
        return dos::find_file_size(dos_path);
    }
    FileKind kind;
    {
        Bypass b;
        kind = file_kind(dos_path);
    }
    if (kind == FileKind::special && !(::GetFileAttributesW(host->c_str()) & FILE_ATTRIBUTE_DIRECTORY))
        see(Sighting::special_file, std::string(dos_path),
            "it is not a regular file: the conversion takes it for missing");
    Bypass b;
    return dos::find_file_size(dos_path);
}

void stream_closed(int handle, long consumed) {
    auto it = g_open.find(handle);
    OpenFile* f = open_file(handle);
    if (it == g_open.end() || !f || consumed < 0) return;
    std::string all;
    if (f->mem) {
        all = *f->mem;
    } else {
        LARGE_INTEGER size, zero{}, back;
        if (!::GetFileSizeEx(f->h, &size) || size.QuadPart <= consumed) return;
        ::SetFilePointerEx(f->h, zero, &back, FILE_CURRENT);
        LARGE_INTEGER at;
        at.QuadPart = consumed;
        ::SetFilePointerEx(f->h, at, nullptr, FILE_BEGIN);
        all.assign(static_cast<std::size_t>(consumed), '\0');
        char buf[65536];
        DWORD n = 0;
        while (::ReadFile(f->h, buf, sizeof buf, &n, nullptr) && n > 0) all.append(buf, n);
        ::SetFilePointerEx(f->h, back, nullptr, FILE_BEGIN);
    }
    long long total = static_cast<long long>(all.size());
    if (total <= consumed) return;
    // What the reader never took: content, not the blanks and end marks
    // that every reader drops anyway.
    long long lines = 0, from = -1;
    for (long long i = consumed; i < total; ++i) {
        unsigned char c = static_cast<unsigned char>(all[static_cast<std::size_t>(i)]);
        if (c == '\n') ++lines;
        if (from < 0 && c > 32 && c != 26) from = i;
    }
    if (from < 0) return;
    long long left = total - consumed;
    see(Sighting::unread_tail, it->second.dos,
        "the conversion stops reading at byte " + std::to_string(consumed) + " of " + std::to_string(total) +
            ": the last " + std::to_string(left) + " bytes (" + std::to_string(lines) +
            " line ends) are dropped");
}

}  // namespace rehearse

}  // namespace win

void set_rehearsal(bool on) {
    win::g_on = on;
    if (!on) {
        win::g_overlay.clear();
        win::g_scanned_dirs.clear();
    }
}

// Its memory files are strings: running out of memory ends the check.
int rehearsal_failure() { return 0; }

// Not kept on this host.
std::optional<std::vector<Change>> rehearsal_changes() { return std::nullopt; }

// Not written out on this host.
std::string rehearse_into(std::string_view) {
    return "the rehearsal's files cannot be written out on this host";
}
std::string finish_into() { return {}; }

// Everything written is kept here.
void keep_written(bool) {}
void keep_written_of(std::string_view) {}

std::vector<Seen> take_sightings() {
    std::vector<Seen> out;
    out.swap(win::g_seen);
    return out;
}

}  // namespace dos
