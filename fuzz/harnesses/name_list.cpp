// The name list conversion over a 1a NAME.DAT that is the input.
#include "harness.h"
#include "users/users.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("USER/NAME.DAT", data, size);
    fuzz::run([] { convert_name_list(); });
    fuzz::reset();
    return 0;
}
