// QNET.CFG in the 1a layout behind fixed message areas: read, given the
// hub defaults, then written back in the 1b layout.
#include "config/qnet_cfg.h"

#include "config/store.h"
#include "config/subs_cfg.h"
#include "harness.h"

namespace {

// SUBS.CFG of a small installation, as the readers after it need it.
const char kSubs[] =
    "4\r\n"
    "net\r\n"
    "Network Chat\r\n"
    "Net Chat\r\n"
    "NETCHAT\r\n"
    "netchat\r\n"
    "10\r\n"
    "10\r\n"
    "0\r\n"
    "\r\n"
    "Q\r\n"
    "500\r\n"
    "MAIN\r\n"
    "General Discussion\r\n"
    "General\r\n"
    "GENERAL\r\n"
    "GENERAL\r\n"
    "0\r\n"
    "0\r\n"
    "0\r\n"
    "\r\n"
    "\r\n"
    "1000\r\n"
    "Main\r\n"
    "Sysop Feedback\r\n"
    "Sysop\r\n"
    "SYSOP\r\n"
    "SYSOP\r\n"
    "0\r\n"
    "50\r\n"
    "0\r\n"
    "\r\n"
    "\r\n"
    "200\r\n"
    "Net\r\n"
    "Network Technical Talk\r\n"
    "Net Tech\r\n"
    "NETTECH\r\n"
    "NETTECH\r\n"
    "10\r\n"
    "20\r\n"
    "16\r\n"
    "Q\r\n"
    "Q\r\n"
    "300\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_groups();
    fuzz::put_file("SUBS.CFG", kSubs);
    fuzz::put_file("QNET.CFG", data, size);
    fuzz::run([] {
        const CfgReadText txt = default_cfg_read_text();
        read_grps_cfg(txt);
        read_subs_cfg_1a(txt);
        read_qnet_cfg_1a(txt);
        set_hub_defaults();
        write_qnet_cfg_1b();
    });
    fuzz::reset();
    return 0;
}
