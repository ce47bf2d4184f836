/*
 * Holds the global tables and settings that readers fill and writers take from, with the reset
 * that empties them. Each count is separate from its table's size, so the reset clears both.
 */
#include "config/store.h"

NodeSettings node_settings;
SystemSettings sys_settings;

std::vector<MsgGroup> msg_groups;
std::uint16_t group_count = 0;
std::vector<SubBoard> subboards;
std::uint16_t subboard_count = 0;

std::string default_origin_line;
std::vector<std::unique_ptr<std::string>> subboard_texts;

QnetSettings qnet_settings;
std::vector<QwkHub> qwk_hubs;
std::uint16_t hub_count = 0;

std::vector<FileLibrary> file_libs;
std::uint16_t lib_count = 0;
std::vector<FileDirectory> file_dirs;
std::uint16_t dir_count = 0;

std::vector<ExternalEditor> xedits;
std::uint16_t xedit_count = 0;
std::vector<ExternalProgram> xtrns;
std::uint16_t xtrn_count = 0;

namespace {

// Empties a table and gives its memory back.
template <class T>
void release(std::vector<T>& table) {
    // clear() would keep the capacity; the swapped-out temporary frees it as the statement ends.
    std::vector<T>().swap(table);
}

}  // namespace

void reset_store() {
    // This also empties ctrl_dir, from which the SUBS.CFG and QNET.CFG paths are built.
    node_settings = NodeSettings{};
    sys_settings = SystemSettings{};

    // The records before the texts they point into.
    release(subboards);
    subboard_count = 0;
    release(msg_groups);
    group_count = 0;
    release(subboard_texts);
    std::string().swap(default_origin_line);

    // Sub-boards may point at the tag in here, so they go first.
    qnet_settings = QnetSettings{};
    release(qwk_hubs);
    hub_count = 0;

    release(file_dirs);
    dir_count = 0;
    release(file_libs);
    lib_count = 0;

    release(xtrns);
    xtrn_count = 0;
    release(xedits);
    xedit_count = 0;
}
