#include "driver/convert.h"

#include <cstdio>
#include <string>
#include <strings.h>

#include "config/dirs_cfg.h"
#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "config/xtrn_cfg.h"
#include "index/msg_index.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "users/users.h"

namespace {

struct Phases {
    bool convert_config = true;
    bool convert_indexes = true;
    bool convert_users = true;
};

Phases read_keywords(int argc, char** argv) {
    Phases p;
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "NOCFG") == 0) p.convert_config = false;
        else if (strcasecmp(argv[i], "NOIXT") == 0) p.convert_indexes = false;
        else if (strcasecmp(argv[i], "NOUSR") == 0) p.convert_users = false;
    }
    return p;
}

void confirm_start() {
    std::printf(
        "\nThe current directory should be your NODE1 directory.\n\n"
        "Example: C:\\ZELK\\NODE1\n\n"
        "If it is not, hit ESC now. Otherwise, hit any key.");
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
        std::printf("\n\aCurrent Directory is on no mapped DOS drive (see DOS_DRIVE_C).\n");
        dos::exit_program(1);
    }
    if (cwd->size() > 40) {
        std::printf("\n\aCurrent Directory is too long for bbs to run reliably.\n\n");
        dos::exit_program(1);
    }
    set_text(node_settings.node_dir, *cwd + "\\");
}

void configuration_phase(const CfgReadText& txt) {
    std::printf("\nConverting config files...\n");
    read_node_cfg_1a(txt);
    read_main_cfg_1a(txt);
    write_node_cfg_1b();
    write_main_cfg_1b();
    // The other nodes, in the order MAIN.CFG lists them; MAIN.CFG is not
    // read again.
    NodeSettings& node = node_settings;
    for (std::size_t i = 1; i < sys_settings.total_nodes && i < sys_settings.node_dirs.size(); ++i) {
        set_text(node.node_dir, sys_settings.node_dirs[i]);
        for (std::size_t r = 0; r < node.modem_result_count && r < node.modem_results.size(); ++r)
            node.modem_results[r].reset();
        read_node_cfg_1a(txt);
        write_node_cfg_1b();
    }

    read_grps_cfg(txt);
    read_subs_cfg_1a(txt);
    write_subs_cfg_1b();

    read_libs_cfg_1a(txt);
    read_dirs_cfg_1a(txt);
    set_dir_flags();
    write_dirs_cfg_1b();

    read_xtrn_cfg_1a(txt);
    write_xtrn_cfg_1b();

    read_qnet_cfg_1a(txt);
    set_hub_defaults();
    write_qnet_cfg_1b();
}

// The index phase; false when it ended the run early.
bool index_phase(const Phases& p, const CfgReadText& txt) {
    std::printf("\nConverting sub-board indexes to fast indexes...\n");
    if (!p.convert_config) {
        read_node_cfg_1b(txt);
        read_main_cfg_1b(txt);
        read_grps_cfg(txt);
        read_subs_cfg_1b(txt);
        std::printf("\r\n\n");
    }
    return convert_sub_indexes();
}

// The user phase; false when it ended the run early.
bool user_phase(const Phases& p, const CfgReadText& txt) {
    std::printf("\nConverting user data...\n");
    if (!p.convert_config && !p.convert_indexes) {
        read_node_cfg_1b(txt);
        read_main_cfg_1b(txt);
        std::printf("\r\n\n");
    }
    return convert_user_data();
}

}  // namespace

int run_converter(int argc, char** argv) {
    const CfgReadText txt = default_cfg_read_text();
    Phases p = read_keywords(argc, argv);
    confirm_start();
    take_node_dir();

    if (p.convert_config) configuration_phase(txt);
    if (p.convert_indexes && !index_phase(p, txt)) return 1;
    if (p.convert_users && !user_phase(p, txt)) return 1;

    std::printf("\nDone.\n");
    // A run that showed an error on the way must not look like success.
    return error_was_shown() ? 2 : 0;
}
