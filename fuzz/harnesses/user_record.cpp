// The user phase over a 1a user file that is the input, behind a fixed
// name list: every record read and written in the 1b layout.
#include "harness.h"
#include "users/users.h"

namespace {

// NAME.DAT of a small installation, as the readers after it need it.
const char kNames[] =
    "Sam Sysop\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\r\n"
    "Guest\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\r\n"
    "NightOwl\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\003\r\n"
    "TwentyFiveCharacterAlias!\003\003\003\003\003\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    fuzz::place_dirs();
    fuzz::put_file("USER/NAME.DAT", std::string_view(kNames, sizeof kNames - 1));
    fuzz::put_file("USER/USER.DAT", data, size);
    fuzz::run([] { convert_user_data(); });
    fuzz::reset();
    return 0;
}
