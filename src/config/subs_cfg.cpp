// GRPS.CFG (one layout in both releases) and SUBS.CFG in the 1a layout and
// in the 1b layout.
//
// GRPS.CFG: the count, then five lines per group: long name, short name,
// access level, minimum age, access flags.
//
// SUBS.CFG 1a: the count, then eleven lines per sub-board: group short name,
// long name, short name, QWK name, internal code, access level, post level,
// minimum age, access flags, post flags, maximum messages.
//
// SUBS.CFG 1b: the labelled count, then 24 lines per sub-board, written
// group by group in the order of GRPS.CFG:
//   1      group short name
//   2-10   the 1a lines 2-10
//   11-19  the yes/no settings
//   20, 21 network tag and origin line, bare (empty: the shared texts)
//   22     substitute EchoMail path (not kept)
//   23     FidoNet address
//   24     maximum messages
#include "config/subs_cfg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/cfg_reader.h"
#include "config/name_index.h"
#include "config/node_cfg.h"
#include "config/qnet_cfg.h"
#include "config/store.h"
#include "support/cfg_table.h"

namespace {

// Group short names, compared without regard to case; the first group of a
// name wins, as a scan of the table from its start finds it.
class GroupIndex {
public:
    GroupIndex() : by_name_(msg_groups.size(), true) {
        static_assert(sizeof msg_groups[0].short_name <= NameIndex::kMost + 1);
        for (std::size_t i = 0; i < msg_groups.size(); ++i)
            by_name_.add(msg_groups[i].short_name, static_cast<std::uint16_t>(i));
    }
    // The group's index, or -1.
    long find(const char* name) const { return by_name_.find(name); }

private:
    NameIndex by_name_;
};

// ---- the rows of the 1b record --------------------------------------------

// An option bit written Yes/No; a line beginning with Y sets it.
template <std::uint16_t Bit>
constexpr CfgLine<SubBoard> yes_opt(std::string_view label) {
    return yes_no_row<&SubBoard::options, Bit>(label, 1);
}

// An option with a third word (Only, Last) beside Yes and No.
template <std::uint16_t Allowed, std::uint16_t More, const ThreeWayWords& Words>
constexpr CfgLine<SubBoard> three_way_opt(std::string_view label) {
    return three_way_row<&SubBoard::options, Allowed, More, Words>(label, 1);
}

// An option whose bit means "No": a line beginning with N sets it.
template <std::uint16_t Bit>
constexpr CfgLine<SubBoard> no_opt(std::string_view label) {
    return {label, 1, [](const SubBoard& s, ValueRoom&) { return yes_no_text(!(s.options & Bit)); },
            [](SubBoard& s, char* v) {
                if (no_value(v)) s.options |= Bit;
            }};
}

constexpr CfgLabel GROUP_LABEL = "Group Sub-board belongs to";

// Lines 2 to 19.
constexpr CfgLine<SubBoard> record_lines[] = {
    /*  2 */ text_row<&SubBoard::long_name, 40>("Sub-board Long Name"),
    /*  3 */ text_row<&SubBoard::short_name, 25>("Sub-board Short Name"),
    /*  4 */ text_row<&SubBoard::qwk_name, 10>("Sub-board QWK Name"),
    /*  5 */ text_row<&SubBoard::code, 8>("Sub-board Internal Code"),
    /*  6 */ dec_row<&SubBoard::access_level>("Minimum Main Level to Access", 2),
    /*  7 */ dec_row<&SubBoard::post_level>("Minimum Main Level to Post", 2),
    /*  8 */ dec_row<&SubBoard::min_age>("Minimum User Age", 3),
    /*  9 */ flags_row<&SubBoard::access_flags>("Required Main Flags to Access"),
    /* 10 */ flags_row<&SubBoard::post_flags>("Required Main Flags to Post"),
    /* 11 */ yes_opt<OPT_QWK_NETWORKED>("Sub-board Networked via QWK"),
    /* 12 */ yes_opt<OPT_FIDO_NETWORKED>("Sub-board Networked via FidoNet"),
    /* 13 */
    three_way_opt<OPT_PRIVATE_ALLOWED, OPT_PRIVATE_ONLY, yes_only_no>(
        "Allow Private Posts? Yes, Only, or No"),
    /* 14 */
    three_way_opt<OPT_ANON_ALLOWED, OPT_ANON_ONLY, yes_only_no>("Allow Anonymous Posts? Yes, Only, or No"),
    /* 15 */ yes_opt<OPT_REAL_NAMES>("Use Real Names"),
    /* 16 */
    three_way_opt<OPT_DELETE_ALLOWED, OPT_DELETE_LAST_ONLY, yes_last_no>(
        "Users can delete posts -  Yes, Last, or No"),  // shows its first 40
    /* 17 */ yes_opt<OPT_FORCED_NEW_SCAN>("Forced New Scan"),
    /* 18 */ no_opt<OPT_NO_NETWORK_TAG>("Add Network Tag/Origin Line"),
    /* 19 */ yes_opt<OPT_PROMPT_TO_USER>("Prompt for 'To' user on all posts"),
};

// Lines 20 and 21 are bare lines, at most 255 and 50 characters.
constexpr int NETWORK_TAG_MAX = 255;
constexpr int ORIGIN_LINE_MAX = 50;

// Lines 22 and 23: written with fixed values; the path is read and dropped.
constexpr CfgLine<SubBoard> fixed_lines[] = {
    /* 22 */ {"Substitute EchoMail Path", 40, [](const SubBoard&, ValueRoom&) { return std::string_view(); },
              nullptr},
    /* 23 */
    {"FidoNet Address", 40, [](const SubBoard&, ValueRoom&) { return std::string_view("1:1/1"); },
     [](SubBoard& s, char* v) { s.fido_addr = parse_fido_addr(v); }},
};

// Line 24, checked against MAX_POSTS after reading.
constexpr CfgLine<SubBoard> max_msgs_line[] = {
    /* 24 */ dec_row<&SubBoard::max_msgs>("Maximum Messages Allowed", 5),
};

// ---- reading --------------------------------------------------------------

// Lines 2 to 10 of the 1a record; the internal code is upper-cased.
constexpr CfgLine<SubBoard> subs_1a_lines_2_10[] = {
    /*  2 */ text_row<&SubBoard::long_name, 40>(""),
    /*  3 */ text_row<&SubBoard::short_name, 25>(""),
    /*  4 */ text_row<&SubBoard::qwk_name, 10>(""),
    /*  5 */ upper_row<&SubBoard::code, 8>(""),
    /*  6 */ dec_row<&SubBoard::access_level>("", 2),
    /*  7 */ dec_row<&SubBoard::post_level>("", 2),
    /*  8 */ dec_row<&SubBoard::min_age>("", 3),
    /*  9 */ flags_row<&SubBoard::access_flags>("", 27),
    /* 10 */ flags_row<&SubBoard::post_flags>("", 27),
};
// Line 11 of 1a is line 24 of 1b: max_msgs_line.

constexpr CountedList group_list = {
    MAX_GRPS,
    "Number of groups exceeds MAX_GRPS (%u)\r\n",
    "You must have at least one message group\r\n\n",
    "Number of groups incorrect.\r\n\n",
};

constexpr CountedList subboard_list = {
    MAX_SUBS,
    "Number of sub-boards exceeds MAX_SUBS (%u)\r\n",
    "You must have at least one message sub-board\r\n\n",
    "Number of sub-boards incorrect.\r\n\n",
};

// Both layouts: the count, then per record its group (line 1), the lines of
// the layout and the maximum messages (the last line). `read_lines` reads
// the lines between; it returns false when the file ended before the last.
template <class ReadLines>
void read_subboards(CfgReader& r, ReadLines&& read_lines) {
    // The old records go before the texts they point into.
    subboards.clear();
    subboard_texts.clear();
    const GroupIndex groups;
    r.read_list(subboards, subboard_list, [&] {
        r.read<15>();
        if (r.eof()) return false;
        long g = groups.find(r.work);
        if (g < 0)
            r.fatal("Group '%s' not found. SUB #%d\r\n", r.work, static_cast<int>(subboards.size() + 1));
        SubBoard& s = r.add(subboards);
        s.group_index = static_cast<std::uint16_t>(g);
        if (!read_lines(s)) return false;
        r.rows<SubBoard>(s, max_msgs_line);
        if (s.max_msgs > MAX_POSTS) r.fatal("Number of messages exceeds MAX_POSTS (%u)\r\n", MAX_POSTS);
        return true;
    });
    r.finish();
}

// A bare text line: a private copy of a non-empty text, else the shared one.
const std::string* own_or_shared(CfgReader& r, const std::string& shared) {
    std::size_t len = std::strlen(r.work);
    if (len == 0) return &shared;
    r.need(len + 1);
    subboard_texts.push_back(std::make_unique<std::string>(r.work, len));
    return subboard_texts.back().get();
}

}  // namespace

std::string grps_cfg_path() { return ctrl_dir_file(GRPS_CFG); }
std::string subs_cfg_path() { return ctrl_dir_file(SUBS_CFG); }

void read_grps_cfg(CfgReadText txt) {
    CfgReader r(txt, grps_cfg_path(), GRPS_CFG);
    read_group_list(r, msg_groups, group_list);
    r.finish();
}

void read_subs_cfg_1a(CfgReadText txt) {
    CfgReader r(txt, subs_cfg_path(), SUBS_CFG);
    read_subboards(r, [&](SubBoard& s) {
        r.rows<SubBoard>(s, subs_1a_lines_2_10);
        return !r.eof();
    });
}

void read_subs_cfg_1b(CfgReadText txt) {
    CfgReader r(txt, subs_cfg_path(), SUBS_CFG);
    read_subboards(r, [&](SubBoard& s) {
        r.rows<SubBoard>(s, record_lines);
        r.read<NETWORK_TAG_MAX>();
        s.network_tag = own_or_shared(r, qnet_settings.tag);
        r.read<ORIGIN_LINE_MAX>();
        s.origin_line = own_or_shared(r, default_origin_line);
        r.rows<SubBoard>(s, fixed_lines);
        return !r.eof();
    });
}

// ---- writing --------------------------------------------------------------

namespace {
constexpr CfgLabel SUBS_COUNT_LABEL = "Total Message Sub-boards";
}  // namespace

std::string subs_cfg_1b_head() {
    std::string out;
    put_cfg_line(out, "", SUBS_COUNT_LABEL);
    return out;
}

std::string subs_cfg_1b_text() {
    std::string out;
    put_cfg_line(out, dec_text(subboards.count), SUBS_COUNT_LABEL);

    // Each group's sub-boards in table order, without a scan of the whole
    // table per group.
    std::size_t n = subboards.held();
    std::size_t groups = msg_groups.held();
    const Grouped<SubBoard> by_group(subboards, n, groups, [](const SubBoard& s) { return s.group_index; });
    constexpr std::size_t lines_per_sub =
        1 + std::size(record_lines) + 2 + std::size(fixed_lines) + std::size(max_msgs_line);
    out.reserve(out.size() + n * lines_per_sub * CFG_LINE_MAX);
    CfgLines lines(out);
    for (std::size_t g = 0; g < groups; ++g) {
        for (const SubBoard* s : by_group.group(g)) {
            /*  1 */ lines.put(cfg_rows::value_of(msg_groups[g].short_name), GROUP_LABEL);
            write_rows<SubBoard>(lines, *s, record_lines);
            /* 20 */ lines.bare("");
            /* 21 */ lines.bare("");
            write_rows<SubBoard>(lines, *s, fixed_lines);
            write_rows<SubBoard>(lines, *s, max_msgs_line);
        }
    }
    return out;
}

void write_subs_cfg_1b() {
    write_cfg_file(REPORT_SUBS_CFG_WRITE, subs_cfg_path().c_str(), subs_cfg_1b_text());
}
