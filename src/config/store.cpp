// The configuration store: filled once per run, never cleared.
#include "config/main_cfg.h"
#include "config/node_cfg.h"

NodeSettings node_settings;
SystemSettings sys_settings;

#include "config/subs_cfg.h"

std::vector<std::unique_ptr<MsgGroup>> msg_groups;
std::uint16_t group_count = 0;
std::vector<std::unique_ptr<SubBoard>> subboards;
std::uint16_t subboard_count = 0;
