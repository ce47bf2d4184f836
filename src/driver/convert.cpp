#include "driver/convert.h"

#include <cstdio>
#include <string>

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "driver/about.h"
#include "driver/run_report.h"
#include "driver/steps.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "support/run_log.h"
#include "users/users.h"

namespace {

void confirm_start() {
    std::printf(
        "\nThe current directory should be your NODE1 directory.\n\n"
        "Example: C:\\ZELK\\NODE1\n\n"
        "If it is not, hit ESC now. Otherwise, hit any key.");
    // Nobody can confirm a prompt that never reached the console.
    if (!dos::flush_console()) {
        std::fprintf(stderr, "1ato1b: the start prompt could not be written (%s); nothing converted\n",
                     dos::error_text(dos::console_error()).c_str());
        dos::exit_program(1);
    }
    int key = dos::read_key();
    if (key == 27 || key < 0) {
        std::printf("\n\nAborted\n");
        // End of input is no confirmation, and no success either.
        dos::exit_program(key < 0 ? 1 : 0);
    }
}

void take_node_dir() {
    auto cwd = dos::dos_cwd();
    if (!cwd) {
        if (int err = dos::cwd_error())
            std::printf("\n\aCurrent Directory cannot be read: %s.\n", dos::error_text(err).c_str());
        else std::printf("\n\aCurrent Directory is on no mapped DOS drive (see DOS_DRIVE_C).\n");
        dos::exit_program(1);
    }
    if (cwd->size() > 40) {
        std::printf("\n\aCurrent Directory is too long for bbs to run reliably.\n\n");
        dos::exit_program(1);
    }
    set_text(node_settings.node_dir, *cwd + "\\");
}

// The usage or the version, asked for alone: printed, and nothing else.
int answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (dos::flush_console()) return 0;
    std::fprintf(stderr, "1ato1b: standard output could not be written (%s)\n",
                 dos::error_text(dos::console_error()).c_str());
    return 1;
}

void show_context(const Phases& p) {
    // The account on standard output is the design's; this goes beside it.
    dos::flush_console();
    std::fputs(context_text(gather_context(p)).c_str(), stderr);
    // The run itself takes the working directory after the prompt.
    dos::forget_cwd();
}

// What the run did, step by step, for the summary at its end, however it
// ends: a reader's fatal end leaves through the exit hook.
class Track {
public:
    explicit Track(const Phases& p) : phases_(p) {
        current_ = this;
        outer_hook_ = dos::exit_hook();
        dos::set_exit_hook(at_exit);
        run_log.start(false);
    }
    ~Track() {
        if (current_ == this) release();
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    bool take(const Step& step) {
        Phase phase = phase_of(step);
        reached_ = phase;
        stopped_at_ = step.id;
        // The old user files of an earlier run are no work of this one.
        if (phase == users && step.kind == StepKind::phase) v1a_before_ = old_user_files_there();
        unsigned reports = run_log.counts.reports;
        bool go_on = step.run();
        bool reported = run_log.counts.reports != reports;
        if (step.kind == StepKind::write) ++(reported ? cfg_not_written_ : cfg_converted_);
        if (step.kind == StepKind::read && !reported && read_only(step.id.file)) ++cfg_left_;
        if (step.kind == StepKind::phase) ++phase_steps_;
        return go_on;
    }
    void completed() { completed_ = true; }
    void console_lost() { console_lost_ = true; }
    int end(int status) {
        release();
        show_summary(status);
        return status;
    }

private:
    enum Phase { before, config, indexes, users };

    // The files the conversion reads for the others and never rewrites.
    static bool read_only(StepFile file) { return file == StepFile::grps_cfg || file == StepFile::libs_cfg; }

    // The steps come in the phases' order: a load opens the later phase it
    // serves, the phase step is that phase's own.
    Phase phase_of(const Step& step) const {
        switch (step.kind) {
        case StepKind::read:
        case StepKind::write: return config;
        case StepKind::load:
        case StepKind::phase: break;
        }
        bool indexes_next = phases_.convert_indexes && phase_steps_ == 0;
        return indexes_next ? indexes : users;
    }
    PhaseEnd end_of(Phase phase, bool on) const {
        if (!on) return PhaseEnd::skipped;
        if (completed_ || reached_ > phase) return PhaseEnd::completed;
        return reached_ == phase ? PhaseEnd::stopped : PhaseEnd::not_reached;
    }
    void show_summary(int status) const {
        RunSummary s;
        s.config = end_of(config, phases_.convert_config);
        s.indexes = end_of(indexes, phases_.convert_indexes);
        s.users = end_of(users, phases_.convert_users);
        if (!completed_ && reached_ != before) s.stopped_at = step_label(stopped_at_);
        s.cfg_converted = cfg_converted_;
        s.cfg_not_written = cfg_not_written_;
        s.cfg_left = cfg_left_;
        s.tally = run_log.counts;
        if (reached_ == users && old_user_files_there()) {
            std::string dir = user_dir();
            s.old_user_files = dir + "NAME.V1A and USER.V1A";
            if (auto host = dos::host_path(dir)) s.old_user_files += " (host " + *host + ")";
            if (v1a_before_) s.old_user_files += ", from an earlier run";
            s.user_files_moved = !v1a_before_;
        }
        s.status = status;
        s.console_lost = console_lost_;
        std::fputs(summary_text(s).c_str(), stderr);
    }
    static bool old_user_files_there() { return dos::file_kind(name_v1a_path()) == dos::FileKind::regular; }
    void release() {
        dos::set_exit_hook(outer_hook_);
        current_ = nullptr;
    }
    static void at_exit(int status) {
        Track* t = current_;
        if (!t) return;
        dos::ExitHook outer = t->outer_hook_;
        t->release();
        // Whatever the summary needs, the end goes on.
        try {
            t->show_summary(status);
        } catch (...) {
        }
        if (outer) outer(status);
    }

    static inline Track* current_ = nullptr;
    dos::ExitHook outer_hook_ = nullptr;
    Phases phases_;
    Phase reached_ = before;
    StepId stopped_at_{StepFile::node_cfg, 1};
    unsigned phase_steps_ = 0;
    unsigned cfg_converted_ = 0, cfg_not_written_ = 0, cfg_left_ = 0;
    bool completed_ = false, console_lost_ = false, v1a_before_ = false;
};

}  // namespace

int run_converter(int argc, char** argv) {
    switch (read_request(argc, argv)) {
    case Request::usage: return answer(converter_usage());
    case Request::version: return answer(version_text("1ato1b"));
    case Request::convert: break;
    }
    const CfgReadText txt = default_cfg_read_text();
    Phases p = read_keywords(argc, argv);
    // Nothing to confirm without a drive to convert on.
    if (!drives_usable("1ato1b")) return 1;
    show_context(p);
    confirm_start();
    Track track(p);
    take_node_dir();

    // Every step as it comes.
    if (!walk_conversion(p, txt, [&track](const Step& step) { return track.take(step); }))
        return track.end(1);

    std::printf("\nDone.\n");
    track.completed();
    // A run that showed an error on the way, or whose account did not reach
    // the console in full, must not look like success.
    if (!dos::flush_console()) {
        std::fprintf(stderr, "1ato1b: the console account could not be written in full (%s)\n",
                     dos::error_text(dos::console_error()).c_str());
        track.console_lost();
        return track.end(2);
    }
    return track.end(error_was_shown() ? 2 : 0);
}
