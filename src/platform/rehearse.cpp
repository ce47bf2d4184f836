// The checker's rehearsal of the conversion (see dos.h), one for both
// hosts. The disk is only looked at: files the conversion would create,
// replace, write or rename live in an overlay of memory files, keyed by the
// host's name of the file, that every later open, size search and rename of
// the rehearsal sees first. The host's probes stand in for the calls that
// are not made: the directory takes new files, the file system has room,
// the name is free (rehearse_host.h).
#include "platform/rehearse.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rehearse_host.h"

namespace dos {

namespace rehearse {

namespace {

bool g_on = false;
int g_bypass = 0;

// What the conversion would have left at a file of the host.
struct Overlay {
    enum State : std::uint8_t { gone, memory, renamed } state = gone;
    std::string host;      // its host path
    MemoryRef mem;         // memory: the content (null: not kept, `dropped` is its size)
    std::string from_dos;  // renamed: the DOS path the file still has on disk
    int mode = -1;         // memory: the permission bits it was given, when it was
    long dropped = -1;     // memory: the size of a content not kept (no later step reads it)
    bool in_into = false;  // its content is written out under --into's directory, and kept current
};
std::map<std::string, Overlay> g_overlay;  // by key

// Permission bits as the conversion's opens meet them.
constexpr int kOwnerRead = 0400, kOwnerWrite = 0200, kAnyWrite = 0222;

struct OpenFile {
    std::string dos;  // as the conversion named it
    std::string key;  // overlay key
    std::string host;
    MemoryRef mem;  // null: a handle of the file on the disk
};
std::map<int, OpenFile> g_open;

std::vector<Seen> g_seen;
int g_own_error = 0;  // the first failure of the rehearsal's own means

// Off for a phase whose files no later step reads: what it writes is kept
// as a size only, but for the files read again.
bool g_keep_written = true;
std::set<std::string> g_read_again;

bool content_kept(const std::string& key) { return g_keep_written || g_read_again.count(key) != 0; }

// Nothing on the disk changes in a rehearsal, so a DOS path names the same
// file every time: the user phase asks for the same few per user.
std::map<std::string, std::optional<Located>, std::less<>> g_located;

std::optional<Located> locate(std::string_view dos_path) {
    if (auto it = g_located.find(dos_path); it != g_located.end()) return it->second;
    auto at = probe::locate(dos_path);
    if (g_located.size() < 4096) g_located.emplace(std::string(dos_path), at);
    return at;
}

Overlay* overlaid(const std::string& key) {
    auto it = g_overlay.find(key);
    return it == g_overlay.end() ? nullptr : &it->second;
}

Overlay& put(const std::string& key, const std::string& host, MemoryRef mem) {
    Overlay& o = g_overlay[key];
    o = Overlay{};
    o.state = Overlay::memory;
    o.host = host;
    o.mem = std::move(mem);
    return o;
}

int track(int handle, std::string_view dos, const Located& at, MemoryRef mem) {
    if (handle >= 0) g_open[handle] = OpenFile{std::string(dos), at.key, at.host, std::move(mem)};
    return handle;
}

// A file on the disk, read for real, handed to `take(bytes, count, at)`
// piece by piece; false when it cannot be read whole or `take` refuses.
template <class Take>
bool read_disk(const std::string& dos_path, Take take) {
    Bypass b;
    int fd = dos::open(dos_path, OPEN_READ);
    if (fd < 0) return false;
    char buf[65536];
    long n, at = 0;
    bool ok = true;
    while (ok && (n = dos::read(fd, buf, sizeof buf)) > 0) {
        ok = take(buf, n, at);
        at += n;
    }
    dos::close(fd);
    return ok && n == 0;
}

// The content of a file on the disk as a memory file.
MemoryRef from_disk(const std::string& dos_path) {
    std::string content;
    bool whole = read_disk(dos_path, [&content](const char* p, long n, long) {
        content.append(p, static_cast<std::size_t>(n));
        return true;
    });
    return whole ? memory::make(content) : nullptr;
}

// The disk file that `o` (renamed) still is, copied into memory.
bool materialise(const std::string& key, Overlay& o) {
    MemoryRef mem = from_disk(o.from_dos);
    if (mem) put(key, o.host, std::move(mem));
    return mem != nullptr;
}

// ---- written out under --into's directory ----
bool copy_out(const Memory& m, int to) {
    char buf[65536];
    for (long long at = 0;;) {
        long n = memory::read(m, at, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!into::put(to, buf, static_cast<std::size_t>(n), at)) return false;
        at += n;
    }
}

bool copy_disk(const std::string& dos_path, int to) {
    return read_disk(dos_path, [to](const char* p, long n, long at) {
        return into::put(to, p, static_cast<std::size_t>(n), at);
    });
}

// A replacement's content, written out as it is made.
void write_out(Overlay& o, std::string_view content) {
    if (!into::on()) return;
    int out = into::create(o.host);
    if (out < 0) return;
    o.in_into = into::put(out, content.data(), content.size(), 0);
    into::close(out);
}

}  // namespace

void see(Sighting what, std::string path, std::string detail) {
    for (const Seen& s : g_seen)
        if (s.what == what && s.path == path) return;
    g_seen.push_back({what, std::move(path), std::move(detail)});
}

void own_failure(int err) {
    if (!g_own_error) g_own_error = err ? err : EIO;
    set_last_error(err);
}

bool fail(int err) {
    set_last_error(err);
    return false;
}

bool active() { return g_on && g_bypass == 0; }
Bypass::Bypass() { ++g_bypass; }
Bypass::~Bypass() { --g_bypass; }

int open(std::string_view dos_path, std::uint16_t access) {
    bool wants_write = (access & OPEN_WRITE) != 0;
    // A DOS device name: the conversion's open is refused, as on DOS.
    if (probe::device(dos_path)) return fail(EACCES), -1;
    auto at = locate(dos_path);
    if (!at) return fail(ENOENT), -1;
    auto as_the_conversion = [&](std::string_view dos, std::uint16_t how) {
        Bypass b;
        int handle = dos::open(dos, how);
        // Refused for want of a descriptor that --into's directory took:
        // the check's own failure, no verdict.
        if (handle < 0 && last_error() == EMFILE && into::took_one()) own_failure(EMFILE);
        return track(handle, dos_path, *at, nullptr);
    };
    if (Overlay* o = overlaid(at->key)) {
        if (o->state == Overlay::renamed && !wants_write) return as_the_conversion(o->from_dos, access);
        if (o->state == Overlay::renamed && !materialise(at->key, *o)) return -1;
        if (o->state == Overlay::memory) {
            // The bits a new file was given hold for every later open.
            if (o->mode >= 0 && !probe::over_modes() &&
                ((wants_write && !(o->mode & kOwnerWrite)) ||
                 ((access & OPEN_READ) && !(o->mode & kOwnerRead))))
                return fail(EACCES), -1;
            // No write bit at all: read-only, also for root.
            if (o->mode >= 0 && wants_write && !(o->mode & kAnyWrite)) return fail(EACCES), -1;
            // Never read again, as the check was told: it cannot tell what
            // the conversion would read here.
            if (o->dropped >= 0) return own_failure(EIO), -1;
            return track(memory::open(o->mem, *at), dos_path, *at, o->mem);
        }
        // Gone: as a file that is not there.
    } else {
        probe::Look look = probe::look(dos_path, *at);
        switch (look.kind) {
        case probe::Look::special:
            see(Sighting::special_file, std::string(dos_path),
                look.what + ": the conversion does not open it");
            return fail(EACCES), -1;
        case probe::Look::outside:
            see(Sighting::outside_drives, std::string(dos_path), look.what + ", outside every mapped drive");
            return as_the_conversion(dos_path, static_cast<std::uint16_t>(access & ~OPEN_CREATE));
        case probe::Look::outside_special:
            // Only looked at out there: a device is named as one.
            see(Sighting::special_file, std::string(dos_path),
                "it is not a regular file: the conversion does not open it");
            return as_the_conversion(dos_path, static_cast<std::uint16_t>(access & ~OPEN_CREATE));
        case probe::Look::regular:
        case probe::Look::other:
            // Opened as the conversion would (its permission and its lock),
            // never written.
            return as_the_conversion(dos_path, static_cast<std::uint16_t>(access & ~OPEN_CREATE));
        case probe::Look::missing: break;
        }
    }
    if (!(access & OPEN_CREATE)) return fail(ENOENT), -1;
    if (!probe::may_create(dos_path, *at)) return -1;
    MemoryRef mem = memory::make({});
    if (!mem) return -1;
    put(at->key, at->host, mem);
    return track(memory::open(mem, *at), dos_path, *at, mem);
}

bool forget(int handle) {
    // Every close asks; outside a rehearsal nothing is held.
    if (g_open.empty()) return false;
    auto it = g_open.find(handle);
    if (it == g_open.end()) return false;
    bool keep = it->second.mem && memory::closed(handle, *it->second.mem);
    g_open.erase(it);
    return keep;
}

long write(int handle, const void* buf, std::size_t len) {
    auto it = g_open.find(handle);
    if (it == g_open.end()) return fail(EROFS), -1;
    OpenFile& f = it->second;
    if (!f.mem) {
        // A file on the disk takes the write in a copy, which the handle
        // then has open.
        MemoryRef mem = from_disk(f.dos);
        if (!mem || !memory::adopt(handle, mem)) return -1;
        put(f.key, f.host, mem);
        f.mem = std::move(mem);
    }
    long at = dos::seek(handle, 0, SEEK_CUR);
    if (at < 0) return own_failure(last_error()), -1;
    long long end = static_cast<long long>(at) + static_cast<long long>(len);
    if (end > memory::size(*f.mem) && !probe::has_room(f.dos, end)) return -1;
    if (into::on()) {
        // Written out as it is written: a phase's files are not kept here.
        Overlay& o = g_overlay[f.key];
        int out = o.in_into ? into::open_again(f.host) : into::create(f.host);
        // Made now: what it holds so far (a copy of the file on the disk, or nothing) first.
        if (out >= 0 && (o.in_into || copy_out(*f.mem, out))) o.in_into = into::put(out, buf, len, at);
        if (out >= 0) into::close(out);
    }
    if (!memory::write(*f.mem, at, buf, len, content_kept(f.key))) return -1;
    if (dos::seek(handle, static_cast<long>(end), SEEK_SET) < 0) return own_failure(last_error()), -1;
    return static_cast<long>(len);
}

bool replace(int handle, std::string_view content) {
    auto it = g_open.find(handle);
    if (it == g_open.end()) return fail(EBADF);
    const OpenFile& f = it->second;
    Located at{f.key, f.host};
    if (!probe::may_replace(handle, !f.mem, f.dos, at, static_cast<long long>(content.size()))) return false;
    // The temporary file, as the conversion makes one.
    bool kept = content_kept(f.key);
    MemoryRef temp = memory::make(kept ? content : std::string_view());
    if (!temp) return false;
    Overlay& o = put(f.key, f.host, kept ? std::move(temp) : nullptr);
    if (!kept) o.dropped = static_cast<long>(content.size());
    write_out(o, content);
    return true;
}

bool rename_noreplace(std::string_view from, std::string_view to) {
    auto hf = locate(from), ht = locate(to);
    if (!hf || !ht) return fail(ENOENT);
    const Overlay* src = overlaid(hf->key);
    if (src ? src->state == Overlay::gone : !probe::exists(from, *hf)) return src ? fail(ENOENT) : false;
    if (probe::device(to)) return fail(EACCES);
    // A case variant of the new name counts as the new name, unless the
    // rehearsal has moved that file away.
    auto moved = [](const std::string& key) {
        const Overlay* o = overlaid(key);
        return o && o->state == Overlay::gone;
    };
    if (probe::name_taken(to, *ht, *hf, moved)) return fail(EEXIST);
    for (const auto& [key, o] : g_overlay)
        if (o.state != Overlay::gone && key != hf->key && probe::same_name(key, ht->key)) return fail(EEXIST);
    if (!probe::may_rename(from, to, *hf, *ht, src == nullptr)) return false;
    Overlay moved_file;
    if (src) moved_file = *src;
    else {
        moved_file.state = Overlay::renamed;
        moved_file.from_dos = std::string(from);
    }
    moved_file.host = ht->host;
    if (moved_file.in_into) into::rename(hf->host, ht->host);
    g_overlay[hf->key] = Overlay{};
    g_overlay[ht->key] = std::move(moved_file);
    // A handle open on the old name now has the file under the new one.
    for (auto& [handle, f] : g_open)
        if (f.key == hf->key) {
            f.key = ht->key;
            f.host = ht->host;
        }
    return true;
}

long find_file_size(std::string_view dos_path) {
    auto at = locate(dos_path);
    if (!at) return -1;
    if (const Overlay* o = overlaid(at->key)) {
        if (o->state == Overlay::gone) return fail(ENOENT), -1;
        if (o->state == Overlay::memory)
            return o->dropped >= 0 ? o->dropped : static_cast<long>(memory::size(*o->mem));
        Bypass b;
        return dos::find_file_size(o->from_dos);
    }
    probe::Look look = probe::look(dos_path, *at);
    if (look.kind == probe::Look::special)
        see(Sighting::special_file, std::string(dos_path),
            look.what + ": the conversion takes it for missing");
    Bypass b;
    return dos::find_file_size(dos_path);
}

FileKind file_kind(std::string_view dos_path) {
    int saved = last_error();
    auto at = locate(dos_path);
    set_last_error(saved);
    if (at) {
        if (const Overlay* o = overlaid(at->key)) {
            if (o->state == Overlay::gone) return FileKind::missing;
            if (o->state == Overlay::memory) return FileKind::regular;
            Bypass b;
            return dos::file_kind(o->from_dos);
        }
    }
    Bypass b;
    return dos::file_kind(dos_path);
}

bool copy_mode(std::string_view from_dos, int to_handle, bool writable) {
    auto it = g_open.find(to_handle);
    if (it == g_open.end() || !it->second.mem) return true;
    std::string disk(from_dos);
    if (auto at = locate(from_dos))
        if (const Overlay* o = overlaid(at->key); o && o->state == Overlay::renamed) disk = o->from_dos;
    int mode = probe::mode_of(disk);
    if (mode < 0) return true;
    if (Overlay* o = overlaid(it->second.key)) o->mode = (mode & 07777) | (writable ? kOwnerWrite : 0);
    return true;
}

void stream_closed(int handle, long consumed) {
    auto it = g_open.find(handle);
    if (it == g_open.end() || consumed < 0) return;
    long size = dos::file_length(handle);
    if (size <= consumed) return;
    // What the reader never took: content, not the blanks and end marks
    // that every reader drops anyway.
    long long lines = 0, from = -1;
    char buf[65536];
    for (long at = consumed; at < size;) {
        long n = dos::read_at(handle, buf, sizeof buf, at);
        if (n <= 0) break;
        for (long i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(buf[i]);
            if (c == '\n') ++lines;
            if (from < 0 && c > 32 && c != 26) from = at + i;
        }
        at += n;
    }
    if (from < 0) return;
    long long left = static_cast<long long>(size) - consumed;
    see(Sighting::unread_tail, it->second.dos,
        "the conversion stops reading at byte " + std::to_string(consumed) + " of " + std::to_string(size) +
            ": the last " + std::to_string(left) + " bytes (" + std::to_string(lines) +
            " line ends) are dropped");
}

}  // namespace rehearse

using namespace rehearse;

void set_rehearsal(bool on) {
    g_on = on;
    if (on) {
        memory::reset(true);
        return;
    }
    into::end();
    g_overlay.clear();
    g_located.clear();
    probe::reset();
    memory::reset(false);
}

int rehearsal_failure() { return g_own_error; }

std::string finish_into() {
    if (!into::on()) return {};
    std::string unread;
    for (auto& [key, o] : g_overlay) {
        if (o.in_into || o.state == Overlay::gone) continue;
        int out = into::create(o.host);
        if (out < 0) continue;
        bool ok = o.state == Overlay::renamed ? copy_disk(o.from_dos, out) : !o.mem || copy_out(*o.mem, out);
        if (!ok && unread.empty()) unread = probe::shown(o.host) + ": " + error_text(last_error());
        into::close(out);
    }
    std::string failure = into::end();
    return failure.empty() ? unread : failure;
}

std::vector<Change> rehearsal_changes() {
    std::vector<Change> out;
    std::set<std::string> moved_away;
    for (const auto& [key, o] : g_overlay)
        if (o.state == Overlay::renamed)
            if (auto from = locate(o.from_dos)) moved_away.insert(from->key);
    for (const auto& [key, o] : g_overlay) {
        if (o.state == Overlay::renamed) {
            auto from = locate(o.from_dos);
            long size = from ? probe::disk_size(from->host) : -1;
            out.push_back({Change::renamed, from ? probe::shown(from->host) : o.from_dos,
                           probe::shown(o.host), size, size});
        } else if (o.state == Overlay::memory) {
            long after = o.dropped >= 0 ? o.dropped : static_cast<long>(memory::size(*o.mem));
            long before = moved_away.count(key) ? -1 : probe::disk_size(o.host);
            out.push_back(
                {before < 0 ? Change::created : Change::rewritten, probe::shown(o.host), {}, before, after});
        }
    }
    return out;
}

void keep_written(bool kept) {
    g_keep_written = kept;
    if (kept) g_read_again.clear();
}

void keep_written_of(std::string_view dos_path) {
    if (auto at = locate(dos_path)) g_read_again.insert(at->key);
}

std::vector<Seen> take_sightings() {
    std::vector<Seen> out;
    out.swap(g_seen);
    return out;
}

}  // namespace dos
