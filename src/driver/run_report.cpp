/*
 * Composes the two texts a conversion run puts on standard error: what is about to be converted,
 * shown before the start prompt, and the summary at its end. The context is first gathered from
 * the platform layer into a RunContext and then worded by context_text. The summary is worded by
 * summary_text from a RunSummary that the run's Track has filled in. Nothing here prints or ends
 * the program; the callers get strings built from aligned label rows.
 */
#include "driver/run_report.h"

#include "driver/about.h"
#include "platform/dos.h"

namespace {

std::string row(const char* label, const std::string& text) {
    // Text starts at column 21, counting the two leading blanks: "working directory" makes 19
    // characters and gets two more blanks. A label of 19 characters or more would run straight
    // into its text.
    std::string line = "  ";
    line += label;
    while (line.size() < 21) line += ' ';
    return line + text + "\n";
}

// Zero takes the plural: "0 files converted".
std::string count(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// With only NOIXT given this yields "configuration, user data (skipped: NOIXT)"; with all three
// phases off, "none (skipped: NOCFG, NOIXT, NOUSR)".
std::string phases_text(const Phases& p) {
    std::string on, off;
    auto add = [](std::string& list, const char* what) {
        if (!list.empty()) list += ", ";
        list += what;
    };
    if (p.convert_config) add(on, "configuration");
    else add(off, "NOCFG");
    if (p.convert_indexes) add(on, "message indexes");
    else add(off, "NOIXT");
    if (p.convert_users) add(on, "user data");
    else add(off, "NOUSR");
    if (on.empty()) on = "none";
    return off.empty() ? on : on + " (skipped: " + off + ")";
}

}  // namespace

RunContext gather_context(const Phases& phases) {
    RunContext c;
    c.phases = phases;
    // An empty dos_cwd is how context_text knows that there is no usable directory, so cwd_trouble
    // is filled in only on the other two branches.
    if (auto cwd = dos::dos_cwd()) {
        c.dos_cwd = *cwd;
        if (auto host = dos::host_path(*cwd)) c.host_cwd = *host;
    } else if (int err = dos::cwd_error()) {
        c.cwd_trouble = "cannot be read (" + dos::error_text(err) + ")";
    } else {
        c.cwd_trouble = "on no mapped DOS drive";
    }
    for (char letter : dos::mapped_drive_letters()) {
        auto root = dos::drive_root(letter);
        // A mapped letter without a usable root is still listed, so the user sees the mapping that
        // does not work.
        c.drives.emplace_back(letter, root ? *root : "(no usable directory)");
    }
    // host_drives is set only when no letter is mapped, the one case in which context_text shows
    // it.
    if (c.drives.empty()) {
        auto root = dos::drive_root('C');
        c.host_drives = root ? "no DOS_DRIVE_* set: C: is " + *root : "no DOS_DRIVE_* set";
    }
    c.time_zone = dos::time_zone_text();
    return c;
}

std::string context_text(const RunContext& c) {
    std::string s = "1ato1b " ONEATOONEB_VERSION ": what the key at the prompt confirms\n";
    if (c.dos_cwd.empty()) {
        s += row("working directory", c.cwd_trouble + ": the run will stop after the prompt");
    } else {
        std::string where = c.dos_cwd + (c.host_cwd.empty() ? "" : " (host " + c.host_cwd + ")");
        // The same limit as in take_node_dir, which ends the run after the prompt; change both
        // together. The size is taken without the trailing backslash: 40 characters pass, 41 stop.
        if (c.dos_cwd.size() > 40)
            where += ", " + std::to_string(c.dos_cwd.size()) + " characters: more than 40, the run will stop";
        s += row("working directory", where + ", as node 1's");
    }
    // The temporary label string lives until the whole statement ends, so its c_str() stays valid
    // during the call to row.
    for (auto& [letter, root] : c.drives) s += row((std::string("drive ") + letter + ":").c_str(), root);
    if (c.drives.empty()) s += row("drives", c.host_drives);
    s += row("phases", phases_text(c.phases));
    s += row("time zone", c.phases.convert_users ? c.time_zone + "; the user records' dates are read in it"
                                                 : std::string("not used (NOUSR)"));
    return s;
}

namespace {

std::string config_line(const RunSummary& s) {
    std::string done = count(s.cfg_converted, "file converted", "files converted") + ", " +
                       std::to_string(s.cfg_not_written) + " not written";
    if (s.cfg_left)
        done += ", " + std::to_string(s.cfg_left) + " read and left as " +
                (s.cfg_left == 1 ? "it is" : "they are");
    return done;
}

std::string index_line(const RunTally& t) {
    std::string done = std::to_string(t.indexes_converted) + " converted, " + std::to_string(t.indexes_left) +
                       " left as " + (t.indexes_left == 1 ? "it is" : "they are") + ", " +
                       std::to_string(t.indexes_not_written) + " not written";
    if (t.indexes_missing)
        done += ", " + count(t.indexes_missing, "sub-board", "sub-boards") + " without one";
    return done;
}

std::string user_line(const RunTally& t) {
    return count(t.users_converted, "user converted", "users converted") + ", " +
           std::to_string(t.users_not_written) + " not written";
}

// The caller words the counts in any case; a skipped or unreached phase drops them, and a stopped
// one shows them as the work done before the stop.
std::string phase_line(PhaseEnd end, const char* keyword, const std::string& stopped_at,
                       const std::string& done) {
    switch (end) {
    case PhaseEnd::skipped: return std::string("skipped (") + keyword + ")";
    case PhaseEnd::not_reached: return "not reached";
    case PhaseEnd::stopped: return "stopped at " + stopped_at + "; before that: " + done;
    case PhaseEnd::completed: break;
    }
    return done;
}

// The exit status in the words of the host contract.
std::string status_text(const RunSummary& s) {
    // Under status 2 a lost console takes precedence over reported errors. The default covers
    // early ends; stopped_at is empty when the run ended before its first step, as when
    // take_node_dir refuses the directory.
    switch (s.status) {
    case 0: return "the run ended with \"Done.\" and no error was reported";
    case 2:
        return s.console_lost
                   ? "the run ended with \"Done.\", but the console account could not be written in full"
                   : "the run ended with \"Done.\", but error reports or refusals were shown on the way";
    default: return s.stopped_at.empty() ? "the run ended early" : "the run ended early, at " + s.stopped_at;
    }
}

std::string next_text(const RunSummary& s) {
    if (s.status == 0)
        return "look at the converted files, then put this copy in service and keep the original";
    if (s.status == 2)
        return s.console_lost
                   ? "the account is incomplete: convert a fresh copy with the account kept in a log"
                   : "read the error reports and the lines \"left as it is\" above; what was not written "
                     "stayed as it was. Mend the original and convert a fresh copy, or accept this one";
    // One converted file or index, or user files moved by this run, is enough to call the copy
    // half converted. Old user files left by an earlier run do not count, since Track then leaves
    // user_files_moved false.
    bool wrote = s.cfg_converted || s.tally.indexes_converted || s.user_files_moved;
    return wrote ? "this copy is half converted: throw it away, mend what is named above in the original, "
                   "and convert a fresh copy"
                 : "nothing was written: mend what is named above and run again";
}

}  // namespace

std::string summary_text(const RunSummary& s) {
    std::string text = "\n1ato1b: summary of the run\n";
    text += row("configuration", phase_line(s.config, "NOCFG", s.stopped_at, config_line(s)));
    text += row("message indexes", phase_line(s.indexes, "NOIXT", s.stopped_at, index_line(s.tally)));
    text += row("user data", phase_line(s.users, "NOUSR", s.stopped_at, user_line(s.tally)));
    text += row("error reports", std::to_string(s.tally.reports) + " shown");
    if (!s.old_user_files.empty()) text += row("old user files", s.old_user_files);
    text += row(("exit status " + std::to_string(s.status)).c_str(), status_text(s));
    text += row("next", next_text(s));
    return text;
}
