/*
 * Returns the configuration globals to their starting values, so that one run leaves nothing for
 * the next. Each optional module's guard sets a macro that also enables its part of the reset.
 */
#include "store_reset.h"

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/subs_cfg.h"

// The modules land one by one; each part of the store is reset once its
// module is there.
#if __has_include("config/qnet_cfg.h")
#include "config/qnet_cfg.h"
#define HAVE_QNET 1
#endif
#if __has_include("config/dirs_cfg.h")
#include "config/dirs_cfg.h"
#define HAVE_DIRS 1
#endif
#if __has_include("config/xtrn_cfg.h")
#include "config/xtrn_cfg.h"
#define HAVE_XTRN 1
#endif

void reset_config_store() {
    node_settings = NodeSettings{};
    sys_settings = SystemSettings{};
    // Table and count are separate globals that readers use together, so both are emptied.
    msg_groups.clear();
    group_count = 0;
    subboards.clear();
    subboard_count = 0;
#ifdef HAVE_QNET
    qnet_tag.clear();
    qnet_callout_time = 0;
    qnet_callout_interval = 0;
    qnet_callout_node = 0;
    // Ending the text at its first byte is enough to make it read as empty.
    qnet_callout_cmd[0] = '\0';
    qwk_hubs.clear();
    hub_count = 0;
    default_origin_line.clear();
#endif
#ifdef HAVE_DIRS
    file_libs.clear();
    lib_count = 0;
    file_dirs.clear();
    dir_count = 0;
#endif
#ifdef HAVE_XTRN
    xedits.clear();
    xedit_count = 0;
    xtrns.clear();
    xtrn_count = 0;
#endif
}
