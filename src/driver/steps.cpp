/*
 * Fixes the order of the conversion and hands it out one step at a time; the work itself is done
 * by the readers, writers and phase functions it points to. The phase switches choose which
 * stretches of the walk take place. For each step a Walk builds a Step with its path and a
 * callable, and gives it to the caller's walker, whose answer decides whether the next step is
 * built at all. Steps pass data on through the global settings store, so their order matters: a
 * path or a write depends on what earlier steps left there.
 */
#include "driver/steps.h"

#include <strings.h>

#include <cstdio>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"
#include "index/msg_index.h"
#include "platform/dos.h"
#include "users/users.h"

// Keywords only switch phases off, so repeating one changes nothing. The whole argument has to
// match: "nocfg" counts, "/NOCFG" does not.
Phases read_keywords(int argc, char** argv) {
    Phases p;
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "NOCFG") == 0) p.convert_config = false;
        else if (strcasecmp(argv[i], "NOIXT") == 0) p.convert_indexes = false;
        else if (strcasecmp(argv[i], "NOUSR") == 0) p.convert_users = false;
    }
    return p;
}

// Every fault breaks out of the switch to the one false at the end; only the case without a fault
// returns true.
bool drives_usable(const char* program) {
    const dos::DriveFault f = dos::drive_fault();
    switch (f.kind) {
    case dos::DriveFault::none: return true;
    case dos::DriveFault::no_drive:
        std::fprintf(stderr, "%s: no DOS_DRIVE_<X> variable is set: no drive is mapped (for example %s)\n",
                     program, f.example);
        break;
    case dos::DriveFault::empty:
        std::fprintf(stderr, "%s: DOS_DRIVE_%c is set but empty: drive %c: has no host directory\n", program,
                     f.letter, f.letter);
        break;
    case dos::DriveFault::unusable:
        std::fprintf(stderr, "%s: DOS_DRIVE_%c=%s: drive %c: has no host directory: %s\n", program, f.letter,
                     f.value.c_str(), f.letter, dos::error_text(f.err).c_str());
        break;
    }
    return false;
}

std::string step_label(StepId id) {
    switch (id.file) {
    case StepFile::node_cfg: return std::string(NODE_CFG) + " of node " + std::to_string(id.node);
    case StepFile::main_cfg: return MAIN_CFG;
    case StepFile::grps_cfg: return GRPS_CFG;
    case StepFile::subs_cfg: return SUBS_CFG;
    case StepFile::libs_cfg: return LIBS_CFG;
    case StepFile::dirs_cfg: return DIRS_CFG;
    case StepFile::xtrn_cfg: return XTRN_CFG;
    case StepFile::qnet_cfg: return QNET_CFG;
    case StepFile::message_indexes: return "message indexes";
    case StepFile::user_files: return "user files";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

namespace {

StepId node_id(std::size_t n) { return StepId{StepFile::node_cfg, static_cast<std::uint16_t>(n)}; }
// These keep node at 0, so comparing two such ids comes down to the file alone.
constexpr StepId MAIN_STEP{StepFile::main_cfg}, GRPS_STEP{StepFile::grps_cfg}, SUBS_STEP{StepFile::subs_cfg},
    LIBS_STEP{StepFile::libs_cfg}, DIRS_STEP{StepFile::dirs_cfg}, XTRN_STEP{StepFile::xtrn_cfg},
    QNET_STEP{StepFile::qnet_cfg};

// The steps of one walk: each is made when it is reached, so that its path
// comes from the store as the steps before it left it.
struct Walk {
    // Both are references to the caller's objects, so a Walk must not outlive the call that made
    // it.
    const CfgReadText& txt;
    const StepWalker& walker;

    // Nothing runs here: the walker gets the callable and may call it or leave it. Its false is
    // passed up unchanged and ends the walk.
    bool step(StepKind kind, StepId id, std::string path, std::function<bool()> run,
              std::string (*head_1b)() = nullptr, void (*read_1b)(CfgReadText) = nullptr) {
        return walker(Step{kind, id, std::move(path), head_1b, read_1b, std::move(run)});
    }
    // Wraps a function without a result as one that reports success, so such a step cannot end the
    // run by its return value.
    template <class Fn>
    static std::function<bool()> always(Fn fn) {
        return [fn] {
            fn();
            return true;
        };
    }
    bool read(StepId id, std::string path, void (*reader)(CfgReadText), std::string (*head_1b)() = nullptr,
              void (*read_1b)(CfgReadText) = nullptr) {
        // The callable captures this pointer and not the Walk, so it depends only on the caller's
        // text object staying alive.
        const CfgReadText* t = &txt;
        return step(StepKind::read, id, std::move(path), always([t, reader] { reader(*t); }), head_1b,
                    read_1b);
    }
    // Takes no separate 1b reader, because the reader passed in already reads the converted
    // layout.
    bool load(StepId id, std::string path, void (*reader)(CfgReadText), std::string (*head_1b)() = nullptr) {
        const CfgReadText* t = &txt;
        return step(StepKind::load, id, std::move(path), always([t, reader] { reader(*t); }), head_1b);
    }
    bool write(StepId id, std::string path, void (*writer)()) {
        return step(StepKind::write, id, std::move(path), always(writer));
    }

    bool configuration_phase() {
        std::printf("\nConverting config files...\n");
        // Lambdas without captures turn into the plain function pointers a Step carries. These two
        // are named because the loop over the other nodes uses them again.
        auto node_1a = [](CfgReadText t) { read_node_cfg_1a(t); };
        auto node_1b = [](CfgReadText t) { read_node_cfg_1b(t); };
        if (!read(node_id(1), node_cfg_path(), node_1a, node_cfg_1b_head, node_1b)) return false;
        if (!read(
                MAIN_STEP, main_cfg_path(), [](CfgReadText t) { read_main_cfg_1a(t); }, main_cfg_1b_head,
                [](CfgReadText t) { read_main_cfg_1b(t); }))
            return false;
        // Both reads come before the first write, so a walk that ends at MAIN.CFG has not reached
        // any write step.
        if (!write(node_id(1), node_cfg_1b_path(), write_node_cfg_1b)) return false;
        if (!write(MAIN_STEP, main_cfg_path(), write_main_cfg_1b)) return false;
        // The other nodes, in the order MAIN.CFG lists them; MAIN.CFG is not
        // read again.
        NodeSettings& node = node_settings;
        // The index counts from 0 and node 1 is already done: with three nodes and three
        // directories, i is 1 and 2, for nodes 2 and 3. The shorter of count and list ends the
        // loop.
        for (std::size_t i = 1; i < sys_settings.total_nodes && i < sys_settings.node_dirs.size(); ++i) {
            // Must come before the read below, whose path is asked for only then.
            set_text(node.node_dir, sys_settings.node_dirs[i]);
            // The store is shared by all nodes; without this the previous node's results would
            // still be in the list when the next file is read.
            node.modem_results.clear();
            if (!read(node_id(i + 1), node_cfg_path(), node_1a, node_cfg_1b_head, node_1b)) return false;
            if (!write(node_id(i + 1), node_cfg_1b_path(), write_node_cfg_1b)) return false;
        }

        // Read for the store only: no write step follows for this file, nor for the libraries
        // below.
        if (!read(GRPS_STEP, grps_cfg_path(), [](CfgReadText t) { read_grps_cfg(t); })) return false;
        if (!read(
                SUBS_STEP, subs_cfg_path(), [](CfgReadText t) { read_subs_cfg_1a(t); }, subs_cfg_1b_head,
                [](CfgReadText t) { read_subs_cfg_1b(t); }))
            return false;
        if (!write(SUBS_STEP, subs_cfg_path(), write_subs_cfg_1b)) return false;

        if (!read(LIBS_STEP, libs_cfg_path(), [](CfgReadText t) { read_libs_cfg_1a(t); })) return false;
        if (!read(
                DIRS_STEP, dirs_cfg_path(), [](CfgReadText t) { read_dirs_cfg_1a(t); }, dirs_cfg_1b_head))
            return false;
        // The flags are set inside the step, so a walker that does not run it leaves the store
        // unchanged as well.
        if (!write(DIRS_STEP, dirs_cfg_path(), [] {
                set_dir_flags();
                write_dirs_cfg_1b();
            }))
            return false;

        if (!read(
                XTRN_STEP, xtrn_cfg_path(), [](CfgReadText t) { read_xtrn_cfg_1a(t); }, xtrn_cfg_1b_head))
            return false;
        if (!write(XTRN_STEP, xtrn_cfg_path(), write_xtrn_cfg_1b)) return false;

        if (!read(
                QNET_STEP, qnet_cfg_path(), [](CfgReadText t) { read_qnet_cfg_1a(t); }, qnet_cfg_1b_head))
            return false;
        // The defaults are filled in just before the write and only if the step runs. As the last
        // step, its answer is that of the whole phase.
        return write(QNET_STEP, qnet_cfg_path(), [] {
            set_hub_defaults();
            write_qnet_cfg_1b();
        });
    }

    // The converted configuration that a phase needs when the
    // configuration phase was skipped.
    bool load_converted(bool with_subs) {
        if (!load(
                node_id(1), node_cfg_path(), [](CfgReadText t) { read_node_cfg_1b(t); }, node_cfg_1b_head))
            return false;
        if (!load(
                MAIN_STEP, main_cfg_path(), [](CfgReadText t) { read_main_cfg_1b(t); }, main_cfg_1b_head))
            return false;
        // Only the index phase asks for these; the user phase passes false and does without groups
        // and sub-boards.
        if (with_subs) {
            if (!load(GRPS_STEP, grps_cfg_path(), [](CfgReadText t) { read_grps_cfg(t); })) return false;
            if (!load(
                    SUBS_STEP, subs_cfg_path(), [](CfgReadText t) { read_subs_cfg_1b(t); }, subs_cfg_1b_head))
                return false;
        }
        std::printf("\r\n\n");
        return true;
    }
};

}  // namespace

bool walk_conversion(const Phases& p, const CfgReadText& txt, const StepWalker& walker) {
    Walk w{txt, walker};
    if (p.convert_config && !w.configuration_phase()) return false;
    if (p.convert_indexes) {
        std::printf("\nConverting sub-board indexes to fast indexes...\n");
        // Loading has to come first: ixt_dir() below builds its path from the index directory in
        // the store.
        if (!p.convert_config && !w.load_converted(true)) return false;
        // The phase function is passed without the wrapper, so its own false can end the run.
        if (!w.step(StepKind::phase, StepId{StepFile::message_indexes}, ixt_dir(), convert_sub_indexes))
            return false;
    }
    if (p.convert_users) {
        std::printf("\nConverting user data...\n");
        // Loads only if no earlier phase filled the store. With NOCFG alone the index phase has
        // loaded it already; with NOCFG and NOIXT it is loaded here.
        if (!p.convert_config && !p.convert_indexes && !w.load_converted(false)) return false;
        if (!w.step(StepKind::phase, StepId{StepFile::user_files}, user_dir(), convert_user_data))
            return false;
    }
    return true;
}
