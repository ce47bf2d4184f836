#include "config/group_list.h"

namespace {

using Group = GroupRecord;

// Lines 2 to 4; line 1 decides whether a record begins.
constexpr CfgLine<Group> group_lines_2_4[] = {
    /* 2 */ text_row<&Group::short_name, 15>(""),
    /* 3 */ dec_row<&Group::access_level>("", 2),
    /* 4 */ dec_row<&Group::min_age>("", 3),
};
// Line 5, when the file did not end before it.
constexpr CfgLine<Group> group_line_5[] = {
    /* 5 */ flags_row<&Group::access_flags>("", 27),
};

}  // namespace

void read_group_list(CfgReader& r, CountedTable<Group>& table, const CountedList& list) {
    r.read_list(table, list, [&] {
        r.read<40>();
        if (r.eof()) return false;
        Group& g = r.add(table);
        set_text(g.long_name, r.work);
        r.rows<Group>(g, group_lines_2_4);
        if (r.eof()) return false;
        r.rows<Group>(g, group_line_5);
        return true;
    });
}
