// The check before converting: the conversion's own steps, walked in a
// rehearsal of the host layer (nothing on the disk changes; what the
// conversion would write is kept in memory for the steps after it), with the
// console text of each step caught and told again under its file's line.
#include "driver/check.h"

#include <algorithm>
#include <cerrno>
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
#include "driver/steps.h"
#include "index/index_kind.h"
#include "index/msg_index.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "users/user_state.h"
#include "users/users.h"

namespace {

const char* const kVersion = "1ato1b-check 1.1";

// How a file came out, from harmless to the end of the run.
enum class Outcome { ok, note, error, failed };

const char* outcome_word(Outcome o) {
    switch (o) {
    case Outcome::ok: return "ok";
    case Outcome::note: return "warning";
    case Outcome::error: return "error";
    case Outcome::failed: return "failed";
    }
    return "?";
}

// What the check says about one file (or phase), in the order first met.
struct FileReport {
    std::string file;
    Outcome outcome = Outcome::ok;
    std::vector<std::string> lines;
    bool reached = false;      // a step of it ran before the conversion's end
    bool read_failed = false;  // its reader ended the run
};
std::vector<FileReport> g_reports;

FileReport& report_for(const std::string& file) {
    for (auto& r : g_reports)
        if (r.file == file) return r;
    g_reports.push_back(FileReport{file, Outcome::ok, {}, false, false});
    return g_reports.back();
}

void raise(FileReport& r, Outcome o) { r.outcome = std::max(r.outcome, o); }

// ---- the console text of a step, caught in a memory file ----

// Caught by the host layer; the console comes back however the walk ends.
class Capture {
public:
    Capture() = default;
    ~Capture() { stop(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // From here on standard output goes to memory.
    void start() { dos::begin_capture(); }
    // What was printed since the last take, and room for the next.
    std::string take() { return dos::take_capture(); }
    void stop() { dos::end_capture(); }
};

// The console text as lines, without bells and carriage returns; an error
// report becomes one line of what failed on which file and why.
std::vector<std::string> told_lines(const std::string& raw) {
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

    std::vector<std::string> out;
    auto field = [](const std::string& l, const char* name) -> std::string {
        auto at = l.find(name);
        if (at == std::string::npos) return {};
        at += std::strlen(name);
        while (at < l.size() && l[at] == ' ') ++at;
        return l.substr(at);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("ERROR -   source:", 0) != 0) {
            out.push_back(lines[i]);
            continue;
        }
        std::string action, object, why;
        for (++i; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l.find("action:") != std::string::npos) action = field(l, "action:");
            else if (l.find("object:") != std::string::npos) object = field(l, "object:");
            else if (l.find("error no:") != std::string::npos) why = field(l, "error no:");
            else if (l.find("line:") == std::string::npos && l.find("access:") == std::string::npos &&
                     l != "<Hit any key>")
                break;
        }
        --i;
        std::string line = "error report: " + action;
        if (!object.empty()) line += " " + object;
        if (!why.empty()) line += " (" + why.substr(std::min(why.size(), why.find(' ') + 1)) + ")";
        out.push_back(line);
    }
    return out;
}

// ---- the walk ----

struct ReaderEnded {};
[[noreturn]] void leave_step(int) { throw ReaderEnded{}; }

std::string read_whole(const std::string& path, bool& found) {
    found = false;
    int fd = dos::open(path, OPEN_READ);
    if (fd < 0) return {};
    found = true;
    long len = dos::file_length(fd);
    std::string bytes(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
    long got = len > 0 ? dos::read(fd, bytes.data(), bytes.size()) : 0;
    dos::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

struct Counts {
    unsigned indexes = 0;
    unsigned users = 0;
};

const char* sighting_word(dos::Sighting s) {
    switch (s) {
    case dos::Sighting::unread_tail: return "content left unread";
    case dos::Sighting::special_file: return "not a regular file";
    case dos::Sighting::outside_drives: return "link out of the drives";
    case dos::Sighting::leftover_temp: return "leftover temporary file";
    }
    return "?";
}

class Predicting {
public:
    Capture out_;

    bool stopped = false;    // the conversion would end early
    std::string stopped_at;  // where
    Counts counts;

    bool take(const Step& s) {
        FileReport& r = report_for(s.file);
        r.reached = !stopped;
        // The store of a file whose reader ended the run is half filled: the
        // conversion never writes it.
        if (s.kind == StepKind::write && r.read_failed) return true;
        bool found = false;
        std::string before;
        if (s.kind == StepKind::read || s.kind == StepKind::load) before = read_whole(s.path, found);
        bool in_1b = found && s.head_1b && written_in_1b_layout(before, s.head_1b());
        if (s.kind == StepKind::phase && s.file == "message indexes") look_at_indexes(r);
        if (s.kind == StepKind::phase && s.file == "user files") look_at_user_files(r);

        bool shown_before = error_was_shown();
        reset_error_shown();
        bool fatal = false, goes_on = true;
        out_.take();  // a phase heading
        dos::set_exit_hook(leave_step);
        try {
            goes_on = s.run();
        } catch (const ReaderEnded&) {
            fatal = true;
        }
        dos::set_exit_hook(nullptr);
        std::string raw = out_.take();
        bool shown = error_was_shown();
        if (shown_before || shown) note_error_shown();

        std::vector<std::string> told = told_lines(raw);
        if (s.kind == StepKind::phase) told = phase_lines(s, told);
        for (auto& l : told) r.lines.push_back(l);
        if (fatal || !goes_on) raise(r, Outcome::failed);
        else if (shown) raise(r, Outcome::error);

        for (auto& seen : dos::take_sightings()) {
            // A reader that ended the run leaves the rest of its file, and says why.
            if (fatal && seen.what == dos::Sighting::unread_tail) continue;
            r.lines.push_back("warning (" + std::string(sighting_word(seen.what)) + "): " + seen.path + ": " +
                              seen.detail);
            raise(r, Outcome::note);
        }
        if (in_1b) {
            r.lines.push_back(s.path + " is already in the 1b layout: the conversion reads it as 1a" +
                              (fatal ? std::string() : ", and writes what it read that way back"));
            raise(r, Outcome::note);
            // The file read as what it is, so that the files found through
            // it can still be checked.
            if (fatal && s.read_1b) refill(s);
        }
        if (s.kind == StepKind::read || s.kind == StepKind::load) {
            std::size_t lone_cr = 0;
            for (std::size_t i = 0; i + 1 < before.size(); ++i)
                lone_cr += before[i] == '\r' && before[i + 1] != '\n';
            if (lone_cr) {
                r.lines.push_back(
                    "warning (CR-only line ends): " + s.path + ": " + std::to_string(lone_cr) +
                    " line end(s) of CR alone: the conversion reads on to the next LF as one line, "
                    "and what stands after the CR is lost");
                raise(r, Outcome::note);
            }
        }
        if (!fatal && s.kind == StepKind::read && found && s.file != "NODE.CFG of node 1" &&
            s.file.rfind("NODE.CFG", 0) == 0 &&
            std::all_of(before.begin(), before.end(), [](char c) { return c == '\0'; })) {
            r.lines.push_back(
                "warning (empty NODE.CFG): " + s.path +
                " holds nothing: its new NODE.CFG would get the settings of the node read before it");
            raise(r, Outcome::note);
        }
        if (fatal) r.read_failed = true;
        if ((fatal || !goes_on) && !stopped) {
            stopped = true;
            stopped_at = s.file;
            if (goes_on) return look_further();
        }
        return goes_on;
    }

    // The status a process that looked further ended with, when one did.
    int further_status = -1;
    bool further_lost = false;

private:
    // The verdict stands once the conversion would stop; the files after it
    // are still looked at, for the report, in a process of its own: the
    // store as a failed reader leaves it is no store the conversion ever
    // goes on with, and whatever that does to the look stays there.
    bool look_further() {
        dos::Split split = dos::split_process();
        switch (split.side) {
        case dos::Split::child: return true;
        case dos::Split::exited: further_status = split.status; break;
        // A copy that died, or a host without one: the files after the stop are not looked at.
        case dos::Split::lost: further_lost = true; break;
        case dos::Split::not_started: break;
        }
        return false;
    }

public:
private:
    // A phase prints a line per index and per user; the check keeps what
    // went wrong and counts the rest.
    std::vector<std::string> phase_lines(const Step& s, const std::vector<std::string>& told) {
        std::vector<std::string> kept;
        for (const auto& l : told) {
            bool numbered = !l.empty() && l[0] >= '0' && l[0] <= '9' && l.find(' ') != std::string::npos &&
                            std::all_of(l.begin(), l.begin() + static_cast<long>(l.find(' ')),
                                        [](char c) { return c >= '0' && c <= '9'; });
            if (s.file == "user files" && numbered) {
                ++counts.users;
                continue;
            }
            if (l.rfind(s.path, 0) == 0 && l.find(' ') == std::string::npos) {
                if (s.file == "message indexes") ++counts.indexes;
                continue;
            }
            kept.push_back(l);
        }
        return kept;
    }

    // What the index phase would lose of each index without a word, and
    // which sub-boards share one.
    void look_at_indexes(FileReport& r) {
        // Sub-boards by the index file they name, in the order of the table.
        std::map<std::string, std::vector<std::uint16_t>> sharing;
        std::vector<std::string> files;
        for (std::uint16_t sub = 0; sub < subboard_count && sub < subboards.size(); ++sub) {
            std::string key = ixt_path(sub);
            upper_in_place(key.data());
            auto& subs = sharing[key];
            if (subs.empty()) files.push_back(key);
            subs.push_back(sub);
        }
        for (const std::string& key : files) {
            const std::vector<std::uint16_t>& subs = sharing[key];
            std::string path = ixt_path(subs.front());
            bool found = false;
            std::string bytes = read_whole(path, found);
            if (!found || bytes.empty()) continue;
            bool fast = is_fast_index(bytes);
            bool fits = fast || fits_fast_index(count_ixt_1a_entries(bytes, FAST_INDEX_MAX_ENTRIES));
            // Each sub-board after the first finds the index the first one
            // converted, and is named with it.
            if (subs.size() > 1 && fits) {
                std::string names;
                for (std::uint16_t sub : subs)
                    names += std::string(names.empty() ? "" : ", ") + subboards[sub].code + " (\"" +
                             subboards[sub].short_name + "\")";
                r.lines.push_back("note (shared index): " + path + " is the index of the sub-boards " +
                                  names + ": each after the first finds it a fast index already");
            }
            // Left as it is by the index phase, which says so: nothing lost.
            if (fast || !fits) continue;
            IxtLoss loss = ixt_1a_losses(bytes);
            std::string what;
            if (loss.split_lines)
                what = std::to_string(loss.split_lines) + " line(s) longer than " +
                       std::to_string(IXT_LINE_MAX) + " bytes are split and every entry after them shifts";
            if (loss.lines % 3)
                what += std::string(what.empty() ? "" : "; ") +
                        "the file ends inside its last entry, whose " + std::to_string(3 - loss.lines % 3) +
                        " missing line(s) are written empty";
            if (what.empty()) continue;
            r.lines.push_back("warning (index entries cut): " + path + ": " + what);
            raise(r, Outcome::note);
        }
        dos::take_sightings();  // looked at here, not by the phase
    }

    // A user phase that ran before, whole or cut short, by what its files
    // hold now, with the next step.
    void look_at_user_files(FileReport& r) {
        std::string bytes[4];
        FileBytes files[4];
        const std::string* paths[] = {&name_dat_path(), &name_v1a_path(), &user_dat_path(), &user_v1a_path()};
        // Without a .V1A file no user phase ran: the old files are not read.
        for (int i : {1, 3, 0, 2}) {
            if (i == 0 && !files[1] && !files[3]) return;
            bool found = false;
            bytes[i] = read_whole(*paths[i], found);
            if (found) files[i] = bytes[i];
        }
        UserFilesState state = classify_user_files(files[0], files[1], files[2], files[3]);
        dos::take_sightings();  // looked at here, not by the phase
        if (state == UserFilesState{UserFileState::old_in_place, UserFileState::old_in_place}) return;
        r.lines.push_back("warning (user files): " + describe_user_files(state));
        raise(r, Outcome::note);
    }

    void refill(const Step& s) {
        CfgReadText quiet = default_cfg_read_text();
        quiet.reading = "";
        quiet.read_done = "";
        bool shown = error_was_shown();
        dos::set_exit_hook(leave_step);
        try {
            s.read_1b(quiet);
        } catch (const ReaderEnded&) {
        }
        dos::set_exit_hook(nullptr);
        out_.take();
        dos::take_sightings();
        reset_error_shown();
        if (shown) note_error_shown();
    }
};

void show(const FileReport& r) {
    std::string line = "Checking " + r.file + " ";
    while (line.size() < 52) line += '.';
    std::printf("%s %s\n", line.c_str(), outcome_word(r.outcome));
    constexpr std::size_t shown_max = 20;
    for (std::size_t i = 0; i < r.lines.size() && i < shown_max; ++i)
        std::printf("    %s\n", r.lines[i].c_str());
    if (r.lines.size() > shown_max) std::printf("    ... and %zu more lines\n", r.lines.size() - shown_max);
}

bool came_through(const char* file) {
    for (auto& r : g_reports)
        if (r.file == file) return r.reached && r.outcome != Outcome::failed;
    return false;
}

void show_help() {
    std::printf(
        "Usage: 1ato1b-check [NOCFG] [NOIXT] [NOUSR]\n"
        "       1ato1b-check --help | --version\n"
        "\n"
        "Run from the directory of node 1, as 1ato1b is run, with the same drive\n"
        "mapping (DOS_DRIVE_C=...). Foretells what 1ato1b with the same keywords\n"
        "would do to this installation, file by file, and changes nothing.\n"
        "\n"
        "Exit status: the one 1ato1b would end with: 0 to \"Done.\" without an\n"
        "error, 2 to \"Done.\" with errors reported on the way, 1 stopped early.\n");
}

}  // namespace

int run_checker(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            show_help();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", kVersion);
            return 0;
        }
    }
    Phases phases = read_keywords(argc, argv);

    if (!drives_usable("1ato1b-check")) return 1;
    auto cwd = dos::dos_cwd();
    if (!cwd) {
        if (int err = dos::cwd_error())
            std::printf("The current directory cannot be read: %s.\n", dos::error_text(err).c_str());
        else std::printf("The current directory is on no mapped DOS drive (see DOS_DRIVE_C).\n");
        return 1;
    }
    if (cwd->size() > 40) {
        std::printf("Current Directory is too long for bbs to run reliably.\n");
        return 1;
    }
    std::printf("Checking the installation of node 1 at %s", cwd->c_str());
    if (!phases.convert_config) std::printf(" (NOCFG)");
    if (!phases.convert_indexes) std::printf(" (NOIXT)");
    if (!phases.convert_users) std::printf(" (NOUSR)");
    std::printf("\n\n");
    if (char whole = dos::whole_host_drive())
        std::printf(
            "warning (drives): DOS_DRIVE_%c maps the whole host: nothing is outside the drives, so no "
            "link is refused\n\n",
            whole);
    set_text(node_settings.node_dir, *cwd + "\\");

    CfgReadText txt = default_cfg_read_text();
    txt.reading = "";
    txt.read_done = "";
    Predicting walker;
    dos::set_rehearsal(true);
    reset_error_shown();
    walker.out_.start();
    bool to_end = walk_conversion(phases, txt, [&walker](const Step& s) { return walker.take(s); });
    walker.out_.stop();
    dos::set_rehearsal(false);
    // The process that looked further has told everything.
    if (walker.further_status >= 0) return walker.further_status;
    if (!to_end && !walker.stopped) walker.stopped = true;

    for (auto& r : g_reports) show(r);
    if (walker.further_lost)
        std::printf("    (the files after %s could not be looked at)\n", walker.stopped_at.c_str());

    std::printf("\nThe conversion would convert:\n");
    if (came_through("MAIN.CFG"))
        std::printf("  %u node%s\n", sys_settings.total_nodes, sys_settings.total_nodes == 1 ? "" : "s");
    if (came_through("SUBS.CFG")) std::printf("  %u sub-boards in %u groups\n", subboard_count, group_count);
    if (came_through("DIRS.CFG")) std::printf("  %u directories in %u libraries\n", dir_count, lib_count);
    if (came_through("QNET.CFG")) std::printf("  %u QWK hubs\n", hub_count);
    if (came_through("XTRN.CFG"))
        std::printf("  %u external programs and %u editors\n", xtrn_count, xedit_count);
    if (came_through("message indexes")) std::printf("  %u message indexes\n", walker.counts.indexes);
    if (came_through("user files")) std::printf("  %u users\n", walker.counts.users);

    int status = walker.stopped ? 1 : error_was_shown() ? 2 : 0;
    if (status == 1) {
        std::printf("\nThe conversion would stop at %s: mend what failed above before converting.\n",
                    walker.stopped_at.c_str());
    } else {
        static const char* const verdicts[] = {
            "The conversion would run to its end without an error.",
            "",
            "The conversion would run to its end, but with the errors above reported.",
        };
        std::printf("\n%s\n", verdicts[status]);
    }
    // A verdict that did not reach the console in full is no clean bill.
    if (!dos::flush_console()) {
        std::fprintf(stderr, "1ato1b-check: the report could not be written in full (%s)\n",
                     dos::error_text(dos::console_error()).c_str());
        if (status == 0) status = 2;
    }
    return status;
}
