// The configuration store: filled once per run, never cleared.
#include "config/main_cfg.h"
#include "config/node_cfg.h"

NodeSettings node_settings;
SystemSettings sys_settings;
