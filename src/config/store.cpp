/*
 * Defines the single program-wide instance of each setting and table, which readers and writers
 * share as globals, and the function that empties them all.
 */
#include "config/store.h"

NodeSettings node_settings;
SystemSettings sys_settings;

CountedTable<MsgGroup> msg_groups;
CountedTable<SubBoard> subboards;

std::string default_origin_line;
std::vector<std::unique_ptr<std::string>> subboard_texts;

QnetSettings qnet_settings;
CountedTable<QwkHub> qwk_hubs;

CountedTable<FileLibrary> file_libs;
CountedTable<FileDirectory> file_dirs;

CountedTable<ExternalEditor> xedits;
CountedTable<ExternalProgram> xtrns;

void reset_store() {
    node_settings = NodeSettings{};
    sys_settings = SystemSettings{};

    // The records before the texts they point into.
    subboards.reset();
    msg_groups.reset();
    // Swapping with an empty temporary frees the capacity too, which clear() would keep.
    std::vector<std::unique_ptr<std::string>>().swap(subboard_texts);
    std::string().swap(default_origin_line);

    // Comes after subboards.reset() because sub-boards without their own tag point at
    // qnet_settings.tag.
    qnet_settings = QnetSettings{};
    qwk_hubs.reset();
    file_dirs.reset();
    file_libs.reset();
    xtrns.reset();
    xedits.reset();
}
