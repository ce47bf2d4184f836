// Writes a release 1a installation: every configuration file in its 1a
// layout, the message indexes and the user files, with values drawn from
// a seeded generator so that a size and a seed always give the same bytes.
// Directory values are relative to NODE1, so the tree works wherever it is
// mapped; some names and codes are written in lower case, as operators do,
// so that the lookups that ignore case are exercised.
#include "install_gen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace gen {

namespace {

// splitmix64: small, fast, and the same on every host.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    // Every call advances the state by one fixed step, so the values depend on the order and
    // number of draws. A draw added in the middle of a builder changes everything that builder
    // writes after it.
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    unsigned below(unsigned n) { return n ? static_cast<unsigned>(next() % n) : 0; }
    // Both ends are included; `lo` must not be above `hi`.
    unsigned range(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t s_;
};

constexpr std::string_view kWords[] = {"alpha", "board", "cable", "delta", "echo",  "files", "games", "hello",
                                       "index", "jolly", "kilo",  "lunar", "modem", "night", "orbit", "pixel",
                                       "quick", "radio", "sysop", "token", "ultra", "vapor", "waves", "xenon",
                                       "yodel", "zebra", "Amiga", "Basic", "Turbo", "Pascal"};

// Joins random words with single spaces, never longer than `max_len`, and stops when the next word
// does not fit or, one time in five, after any word. With a limit of 12, "alpha board" takes 11
// and nothing more can follow.
std::string words(Rng& r, std::size_t max_len) {
    std::string s;
    for (;;) {
        std::string_view w = kWords[r.below(std::size(kWords))];
        std::size_t need = s.empty() ? w.size() : w.size() + 1;
        if (s.size() + need > max_len) break;
        if (!s.empty()) s += ' ';
        s += w;
        if (r.chance(20)) break;
    }
    // Reached only when the first word drawn was already too long, which takes a limit below six;
    // the result is then a cut "alpha", so it is empty only for a limit of 0.
    if (s.empty()) s = std::string(kWords[0].substr(0, max_len));
    return s;
}

// `sizeof set - 1` keeps the string's closing NUL out of the draw.
std::string alnum(Rng& r, std::size_t len) {
    static constexpr char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += set[r.below(sizeof set - 1)];
    return s;
}

// Every character gets its own 12 percent chance, so the result is in set order, has no repeats,
// averages about three characters and may be empty, which gives an empty line in the file.
std::string flags(Rng& r) {
    static constexpr char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!";
    std::string s;
    for (char c : std::string_view(set, sizeof set - 1))
        if (r.chance(12)) s += c;
    return s;
}

std::string yn(Rng& r) {
    static constexpr const char* v[] = {"Y", "N", "y", "n"};
    return v[r.below(4)];
}

std::string num(unsigned long v) { return std::to_string(v); }

// Changes ASCII letters only and ignores the locale, so the bytes do not depend on the host's
// settings.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Lines of a configuration file, each ended with CR LF.
class Lines {
public:
    // One `<<` is exactly one file line, and an empty value still makes an empty line. The
    // builders draw random values inside long chains of these; C++17 evaluates such a chain from
    // left to right, which keeps the draws in file order.
    Lines& operator<<(std::string_view v) {
        out_.append(v);
        out_ += "\r\n";
        return *this;
    }
    const std::string& str() const { return out_; }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    std::string out_;
};

// Message of the failure that make_dir() or put() met. write_installation() clears it at the start
// and returns it at the end, so two installations must not be written at the same time in one
// process.
std::string g_error;

// A path that already exists is accepted, so a tree can be generated over an earlier one. Only the
// last component is created; parents have to come first.
bool make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    g_error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

bool put(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        g_error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands on the left so that it runs even after a short write. Its result counts
    // because buffered bytes may reach the disk only here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) g_error = "cannot write " + path;
    return ok;
}

// Writes 36 fixed lines, then four lines per result code. apply_damage() and counts() address some
// of these lines by number, so an inserted line has to be carried over to install_damage.cpp.
std::string node_cfg(Rng& r, unsigned node, const Params& p) {
    static constexpr const char* rates[] = {"300", "1200", "2400", "9600", "14400", "28800", "33600"};
    Lines l;
    // One file line (or a few) per source line, numbered: kept as laid out.
    // clang-format off
    l << num(node)                                  // 1 node number
      << "Node " + num(node) + " " + words(r, 30)    // 2 name
      << "555-" + num(1000 + node)                   // 3 phone
      << "Enter your name:"                          // 4 logon prompt
      << yn(r) << yn(r)                              // 5, 6
      << num(r.below(3))                             // 7 validation user (0 becomes 1)
      << rates[r.below(4)]                           // 8 minimum connect rate
      << num(r.below(18)) << num(r.range(60, 120))   // 9, 10 ages
      << num(r.range(10, 99))                        // 11 minimum main level
      << flags(r)                                    // 12 required main flags
      << num(r.below(5))                             // 13 billing dollars
      << yn(r)                                       // 14 local editor
      << "qedit.exe %f" << "list.com %f"             // 15, 16
      << "event" + num(node) + ".bat"                // 17 daily event
      << "N"                                         // 18 ignored
      << yn(r)                                       // 19 merge text
      << (r.chance(30) ? "0" : "25")                 // 20 screen length
      << ".." << "..\\"                              // 21, 22 parents of CTRL and TEXT
      << "..\\node" + num(node) + "\\temp"           // 23 temporary directory
      << num(r.range(1, 4)) << num(r.range(3, 7))    // 24, 25 port and IRQ
      << (r.chance(50) ? "3f8" : "2F8")              // 26 I/O address
      << "38400"                                     // 27 DTE rate
      << yn(r) << yn(r)                              // 28, 29
      << "at&f&c1&d2" << "ATM0" << "at" << "atdt" << "ATH1M0" << "ata"  // 30..35
      << num(p.results);                             // 36 result count
    // clang-format on
    for (unsigned i = 0; i < p.results; ++i) {
        // The rates repeat after seven entries: result 8 gets rates[1], "1200".
        l << num(i) << rates[i % std::size(rates)] << num(r.range(30, 3400)) << "CON" + num(i % 100000);
    }
    return l.str();
}

// Seven lines ending in the node count, one directory per node, 35 settings, ten groups of six
// lines and a table of 100 levels with four lines each. The lines after the node directories move
// with the number of nodes.
std::string main_cfg(Rng& r, const Params& p) {
    Lines l;
    l << "Bench " + words(r, 30) << "BENCHBBS"
      << "Somewhere, " + words(r, 20) << "The Sysop"
      << "The Guru"
      << "secret" << num(p.nodes);
    for (unsigned n = 1; n <= p.nodes; ++n) {
        std::string d = "..\\NODE" + num(n);
        // Every third node is written in lower case with a closing backslash, so node 3 becomes
        // "..\node3\". Readers have to accept both spellings of a directory.
        if (n % 3 == 0) d = lower(d) + "\\";
        l << d;
    }
    // A few file lines per source line, numbered: kept as laid out.
    // clang-format off
    l << ".." << ".." << "..\\"                   // S1..S3 parents of DATA, INDX, EXEC
      << "logon.bat" << "logoff.bat" << "daily.bat" << "N" << "timed.bat"  // S4..S8
      << yn(r) << "04:30" << num(r.range(0, p.nodes + 1))                 // S9..S11
      << yn(r) << (r.chance(30) ? "?" : yn(r)) << yn(r)                   // S12..S14
      << yn(r) << yn(r) << yn(r) << yn(r)                                 // S15..S18
      << "90" << "30" << "10" << "10000" << "100000"                      // S19..S23
      << "newpass" << "magic" << "newuser" << (r.chance(50) ? "" : "newout")  // S24..S27
      << "10" << "10" << flags(r) << flags(r) << flags(r) << flags(r)         // S28..S33
      << "1000" << "60";                                                  // S34, S35
    // clang-format on
    for (int v = 0; v < 10; ++v)
        l << num(r.below(100)) << flags(r) << num(r.below(100)) << flags(r) << flags(r) << flags(r);
    // Computed without any draw: level 25 gives 250, 60, 3 and 125.
    for (unsigned long lv = 0; lv < 100; ++lv)
        l << num(lv * 10) << num(lv * 2 + 10) << num(lv / 10 + 1) << num(100 + lv);
    return l.str();
}

// Turns a 0-based index into a 1-based name. grps_cfg() defines the groups and subs_cfg() refers
// to them through this one function, so the references always match.
std::string group_name(unsigned i) { return "GRP" + num(i + 1); }
std::string lib_name(unsigned i) { return "LIB" + num(i + 1); }

std::string grps_cfg(Rng& r, const Params& p) {
    Lines l;
    l << num(p.groups);
    for (unsigned i = 0; i < p.groups; ++i)
        l << "Group " + num(i + 1) + " " + words(r, 25) << group_name(i) << num(r.below(100))
          << num(r.below(21)) << flags(r);
    return l.str();
}

std::string subs_cfg(Rng& r, const Params& p) {
    Lines l;
    // A size estimate to avoid regrowing the string; a wrong guess costs time, not correctness.
    l.reserve(p.subs * 120u);
    l << num(p.subs);
    for (unsigned i = 0; i < p.subs; ++i) {
        // Needs at least one group: with none, below(0) would still give 0 and name a group that
        // GRPS.CFG does not hold. check_params() sees to that.
        std::string g = group_name(r.below(p.groups));
        std::string code = sub_code(i);
        l << (r.chance(25) ? lower(g) : g)             // S1 group
          << "Sub " + num(i + 1) + " " + words(r, 28)  // S2 long name
          << words(r, 25) << "Q" + num(i + 1)          // S3, S4
          << (r.chance(25) ? lower(code) : code)       // S5 code
          << num(r.below(100)) << num(r.below(100))    // S6, S7
          << num(r.below(21)) << flags(r) << flags(r)  // S8..S10
          << num(r.range(100, 5000));                  // S11 maximum messages
    }
    return l.str();
}

std::string libs_cfg(Rng& r, const Params& p) {
    Lines l;
    l << num(p.libs);
    for (unsigned i = 0; i < p.libs; ++i)
        l << "Library " + num(i + 1) + " " + words(r, 25) << lib_name(i) << num(r.below(100))
          << num(r.below(21)) << flags(r);
    return l.str();
}

std::string dirs_cfg(Rng& r, const Params& p) {
    static constexpr const char* sorts[] = {"NA", "ND", "DA", "DD", "na", "dd"};
    Lines l;
    l.reserve(p.dirs * 160u);
    l << num(p.dirs);
    for (unsigned i = 0; i < p.dirs; ++i) {
        // The same rule as for groups: check_params() refuses directories when there are no
        // libraries, so the name drawn here is one that LIBS.CFG defines.
        std::string lib = lib_name(r.below(p.libs));
        char code[16];
        // The D4 value may be written in lower case, but the path in D10 keeps this upper-case
        // form, so the two can differ in case within one record.
        std::snprintf(code, sizeof code, "FD%05u", i + 1);
        l << (r.chance(25) ? lower(lib) : lib)                                   // D1 library
          << "Directory " + num(i + 1) + " " + words(r, 24)                      // D2 long name
          << words(r, 25) << (r.chance(25) ? lower(code) : code)                 // D3, D4
          << num(r.below(100)) << num(r.below(100)) << num(r.below(21))          // D5..D7
          << flags(r) << flags(r)                                                // D8, D9
          << (r.chance(40) ? std::string() : "..\\files\\" + std::string(code))  // D10
          << num(r.range(100, 2000))                                             // D11
          << "ZIP ARJ LZH TXT"
          << "zip"                                      // D12, D13
          << yn(r) << yn(r) << yn(r) << yn(r) << yn(r)  // D14..D18
          << sorts[r.below(std::size(sorts))];          // D19
    }
    return l.str();
}

// Three lines per editor and 15 per program, each list led by its count. xtrn_program_base() in
// install_damage.cpp relies on these sizes.
std::string xtrn_cfg(Rng& r, const Params& p) {
    static constexpr const char* types[] = {"N", "Z", "W", "G", "R", "!", "w"};
    Lines l;
    l << num(p.editors);
    for (unsigned i = 0; i < p.editors; ++i)
        l << "Editor " + num(i + 1) + " " + words(r, 25) << "ed" + num(i + 1) + ".exe %f"
          << "red" + num(i + 1) + ".exe %f %n";
    l << num(p.programs);
    for (unsigned i = 0; i < p.programs; ++i) {
        l << "Door " + num(i + 1) + " " + words(r, 12)            // P1 name
          << num(r.below(100)) << flags(r);                       // P2, P3
        for (int t = 0; t < 8; ++t) l << yn(r);                   // P4..P11
        l << num(r.below(4)) << types[r.below(std::size(types))]  // P12, P13
          << "door" + num(i + 1) + ".bat %n" << (r.chance(50) ? "" : "clean.bat");
    }
    return l.str();
}

std::string qnet_cfg(Rng& r, const Params& p) {
    static constexpr const char* modes[] = {"Expand", "Leave", "Strip", "expand", "s"};
    Lines l;
    l << "Bench BBS - " + words(r, 60) << (r.chance(50) ? "12:30" : "4") << "1"
      << "qnet.bat %s" << num(p.hubs);
    // Each hub's count line and the loop that writes its entries use the same number, so the count
    // always agrees with the three-line entries that follow it.
    std::vector<unsigned> carried = hub_sizes(p);
    for (unsigned h = 0; h < p.hubs; ++h) {
        l << (h % 2 ? "hub" : "HUB") + num(h + 1) << num(carried[h]);
        for (unsigned j = 0; j < carried[h]; ++j) {
            // Drawn with repetition, so a hub may list the same sub-board more than once.
            std::string code = sub_code(r.below(p.subs));
            l << num(r.range(1, 32000)) << (r.chance(25) ? lower(code) : code)
              << modes[r.below(std::size(modes))];
        }
    }
    return l.str();
}

// Always eight digits; about three of ten values use upper-case letters, so readers have to accept
// both.
std::string hex8(Rng& r, std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, r.chance(30) ? "%08X" : "%08x", v);
    return b;
}

std::string index_file(Rng& r, unsigned entries) {
    std::string s;
    s.reserve(entries * 150u);
    std::uint32_t number = r.range(1, 1000);
    for (unsigned e = 0; e < entries; ++e) {
        // Grows by 1 to 3 per entry, so the numbers rise strictly but have gaps.
        number += r.range(1, 3);
        s += alnum(r, 8);
        // The range leaves out the space, so the mark column is never blank.
        s += static_cast<char>(r.range('!', '~'));  // mark, column 9
        // The top bit stays clear, so the value also fits a signed 32-bit integer.
        s += hex8(r, r.range(0, 0x7FFFFFFF));       // columns 10..17
        s += ' ';
        // With the 18 columns before it, 61 keeps the line within 79 characters.
        s += words(r, 61);
        s += "\r\n";
        s += hex8(r, number);
        s += ' ';
        s += words(r, 32);  // cut to 25 by the reader
        s += "\r\n";
        s += words(r, 70);
        s += "\r\n";
    }
    return s;
}

// A fixed-width field of a 1a user record: the value, ETX after a short one.
void field(std::string& rec, std::size_t off, std::size_t len, std::string_view v) {
    // Overwrites in place and never changes the record's length. A longer value is cut; after a
    // shorter one the ETX bytes from the initial fill remain: "alpha" at 30 with length 25 fills
    // 30 to 34 and leaves 35 to 54 as ETX. The record must already have its full size.
    std::size_t n = std::min(len, v.size());
    rec.replace(off, n, v.substr(0, n));
}

std::string date(Rng& r) {
    char b[16];
    // Days stop at 28, so every month and year gives a date that exists.
    std::snprintf(b, sizeof b, "%02u/%02u/%02u", r.range(1, 12), r.range(1, 28), r.range(80, 99));
    return b;
}

std::string user_name(Rng& r, unsigned k) {
    // At most 16 letters, a space and the five digits of the highest user number make 22, so the
    // cut to 25 never touches the number and every user gets a different name.
    std::string n = words(r, 16);
    n += ' ';
    n += num(k);
    return n.substr(0, 25);
}

// Builds one user's 448-byte record and the matching 32-byte name record. Both strings are reset
// to ETX first, so the caller can reuse them for every user; that fill also ends the short fields,
// so it has to happen before any field is written.
void user_record(Rng& r, unsigned k, std::string& rec, std::string& name_rec) {
    rec.assign(448, '\x03');
    // Line ends at fixed places split the record into lines: the one at 122 follows the field at
    // 92 of length 30, and the last, at 446, closes the 448 bytes.
    for (std::size_t crlf : {122u, 184u, 259u, 316u, 368u, 406u, 446u}) field(rec, crlf, 2, "\r\n");
    std::string alias = user_name(r, k);
    field(rec, 0, 25, alias);
    field(rec, 30, 25, words(r, 25));
    field(rec, 62, 30, num(r.range(1, 9999)) + " " + words(r, 24));
    field(rec, 92, 30, words(r, 30));
    field(rec, 124, 60, words(r, 60));
    field(rec, 186, 8, alnum(r, r.range(1, 8)));
    field(rec, 194, 12, "555-" + num(r.range(100, 999)) + "-" + num(r.range(1000, 9999)));
    field(rec, 206, 8, alnum(r, 6));
    field(rec, 214, 8, alnum(r, 8));
    field(rec, 222, 8, date(r));
    field(rec, 235, 8, date(r));
    field(rec, 243, 8, date(r));
    field(rec, 251, 8, date(r));
    // Eleven fields of five characters, the last ending at 316, where a CR LF stands. Values stay
    // at or below 32767, and one in twenty is negative.
    for (std::size_t off = 261; off <= 311; off += 5)
        field(rec, off, 5, r.chance(5) ? "-" + num(r.range(1, 999)) : num(r.below(32768)));
    // Below 2000000000, so the value has at most ten digits, as the field allows, and fits a
    // signed 32-bit integer.
    field(rec, 318, 10, num(r.below(2000000000)));
    field(rec, 328, 5, num(r.below(32768)));
    field(rec, 333, 10, num(r.below(2000000000)));
    field(rec, 343, 5, num(r.below(32768)));
    field(rec, 348, 10, num(r.below(100000)));
    field(rec, 358, 10, num(r.below(100000)));
    char hex[16];
    field(rec, 370, 2, num(r.below(100)));
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(r.next()));
    field(rec, 372, 8, hex);
    field(rec, 380, 2, num(r.below(100)));
    for (std::size_t off : {382u, 390u, 398u}) {
        // The shift leaves 24 bits, so at most six hex digits go into the eight-character field
        // and ETX always follows them.
        std::snprintf(hex, sizeof hex, r.chance(50) ? "%X" : "%x", static_cast<unsigned>(r.next() >> 40));
        field(rec, off, 8, hex);
    }
    // One record in ten gets a number from 00 to 09, the others 20 to 60, always with two digits.
    std::snprintf(hex, sizeof hex, "%02u", r.chance(10) ? r.below(10) : r.range(20, 60));
    field(rec, 408, 2, hex);
    rec[410] = static_cast<char>(r.range('A', 'Z'));
    rec[411] = "YINy"[r.below(4)];
    rec[412] = "MCNc"[r.below(4)];
    rec[413] = 'N';
    // Seven single-character switches, each of which may also be a space, so readers have to cope
    // with a value that is neither Y nor N.
    for (std::size_t off = 414; off <= 420; ++off) rec[off] = "YNy "[r.below(4)];
    field(rec, 421, 2, num(r.below(100)));
    std::snprintf(hex, sizeof hex, "%02x", r.below(256));
    field(rec, 423, 2, hex);

    // 25 characters of the upper-cased alias, five ETX bytes and CR LF. The alias in the user
    // record keeps its mixed case.
    name_rec.assign(32, '\x03');
    std::string upper = alias;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    field(name_rec, 0, 25, upper);
    field(name_rec, 30, 2, "\r\n");
}

}  // namespace

// The one source of sub-board codes: SUBS.CFG, QNET.CFG, the index file names and the damage code
// all use it, so they agree. Index 0 gives "SB00001".
std::string sub_code(unsigned i) {
    char b[16];
    std::snprintf(b, sizeof b, "SB%05u", i + 1);
    return b;
}

std::vector<unsigned> indexed_subs(const Params& p) {
    // Spread, so that boards with and without an index alternate as they do
    // on a real board.
    std::vector<unsigned> subs;
    // Ten sub-boards with four indexes give 0, 2, 5 and 7. The numbers are distinct as long as
    // there are no more indexes than sub-boards, and with no indexes the loop, and so the
    // division, is skipped.
    for (unsigned k = 0; k < p.indexes; ++k)
        subs.push_back(static_cast<unsigned>(static_cast<unsigned long long>(k) * p.subs / p.indexes));
    return subs;
}

// Each hub gets the difference between two rounded running totals, so the sizes add up to
// `carried` exactly and differ by at most one: 10 over 3 hubs gives 3, 3 and 4.
std::vector<unsigned> hub_sizes(const Params& p) {
    if (p.carried == 0) return std::vector<unsigned>(p.hubs, p.hub_subs);
    std::vector<unsigned> sizes;
    for (unsigned h = 0; h < p.hubs; ++h)
        sizes.push_back(static_cast<unsigned>((static_cast<unsigned long long>(h) + 1) * p.carried / p.hubs -
                                              static_cast<unsigned long long>(h) * p.carried / p.hubs));
    return sizes;
}

// Gives entry counts in the order of indexed_subs(). With 10 indexes and 100 entries, the index at
// position 5 is large and gets 20; the nine others get one each and share the remaining 71 by
// weight.
std::vector<unsigned> index_sizes(const Params& p) {
    if (p.total_entries == 0) return std::vector<unsigned>(p.indexes, p.entries);
    if (p.indexes == 0) return {};
    // One index in a thousand (at least one) is large and the large ones
    // hold a fifth of the entries (at most 99000 each); the others share the
    // rest by weights that make most of them small.
    std::vector<unsigned> sizes(p.indexes, 0);
    std::vector<bool> large(p.indexes, false);
    unsigned large_count = std::max(1u, p.indexes / 1000);
    // Puts the large ones in the middle of equal stretches: 2000 indexes with two large ones mark
    // positions 500 and 1500.
    for (unsigned k = 0; k < large_count; ++k) large[(2 * k + 1) * p.indexes / (2 * large_count)] = true;
    // A large one stays within what a fast index can count.
    unsigned long long large_share = p.indexes > large_count ? p.total_entries / 5 : p.total_entries;
    large_share = std::min<unsigned long long>(large_share, 99000ull * large_count);
    // Every index holds one entry at least.
    unsigned small_count = p.indexes - std::min(large_count, p.indexes);
    // Leaves at least one entry for each small index and gives at least one to each large one. The
    // subtraction cannot wrap because check_params() demands a total of at least one entry per
    // index.
    large_share =
        std::max<unsigned long long>(std::min<unsigned long long>(large_share, p.total_entries - small_count),
                                     std::min(large_count, p.indexes));
    Rng r(p.seed * 0x9E3779B97F4A7C15ull + 99);
    std::vector<unsigned long long> weight(p.indexes, 0);
    unsigned long long weights = 0;
    for (unsigned k = 0; k < p.indexes; ++k) {
        if (large[k]) continue;
        unsigned w = r.range(1, 100);
        // Cubing widens the gap: a draw of 10 weighs 1000 and a draw of 100 weighs 1000000, so a
        // few indexes take most of the small ones' share.
        weight[k] = static_cast<unsigned long long>(w) * w * w;
        weights += weight[k];
    }
    unsigned long long rest = p.total_entries - large_share, given = 0, large_given = 0;
    unsigned large_seen = 0;
    for (unsigned k = 0; k < p.indexes; ++k) {
        unsigned long long n;
        if (large[k]) {
            ++large_seen;
            // Running totals again, so that no entry of the large share is lost: 7 over two large
            // indexes gives 3 and 4.
            n = large_share * large_seen / large_count - large_given;
            large_given += n;
        } else {
            n = 1 + (weights ? (rest - small_count) * weight[k] / weights : 0);
            given += n;
        }
        sizes[k] = static_cast<unsigned>(n);
    }
    // What the rounding left goes to the first small index.
    for (unsigned k = 0; k < p.indexes; ++k)
        if (!large[k]) {
            // Never negative, because each division above rounded down, and always less than the
            // number of small indexes.
            sizes[k] += static_cast<unsigned>(rest - given);
            break;
        }
    return sizes;
}

// Returns the first rule broken, or an empty string when all hold. The builders do not check
// again: they rely on at least one group and sub-board, on a library for any directory and on
// indexes not outnumbering sub-boards.
std::string check_params(const Params& p) {
    if (p.nodes < 1 || p.nodes > 250) return "nodes must be 1 to 250";
    if (p.results > 500) return "results must be at most 500";
    if (p.groups < 1 || p.groups > 10000) return "groups must be 1 to 10000";
    if (p.subs < 1 || p.subs > 20000) return "subs must be 1 to 20000";
    if (p.libs > 10000) return "libs must be at most 10000";
    if (p.dirs > 20000) return "dirs must be at most 20000";
    if (p.dirs > 0 && p.libs == 0) return "dirs need at least one library";
    if (p.hubs > 500) return "hubs must be at most 500";
    if (p.hub_subs > 500) return "hub-subs must be at most 500";
    if (p.hubs && p.carried > 500ull * p.hubs) return "carried must be at most 500 per hub";
    if (p.editors > 500 || p.programs > 500) return "editors and programs must be at most 500";
    if (p.indexes > p.subs) return "indexes must be at most subs";
    if (p.entries < 1 || p.entries > 5000) return "entries must be 1 to 5000";
    if (p.total_entries && p.total_entries < p.indexes) return "total-entries must be at least one per index";
    if (p.users > 65535) return "users must be at most 65535";
    return {};
}

// Returns an empty string on success, otherwise the broken rule or the first file error. Every
// step is guarded by `ok`, so nothing more is written after a failure, but what was written before
// stays on disk.
std::string write_installation(const std::string& root, const Params& p) {
    if (auto bad = check_params(p); !bad.empty()) return bad;
    g_error.clear();
    // Each file draws from its own stream, so that one size does not shift
    // the contents of another file.
    auto rng = [&](std::uint64_t file) { return Rng(p.seed * 0x100000001B3ull + file); };
    const std::string ctrl = root + "/CTRL/";
    // Parents stand before their children, since make_dir() creates one level only.
    bool ok = make_dir(root) && make_dir(root + "/CTRL") && make_dir(root + "/TEXT") &&
              make_dir(root + "/EXEC") && make_dir(root + "/DATA") && make_dir(root + "/DATA/DIRS") &&
              make_dir(root + "/DATA/USER") && make_dir(root + "/INDX") && make_dir(root + "/INDX/SUBS");
    for (unsigned n = 1; ok && n <= p.nodes; ++n) {
        std::string dir = root + "/NODE" + num(n);
        // Stream numbers must not meet: 1 to 7 are the configuration files, 8 the users, 1001 to
        // 1250 the nodes, and 1000000 upwards the indexes.
        Rng r = rng(1000 + n);
        ok = make_dir(dir) && put(dir + "/NODE.CFG", node_cfg(r, n, p));
    }
    // Named variables because the builders take the generator by non-const reference, which a
    // temporary cannot bind to.
    Rng r_main = rng(1), r_grps = rng(2), r_subs = rng(3), r_libs = rng(4), r_dirs = rng(5), r_xtrn = rng(6),
        r_qnet = rng(7);
    ok = ok && put(ctrl + "MAIN.CFG", main_cfg(r_main, p)) && put(ctrl + "GRPS.CFG", grps_cfg(r_grps, p)) &&
         put(ctrl + "SUBS.CFG", subs_cfg(r_subs, p)) && put(ctrl + "LIBS.CFG", libs_cfg(r_libs, p)) &&
         put(ctrl + "DIRS.CFG", dirs_cfg(r_dirs, p)) && put(ctrl + "XTRN.CFG", xtrn_cfg(r_xtrn, p)) &&
         put(ctrl + "QNET.CFG", qnet_cfg(r_qnet, p));
    // Parallel lists: entries[k] is the size of the index of sub-board subs[k].
    std::vector<unsigned> subs = indexed_subs(p), entries = index_sizes(p);
    for (std::size_t k = 0; ok && k < subs.size(); ++k) {
        Rng r = rng(1000000 + subs[k]);
        ok = put(root + "/INDX/SUBS/" + sub_code(subs[k]) + ".IXT", index_file(r, entries[k]));
    }
    if (ok) {
        Rng r = rng(8);
        std::string users, names, rec, name_rec;
        users.reserve(static_cast<std::size_t>(p.users) * 448);
        names.reserve(static_cast<std::size_t>(p.users) * 32);
        // Both files are built in the same loop, so record k of NAME.DAT belongs to record k of
        // USER.DAT. They are held whole in memory, at most 65535 * 448 = 29359680 bytes for the
        // user records.
        for (unsigned k = 1; k <= p.users; ++k) {
            user_record(r, k, rec, name_rec);
            users += rec;
            names += name_rec;
        }
        ok = put(root + "/DATA/USER/USER.DAT", users) && put(root + "/DATA/USER/NAME.DAT", names);
    }
    return ok ? std::string() : g_error;
}

}  // namespace gen
