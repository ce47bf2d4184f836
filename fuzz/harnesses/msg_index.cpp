// The index phase over one sub-board whose SUBS\<code>.IXT is the input:
// the 1a index is read, parsed and rewritten as a fast index.
#include "index/msg_index.h"

#include <memory>

#include "config/main_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "harness.h"
#include "support/cfgline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    fuzz::reset();
    set_text(sys_settings.index_dir, "C:\\");
    auto sub = std::make_unique<SubBoard>();
    set_text(sub->code, "FUZZ");
    subboards.push_back(std::move(*sub));
    subboards.count = 1;
    fuzz::put_file("SUBS/FUZZ.IXT", data, size);
    fuzz::run([] { convert_sub_indexes(); });
    fuzz::reset();
    return 0;
}
