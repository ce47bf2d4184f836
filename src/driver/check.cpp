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
#include <optional>
#include <string>
#include <vector>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"
#include "driver/about.h"
#include "driver/steps.h"
#include "index/index_kind.h"
#include "index/msg_index.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "support/run_log.h"
#include "users/user_state.h"
#include "users/users.h"

namespace {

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
    StepId id;
    std::string file;  // its label
    Outcome outcome = Outcome::ok;
    std::vector<std::string> lines;
    bool reached = false;      // a step of it ran before the conversion's end
    bool read_failed = false;  // its reader ended the run
    bool complete = false;     // its last step was taken
};
std::vector<FileReport> g_reports;
std::size_t g_shown = 0;  // the reports printed so far, in order

FileReport& report_for(StepId id) {
    // The file of the step before, or one of the few before it.
    for (std::size_t i = g_reports.size(); i-- > g_shown;)
        if (g_reports[i].id == id) return g_reports[i];
    g_reports.push_back(FileReport{id, step_label(id), Outcome::ok, {}, false, false, false});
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

// A reader's message as lines, without bells and carriage returns.
std::vector<std::string> console_lines(const std::string& raw) {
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

// What the run log holds from `from` on: an error report becomes one line
// of what failed on which file and why; the other events are their lines.
std::vector<std::string> event_lines(std::size_t from) {
    std::vector<std::string> out;
    const std::vector<RunEvent>& events = run_log.events;
    for (std::size_t i = from; i < events.size(); ++i) {
        const RunEvent& e = events[i];
        if (e.kind == RunEventKind::reader_message) {
            for (auto& l : console_lines(e.text)) out.push_back(l);
            continue;
        }
        if (e.kind != RunEventKind::report) {
            out.push_back(e.text);
            continue;
        }
        std::string line = std::string("error report: ") + error_action_word(e.action);
        if (!e.text.empty()) line += " " + e.text;
        if (e.error) line += " (" + dos::error_text(e.error) + ")";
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

void show_ready(bool all = false);

// ---- a running count on a terminal, for the two long phases ----

struct Progress {
    bool on = false;
    bool users = false;
    unsigned count = 0, total = 0, told = 0;
} g_progress;

void tell_progress(bool last) {
    Progress& p = g_progress;
    if (p.count == p.told && !last) return;
    // Every hundredth, so that a terminal is not flooded.
    if (!last && p.count % 100 != 0) return;
    p.told = p.count;
    std::fprintf(stderr, "\r%s %u", p.users ? "users" : "indexes", p.count);
    if (p.total) std::fprintf(stderr, " of %u", p.total);
    std::fflush(stderr);
}

// The count as the run log has it, after each index or user the phase counts.
void count_now() {
    Progress& p = g_progress;
    if (!p.on) return;
    const RunTally& c = run_log.counts;
    unsigned now = p.users ? c.users_converted + c.users_not_written : c.indexes_converted;
    while (p.count < now) {
        ++p.count;
        tell_progress(false);
    }
}

// Only onto a terminal: into a pipe or a file the lines are all there is.
void start_progress(const Step& s, unsigned indexes) {
    if (!dos::stderr_is_terminal()) return;
    Progress& p = g_progress;
    p = Progress{};
    p.on = true;
    run_log.tick = count_now;
    p.users = s.id.file == StepFile::user_files;
    p.total = indexes;
    if (p.users) {
        int saved = dos::last_error();
        long size = dos::find_file_size(user_dat_path());
        dos::set_last_error(saved);
        p.total = size > 0 ? static_cast<unsigned>(static_cast<std::size_t>(size) / USER_1A_RECORD) : 0;
    }
    tell_progress(true);
}

void end_progress() {
    if (!g_progress.on) return;
    count_now();
    tell_progress(true);
    g_progress.on = false;
    run_log.tick = nullptr;
    std::fprintf(stderr, "\r%40s\r", "");
    std::fflush(stderr);
}

class Predicting {
public:
    Capture out_;

    bool stopped = false;    // the conversion would end early
    std::string stopped_at;  // where
    Counts counts;

    bool take(const Step& s) {
        if (layout_only) return take_layout(s);
        FileReport& r = report_for(s.id);
        r.reached = !stopped;
        // The store of a file whose reader ended the run is half filled: the
        // conversion never writes it.
        if (s.kind == StepKind::write && r.read_failed) return true;
        bool found = false;
        std::string before;
        if (s.kind == StepKind::read || s.kind == StepKind::load) before = read_whole(s.path, found);
        bool in_1b = found && s.head_1b && written_in_1b_layout(before, s.head_1b());
        if (s.kind == StepKind::phase)
            start_progress(s, s.id.file == StepFile::message_indexes ? look_at_indexes(r) : 0);
        if (s.kind == StepKind::phase && s.id.file == StepFile::user_files) look_at_user_files(r);

        bool shown_before = error_was_shown();
        reset_error_shown();
        bool fatal = false, goes_on = true;
        out_.take();  // a phase heading
        std::size_t events_before = run_log.events.size();
        RunTally counts_before = run_log.counts;
        dos::set_exit_hook(leave_step);
        // No later step reads what a phase writes (but an index that
        // sub-boards share, which is kept): its files are counted, not held.
        if (s.kind == StepKind::phase) dos::keep_written(false);
        try {
            goes_on = s.run();
        } catch (const ReaderEnded&) {
            fatal = true;
        }
        dos::keep_written(true);
        dos::set_exit_hook(nullptr);
        out_.take();  // the step's console text: what it said is in the run log
        if (s.kind == StepKind::phase) end_progress();
        bool shown = error_was_shown();
        if (shown_before || shown) note_error_shown();

        // What the step said and did, as the run log has it.
        for (auto& l : event_lines(events_before)) r.lines.push_back(l);
        if (s.kind == StepKind::phase) {
            counts.indexes += run_log.counts.indexes_converted - counts_before.indexes_converted;
            counts.users += run_log.counts.users_converted + run_log.counts.users_not_written -
                            counts_before.users_converted - counts_before.users_not_written;
        }
        if (fatal || !goes_on) raise(r, Outcome::failed);
        else if (shown) raise(r, Outcome::error);

        for (auto& seen : dos::take_sightings()) {
            // A reader that ended the run leaves the rest of its file, and says why.
            if (fatal && seen.what == dos::Sighting::unread_tail) continue;
            r.lines.push_back("warning (" + std::string(sighting_word(seen.what)) + "): " + seen.path + ": " +
                              seen.detail);
            raise(r, Outcome::note);
        }
        if (found && s.head_1b && first_look(s.path)) (in_1b ? cfg_1b : cfg_1a).push_back(r.file);
        // A load reads the 1b layout: only a read of one as 1a is news.
        if (in_1b && s.kind == StepKind::read) {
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
        if (!fatal && s.kind == StepKind::read && found && s.id.file == StepFile::node_cfg &&
            s.id.node != 1 && std::all_of(before.begin(), before.end(), [](char c) { return c == '\0'; })) {
            r.lines.push_back(
                "warning (empty NODE.CFG): " + s.path +
                " holds nothing: its new NODE.CFG would get the settings of the node read before it");
            raise(r, Outcome::note);
        }
        if (fatal) r.read_failed = true;
        // A file that is rewritten is done with its write; its read comes first.
        r.complete = s.kind != StepKind::read || !s.head_1b;
        show_ready();
        if ((fatal || !goes_on) && !stopped) {
            // What the conversion would have changed when it stops here.
            changes = dos::rehearsal_changes();
            into_failure = dos::finish_into();
            stopped = true;
            stopped_at = r.file;
            if (goes_on) return look_further();
        }
        return goes_on;
    }

    // What the installation holds, as far as the walk looked: the
    // rewritten configuration files found in each layout, the indexes.
    std::vector<std::string> cfg_1b, cfg_1a;
    unsigned fast_indexes = 0, old_indexes = 0;
    bool indexes_looked = false;
    bool indexes_after_stop = false;            // looked at with the store as a stop left it
    std::optional<UserFilesState> users_state;  // when the user phase was reached
    std::vector<std::string> odd_user_files;    // user files (host paths) that cannot be told, and why
    std::vector<dos::Change> changes;           // taken at the stop, or at the end
    std::string into_failure;                   // of writing the files out (--into)

    // The status a process that looked further ended with, when one did.
    int further_status = -1;
    bool further_lost = false;
    // Without a second process: the configuration files after the stop are
    // looked at for their layout only.
    bool layout_only = false;
    bool layout_fault = false;  // one of them, read as what it is, fails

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
        // A copy that died: the files after the stop are not looked at.
        case dos::Split::lost: further_lost = true; break;
        // A host without one: the state still needs each configuration
        // file's layout.
        case dos::Split::not_started: layout_only = true; return true;
        }
        return false;
    }

    // A file's layout counts as it was found: a second read of it (two
    // nodes named with one directory) reads what this run wrote.
    std::vector<std::string> looked_at;
    bool first_look(const std::string& path) {
        std::string host = dos::host_path(path).value_or(path);
        if (std::find(looked_at.begin(), looked_at.end(), host) != looked_at.end()) return false;
        looked_at.push_back(host);
        return true;
    }

    // A configuration file after the stop, without a second process: its
    // layout from its first lines, and what it holds read into the store
    // as what it is, so that the files found through it can be looked at.
    // Nothing is written and no phase is walked; no line is shown.
    bool take_layout(const Step& s) {
        if (s.kind == StepKind::phase || s.kind == StepKind::load) return false;
        if (s.kind != StepKind::read) return true;
        bool found = false;
        std::string bytes = read_whole(s.path, found);
        bool in_1b = found && s.head_1b && written_in_1b_layout(bytes, s.head_1b());
        if (found && s.head_1b && first_look(s.path)) (in_1b ? cfg_1b : cfg_1a).push_back(step_label(s.id));
        bool shown = error_was_shown();
        reset_error_shown();
        bool failed = false;
        dos::set_exit_hook(leave_step);
        try {
            if (in_1b && s.read_1b) {
                CfgReadText quiet = default_cfg_read_text();
                quiet.reading = "";
                quiet.read_done = "";
                s.read_1b(quiet);
            } else if (!in_1b) {
                failed = !s.run();
            }
        } catch (const ReaderEnded&) {
            failed = true;
        }
        dos::set_exit_hook(nullptr);
        // Only a file not in the 1b layout fails for a fault of its own.
        if (!in_1b && (failed || error_was_shown())) layout_fault = true;
        out_.take();
        dos::take_sightings();
        reset_error_shown();
        if (shown) note_error_shown();
        return true;
    }

public:
private:
    // What the index phase would lose of each index without a word, and
    // which sub-boards share one; the number of indexes it would find.
    unsigned look_at_indexes(FileReport& r) {
        indexes_looked = true;
        indexes_after_stop = stopped;
        unsigned found_count = 0;
        // Sub-boards by the index file they name, in the order of the table.
        std::map<std::string, std::vector<std::uint16_t>> sharing;
        std::vector<std::string> files;
        for (std::uint16_t sub = 0; sub < subboards.held(); ++sub) {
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
            ++found_count;
            bool fast = is_fast_index(bytes);
            bool fits = fast || fits_fast_index(count_ixt_1a_entries(bytes, FAST_INDEX_MAX_ENTRIES));
            // Each sub-board after the first finds the index the first one
            // converted, and is named with it.
            if (subs.size() > 1) dos::keep_written_of(path);
            if (subs.size() > 1 && fits) {
                std::string names;
                for (std::uint16_t sub : subs)
                    names += std::string(names.empty() ? "" : ", ") + subboards[sub].code + " (\"" +
                             subboards[sub].short_name + "\")";
                r.lines.push_back("note (shared index): " + path + " is the index of the sub-boards " +
                                  names + ": each after the first finds it a fast index already");
            }
            ++(fast ? fast_indexes : old_indexes);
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
        return found_count;
    }

    // A user phase that ran before, whole or cut short, by what its files
    // hold now, with the next step.
    void look_at_user_files(FileReport& r) {
        std::string bytes[4];
        FileBytes files[4];
        const std::string* paths[] = {&name_dat_path(), &name_v1a_path(), &user_dat_path(), &user_v1a_path()};
        // Bytes say nothing of a name that holds no file: a directory in
        // NAME.DAT's place is no NAME.DAT missing, and no move goes there.
        dos::FileKind kinds[4];
        for (int i = 0; i < 4; ++i) {
            kinds[i] = dos::file_kind(*paths[i]);
            if (kinds[i] == dos::FileKind::special || kinds[i] == dos::FileKind::outside)
                odd_user_files.push_back(dos::host_path(*paths[i]).value_or(*paths[i]) +
                                         " is no regular file");
        }
        // Without a .V1A file no user phase ran: the old files are not read.
        users_state = UserFilesState{UserFileState::old_in_place, UserFileState::old_in_place};
        for (int i : {1, 3, 0, 2}) {
            if (i == 0 && !files[1] && !files[3]) return;
            bool found = false;
            bytes[i] = read_whole(*paths[i], found);
            if (found) files[i] = bytes[i];
            // Nor is a file there that cannot be read (held by another
            // program) a file missing.
            else if (kinds[i] == dos::FileKind::regular)
                odd_user_files.push_back(dos::host_path(*paths[i]).value_or(*paths[i]) + " cannot be read");
        }
        UserFilesState state = classify_user_files(files[0], files[1], files[2], files[3]);
        users_state = state;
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
    std::string text = "Checking " + r.file + " ";
    while (text.size() < 52) text += '.';
    text += std::string(" ") + outcome_word(r.outcome) + "\n";
    constexpr std::size_t shown_max = 20;
    for (std::size_t i = 0; i < r.lines.size() && i < shown_max; ++i) text += "    " + r.lines[i] + "\n";
    if (r.lines.size() > shown_max)
        text += "    ... and " + std::to_string(r.lines.size() - shown_max) + " more lines\n";
    dos::tell(text);
}

// Each file's line as soon as its last step is taken, in the order met.
void show_ready(bool all) {
    while (g_shown < g_reports.size() && (all || g_reports[g_shown].complete)) show(g_reports[g_shown++]);
}

bool came_through(StepId id) {
    for (auto& r : g_reports)
        if (r.id == id) return r.reached && r.outcome != Outcome::failed;
    return false;
}

const char* const kUsage =
    "Usage: 1ato1b-check [--strict] [--list] [--into DIR] [NOCFG] [NOIXT] [NOUSR]\n"
    "       1ato1b-check --help | --version\n";

void show_help() {
    std::printf(
        "%s"
        "\n"
        "Run from the directory of node 1, as 1ato1b is run, with the same drive\n"
        "mapping (DOS_DRIVE_C=...). Foretells what 1ato1b with the same keywords\n"
        "would do to this installation, file by file, and changes nothing.\n"
        "\n"
        "  --strict   a warning of something lost without a word ends with status 3\n"
        "  --list     every file the run would rewrite, create or rename, with its\n"
        "             host path and its size before and after\n"
        "  --into DIR every file the run would rewrite, create or rename, written\n"
        "             under DIR as the run would leave it: DIR/C/... for drive C:,\n"
        "             the names below the drive's directory; DIR must lie outside\n"
        "             every drive and be empty or new\n"
        "\n"
        "Exit status: 0, 1 and 2 are the status 1ato1b would end with: 0 \"Done.\"\n"
        "without an error, 1 stopped early, 2 \"Done.\" with errors reported on the\n"
        "way; 3 (--strict only) it would run, but a warning was given; 4 the check\n"
        "itself could not be made.\n",
        kUsage);
}

struct Options {
    bool strict = false;
    bool list = false;
    std::optional<std::string> into;
    int into_at = 0;  // the argument that names it, when apart
};

// Ours, with two dashes; anything else is the converter's, taken as it
// takes it. -1 to go on, otherwise the status to end with.
int read_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--", 2) != 0) continue;
        if (std::strcmp(a, "--help") == 0) {
            show_help();
            return CHECK_CLEAN;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::fputs(version_text("1ato1b-check").c_str(), stdout);
            return CHECK_CLEAN;
        }
        if (std::strcmp(a, "--strict") == 0) {
            o.strict = true;
            continue;
        }
        if (std::strcmp(a, "--list") == 0) {
            o.list = true;
            continue;
        }
        if (std::strcmp(a, "--into") == 0) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "1ato1b-check: --into needs a directory\n%s", kUsage);
                return CHECK_NOT_MADE;
            }
            // Its directory is ours, not one of the converter's arguments.
            o.into = argv[++i];
            o.into_at = i;
            continue;
        }
        if (std::strncmp(a, "--into=", 7) == 0 && a[7]) {
            o.into = a + 7;
            continue;
        }
        std::fprintf(stderr, "1ato1b-check: unknown option %s\n%s", a, kUsage);
        return CHECK_NOT_MADE;
    }
    return -1;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& x : v) out += (out.empty() ? "" : ", ") + x;
    return out;
}

// The keywords of a run with these phases.
std::vector<std::string> given_keywords(const Phases& given) {
    std::vector<std::string> k;
    if (!given.convert_config) k.push_back("NOCFG");
    if (!given.convert_indexes) k.push_back("NOIXT");
    if (!given.convert_users) k.push_back("NOUSR");
    return k;
}

// The state the installation is in, and the step that takes it on from
// there: the keywords for what is left, with the commands of this host.
void show_state(const Predicting& w, const Phases& given, bool stops) {
    std::vector<std::string> said;
    bool cfg_done = !w.cfg_1b.empty() && w.cfg_1a.empty();
    bool cfg_none = w.cfg_1b.empty() && !w.cfg_1a.empty();
    if (!w.cfg_1b.empty() && !w.cfg_1a.empty()) {
        // A file in the 1b layout fails as 1a for its layout alone; one that
        // is not fails for a fault of its own, which the run after the
        // restore would meet again. What the restored files give is for a
        // check of them to say.
        bool faulty =
            w.layout_fault || std::any_of(g_reports.begin(), g_reports.end(), [&w](const FileReport& r) {
                return r.outcome >= Outcome::error && r.id.file != StepFile::message_indexes &&
                       r.id.file != StepFile::user_files &&
                       std::find(w.cfg_1b.begin(), w.cfg_1b.end(), r.file) == w.cfg_1b.end();
            });
        std::printf(
            "\nState: the configuration phase was cut short: %s in the 1b layout, %s still 1a.\n"
            "Next: no run converts the rest (a second configuration phase would read the 1b files\n"
            "as 1a): put the 1a files back from the copy of release 1a, %s, from here:\n    %s\n",
            joined(w.cfg_1b).c_str(), joined(w.cfg_1a).c_str(),
            faulty ? "mend what failed above\nin the files still 1a, then check again" : "then check again",
            dos::program_command("1ato1b-check", {}).c_str());
        return;
    }
    // Read as 1a, converted files give the later phases no true places to
    // look: the rest is seen by a check that loads them.
    if (given.convert_config && cfg_done) {
        std::printf(
            "\nState: the configuration is converted (a run with the configuration phase reads it as "
            "1a).\nNext: check the rest as it would go on, from here:\n    %s\n",
            dos::program_command("1ato1b-check", {"NOCFG"}).c_str());
        return;
    }
    // What is left to convert, by phase; a phase not looked at keeps the
    // keyword it was checked with.
    bool cfg_left = given.convert_config ? !cfg_done : cfg_none;
    // Indexes found where the configuration says: their kinds are news.
    bool ixt_known = w.indexes_looked && w.fast_indexes + w.old_indexes > 0;
    // No index where a sound configuration says: nothing for the phase to do.
    bool ixt_none = w.indexes_looked && !w.indexes_after_stop && !ixt_known;
    bool ixt_left = ixt_known ? w.old_indexes > 0 : !ixt_none && given.convert_indexes;
    bool usr_left = given.convert_users;
    if (cfg_done) said.push_back("the configuration is converted");
    else if (cfg_none) said.push_back("the configuration is release 1a");
    if (ixt_known) {
        if (w.old_indexes == 0) said.push_back("every message index is a fast index");
        else if (w.fast_indexes == 0) said.push_back("the message indexes are release 1a");
        else
            said.push_back("the index phase was cut short: " + std::to_string(w.fast_indexes) + " of " +
                           std::to_string(w.fast_indexes + w.old_indexes) +
                           " indexes are fast indexes (a resumed run leaves them as they are)");
    }
    // The user files: converted, not yet, or a phase cut short, which the
    // two moves back undo.
    std::vector<std::string> moves;
    if (!w.odd_user_files.empty()) {
        std::printf(
            "\nState: the user files cannot be told: %s.\n"
            "Next: mend what failed above and that, then check again, from here:\n    %s\n",
            joined(w.odd_user_files).c_str(),
            dos::program_command("1ato1b-check", given_keywords(given)).c_str());
        return;
    }
    if (const auto& u = w.users_state) {
        using S = UserFileState;
        if (u->names == S::lost || u->users == S::lost || !user_phase_can_leave(*u)) {
            std::printf(
                "\nState: %s.\nNext: restore the user files from the copy of release 1a; then check again.\n",
                describe_user_files(*u).c_str());
            return;
        }
        usr_left = !(u->names == S::converted && u->users == S::converted);
        if (u->names == S::old_in_place && u->users == S::old_in_place) {
            said.push_back("the user files are release 1a");
        } else if (!usr_left) {
            said.push_back("the user files are converted");
        } else {
            std::string what = describe_user_files(*u);
            said.push_back("the user phase was cut short (" + what.substr(0, what.find(';')) + ")");
            auto move = [&](const std::string& from, const std::string& to) {
                auto f = dos::host_path(from), t = dos::host_path(to);
                if (f && t) moves.push_back(dos::move_back_command(*f, *t));
            };
            if (u->names != S::old_in_place) move(name_v1a_path(), name_dat_path());
            if (u->users != S::old_in_place) move(user_v1a_path(), user_dat_path());
        }
    }
    if (!cfg_left && !ixt_left && !usr_left && cfg_done) {
        // The user files unseen (NOUSR): only a check of them tells.
        if (!w.users_state) {
            std::printf("\nState: %s.\nNext: check the rest as it would go on, from here:\n    %s\n",
                        joined(said).c_str(),
                        dos::program_command("1ato1b-check", {"NOCFG", "NOIXT"}).c_str());
            return;
        }
        std::printf("\nState: already converted: nothing to do.\n");
        return;
    }
    std::vector<std::string> keywords;
    if (!cfg_left) keywords.push_back("NOCFG");
    if (!ixt_left) keywords.push_back("NOIXT");
    if (!usr_left) keywords.push_back("NOUSR");
    std::string state = said.empty() ? "release 1a" : joined(said);
    std::printf("\nState: %s.\n", state.c_str());
    if (!moves.empty()) {
        // A stop before the user phase is not the cut's doing.
        std::printf("Next: %sput the old user files back under their own names:\n",
                    stops && w.stopped_at != step_label(StepId{StepFile::user_files})
                        ? "mend what failed above, then "
                        : "");
        for (const auto& m : moves) std::printf("    %s\n", m.c_str());
        std::printf("then run, from here:\n    %s\n", dos::program_command("1ato1b", keywords).c_str());
        return;
    }
    std::printf("Next: %srun, from here:\n    %s\n", stops ? "mend what failed above, then " : "",
                dos::program_command("1ato1b", keywords).c_str());
}

std::string size_text(long n) { return n < 0 ? "-" : std::to_string(n); }

void show_changes(const std::vector<dos::Change>& changes) {
    std::printf("\nThe conversion would change %zu file%s (bytes before -> after):\n", changes.size(),
                changes.size() == 1 ? "" : "s");
    for (const auto& c : changes) {
        if (c.kind == dos::Change::renamed)
            std::printf("  renamed    %s -> %s (%s bytes)\n", c.host.c_str(), c.to_host.c_str(),
                        size_text(c.before).c_str());
        else
            std::printf("  %-10s %s (%s -> %s)\n", c.kind == dos::Change::created ? "created" : "rewritten",
                        c.host.c_str(), size_text(c.before).c_str(), size_text(c.after).c_str());
    }
}

bool any_warning() {
    return std::any_of(g_reports.begin(), g_reports.end(),
                       [](const FileReport& r) { return r.outcome == Outcome::note; });
}

}  // namespace

int run_checker(int argc, char** argv) {
    Options options;
    if (int end = read_options(argc, argv, options); end >= 0) return end;
    std::vector<char*> args(argv, argv + argc);
    if (options.into_at) args.erase(args.begin() + options.into_at);
    Phases phases = read_keywords(static_cast<int>(args.size()), args.data());

    if (!drives_usable("1ato1b-check")) return CHECK_STOPS;
    if (options.into) {
        if (std::string why = dos::rehearse_into(*options.into); !why.empty()) {
            std::fprintf(stderr, "1ato1b-check: --into %s: %s\n", options.into->c_str(), why.c_str());
            return CHECK_NOT_MADE;
        }
    }
    auto cwd = dos::dos_cwd();
    if (!cwd) {
        if (int err = dos::cwd_error())
            std::printf("The current directory cannot be read: %s.\n", dos::error_text(err).c_str());
        else std::printf("The current directory is on no mapped DOS drive (see DOS_DRIVE_C).\n");
        return CHECK_STOPS;
    }
    if (cwd->size() > 40) {
        std::printf("Current Directory is too long for bbs to run reliably.\n");
        return CHECK_STOPS;
    }
    std::string head = "Checking the installation of node 1 at " + *cwd;
    if (!phases.convert_config) head += " (NOCFG)";
    if (!phases.convert_indexes) head += " (NOIXT)";
    if (!phases.convert_users) head += " (NOUSR)";
    head += "\n\n";
    bool whole_host = false;
    if (char whole = dos::whole_host_drive()) {
        head += std::string("warning (drives): DOS_DRIVE_") + whole +
                " maps the whole host: nothing is outside the drives, so no link is refused\n\n";
        whole_host = true;
    }
    dos::tell(head);
    // The console as the conversion will find it: its start prompt must be
    // written, and its key must come.
    std::string console_stop;
    if (!dos::flush_console())
        console_stop =
            "its start prompt could not be written (" + dos::error_text(dos::console_error()) + ")";
    else if (std::string why = dos::no_key_reason(); !why.empty())
        console_stop = why + ": no key would confirm its start prompt";
    set_text(node_settings.node_dir, *cwd + "\\");

    CfgReadText txt = default_cfg_read_text();
    txt.reading = "";
    txt.read_done = "";
    Predicting walker;
    dos::set_rehearsal(true);
    reset_error_shown();
    run_log.start(true);
    walker.out_.start();
    bool to_end = walk_conversion(phases, txt, [&walker](const Step& s) { return walker.take(s); });
    walker.out_.stop();
    if (!walker.stopped) {
        walker.changes = dos::rehearsal_changes();
        walker.into_failure = dos::finish_into();
    }
    dos::set_rehearsal(false);
    // The process that looked further has told everything.
    if (walker.further_status >= 0) return walker.further_status;
    if (int err = dos::rehearsal_failure()) {
        std::printf("\nThe check could not be made: the check's own memory files failed (%s).\n",
                    dos::error_text(err).c_str());
        std::fprintf(stderr, "1ato1b-check: no verdict: %s\n", dos::error_text(err).c_str());
        dos::flush_console();
        return CHECK_NOT_MADE;
    }
    if (!to_end && !walker.stopped) walker.stopped = true;

    show_ready(true);
    if (walker.further_lost)
        std::printf("    (the files after %s could not be looked at)\n", walker.stopped_at.c_str());
    if (walker.layout_only)
        std::printf("    (the configuration files after %s were looked at for their layout only)\n",
                    walker.stopped_at.c_str());

    // What this run, with its keywords, would convert: a configuration
    // only loaded is not converted.
    std::printf("\nThe conversion would convert:\n");
    bool cfg = phases.convert_config;
    if (cfg && came_through({StepFile::main_cfg}))
        std::printf("  %u node%s\n", sys_settings.total_nodes, sys_settings.total_nodes == 1 ? "" : "s");
    if (cfg && came_through({StepFile::subs_cfg}))
        std::printf("  %u sub-boards in %u groups\n", subboards.count, msg_groups.count);
    if (cfg && came_through({StepFile::dirs_cfg}))
        std::printf("  %u directories in %u libraries\n", file_dirs.count, file_libs.count);
    if (cfg && came_through({StepFile::qnet_cfg})) std::printf("  %u QWK hubs\n", qwk_hubs.count);
    if (cfg && came_through({StepFile::xtrn_cfg}))
        std::printf("  %u external programs and %u editors\n", xtrns.count, xedits.count);
    if (came_through({StepFile::message_indexes}))
        std::printf("  %u message indexes\n", walker.counts.indexes);
    if (came_through({StepFile::user_files})) std::printf("  %u users\n", walker.counts.users);

    if (options.list) show_changes(walker.changes);
    int status = walker.stopped ? CHECK_STOPS : error_was_shown() ? CHECK_ERRORS : CHECK_CLEAN;
    if (!console_stop.empty()) {
        // Before anything is read: the rest above is what a run with a
        // console would meet.
        std::printf("\nThe conversion would stop at its start: %s.\n", console_stop.c_str());
        std::fprintf(stderr, "1ato1b-check: the conversion would stop at its start: %s\n",
                     console_stop.c_str());
        dos::flush_console();
        return CHECK_STOPS;
    }
    if (status == CHECK_STOPS) {
        std::printf("\nThe conversion would stop at %s.\n", walker.stopped_at.c_str());
    } else {
        static const char* const verdicts[] = {
            "The conversion would run to its end without an error.",
            "",
            "The conversion would run to its end, but with the errors above reported.",
        };
        std::printf("\n%s\n", verdicts[status]);
    }
    show_state(walker, phases, status == CHECK_STOPS);
    if (options.strict && status != CHECK_STOPS && (whole_host || any_warning())) {
        std::printf("With --strict, the warnings above hold the conversion back.\n");
        status = CHECK_WARNED;
    }
    // The files written out in part are no account of the run.
    if (!walker.into_failure.empty()) {
        std::fprintf(stderr, "1ato1b-check: --into %s: %s\n", options.into->c_str(),
                     walker.into_failure.c_str());
        status = CHECK_NOT_MADE;
    }
    // A verdict that did not reach the console in full is no clean bill.
    if (!dos::flush_console()) {
        std::fprintf(stderr, "1ato1b-check: the report could not be written in full (%s)\n",
                     dos::error_text(dos::console_error()).c_str());
        if (status == CHECK_CLEAN) status = CHECK_ERRORS;
    }
    return status;
}
