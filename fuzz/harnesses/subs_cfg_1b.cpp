// SUBS.CFG in the 1b layout behind a fixed GRPS.CFG, as the index phase
// loads it.
#include "config/subs_cfg.h"
#include "harness.h"

namespace {

// GRPS.CFG of a small installation, as the readers after it need it.
const char kGroups[] =
    "2\r\n"
    "Main Conference\r\n"
    "Main\r\n"
    "0\r\n"
    "0\r\n"
    "\r\n"
    "QWK Network\r\n"
    "Net\r\n"
    "10\r\n"
    "0\r\n"
    "Q\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset_store();
    fuzz::place_dirs();
    fuzz::put_file("GRPS.CFG", kGroups);
    fuzz::put_file("SUBS.CFG", data, size);
    fuzz::run([] {
        const CfgReadText txt = default_cfg_read_text();
        read_grps_cfg(txt);
        read_subs_cfg_1b(txt);
    });
    fuzz::reset_store();
    return 0;
}
