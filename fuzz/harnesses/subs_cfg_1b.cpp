// SUBS.CFG in the 1b layout behind a fixed GRPS.CFG, as the index phase
// loads it.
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
        read_subs_cfg_1b(txt);
    });
    fuzz::reset();
    return 0;
}
