// NODE.CFG in the 1b layout, as the later phases load it.
#include "config/node_cfg.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("NODE.CFG", data, size);
    fuzz::run([] { read_node_cfg_1b(default_cfg_read_text()); });
    fuzz::reset();
    return 0;
}
