#include "driver/check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"

namespace {

// How a check came out, from harmless to the end of the run.
enum class Outcome { ok, note, error, failed, unchecked };

const char* outcome_word(Outcome o) {
    switch (o) {
    case Outcome::ok: return "ok";
    case Outcome::note: return "warning";
    case Outcome::error: return "error";
    case Outcome::failed: return "failed";
    case Outcome::unchecked: return "not checkable";
    }
    return "?";
}

struct Verdict {
    bool stops = false;   // the conversion would end early
    bool errors = false;  // it would show error reports
} g_verdict;

void show(const std::string& what, Outcome o, const std::vector<std::string>& details = {}) {
    std::string line = "Checking " + what + " ";
    while (line.size() < 52) line += '.';
    std::printf("%s %s\n", line.c_str(), outcome_word(o));
    for (auto& d : details) std::printf("    %s\n", d.c_str());
    if (o == Outcome::failed) g_verdict.stops = true;
    if (o == Outcome::error) g_verdict.errors = true;
}

// ---- running a reader whose fatal end must not end the check ----

struct ReaderEnded {};
[[noreturn]] void leave_reader(int) { throw ReaderEnded{}; }

// A reader's console text as lines, without bells and carriage returns.
std::vector<std::string> message_lines(const std::string& raw) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : raw) {
        if (c == '\a' || c == '\r') continue;
        if (c == '\n') {
            if (!cur.empty()) lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

struct ReaderRun {
    bool fatal = false;
    bool reported = false;  // a non-fatal message or report was shown
    std::vector<std::string> messages;
};

// Runs `read` with its console output caught: the progress texts are left
// out of the templates, the messages are kept for the check's report.
template <class Fn>
ReaderRun run_reader(Fn read) {
    CfgReadText txt = default_cfg_read_text();
    txt.reading = "";
    txt.read_done = "";
    ReaderRun run;
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    int saved = ::dup(STDOUT_FILENO);
    if (sink) ::dup2(::fileno(sink), STDOUT_FILENO);
    reset_error_shown();
    dos::set_exit_hook(leave_reader);
    try {
        read(txt);
    } catch (const ReaderEnded&) {
        run.fatal = true;
    }
    dos::set_exit_hook(nullptr);
    run.reported = error_was_shown();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (sink) {
        std::string raw;
        std::rewind(sink);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0) raw.append(buf, n);
        std::fclose(sink);
        run.messages = message_lines(raw);
    }
    return run;
}

Outcome outcome_of(const ReaderRun& r) {
    if (r.fatal) return Outcome::failed;
    if (r.reported) return Outcome::error;
    return Outcome::ok;
}

// ---- looking at files without the readers ----

std::string read_all(const std::string& path, bool& ok) {
    ok = false;
    int fd = dos::open(path, OPEN_READ);
    if (fd < 0) return {};
    long len = dos::file_length(fd);
    std::string bytes(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
    long got = len > 0 ? dos::read(fd, bytes.data(), bytes.size()) : 0;
    dos::close(fd);
    ok = got == len;
    return bytes;
}

// A 1b line: a value, TABs, and a label that starts at column 41.
bool looks_converted(const std::string& bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos && tab <= 40) {
            std::size_t col = 0, i = 0;
            for (; i < line.size(); ++i) {
                if (line[i] == '\t') col = (col / 8 + 1) * 8;
                else if (i > tab) break;
                else ++col;
            }
            if (col == 40 && i < line.size() && line[i] != '\r') return true;
        }
        start = end + 1;
    }
    return false;
}

std::string dir_part(const std::string& path) {
    std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Every file the conversion would replace, by directory, with its size.
struct Replaced {
    std::string path;
    long size;
};
std::vector<Replaced> g_replaced;

// What stands against rewriting a configuration file: a directory that
// takes no new file, another program holding it.
Outcome rewrite_problems(const std::string& path, std::vector<std::string>& why) {
    Outcome o = Outcome::ok;
    std::string dir = dir_part(path);
    if (!dos::dir_writable(dir.empty() ? "." : dir)) {
        why.push_back("its directory does not take new files: it cannot be replaced");
        o = Outcome::error;
    }
    if (dos::held_by_other(path) == 1) {
        why.push_back("another program holds " + path + " open right now");
        o = Outcome::error;
    }
    return o;
}

using Reader = void (*)(CfgReadText);
// The new content of a file from the store, as its writer would build it
// (with the fix-up step before it): how much room its replacement needs.
using NewText = std::string (*)();

// One configuration file: its reader, and for a file that the conversion
// rewrites, what stands against that. A file already in the 1b layout fails
// (the conversion would read it as 1a); where a 1b reader exists it is read
// with that one, so that the files after it can still be checked. False
// when nothing usable was read.
bool check_file(const std::string& label, const std::string& path, NewText new_text, Reader read_1a,
                Reader read_1b = nullptr) {
    bool rewritten = new_text != nullptr;
    std::vector<std::string> why;
    bool ok = false;
    std::string bytes = read_all(path, ok);
    bool converted = rewritten && ok && looks_converted(bytes);
    Outcome o = rewritten && ok ? rewrite_problems(path, why) : Outcome::ok;
    ReaderRun r;
    if (converted) {
        why.insert(why.begin(), path + " is already in the 1b layout: converting it again would read it as 1a");
        o = Outcome::failed;
        if (read_1b) {
            r = run_reader(read_1b);
        } else {
            show(label, o, why);
            return false;
        }
    } else {
        r = run_reader(read_1a);
    }
    why.insert(why.end(), r.messages.begin(), r.messages.end());
    show(label, std::max(o, outcome_of(r)), why);
    if (rewritten && ok) {
        long size = converted || r.fatal ? static_cast<long>(bytes.size()) : static_cast<long>(new_text().size());
        g_replaced.push_back({path, size});
    }
    return !r.fatal;
}

// The line rule of the message index: up to and including LF, at most 81.
unsigned count_index_entries(const std::string& bytes) {
    std::size_t pos = 0, lines = 0;
    while (pos < bytes.size()) {
        std::size_t lf = bytes.find('\n', pos);
        std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
        pos = std::min(end, pos + 81);
        ++lines;
    }
    return static_cast<unsigned>((lines + 2) / 3);
}

// The header of a fast index: five decimal digits, then eight hexadecimal.
bool is_fast_index(const std::string& b) {
    auto digits = [&](std::size_t at, std::size_t n, bool hex) {
        for (std::size_t i = at; i < at + n; ++i) {
            char c = i < b.size() ? b[i] : '\0';
            bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
            if (!ok) return false;
        }
        return true;
    };
    return digits(0, 5, false) && b.compare(5, 2, "\r\n") == 0 && digits(7, 8, true) &&
           b.compare(15, 2, "\r\n") == 0;
}

struct Counts {
    unsigned indexes = 0;
    unsigned long entries = 0;
    unsigned users = 0;
} g_counts;

void check_indexes() {
    std::vector<std::string> notes;
    Outcome o = Outcome::ok;
    std::map<std::string, unsigned> first_with_code;
    for (unsigned i = 0; i < subboard_count; ++i) {
        std::string code = subboards[i]->code;
        upper_in_place(code.data());
        auto [seen, fresh] = first_with_code.try_emplace(code, i + 1);
        if (!fresh) {
            notes.push_back("sub-boards " + std::to_string(seen->second) + " and " + std::to_string(i + 1) +
                            " share the code " + code + " and its index (converted once)");
            continue;
        }
        std::string path = std::string(sys_settings.index_dir) + "SUBS\\" + subboards[i]->code + ".IXT";
        long size = dos::find_file_size(path);
        if (size <= 0) continue;
        bool ok = false;
        std::string bytes = read_all(path, ok);
        if (!ok) {
            notes.push_back(path + ": cannot be read (" + dos::error_text(dos::last_error()) + ")");
            o = std::max(o, Outcome::error);
            continue;
        }
        if (is_fast_index(bytes)) {
            notes.push_back(path + ": already a fast index; the index phase would convert it again");
            o = Outcome::failed;
        }
        unsigned n = count_index_entries(bytes);
        ++g_counts.indexes;
        g_counts.entries += n;
        if (n > MAX_POSTS)
            notes.push_back(path + ": " + std::to_string(n) + " entries, more than " +
                            std::to_string(MAX_POSTS) + " (all are converted)");
        if (dos::held_by_other(path) == 1) {
            notes.push_back(path + ": another program holds it open; the index phase would stop");
            o = Outcome::failed;
        }
        if (!dos::dir_writable(dir_part(path))) {
            notes.push_back(path + ": its directory does not take new files; the index phase would stop");
            o = Outcome::failed;
        }
        g_replaced.push_back({path, size + 17});  // the fast index header
    }
    if (o == Outcome::ok && !notes.empty()) o = Outcome::note;
    show("message indexes", o, notes);
}

void check_user_files() {
    std::string dir = std::string(sys_settings.data_dir) + "USER\\";
    std::vector<std::string> why;
    Outcome o = Outcome::ok;
    for (const char* saved : {"NAME.V1A", "USER.V1A"}) {
        if (dos::find_file_size(dir + saved) >= 0) {
            why.push_back(dir + saved + " is already there: the user data was converted before");
            o = Outcome::failed;
        }
    }
    for (const char* name : {"NAME.DAT", "USER.DAT"}) {
        if (dos::find_file_size(dir + name) < 0) {
            why.push_back(dir + name + " is missing");
            o = Outcome::failed;
        } else if (dos::held_by_other(dir + name) == 1) {
            why.push_back("another program holds " + dir + name + " open right now");
            o = std::max(o, Outcome::error);
        }
    }
    long size = dos::find_file_size(dir + "USER.DAT");
    if (size >= 0) {
        g_counts.users = static_cast<unsigned>(size / 448);
        if (size % 448)
            why.push_back(dir + "USER.DAT ends in a partial record of " + std::to_string(size % 448) +
                          " bytes, which is not converted");
        long long space = dos::free_bytes(dir);
        long long need = static_cast<long long>(g_counts.users) * 834 + dos::find_file_size(dir + "NAME.DAT");
        if (space >= 0 && space < need) {
            why.push_back(dir + " has " + std::to_string(space) + " bytes free; the new user files need " +
                          std::to_string(need));
            o = std::max(o, Outcome::error);
        }
    }
    if (!dos::dir_writable(dir)) {
        why.push_back(dir + " does not take new files");
        o = Outcome::failed;
    }
    if (o == Outcome::ok && !why.empty()) o = Outcome::note;
    show("user files", o, why);
}

// Free space in each directory for the largest file replaced there.
void check_space() {
    std::map<std::string, long> largest;
    for (auto& r : g_replaced) {
        long& l = largest[dir_part(r.path)];
        l = std::max(l, r.size);
    }
    std::vector<std::string> why;
    for (auto& [dir, size] : largest) {
        long long space = dos::free_bytes(dir.empty() ? "." : dir);
        if (space >= 0 && space < size)
            why.push_back((dir.empty() ? std::string(".") : dir) + " has " + std::to_string(space) +
                          " bytes free, less than its largest file to replace (" + std::to_string(size) + ")");
    }
    show("free space", why.empty() ? Outcome::ok : Outcome::error, why);
}

std::string node_label(unsigned n) { return "NODE.CFG of node " + std::to_string(n); }

}  // namespace

int run_checker(int argc, char** argv) {
    (void)argc;
    (void)argv;
    dos::set_read_only(true);

    auto cwd = dos::dos_cwd();
    if (!cwd) {
        std::printf("The current directory is on no mapped DOS drive (see DOS_DRIVE_C).\n");
        return 1;
    }
    if (cwd->size() > 40) {
        std::printf("Current Directory is too long for bbs to run reliably.\n");
        return 1;
    }
    std::printf("Checking the installation of node 1 at %s\n\n", cwd->c_str());
    set_text(node_settings.node_dir, *cwd + "\\");

    // The configuration files, in the converter's order.
    Reader read_node = [](CfgReadText t) { read_node_cfg_1a(t); };
    Reader read_node_1b = [](CfgReadText t) { read_node_cfg_1b(t); };
    NewText node_text = [] { return node_cfg_1b_text(node_settings); };
    bool node1 = check_file(node_label(1), std::string(node_settings.node_dir) + "NODE.CFG", node_text,
                            read_node, read_node_1b);

    const std::string no_ctrl = "needs the control directory from node 1's NODE.CFG";
    bool ctrl_ok = node1;
    bool main_ok = false;
    if (ctrl_ok)
        main_ok = check_file("MAIN.CFG", std::string(node_settings.ctrl_dir) + "MAIN.CFG",
                             [] { return main_cfg_1b_text(sys_settings); },
                             [](CfgReadText t) { read_main_cfg_1a(t); },
                             [](CfgReadText t) { read_main_cfg_1b(t); });
    else
        show("MAIN.CFG", Outcome::unchecked, {no_ctrl});

    // Later files are found through the last node read, as in the conversion.
    if (main_ok) {
        for (unsigned i = 1; i < sys_settings.total_nodes && i < sys_settings.node_dirs.size(); ++i) {
            set_text(node_settings.node_dir, sys_settings.node_dirs[i]);
            node_settings.modem_results.clear();
            bool ok = check_file(node_label(i + 1), std::string(node_settings.node_dir) + "NODE.CFG",
                                 node_text, read_node, read_node_1b);
            if (i + 1 == sys_settings.total_nodes && !ok) ctrl_ok = false;
        }
    } else if (ctrl_ok) {
        show("NODE.CFG of the other nodes", Outcome::unchecked, {"needs the node list from MAIN.CFG"});
    }
    const std::string no_dir =
        !node1 ? no_ctrl : "needs the control directory from the last node's NODE.CFG";
    std::string ctrl = node_settings.ctrl_dir;

    auto step = [&](const char* name, bool possible, const std::string& why_not, NewText new_text, Reader read,
                    Reader read_1b) {
        if (!possible) {
            show(name, Outcome::unchecked, {why_not});
            return false;
        }
        return check_file(name, ctrl + name, new_text, read, read_1b);
    };
    const NewText kept = nullptr;  // read, not rewritten
    Reader none = nullptr;
    bool grps = step("GRPS.CFG", ctrl_ok, no_dir, kept, [](CfgReadText t) { read_grps_cfg(t); }, none);
    bool subs = step("SUBS.CFG", grps, ctrl_ok ? "needs the groups of GRPS.CFG" : no_dir, subs_cfg_1b_text,
                     [](CfgReadText t) { read_subs_cfg_1a(t); },
                     [](CfgReadText t) { read_subs_cfg_1b(t); });
    bool libs = step("LIBS.CFG", ctrl_ok, no_dir, kept, [](CfgReadText t) { read_libs_cfg_1a(t); }, none);
    bool dirs = step("DIRS.CFG", libs && main_ok,
                     !ctrl_ok ? no_dir
                     : !libs  ? "needs the libraries of LIBS.CFG"
                              : "needs the data directory from MAIN.CFG",
                     [] {
                         set_dir_flags();
                         return dirs_cfg_1b_text();
                     }, [](CfgReadText t) { read_dirs_cfg_1a(t); }, none);
    bool xtrn = step("XTRN.CFG", ctrl_ok, no_dir, xtrn_cfg_1b_text, [](CfgReadText t) { read_xtrn_cfg_1a(t); }, none);
    bool qnet = step("QNET.CFG", subs, ctrl_ok ? "needs the sub-boards of SUBS.CFG" : no_dir,
                     [] {
                         set_hub_defaults();
                         return qnet_cfg_1b_text();
                     },
                     [](CfgReadText t) { read_qnet_cfg_1a(t); }, none);

    // What the later phases would meet.
    if (subs && main_ok) check_indexes();
    else show("message indexes", Outcome::unchecked, {"needs the sub-boards of SUBS.CFG and the index directory of MAIN.CFG"});
    if (main_ok) check_user_files();
    else show("user files", Outcome::unchecked, {"needs the data directory from MAIN.CFG"});
    check_space();

    std::printf("\nThe conversion would convert:\n");
    if (main_ok) std::printf("  %u node%s\n", sys_settings.total_nodes, sys_settings.total_nodes == 1 ? "" : "s");
    if (subs) std::printf("  %u sub-boards in %u groups\n", subboard_count, group_count);
    if (dirs) std::printf("  %u directories in %u libraries\n", dir_count, lib_count);
    if (qnet) std::printf("  %u QWK hubs\n", hub_count);
    if (xtrn) std::printf("  %u external programs and %u editors\n", xtrn_count, xedit_count);
    if (subs && main_ok)
        std::printf("  %u message indexes with %lu entries\n", g_counts.indexes, g_counts.entries);
    if (main_ok) std::printf("  %u users\n", g_counts.users);

    int status = g_verdict.stops ? 1 : g_verdict.errors ? 2 : 0;
    static const char* const verdicts[] = {
        "The conversion would run to its end without an error.",
        "The conversion would stop: mend what failed above before converting.",
        "The conversion would run to its end, but with the errors above reported.",
    };
    std::printf("\n%s\n", verdicts[status]);
    return status;
}
