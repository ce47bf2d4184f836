// LIBS.CFG in the 1a layout.
#include "config/dirs_cfg.h"
#include "harness.h"

// Gives the input to read_libs_cfg_1a() as LIBS.CFG; a fatal exit in the reader ends just this
// input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("LIBS.CFG", data, size);
    fuzz::run([] { read_libs_cfg_1a(default_cfg_read_text()); });
    fuzz::reset();
    return 0;
}
