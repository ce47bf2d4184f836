// Damage to a generated installation. Every damage knows where the
// generator put each value (its 1a line), picks its target from the seed and
// leaves one line saying what it did.
#include "install_damage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace gen {

namespace {

namespace fs = std::filesystem;

class Rng {
public:
    // The added constant gives seed 0 a starting state other than zero.
    explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A zero `n` gives 0 without drawing, so the state does not advance; any other `n` uses up one
    // draw. Adding or dropping a call changes every later choice made from the same generator.
    unsigned below(unsigned n) { return n ? static_cast<unsigned>(next() % n) : 0; }
    // Both ends are included, and `lo` must not be above `hi`, since the width is computed in
    // unsigned arithmetic.
    unsigned range(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        // The list must not be empty: below(0) gives 0 and element 0 would not exist. The result
        // refers into the list, so the list has to outlive it.
        return v[below(static_cast<unsigned>(v.size()))];
    }

private:
    std::uint64_t s_;
};

// Only a regular file is read or written here: an earlier damage may have
// put a FIFO in a file's place, and opening that would wait for a writer.
bool regular(const std::string& path) {
    // lstat looks at the link itself, so a symbolic link to a regular file does not count as
    // regular either.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives an empty string for a missing or special file as well as for an empty one; callers that
// must tell these apart filter with existing() first.
std::string slurp(const std::string& path) {
    if (!regular(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content. Unlike slurp() it lets a missing path through, so it can also create
// a file, but not the directory for it. Links, FIFOs and directories are left as they are.
void spill(const std::string& path, const std::string& bytes) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The CR LF lines of a generated file, without their line ends.
std::vector<std::string> lines_of(const std::string& path) {
    // A last line without CR LF is still returned: "a\r\nb" gives "a" and "b". In that case `at`
    // moves past the end, which stops the loop.
    std::vector<std::string> out;
    std::string s = slurp(path);
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t lf = s.find("\r\n", at);
        if (lf == std::string::npos) lf = s.size();
        out.push_back(s.substr(at, lf - at));
        at = lf + 2;
    }
    return out;
}

// Ends every line with CR LF, the last one too, so a file that was cut in the middle of a line
// gains a line end when it passes through lines_of() and back.
void put_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\r\n";
    spill(path, s);
}

// Sets line `n` (0-based) of a file; false when the file is shorter.
bool set_line(const std::string& path, std::size_t n, const std::string& value) {
    // The file is rewritten whole, and only if the line exists. A missing or special file reads as
    // no lines, so it gives false and nothing is created.
    auto lines = lines_of(path);
    if (n >= lines.size()) return false;
    lines[n] = value;
    put_lines(path, lines);
    return true;
}

std::string num(unsigned long v) { return std::to_string(v); }

// Turns generator parameters into host paths and line positions. The paths come from the
// parameters and not from the disk, so a listed file may be gone after an earlier damage. `p` is a
// reference and must outlive the object.
struct Where {
    const Params& p;
    std::string root;
    std::string ctrl(const char* name) const { return root + "/CTRL/" + name; }
    std::string node(unsigned n) const { return root + "/NODE" + num(n) + "/NODE.CFG"; }
    std::string index(unsigned i) const { return root + "/INDX/SUBS/" + sub_code(i) + ".IXT"; }
    std::string users(const char* name) const { return root + "/DATA/USER/" + name; }

    std::vector<std::string> config_files() const {
        std::vector<std::string> f;
        for (unsigned n = 1; n <= p.nodes; ++n) f.push_back(node(n));
        for (const char* c :
             {"MAIN.CFG", "GRPS.CFG", "SUBS.CFG", "LIBS.CFG", "DIRS.CFG", "XTRN.CFG", "QNET.CFG"})
            f.push_back(ctrl(c));
        return f;
    }
    std::vector<std::string> index_files() const {
        std::vector<std::string> f;
        for (unsigned i : indexed_subs(p)) f.push_back(index(i));
        return f;
    }
    std::vector<std::string> all_files() const {
        auto f = config_files();
        for (auto& i : index_files()) f.push_back(i);
        f.push_back(users("NAME.DAT"));
        f.push_back(users("USER.DAT"));
        return f;
    }
    // 0-based lines of values the generator writes.
    std::size_t main_dirs_line() const { return 7 + p.nodes; }  // parent of DATA, then INDX, EXEC
    // Skips the editor count, three lines per editor, the program count and 15 lines per earlier
    // program. With 2 editors, program 1 starts at 1 + 6 + 1 + 15 = 23. It must follow the layout
    // xtrn_cfg() writes.
    std::size_t xtrn_program_base(unsigned i) const { return 1 + 3 * p.editors + 1 + 15 * i; }
};

// A place where a configuration file states how many records follow: its 0-based line, the highest
// value allowed and the value the generator wrote there.
struct Count {
    std::string path;
    std::size_t line;
    unsigned limit, present;
};

std::vector<Count> counts(const Where& w) {
    const Params& p = w.p;
    std::vector<Count> c = {
        {w.ctrl("MAIN.CFG"), 6, 250, p.nodes},
        {w.ctrl("GRPS.CFG"), 0, 10000, p.groups},
        {w.ctrl("SUBS.CFG"), 0, 20000, p.subs},
        {w.ctrl("LIBS.CFG"), 0, 10000, p.libs},
        {w.ctrl("DIRS.CFG"), 0, 20000, p.dirs},
        {w.ctrl("XTRN.CFG"), 0, 500, p.editors},
        {w.ctrl("XTRN.CFG"), 1 + 3 * p.editors, 500, p.programs},
        {w.ctrl("QNET.CFG"), 4, 500, p.hubs},
    };
    for (unsigned n = 1; n <= p.nodes; ++n) c.push_back({w.node(n), 35, 500, p.results});
    if (p.hubs > 0) c.push_back({w.ctrl("QNET.CFG"), 6, 500, p.hub_subs});
    return c;
}

// Drops the root and the slash after it; `path` must lie under the root.
std::string rel(const Where& w, const std::string& path) { return path.substr(w.root.size() + 1); }

// An index entry as the generator writes them.
std::string index_entry(unsigned k) {
    char b[160];
    std::snprintf(b, sizeof b, "ABCDEFGH!%08x some text\r\n%08x to someone\r\nthe third line\r\n", k, k + 1);
    return b;
}

}  // namespace

// The table is indexed by the enum value, so its order must match the enum's. The assertion checks
// only the number of names, not their order, and `count_` itself has no name.
const char* damage_name(Damage d) {
    static const char* const names[] = {
        "cut file",          "empty file",         "count over limit",  "count over present",
        "unknown name",      "NUL bytes",          "over-long line",    "TAB in value",
        "CR-only line ends", "broken index",       "over-full index",   "partial user record",
        ".V1A present",      "unmapped directory", "missing directory", "locked file",
        "special file",      "leftover temporary", "read-only",
    };
    static_assert(std::size(names) == static_cast<std::size_t>(Damage::count_));
    return names[static_cast<int>(d)];
}

// The seed is changed by a different constant here than in damages_for(), so that sizes and
// damages come from different draws. The sizes must stay within check_params(), or
// write_installation() refuses them.
Params small_params(std::uint64_t seed) {
    Rng r(seed ^ 0x5EEDull);
    Params p;
    p.seed = seed;
    p.nodes = r.range(1, 3);
    p.results = r.range(0, 3);
    p.groups = r.range(1, 3);
    p.subs = r.range(1, 6);
    p.libs = r.range(0, 2);
    // Directories need a library to belong to; check_params() rejects directories when there are
    // no libraries.
    p.dirs = p.libs ? r.range(0, 4) : 0;
    p.hubs = r.range(0, 2);
    p.hub_subs = r.range(0, std::min(3u, p.subs));
    p.editors = r.range(0, 2);
    p.programs = r.range(0, 3);
    // Capped at the number of sub-boards, as check_params() demands.
    p.indexes = r.range(0, p.subs);
    p.entries = r.range(1, 20);
    p.users = r.range(0, 6);
    return p;
}

// The kinds are drawn independently, so one kind may come up twice and a later damage may meet a
// tree already changed by an earlier one. `most` has to be at least 1.
std::vector<Damage> damages_for(std::uint64_t seed, unsigned most) {
    Rng r(seed ^ 0xDA4A6Eull);
    std::vector<Damage> d;
    if (r.chance(15)) return d;  // a valid installation
    unsigned n = r.range(1, most);
    for (unsigned i = 0; i < n; ++i)
        d.push_back(static_cast<Damage>(r.below(static_cast<unsigned>(Damage::count_))));
    return d;
}

// Each case picks a target, changes it and reports through say(). A case that finds no usable
// target returns without a line, so `out.done` can hold fewer entries than damages asked for.
// Damages are applied one after another to the same tree, which is why targets are checked on disk
// first.
void apply_damage(const std::string& root, const std::string& outside, const Params& p, Damage d,
                  std::uint64_t seed, Damaged& out) {
    // There are fewer than 31 kinds, so seed and kind together give distinct values: seed 1 with
    // kind 18 gives 50, seed 2 with kind 0 gives 63. The same kind with the same seed repeats its
    // draws.
    Rng r(seed * 31 + static_cast<unsigned>(d) + 1);
    Where w{p, root};
    std::string said = std::string(damage_name(d)) + ": ";
    auto say = [&](const std::string& what) { out.done.push_back(said + what); };
    // Keeps the regular files that are still there, so links, FIFOs and directories left by
    // earlier damages are never picked as targets.
    auto existing = [&](std::vector<std::string> files) {
        std::vector<std::string> e;
        for (auto& f : files) {
            struct stat st;
            if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) e.push_back(f);
        }
        return e;
    };
    switch (d) {
    case Damage::cut_file: {
        auto files = existing(w.all_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        std::string s = slurp(f);
        // The position is below the size, so a file with content loses at least one byte; it may
        // lose all of them.
        std::size_t at = s.empty() ? 0 : r.below(static_cast<unsigned>(s.size()));
        spill(f, s.substr(0, at));
        say(rel(w, f) + " cut to " + num(at) + " bytes");
        return;
    }
    case Damage::empty_file: {
        auto files = existing(w.all_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        // In about three of ten cases the content becomes 1 to 600 NUL bytes instead of nothing,
        // so the file has a size but no text.
        spill(f, r.chance(30) ? std::string(r.range(1, 600), '\0') : std::string());
        say(rel(w, f) + " emptied");
        return;
    }
    case Damage::count_over_limit:
    case Damage::count_over_present: {
        // `auto` copies the chosen entry; a reference would point into the temporary list, which
        // is gone after this statement.
        auto c = r.pick(counts(w));
        unsigned v = d == Damage::count_over_limit ? c.limit + 1 : c.present + 1;
        if (set_line(c.path, c.line, num(v)))
            say(rel(w, c.path) + " line " + num(c.line + 1) + " = " + num(v));
        return;
    }
    case Damage::unknown_name: {
        // A kind that has no records in this installation falls through to the program type, the
        // last branch. With k = 2 and no hubs, for example, a program is damaged, or nothing if
        // there are no programs either.
        unsigned k = r.below(4);
        if (k == 0) {
            unsigned s = r.below(p.subs);
            if (set_line(w.ctrl("SUBS.CFG"), 1 + 11 * s, "NOGROUP"))
                say("SUBS.CFG sub-board " + num(s + 1) + " group");
        } else if (k == 1 && p.dirs) {
            unsigned s = r.below(p.dirs);
            bool sort = r.chance(50);
            // One count line, then 19 lines per directory: offset 0 is the library, offset 18 the
            // sort type.
            if (set_line(w.ctrl("DIRS.CFG"), 1 + 19 * s + (sort ? 18 : 0), sort ? "XX" : "NOLIB"))
                say(std::string("DIRS.CFG directory ") + num(s + 1) + (sort ? " sort type" : " library"));
        } else if (k == 2 && p.hubs && p.hub_subs) {
            unsigned j = r.below(p.hub_subs);
            if (set_line(w.ctrl("QNET.CFG"), 8 + 3 * j, "NOSUCH"))
                say("QNET.CFG hub 1 sub-board code " + num(j + 1));
        } else if (p.programs) {
            unsigned i = r.below(p.programs);
            if (set_line(w.ctrl("XTRN.CFG"), w.xtrn_program_base(i) + 12, "Q"))
                say("XTRN.CFG program " + num(i + 1) + " type");
        }
        return;
    }
    case Damage::nul_bytes:
    case Damage::long_line:
    case Damage::tab_in_value: {
        auto files = existing(w.config_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        auto lines = lines_of(f);
        if (lines.empty()) return;
        // Only the first 40 lines are candidates. In SUBS.CFG that covers the count and at most
        // part of the fourth sub-board.
        std::size_t n = r.below(static_cast<unsigned>(std::min<std::size_t>(lines.size(), 40)));
        if (d == Damage::nul_bytes)
            lines[n].insert(r.below(static_cast<unsigned>(lines[n].size() + 1)), std::string(2, '\0'));
        else if (d == Damage::long_line) lines[n] += std::string(r.range(250, 400), 'x');
        else
            lines[n].insert(r.below(static_cast<unsigned>(lines[n].size() + 1)),
                            r.chance(50) ? "\t" : "\t\tcomment");
        put_lines(f, lines);
        say(rel(w, f) + " line " + num(n + 1));
        return;
    }
    case Damage::cr_only: {
        auto files = existing(w.config_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        std::string s = slurp(f), t;
        // Drops only an LF that follows a CR, so "a\r\nb" becomes "a\rb" while an LF standing
        // alone stays.
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!(s[i] == '\n' && i > 0 && s[i - 1] == '\r')) t += s[i];
        spill(f, t);
        say(rel(w, f));
        return;
    }
    case Damage::broken_index: {
        auto files = existing(w.index_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        std::string s = slurp(f);
        unsigned how = r.below(4);
        if (how == 0) {
            // The extra byte moves the cut off an entry boundary when the entries are equally
            // long: three entries of 100 bytes are cut at 201, one byte into the third.
            spill(f, s.substr(0, s.size() * 2 / 3 + 1));
            say(rel(w, f) + " cut in an entry");
        } else if (how == 1) {
            unsigned n = r.range(0, 3);
            std::string fast;
            char head[32];
            // The header is the entry count in five decimal digits, then the same value in eight
            // hex digits: n = 2 gives "00002" and "00000002". The entries follow in their usual
            // form, and with n = 0 only the header remains.
            std::snprintf(head, sizeof head, "%05u\r\n%08x\r\n", n, n);
            fast = head;
            for (unsigned k = 0; k < n; ++k) fast += index_entry(k);
            spill(f, fast);
            say(rel(w, f) + " already a fast index");
        } else if (how == 2) {
            std::string g;
            for (unsigned k = r.range(1, 300); k > 0; --k) g += static_cast<char>(r.below(256));
            spill(f, s + g);
            say(rel(w, f) + " with garbage at its end");
        } else {
            // The extra line in front also shifts every later line by one, so the three-line
            // entries no longer start where a reader counting in threes expects them.
            spill(f, std::string(r.range(82, 200), 'L') + "\r\n" + s);
            say(rel(w, f) + " with an over-long line");
        }
        return;
    }
    case Damage::overfull_index: {
        std::vector<unsigned> subs = indexed_subs(p);
        // When no sub-board has an index, one is created for the first sub-board. The 5001 entries
        // are one more than check_params() allows as `entries`.
        unsigned sub = subs.empty() ? 0 : r.pick(subs);
        std::string s;
        for (unsigned k = 0; k < 5001; ++k) s += index_entry(k);
        spill(w.index(sub), s);
        say(rel(w, w.index(sub)) + " with 5001 entries");
        return;
    }
    case Damage::partial_user: {
        bool names = r.chance(40);
        std::string f = w.users(names ? "NAME.DAT" : "USER.DAT");
        std::string s = slurp(f);
        // The chance is drawn only for USER.DAT. The file is then set to 65536 records of 448
        // bytes, one more than the generator's own limit of 65535, and the added part reads as
        // zero bytes.
        if (!names && r.chance(5)) {
            // One record above what the user phase may number, as a sparse file.
            if (regular(f) && ::truncate(f.c_str(), 65536LL * 448) == 0) say("USER.DAT of 65536 records");
            return;
        }
        // The tail is shorter than one record, 32 bytes for names and 448 for users, so a file of
        // whole records cannot end on a record boundary afterwards.
        spill(f, s + std::string(r.range(1, names ? 31 : 447), 'P'));
        say(rel(w, f) + " ends in a partial record");
        return;
    }
    case Damage::v1a_present: {
        std::string f = w.users(r.chance(50) ? "NAME.V1A" : "USER.V1A");
        spill(f, "kept from an earlier run");
        say(rel(w, f));
        return;
    }
    case Damage::unmapped_dir: {
        unsigned k = r.below(3);
        if (k == 0) {
            // DATA, INDX and EXEC parents stand on three consecutive lines after the node
            // directories, so an offset of 0 to 2 reaches each of them.
            std::size_t line = w.main_dirs_line() + r.below(3);
            if (set_line(w.ctrl("MAIN.CFG"), line, "D:\\"))
                say("MAIN.CFG line " + num(line + 1) + " on drive D:");
        } else if (k == 1) {
            unsigned n = r.range(1, p.nodes);
            if (set_line(w.node(n), 20, "D:\\")) say("NODE" + num(n) + " control directory on drive D:");
        } else {
            unsigned n = r.range(1, p.nodes);
            if (set_line(w.ctrl("MAIN.CFG"), 6 + n, "E:\\NODE" + num(n)))
                say("MAIN.CFG node " + num(n) + " on drive E:");
        }
        return;
    }
    case Damage::missing_dir: {
        unsigned k = r.below(4);
        std::error_code ec;
        if (k == 0) {
            // The files inside go too, so damages applied after this one find fewer targets.
            fs::remove_all(root + "/INDX/SUBS", ec);
            say("INDX/SUBS removed");
        } else if (k == 1) {
            fs::remove_all(root + "/DATA/USER", ec);
            say("DATA/USER removed");
        } else if (k == 2) {
            unsigned n = r.range(1, p.nodes);
            if (set_line(w.ctrl("MAIN.CFG"), 6 + n, "..\\NOWHERE" + num(n)))
                say("MAIN.CFG node " + num(n) + " directory missing");
        } else {
            // Only the first two of the three parent lines, those for DATA and INDX, can be hit
            // here.
            std::size_t line = w.main_dirs_line() + r.below(2);
            if (set_line(w.ctrl("MAIN.CFG"), line, "..\\NOWHERE"))
                say("MAIN.CFG line " + num(line + 1) + " missing");
        }
        return;
    }
    case Damage::locked_file: {
        auto files = existing(w.all_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        // Nothing changes on disk. The path is handed to the caller, who has to take the lock and
        // hold it while the conversion runs.
        out.lock.push_back(f);
        say(rel(w, f) + " held by another program");
        return;
    }
    case Damage::special_file: {
        auto files = existing(w.all_files());
        if (files.empty()) return;
        const std::string& f = r.pick(files);
        unsigned how = r.below(4);
        std::error_code ec;
        if (how == 3) {
            std::string target = outside + "/" + fs::path(f).filename().string() + num(r.below(1000000));
            if (!regular(f)) return;
            // The copy is made before the original is removed, so the link leads to the same bytes
            // and only the location differs.
            fs::copy_file(f, target, fs::copy_options::overwrite_existing, ec);
            fs::remove(f, ec);
            fs::create_symlink(target, f, ec);
            say(rel(w, f) + " a link out of the drives");
            return;
        }
        // The name must be free first: mkfifo, create_directory and create_symlink all fail on an
        // existing entry.
        fs::remove(f, ec);
        if (how == 0) {
            ::mkfifo(f.c_str(), 0644);
            say(rel(w, f) + " a FIFO");
        } else if (how == 1) {
            fs::create_directory(f, ec);
            say(rel(w, f) + " a directory");
        } else {
            fs::create_symlink("/dev/null", f, ec);
            say(rel(w, f) + " a link to a device");
        }
        return;
    }
    case Damage::leftover_temp: {
        std::vector<std::string> dirs = {root + "/CTRL", root + "/NODE1", root + "/INDX/SUBS"};
        std::string dir = r.pick(dirs);
        std::error_code ec;
        // An earlier damage may have removed INDX/SUBS, and spill() does not create directories.
        if (!fs::is_directory(dir, ec)) return;
        // The name has the form bench_baseline's replace_file() gives its temporary files, with
        // 4242 in the place of the process id.
        spill(dir + "/~1ato1b.4242.0", "half a file");
        say(rel(w, dir) + "/~1ato1b.4242.0");
        return;
    }
    case Damage::read_only: {
        std::vector<std::string> targets = w.all_files();
        for (const char* dir : {"CTRL", "NODE1", "INDX/SUBS", "DATA/USER"})
            targets.push_back(root + "/" + dir);
        const std::string& f = r.pick(targets);
        struct stat st;
        // The targets are not filtered by existing() because directories are wanted too. Links are
        // refused here since chmod follows them and would change the mode of whatever they lead
        // to, /dev/null included.
        if (::lstat(f.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
        ::chmod(f.c_str(), S_ISDIR(st.st_mode) ? 0555 : 0444);
        say(rel(w, f) + (S_ISDIR(st.st_mode) ? " takes no new files" : " cannot be written"));
        return;
    }
    case Damage::count_: return;
    }
}

}  // namespace gen
