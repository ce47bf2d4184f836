/*
 * Replays a recorded run up to each possible cut, gives the steps not yet durable every fate the
 * model builds, and hands each resulting disk to the judge. durable_from first finds the flush
 * that settles each step. explore then moves the cut forward, folding the settled leading steps
 * into a base disk and describing the window after them as a vector of fates, one per step. apply
 * replays that window in program order on a copy of the base, so a state is fully determined by
 * its base and its fates.
 */
#include "crash_model.h"

#include <algorithm>
#include <set>

namespace crash {

// The pointer belongs to this disk's shared bytes, so it must not outlive them. An empty file that
// exists gives a pointer to an empty string, not null. Each file number in names must have a slot
// in bytes, as the index is unchecked.
const std::string* Disk::at(const std::string& path) const {
    auto it = names.find(path);
    return it == names.end() ? nullptr : bytes[static_cast<std::size_t>(it->second)].get();
}

namespace {

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// Cuts at the last slash: "D/A/B" gives "D/A", so a flush of "D" does not settle that name. The
// result is compared as plain text with the path of a flush_dir, and both must be spelled alike.
std::string parent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool is_flush(const Op& op) { return op.kind == Kind::flush_file || op.kind == Kind::flush_dir; }
bool is_data(const Op& op) { return op.kind == Kind::write; }
// Truncate lands here too. It is ordered among the directory operations in the ext4 states,
// although durable_from settles it by a flush of its file.
bool is_meta(const Op& op) { return !is_flush(op) && !is_data(op); }

// The first flush after step i that makes it durable, or kNever.
std::vector<std::size_t> durable_from(const std::vector<Op>& ops) {
    auto next_dir_flush = [&](std::size_t i, const std::string& dir) {
        for (std::size_t j = i + 1; j < ops.size(); ++j)
            if (ops[j].kind == Kind::flush_dir && ops[j].path == dir) return j;
        return kNever;
    };
    std::vector<std::size_t> at(ops.size(), kNever);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        switch (op.kind) {
        case Kind::write:
        case Kind::truncate:
            for (std::size_t j = i + 1; j < ops.size() && at[i] == kNever; ++j)
                if (ops[j].kind == Kind::flush_file && ops[j].file == op.file) at[i] = j;
            break;
        case Kind::create:
        case Kind::unlink: at[i] = next_dir_flush(i, parent(op.path)); break;
        case Kind::link: at[i] = next_dir_flush(i, parent(op.to)); break;
        case Kind::rename: {
            std::size_t a = next_dir_flush(i, parent(op.path)), b = next_dir_flush(i, parent(op.to));
            // A rename touches two directories and is settled only when both are flushed: with
            // flushes at steps 3 and 5 the answer is 5. Within one directory the two are equal.
            at[i] = a == kNever || b == kNever ? kNever : std::max(a, b);
            break;
        }
        case Kind::flush_file:
        case Kind::flush_dir: at[i] = i; break;
        }
    }
    return at;
}

// Performs one step on the disk with the given fate. Only a write tells the torn and zero-filled
// fates apart; any other step treats whatever is not drop as kept.
void apply(Disk& disk, const Op& op, Fate fate) {
    if (fate == Fate::drop) return;
    auto edit = [&](int file) -> std::string& {
        // Copy on write: disks copied from one base share their file bytes, so changing them in
        // place would leak one state into the others. The reference stays valid because the disk
        // takes over the same string.
        auto copy = std::make_shared<std::string>(*disk.bytes[static_cast<std::size_t>(file)]);
        std::string& s = *copy;
        disk.bytes[static_cast<std::size_t>(file)] = std::move(copy);
        return s;
    };
    switch (op.kind) {
    case Kind::create: disk.names[op.path] = op.file; break;
    case Kind::write: {
        std::string& s = edit(op.file);
        std::size_t at = static_cast<std::size_t>(op.offset), len = op.bytes.size();
        if (fate == Fate::zeros) {
            // The size went out, the bytes did not.
            if (s.size() < at + len) s.resize(at + len, '\0');
            break;
        }
        if (fate == Fate::tear_half) len /= 2;
        if (fate == Fate::tear_sector) len = std::min<std::size_t>(len, 512);
        // Whole pages counted from the start of the write: 10000 bytes become 8192, and fewer than
        // 4096 become none.
        if (fate == Fate::tear_page) len = len / 4096 * 4096;
        // Growing first also fills any gap before the offset with zeros, and ensures that replace
        // overwrites exactly len bytes instead of inserting.
        if (s.size() < at + len) s.resize(at + len, '\0');
        s.replace(at, len, op.bytes, 0, len);
        break;
    }
    case Kind::truncate: edit(op.file).resize(static_cast<std::size_t>(op.offset), '\0'); break;
    case Kind::rename: {
        auto it = disk.names.find(op.path);
        // The name can be absent when the step that made it was lost in this state; the rename
        // then does nothing.
        if (it == disk.names.end()) break;
        // The number is read before the erase, which invalidates the iterator.
        int file = it->second;
        disk.names.erase(it);
        disk.names[op.to] = file;
        break;
    }
    case Kind::link:
        if (auto it = disk.names.find(op.path); it != disk.names.end()) disk.names[op.to] = it->second;
        break;
    case Kind::unlink: disk.names.erase(op.path); break;
    case Kind::flush_file:
    case Kind::flush_dir: break;
    }
}

const char* fate_word(Fate f) {
    switch (f) {
    case Fate::keep: return "kept";
    case Fate::drop: return "lost";
    case Fate::tear_half: return "torn at half";
    case Fate::tear_sector: return "torn after 512";
    case Fate::tear_page: return "torn at a page";
    case Fate::zeros: return "zero-filled";
    }
    return "?";
}

std::string describe(const Op& op) {
    switch (op.kind) {
    case Kind::create: return "create " + op.path;
    case Kind::write: return "write #" + std::to_string(op.file) + " +" + std::to_string(op.bytes.size());
    case Kind::truncate: return "truncate #" + std::to_string(op.file);
    case Kind::rename: return "rename " + op.path + " " + op.to;
    case Kind::link: return "link " + op.path + " " + op.to;
    case Kind::unlink: return "unlink " + op.path;
    case Kind::flush_file: return "flush #" + std::to_string(op.file);
    case Kind::flush_dir: return "flush " + op.path;
    }
    return "?";
}

}  // namespace

// With examples at 0 the counts are still complete and only the texts are left out. The judge runs
// once per state, so one with side effects sees each of them.
Found explore(const Trace& trace, const Judge& judge, std::size_t examples) {
    const std::vector<Op>& ops = trace.ops;
    const std::size_t n = ops.size();
    const std::vector<std::size_t> durable_at = durable_from(ops);
    const std::size_t done_pos = trace.console.find("\nDone.\n");
    // The marker is 7 characters long and counts as shown only when its last newline is out. In
    // "x\nDone.\n" it starts at 1 and ends at 8.
    const std::size_t done_end = done_pos == std::string::npos ? kNever : done_pos + 7;

    Found found;
    // Every step before `first` is on the disk for sure: `base` holds them.
    Disk base;
    base.names = trace.names;
    for (const std::string& b : trace.bytes) base.bytes.push_back(std::make_shared<const std::string>(b));
    std::size_t first = 0;

    // k is the number of steps already performed, so k = 0 is a cut before the run and k = n one
    // after it.
    for (std::size_t k = 0; k <= n; ++k) {
        std::vector<std::size_t> pending;
        for (std::size_t i = first; i < k; ++i)
            if (!is_flush(ops[i]) && (durable_at[i] == kNever || durable_at[i] >= k)) pending.push_back(i);
        // A settled step that follows a pending one must stay in the window, since applying it to
        // the base would run it ahead of the earlier step. It keeps the fate keep there.
        std::size_t now_first = pending.empty() ? k : pending.front();
        for (; first < now_first; ++first) apply(base, ops[first], Fate::keep);

        const std::size_t shown = k < n ? ops[k].shown : trace.console.size();
        const bool done_shown = done_end != kNever && shown >= done_end;
        // The last flush of anything: ext4 commits every directory step before it.
        std::size_t last_flush = kNever;
        // The test comes before the decrement, so i runs from k - 1 down to first without wrapping
        // below zero.
        for (std::size_t i = k; i-- > first;)
            if (is_flush(ops[i])) {
                last_flush = i;
                break;
            }

        std::vector<std::size_t> meta, data;
        std::map<int, std::vector<std::size_t>> data_of;
        for (std::size_t i : pending) {
            if (is_meta(ops[i])) meta.push_back(i);
            else {
                data.push_back(i);
                data_of[ops[i].file].push_back(i);
            }
        }
        // Counts the leading pending entries of meta that the last flush has committed. For
        // rename, create, write, flush_file with the cut after all four, both names are still
        // pending by the directory rule, yet meta_forced is 2.
        std::size_t meta_forced = 0;
        while (meta_forced < meta.size() && last_flush != kNever && meta[meta_forced] < last_flush)
            ++meta_forced;

        // Fate vectors start at first, which no longer moves for this k.
        auto index = [&](std::size_t i) { return i - first; };
        std::vector<Fate> all_kept(k - first, Fate::keep);
        // Duplicates are removed by fates, not by resulting disk: two different choices that yield
        // equal bytes count as two states.
        std::set<std::vector<Fate>> states;
        auto with = [&](const std::vector<std::size_t>& steps, Fate fate, std::vector<Fate> s) {
            for (std::size_t i : steps) s[index(i)] = fate;
            return s;
        };
        // Drops just the pending steps; settled ones in the window remain kept.
        const std::vector<Fate> none_kept = with(pending, Fate::drop, all_kept);
        states.insert(all_kept);
        states.insert(none_kept);
        for (std::size_t j = 0; j < pending.size(); ++j) {
            std::size_t p = pending[j];
            std::vector<Fate> lost = all_kept, alone = none_kept, prefix = none_kept;
            lost[index(p)] = Fate::drop;
            states.insert(lost);
            if (is_data(ops[p])) {
                for (Fate f : {Fate::tear_half, Fate::zeros}) {
                    lost[index(p)] = f;
                    states.insert(lost);
                }
                // Up to 512 bytes this tear would equal the whole write. A write of 1000 bytes
                // gets all three: 500 bytes, zero-filled, and 512 bytes.
                if (ops[p].bytes.size() > 512) {
                    lost[index(p)] = Fate::tear_sector;
                    states.insert(lost);
                }
            }
            alone[index(p)] = Fate::keep;
            states.insert(alone);
            // Holds the steps before p, without p itself. The full prefix is all_kept, already in
            // the set.
            for (std::size_t q = 0; q < j; ++q) prefix[index(pending[q])] = Fate::keep;
            states.insert(prefix);
        }
        // ext4: directory steps kept as a prefix, no fewer than the journal
        // has committed; writes all or none.
        auto meta_prefix = [&](std::size_t m, std::vector<Fate> s) {
            for (std::size_t q = 0; q < meta.size(); ++q) s[index(meta[q])] = q < m ? Fate::keep : Fate::drop;
            return s;
        };
        for (std::size_t m = meta_forced; m <= meta.size(); ++m) {
            states.insert(meta_prefix(m, all_kept));
            states.insert(meta_prefix(m, with(data, Fate::drop, all_kept)));
        }
        // ext4: one file's writes as a prefix, the rest all or none.
        for (auto& [file, writes] : data_of) {
            for (std::vector<Fate> rest : {all_kept, with(data, Fate::drop, all_kept)}) {
                // When every pending entry of meta is forced the two values coincide, and the set
                // absorbs the repeats.
                for (std::size_t m : {meta_forced, meta.size()}) {
                    std::vector<Fate> s0 = meta_prefix(m, rest);
                    for (std::size_t j = 0; j <= writes.size(); ++j) {
                        std::vector<Fate> s = s0;
                        for (std::size_t q = 0; q < writes.size(); ++q)
                            s[index(writes[q])] = q < j ? Fate::keep : Fate::drop;
                        states.insert(s);
                        // A write of 4096 bytes or less would tear to all or nothing, which keep
                        // and drop already cover.
                        if (j < writes.size() && ops[writes[j]].bytes.size() > 4096) {
                            s[index(writes[j])] = Fate::tear_page;
                            states.insert(s);
                        }
                    }
                }
            }
        }

        // Tests a finished state against the ext4 rules, however it was built, because the general
        // choices above can also produce states ext4 could hold.
        auto on_ext4 = [&](const std::vector<Fate>& s) {
            bool meta_lost = false;
            std::map<int, bool> file_stopped;
            for (std::size_t i = first; i < k; ++i) {
                Fate f = s[index(i)];
                const Op& op = ops[i];
                if (is_meta(op)) {
                    if (f == Fate::drop && last_flush != kNever && i < last_flush) return false;
                    // Something kept after something lost breaks the journal's order.
                    if (f == Fate::keep && meta_lost) return false;
                    if (f == Fate::drop) meta_lost = true;
                } else if (is_data(op)) {
                    if (f == Fate::zeros || f == Fate::tear_half || f == Fate::tear_sector) return false;
                    bool& stopped = file_stopped[op.file];
                    if (f != Fate::drop && stopped) return false;
                    // A page-torn write also stops its file: it may be the last one to arrive, and
                    // every later write of that file must be dropped. Other files are unaffected.
                    if (f != Fate::keep) stopped = true;
                }
            }
            return true;
        };

        for (const std::vector<Fate>& s : states) {
            Disk disk = base;
            // Replays the whole window, settled steps included, because a later step may depend on
            // a name or length left by an earlier one.
            for (std::size_t i = first; i < k; ++i) apply(disk, ops[i], s[index(i)]);
            ++found.states;
            std::string wrong = judge(disk, done_shown);
            if (wrong.empty()) continue;
            ++found.bad;
            bool ext4 = on_ext4(s);
            // This count and the next are both subsets of bad and may overlap.
            if (ext4) ++found.bad_on_ext4;
            if (done_shown) ++found.bad_after_done;
            if (found.examples.size() < examples) {
                std::string e = "cut after step " + std::to_string(k) + " of " + std::to_string(n) +
                                (done_shown ? " (\"Done.\" shown)" : "") + (ext4 ? " [ext4]" : "") + ":";
                // Lists only the pending steps, as the fates of the others are fixed.
                for (std::size_t i : pending)
                    e += " " + describe(ops[i]) + " " + fate_word(s[index(i)]) + ";";
                found.examples.push_back(e + " -> " + wrong);
            }
        }
    }
    return found;
}

}  // namespace crash
