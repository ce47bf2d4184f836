// DIRS.CFG in the 1a layout behind a fixed LIBS.CFG: read, given the
// directory flags, then written back in the 1b layout.
#include "config/dirs_cfg.h"

#include "harness.h"

namespace {

// LIBS.CFG of a small installation, as the readers after it need it.
const char kLibs[] =
    "2\r\n"
    "Main Files\r\n"
    "Main\r\n"
    "0\r\n"
    "0\r\n"
    "\r\n"
    "Uploads Area\r\n"
    "Uploads\r\n"
    "10\r\n"
    "0\r\n"
    "\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("LIBS.CFG", kLibs);
    fuzz::put_file("DIRS.CFG", data, size);
    fuzz::run([] {
        const CfgReadText txt = default_cfg_read_text();
        read_libs_cfg_1a(txt);
        read_dirs_cfg_1a(txt);
        set_dir_flags();
        write_dirs_cfg_1b();
    });
    fuzz::reset();
    return 0;
}
