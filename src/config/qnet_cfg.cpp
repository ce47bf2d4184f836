// QNET.CFG in the 1a layout (read) and in the 1b layout (written).
//
// 1a: the network tag, the call-out schedule (a time of day hh:mm, or a
// number of call-outs per day), the call-out node, the call-out command
// line, the hub count; per hub its system ID and count of carried
// sub-boards, then per carried sub-board its conference number on the hub,
// its internal code and its Ctrl-A keyword (Expand, Leave, Strip).
//
// 1b: the network tag (bare), the labelled hub count; per hub the eight
// lines of hub_lines below, with the schedule as its second line, then three
// lines per carried sub-board. The schedule, node and command line that 1a
// held for the whole system are given to every hub.
#include "config/qnet_cfg.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/cfg_reader.h"
#include "config/name_index.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "config/subs_cfg.h"
#include "support/cfg_table.h"

namespace {

// Internal codes compared exactly; the first sub-board of a code wins, as a
// scan of the table from its start finds it.
class CodeIndex {
public:
    CodeIndex() : by_code_(subboards.size(), false) {
        static_assert(sizeof subboards[0].code <= NameIndex::kMost + 1);
        for (std::size_t i = 0; i < subboards.size(); ++i)
            by_code_.add(subboards[i].code, static_cast<std::uint16_t>(i));
    }
    long find(std::string_view code) const { return by_code_.find(code); }

private:
    NameIndex by_code_;
};

using Qnet = QnetSettings;

// Line 2: "hh:mm" is a time of day, anything else a number of call-outs a
// day.
constexpr CfgLine<Qnet> schedule_row() {
    return {"", 5, nullptr, [](Qnet& q, char* v) {
                q.callout_time = 0;
                q.callout_interval = 0;
                if (std::strchr(v, ':')) {
                    q.callout_time = static_cast<std::int32_t>(hh_mm_minutes(v));
                } else if (std::int32_t per_day = dec_value(v); per_day != 0) {
                    q.callout_interval = static_cast<std::uint16_t>(1440 / per_day);
                }
            }};
}

// Lines 2 to 4; line 1, the network tag, is read beside the work buffer.
constexpr CfgLine<Qnet> qnet_1a_head[] = {
    /* 2 */ schedule_row(),
    /* 3 */ dec_row<&Qnet::callout_node>("", 3),
    /* 4 */ text_row<&Qnet::callout_cmd, 40>(""),
};

// Per hub, after its system ID: the count of carried sub-boards.
constexpr CfgLine<QwkHub> hub_1a_lines[] = {
    /* H2 */ dec_row<&QwkHub::subs_carried>("", 5),
};

constexpr CountedList hub_list = {
    MAX_QHUBS,
    "Number of QWK Net Hubs exceeds MAX_QHUBS (%u)\r\n",
    nullptr,
    "Number of QWK Net hubs incorrect.\r\n\n",
};

constexpr CountedList carried_list = {
    MAX_QSUBS,
    "Number of QWK Hub subs exceed MAX_QSUBS (%u)\r\n",
};

// The Ctrl-A keywords: read by their first letter, written whole; a mode of
// none of them is written as Strip.
constexpr WordOf<std::uint8_t> ctrl_a_words[] = {
    {CTRL_A_EXPAND, "Expand to ANSI"}, {CTRL_A_LEAVE, "Leave"}, {CTRL_A_STRIP, "Strip"}};

// The carried sub-boards of `hub`, three lines each: the conference number
// on the hub, the internal code, the Ctrl-A keyword.
void read_carried(CfgReader& r, const CodeIndex& codes, QwkHub& hub, unsigned number) {
    if (hub.subs_carried != 0) {
        r.need(hub.subs_carried * sizeof(hub.sub_index[0]));
        hub.sub_index.resize(hub.subs_carried);
        r.need(hub.subs_carried * sizeof(hub.conf_number[0]));
        hub.conf_number.resize(hub.subs_carried);
        r.need(hub.subs_carried * sizeof(hub.ctrl_a_mode[0]));
        hub.ctrl_a_mode.resize(hub.subs_carried);
    }
    for (unsigned j = 0; j < hub.subs_carried; ++j) {
        r.read<5>();
        hub.conf_number[j] = static_cast<std::int16_t>(cfg_rows::work_dec_value(r.work));
        r.read<8>();
        if (r.eof()) r.fatal("Number of QWK Net subs for Hub #%d incorrect.\r\n", static_cast<int>(number));
        upper_text(r.work);
        long sub = codes.find(cfg_rows::value_of<9>(r.work));  // the line kept 8
        if (sub < 0) r.fatal("Sub-board not found '%s'\r\n", r.work);
        hub.sub_index[j] = static_cast<std::uint16_t>(sub);
        r.read<20>();
        hub.ctrl_a_mode[j] = value_of_letter(ctrl_a_words, r.work[0]).value_or(0);
        if (hub.ctrl_a_mode[j] == 0) r.warn("Unknown Ctrl-A handler '%s'\r\n", r.work);
    }
}

}  // namespace

std::string qnet_cfg_path() { return ctrl_dir_file(QNET_CFG); }

void read_qnet_cfg_1a(CfgReadText txt) {
    CfgReader r(txt, qnet_cfg_path(), QNET_CFG);
    Qnet& q = qnet_settings;
    {
        char tag[256] = {};
        r.read_into<255>(tag);  // 1
        q.tag = tag;
    }
    q.callout_cmd[0] = '\0';
    r.rows<Qnet>(q, qnet_1a_head);
    const CodeIndex codes;
    r.work[0] = '\0';  // a missing count line counts no hubs
    r.read_list(qwk_hubs, hub_list, [&] {
        r.read<8>();  // H1
        if (r.eof()) return false;
        QwkHub& hub = r.add(qwk_hubs);
        set_text(hub.system_id, r.work);
        upper_text(hub.system_id);
        r.rows<QwkHub>(hub, hub_1a_lines);
        r.check_count(hub.subs_carried, carried_list);
        read_carried(r, codes, hub, static_cast<unsigned>(qwk_hubs.size()));
        return true;
    });
    r.finish();
}

void set_hub_defaults() {
    for (auto& hub : qwk_hubs) {
        hub.callout_node = qnet_settings.callout_node;
        hub.callout_days = 255;
        hub.callout_interval = qnet_settings.callout_interval;
        hub.callout_time = static_cast<std::uint16_t>(qnet_settings.callout_time);
        set_text(hub.callout_cmd, qnet_settings.callout_cmd);
        set_text(hub.pack_cmd, "%!pkzip %f %s");
        set_text(hub.unpack_cmd, "%!pkunzip -o %f %g %s");
    }
}

namespace {

// Hub line 1.
constexpr CfgLine<QwkHub> hub_head_lines[] = {
    /* 1 */ text_row<&QwkHub::system_id, 8>("Hub System ID"),
};

constexpr CfgLabel PER_DAY_LABEL = "Call-outs Per Day";
constexpr CfgLabel TIME_LABEL = "Call-out Time (military)";

// Hub line 2: the schedule, as call-outs per day or as a time of day.
void write_schedule(CfgLines& lines, const QwkHub& hub) {
    if (hub.callout_interval != 0) lines.put(dec_text(1440u / hub.callout_interval), PER_DAY_LABEL);
    else lines.put(hh_mm_text(hub.callout_time), TIME_LABEL);
}

// Hub lines 3 to 8.
constexpr CfgLine<QwkHub> hub_tail_lines[] = {
    /* 3 */ dec_row<&QwkHub::callout_days>("Call-out Days", 3),
    /* 4 */ dec_row<&QwkHub::callout_node>("Call-out Node", 3),
    /* 5 */ text_row<&QwkHub::callout_cmd, 40>("Call-out Command Line"),
    /* 6 */ text_row<&QwkHub::pack_cmd, 40>("Packet Creation Command"),
    /* 7 */ text_row<&QwkHub::unpack_cmd, 40>("Packet Extraction Command"),
    /* 8 */ dec_row<&QwkHub::subs_carried>("Total Sub-boards Carried", 5),
};

}  // namespace

namespace {
constexpr CfgLabel HUB_COUNT_LABEL = "Total Call-out Hubs";
// Lines 9 to 11, per carried sub-board.
constexpr CfgLabel CONFERENCE_LABEL = "Conference Number on Hub";
constexpr CfgLabel CODE_LABEL = "Sub-board Code";
constexpr CfgLabel CTRL_A_LABEL = "Ctrl-A Handling";
}  // namespace

// The tag line, then the hub count.
std::string qnet_cfg_1b_head() {
    std::string out;
    write_bare_line(out, "");
    put_cfg_line(out, "", HUB_COUNT_LABEL);
    return out;
}

std::string qnet_cfg_1b_text() {
    std::string out;
    auto hub_lines = [](const QwkHub& hub) {
        return 2 + std::size(hub_tail_lines) + 3 * static_cast<std::size_t>(hub.subs_carried);
    };
    std::size_t total = 1;
    for (const auto& hub : qwk_hubs) total += hub_lines(hub);
    out.reserve(qnet_settings.tag.size() + 2 + total * CFG_LINE_MAX);
    write_bare_line(out, qnet_settings.tag);
    put_cfg_line(out, dec_text(qwk_hubs.count), HUB_COUNT_LABEL);
    ValueRoom room;
    CfgLines lines(out);
    for (const auto& hub : qwk_hubs) {
        write_rows<QwkHub>(lines, hub, hub_head_lines);
        write_schedule(lines, hub);
        write_rows<QwkHub>(lines, hub, hub_tail_lines);
        for (std::size_t j = 0; j < hub.subs_carried; ++j) {
            /*  9 */ lines.put(cfg_rows::dec_value_of(hub.conf_number[j], room), CONFERENCE_LABEL);
            std::uint16_t sub = hub.sub_index[j];
            /* 10 */ lines.put(sub < subboards.size() ? cfg_rows::value_of(subboards[sub].code) : "",
                               CODE_LABEL);
            /* 11 */ lines.put(word_of(ctrl_a_words, hub.ctrl_a_mode[j], "Strip"), CTRL_A_LABEL);
        }
    }
    return out;
}

void write_qnet_cfg_1b() {
    write_cfg_file(REPORT_QNET_CFG_WRITE, qnet_cfg_path().c_str(), qnet_cfg_1b_text());
}
