#include "store_reset.h"

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/subs_cfg.h"

void reset_config_store() {
    node_settings = NodeSettings{};
    sys_settings = SystemSettings{};
    msg_groups.clear();
    group_count = 0;
    subboards.clear();
    subboard_count = 0;
}
