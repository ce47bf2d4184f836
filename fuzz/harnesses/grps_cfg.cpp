// GRPS.CFG (one layout in both releases).
#include "config/subs_cfg.h"
#include "harness.h"

// Gives the input to read_grps_cfg() as GRPS.CFG; the resets around it keep one input's state from
// the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("GRPS.CFG", data, size);
    fuzz::run([] { read_grps_cfg(default_cfg_read_text()); });
    fuzz::reset();
    return 0;
}
