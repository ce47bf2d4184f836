// NODE.CFG in the 1a layout: read, then written back in the 1b layout.
#include "config/node_cfg.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("NODE.CFG", data, size);
    fuzz::run([] {
        read_node_cfg_1a(default_cfg_read_text());
        write_node_cfg_1b();
    });
    fuzz::reset();
    return 0;
}
