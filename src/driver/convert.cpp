#include "driver/convert.h"

#include <cstdio>
#include <string>

#include "config/node_cfg.h"
#include "config/store.h"
#include "driver/steps.h"
#include "support/cfgline.h"
#include "support/error.h"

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

}  // namespace

int run_converter(int argc, char** argv) {
    const CfgReadText txt = default_cfg_read_text();
    Phases p = read_keywords(argc, argv);
    // Nothing to confirm without a drive to convert on.
    if (!drives_usable("1ato1b")) return 1;
    confirm_start();
    take_node_dir();

    // Every step as it comes.
    if (!walk_conversion(p, txt, [](const Step& step) { return step.run(); })) return 1;

    std::printf("\nDone.\n");
    // A run that showed an error on the way, or whose account did not reach
    // the console in full, must not look like success.
    if (!dos::flush_console()) {
        std::fprintf(stderr, "1ato1b: the console account could not be written in full (%s)\n",
                     dos::error_text(dos::console_error()).c_str());
        return 2;
    }
    return error_was_shown() ? 2 : 0;
}
