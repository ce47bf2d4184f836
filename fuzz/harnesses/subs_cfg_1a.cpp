// SUBS.CFG in the 1a layout behind a fixed GRPS.CFG: read, then written
// back in the 1b layout.
#include "config/subs_cfg.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_groups();
    fuzz::put_file("SUBS.CFG", data, size);
    fuzz::run([] {
        const CfgReadText txt = default_cfg_read_text();
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
        write_subs_cfg_1b();
    });
    fuzz::reset();
    return 0;
}
