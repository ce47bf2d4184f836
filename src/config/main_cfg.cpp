// MAIN.CFG, the settings of the whole system.
//
// Both layouts: the head (lines 1-7), one node directory per node, the body
// (1a: S1-S35 in main_1a_body; 1b: T1-T45 in main_1b_body), the 10
// validation sets of six lines and the 100 user levels of four lines.
// Layout 1a holds bare values; 1b labels every line.
//
// Each reader has a work buffer, empty at the start of the call: numbers,
// flags, yes/no lines, ignored lines, the directory parents and the node
// directories go through it; texts go straight into their field. The 1a
// reader upper-cases the password, the directories and the new-user texts;
// the 1b reader keeps every case.
#include "config/main_cfg.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "config/cfg_reader.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "support/cfg_table.h"
#include "support/cfgline.h"

namespace {

using Sys = SystemSettings;

// Timed event start: hours, then minutes after the first colon, in 16 bits;
// written HH:MM.
constexpr CfgLine<Sys> event_time_row(std::string_view label) {
    return {label, 5,
            [](const Sys& r, ValueRoom& room) {
                NumText t = hh_mm_text(r.timed_event_time);
                std::memcpy(room.text, t.buf, t.len);
                return std::string_view(room.text, t.len);
            },
            [](Sys& r, char* v) {
                // In 16 bits, as the board computes it: a stale work buffer at
                // the end of a short file can hold any number.
                r.timed_event_time = static_cast<std::int16_t>(static_cast<std::uint16_t>(hh_mm_minutes(v)));
            }};
}

// Timed event node: one that is no node of the system becomes this node.
constexpr CfgLine<Sys> event_node_row(std::string_view label) {
    return {label, 3,
            [](const Sys& r, ValueRoom& room) { return cfg_rows::dec_value_of(r.timed_event_node, room); },
            [](Sys& r, char* v) {
                auto node = static_cast<std::int8_t>(dec_value(v));
                if (node < 1 || node > r.total_nodes)
                    node = static_cast<std::int8_t>(node_settings.node_number);
                r.timed_event_node = node;
            }};
}

// Pause during logon: yes, no, or neither bit for the user's own default.
// Read by the first letter of the word of a bit.
constexpr WordOf<std::uint16_t> pause_words[] = {{SYS_PAUSE_YES, "Yes"}, {SYS_PAUSE_NO, "No"}};

constexpr CfgLine<Sys> pause_row(std::string_view label) {
    return {label, 1,
            [](const Sys& r, ValueRoom&) {
                std::uint16_t set = r.sys_flags & SYS_PAUSE_YES ? SYS_PAUSE_YES : r.sys_flags & SYS_PAUSE_NO;
                return word_of(pause_words, set, "User Defualt");
            },
            [](Sys& r, char* v) { r.sys_flags |= value_of_letter(pause_words, v[0]).value_or(0); }};
}

// The line says whether to beep; the bit says not to.
constexpr CfgLine<Sys> beep_row(std::string_view label) {
    return {label, 1, [](const Sys& r, ValueRoom&) { return yes_no_text(!(r.sys_flags & SYS_NO_BEEP)); },
            [](Sys& r, char* v) {
                if (no_value(v)) r.sys_flags |= SYS_NO_BEEP;
            }};
}

// The output questionnaire defaults to the input one.
template <bool Upper>
constexpr CfgLine<Sys> sif_output_row(std::string_view label) {
    static_assert(8 < sizeof Sys::sif_output);
    return {label, 8, [](const Sys& r, ValueRoom&) { return cfg_rows::value_of(r.sif_output); },
            [](Sys& r, char*) {
                if (Upper) upper_in_place(r.sif_output);
                if (r.sif_output[0] == '\0') std::memcpy(r.sif_output, r.sif_input, sizeof r.sif_output);
            },
            [](Sys& r) -> char* { return r.sif_output; }};
}

constexpr CfgLine<Sys> main_1a_head[] = {
    /* 1 */ text_row<&Sys::system_name, 40>(""),
    /* 2 */ text_row<&Sys::qwk_id, 8>(""),
    /* 3 */ text_row<&Sys::location, 40>(""),
    /* 4 */ text_row<&Sys::operator_name, 40>(""),
    /* 5 */ text_row<&Sys::guru, 40>(""),
    /* 6 */ upper_row<&Sys::password, 40>(""),
    /* 7 */ dec_row<&Sys::total_nodes>("", 3),  // then checked; the node list follows
};

constexpr CfgLine<Sys> main_1a_body[] = {
    /* S1 */ parent_dir_row<&Sys::data_dir, "DATA", true>("", 30),
    /* S2 */ parent_dir_row<&Sys::index_dir, "INDX", true>("", 30),
    /* S3 */ parent_dir_row<&Sys::exec_dir, "EXEC", true>("", 30),
    /* S4 */ text_row<&Sys::logon_event, 40>(""),
    /* S5 */ text_row<&Sys::logoff_event, 40>(""),
    /* S6 */ text_row<&Sys::daily_event, 40>(""),
    /* S7 */ ignored_row<Sys>("", 1),
    /* S8 */ text_row<&Sys::timed_event, 40>(""),
    /* S9 */ yes_no_row<&Sys::sys_flags, SYS_EVENT_SHRINK>("", 1),
    /* S10 */ event_time_row(""),
    /* S11 */ event_node_row(""),
    /* S12 */ yes_no_row<&Sys::sys_flags, SYS_EVENT_EXCLUSIVE>("", 1),
    /* S13 */ pause_row(""),
    /* S14 */ beep_row(""),
    /* S15 */ yes_no_row<&Sys::sys_flags, SYS_SYSOP_STATS>("", 1),
    /* S16 */ yes_no_row<&Sys::sys_flags, SYS_CLOSED>("", 1),
    /* S17 */ yes_no_row<&Sys::sys_flags, SYS_ALIASES>("", 1),
    /* S18 */ yes_no_row<&Sys::sys_flags, SYS_EDIT_PASSWORD>("", 1),
    /* S19 */ dec_row<&Sys::password_days>("", 5),
    /* S20 */ dec_row<&Sys::preserve_days>("", 5),
    /* S21 */ dec_row<&Sys::minutes_per_100k>("", 5),
    /* S22 */ dec_row<&Sys::max_minutes>("", 10),
    /* S23 */ dec_row<&Sys::credits_per_dollar>("", 10),
    /* S24 */ upper_row<&Sys::new_password, 40>(""),
    /* S25 */ upper_row<&Sys::magic_word, 20>(""),
    /* S26 */ upper_row<&Sys::sif_input, 8>(""),
    /* S27 */ sif_output_row<true>(""),
    /* S28 */ dec_row<&Sys::new_main_level>("", 2),
    /* S29 */ dec_row<&Sys::new_xfer_level>("", 2),
    /* S30 */ flags_row<&Sys::new_main_flags>("", 26),
    /* S31 */ flags_row<&Sys::new_xfer_flags>("", 26),
    /* S32 */ flags_row<&Sys::new_exemptions>("", 26),
    /* S33 */ flags_row<&Sys::new_restrictions>("", 26),
    /* S34 */ dec_row<&Sys::new_credits>("", 10),
    /* S35 */ dec_row<&Sys::new_minutes>("", 10),
};

constexpr CfgLine<Sys> main_1b_head[] = {
    /* 1 */ text_row<&Sys::system_name, 40>("System Name"),
    /* 2 */ text_row<&Sys::qwk_id, 8>("System QWK ID"),
    /* 3 */ text_row<&Sys::location, 40>("System Location"),
    /* 4 */ text_row<&Sys::operator_name, 40>("System Operator"),
    /* 5 */ text_row<&Sys::guru, 40>("System Guru"),
    /* 6 */ text_row<&Sys::password, 40>("System Password"),
    /* 7 */ dec_row<&Sys::total_nodes>("Number of System Nodes", 3),  // then checked
};

// Lines 8 to 7+N: "Node %d Directory", the directory without its final
// backslash.

constexpr CfgLine<Sys> main_1b_body[] = {
    /* T1 */ parent_dir_row<&Sys::data_dir, "DATA">("DATA Directory Parent", 30),
    /* T2 */ parent_dir_row<&Sys::index_dir, "INDX">("INDX Directory Parent", 30),
    /* T3 */ parent_dir_row<&Sys::exec_dir, "EXEC">("EXEC Directory Parent", 30),
    /* T4 */
    fixed_row<"\x01n\x01"
              "cTo    :\x01h %s",
              Sys>("Message 'To' Field", 40),
    /* T5 */
    fixed_row<"\x01n\x01"
              "cTitle :\x01h %s",
              Sys>("Message 'Title' Field", 40),
    /* T6 */
    fixed_row<"\x01n\x01"
              "cFrom  :\x01h %s",
              Sys>("Message 'From' Field", 40),
    /* T7 */
    fixed_row<"\x01n\x01"
              "cDate  :\x01h %s\x01n",
              Sys>("Message 'Date' Field", 40),
    /* T8 */ text_row<&Sys::logon_event, 40>("Logon Event"),
    /* T9 */ text_row<&Sys::logoff_event, 40>("Logoff Event"),
    /* T10 */ text_row<&Sys::daily_event, 40>("Daily Event"),
    /* T11 */ text_row<&Sys::timed_event, 40>("Timed Event"),
    /* T12 */ yes_no_row<&Sys::sys_flags, SYS_EVENT_SHRINK>("Timed Event Shrink to Run", 1),
    /* T13 */ event_time_row("Timed Event Start Time (Military)"),
    /* T14 */ event_node_row("Timed Event Node to Run from"),
    /* T15 */ yes_no_row<&Sys::sys_flags, SYS_EVENT_EXCLUSIVE>("Timed Event Must Run Exclusively", 1),
    /* T16 */ pause_row("Pause During Logon"),
    /* T17 */ beep_row("Beep Locally"),
    /* T18 */ yes_no_row<&Sys::sys_flags, SYS_SYSOP_STATS>("Include Sysop in System Statistics", 1),
    /* T19 */ yes_no_row<&Sys::sys_flags, SYS_CLOSED>("System Closed to New Users", 1),
    /* T20 */ yes_no_row<&Sys::sys_flags, SYS_ALIASES>("Allow Aliases", 1),
    /* T21 */ yes_no_row<&Sys::sys_flags, SYS_ANON_EMAIL>("Allow Anonymous E-mail", 1),
    /* T22 */ yes_no_row<&Sys::sys_flags, SYS_EDIT_PASSWORD>("Allow Users to Edit Their Password", 1),
    /* T23 */ dec_row<&Sys::password_days>("Maximum Days Between Password Changes", 5),
    /* T24 */ yes_no_row<&Sys::sys_flags, SYS_SHOW_LOCATION>("Display Location of Caller in User Lists", 1),
    /* T25 */ yes_no_row<&Sys::sys_flags, SYS_ASK_ADDRESS>("Ask New Users for their Address", 1),
    /* T26 */ yes_no_row<&Sys::sys_flags, SYS_MULTI_CHOICE>("Use Multi-choice Computer Questionaire?", 1),
    /* T27 */ dec_row<&Sys::preserve_days>("Days to Preserve Deleted New Users", 5),
    /* T28 */ dec_row<&Sys::inactive_days>("Days inactive for Auto-deletion", 5),
    /* T29 */ dec_row<&Sys::minutes_per_100k>("Minutes per 100k Credits", 5),
    /* T30 */ dec_row<&Sys::max_minutes>("Maximum User Minutes", 10),
    /* T31 */ dec_row<&Sys::credits_per_dollar>("Credits per Dollar", 10),
    /* T32 */ text_row<&Sys::new_password, 40>("New User Password"),
    /* T33 */ text_row<&Sys::magic_word, 20>("New User Magic Word"),
    /* T34 */ text_row<&Sys::sif_input, 8>("New User SIF Questionaire for Input"),
    /* T35 */ sif_output_row<false>("New User SIF Questionaire for Output"),
    /* T36 */ dec_row<&Sys::new_main_level>("New User Main Security Level", 2),
    /* T37 */ dec_row<&Sys::new_xfer_level>("New User Transfer Security Level", 2),
    /* T38 */ flags_row<&Sys::new_main_flags>("New User Main Flags", 26),
    /* T39 */ flags_row<&Sys::new_xfer_flags>("New User Transfer Flags", 26),
    /* T40 */ flags_row<&Sys::new_exemptions>("New User Exemption Flags", 26),
    /* T41 */ flags_row<&Sys::new_restrictions>("New User Restriction Flags", 26),
    /* T42 */ dec_row<&Sys::new_credits>("New User Credits", 10),
    /* T43 */ dec_row<&Sys::new_minutes>("New User Minutes", 10),
    /* T44 */ dec_row<&Sys::new_editor>("New User Default Editor", 3),
    /* T45 */ dec_row<&Sys::new_command_set>("New User Default Command Set", 3),
};

// One validation set, in both layouts. The first label is written after
// "Validation Set %d " (17 characters, so the words below line up).
constexpr CfgLine<ValidationSet> validation_lines[] = {
    /* 1 */ dec_row<&ValidationSet::main_level>("Main Level", 2),
    /* 2 */ flags_row<&ValidationSet::main_flags>("                 Main Flags", 26),
    /* 3 */ dec_row<&ValidationSet::xfer_level>("                 Xfer Level", 2),
    /* 4 */ flags_row<&ValidationSet::xfer_flags>("                 Xfer Flags", 26),
    /* 5 */ flags_row<&ValidationSet::exemptions>("                 Exemptions", 26),
    /* 6 */ flags_row<&ValidationSet::restrictions>("                 Restrictions", 26),
};

// One user level, in both layouts. The first label is written after
// "Level %2.2d " (9 characters).
constexpr CfgLine<UserLevel> level_lines[] = {
    /* 1 */ dec_row<&UserLevel::minutes_per_day>("Minutes Per Day", 5),
    /* 2 */ dec_row<&UserLevel::minutes_per_call>("         Minutes Per Call", 5),
    /* 3 */ dec_row<&UserLevel::logons_per_day>("         Logons Per Day", 5),
    /* 4 */ dec_row<&UserLevel::lines_per_message>("         Lines Per Message", 5),
};

struct MainLayout {
    std::span<const CfgLine<Sys>> head;
    std::span<const CfgLine<Sys>> body;
    bool upper_node_dirs;
};

void check_node_count(CfgReader& r) {
    unsigned total = sys_settings.total_nodes;
    unsigned node = node_settings.node_number;
    if (total == 0) r.fatal("Total nodes on system must be non-zero.\r\n");
    if (total > MAX_NODES) r.fatal("Total nodes exceeds MAX_NODES (%u)\r\n", MAX_NODES);
    if (total < node) r.fatal("Total nodes (%u) < node number in NODE.CFG (%u)\r\n", total, node);
}

// One directory per node, each ending in a backslash, each its own text.
void read_node_dirs(CfgReader& r, bool upper) {
    Sys& s = sys_settings;
    r.need(s.total_nodes * sizeof(std::string));
    std::vector<std::string> dirs;
    dirs.reserve(s.total_nodes);
    for (unsigned i = 0; i < s.total_nodes; ++i) {
        r.read<40>();
        std::size_t n = std::strlen(r.work);
        if (n == 0 || r.work[n - 1] != '\\') {
            r.work[n++] = '\\';
            r.work[n] = '\0';
        }
        r.need(n + 1);
        dirs.emplace_back(r.work, n);
        if (upper) upper_in_place(dirs.back().data());
    }
    s.node_dirs = std::move(dirs);
}

// The validation sets end quietly at the end of the file; the user levels
// must all be there. A level counts once its fourth line is read.
void read_sets_and_levels(CfgReader& r) {
    Sys& s = sys_settings;
    for (auto& set : s.validation_sets) {
        if (r.eof()) break;
        r.rows<ValidationSet>(set, validation_lines);
    }
    int counted = 0;
    for (auto& level : s.user_levels) {
        if (r.eof()) break;
        r.read<level_lines[0].max_len>();
        if (r.eof()) break;
        level_lines[0].get(level, r.work);
        r.row(level, level_lines[1]);
        r.row(level, level_lines[2]);
        if (r.eof()) break;
        r.row(level, level_lines[3]);
        ++counted;
    }
    if (counted < static_cast<int>(USER_LEVELS))
        r.fatal("Insufficient User Level Information\r\n%d user levels read, 100 needed.\r\n", counted);
}

void read_main_cfg(const CfgReadText& txt, const MainLayout& layout) {
    Sys& s = sys_settings;
    s.sys_flags = 0;
    CfgReader r(txt, main_cfg_path(), MAIN_CFG);
    r.rows<Sys>(s, layout.head);
    check_node_count(r);
    read_node_dirs(r, layout.upper_node_dirs);
    r.rows<Sys>(s, layout.body);
    read_sets_and_levels(r);
    r.finish();
}

}  // namespace

void read_main_cfg_1a(CfgReadText txt) { read_main_cfg(txt, {main_1a_head, main_1a_body, true}); }

void read_main_cfg_1b(CfgReadText txt) { read_main_cfg(txt, {main_1b_head, main_1b_body, false}); }

namespace {

// "Node <n> Directory": only the number changes from line to line.
void write_node_dirs(std::string& out, const std::vector<std::string>& dirs) {
    char label[40] = "Node ";
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        std::string_view dir = dirs[i];
        if (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
        char* end = put_dec(label + 5, static_cast<int>(i + 1));
        constexpr std::string_view rest = " Directory";
        std::memcpy(end, rest.data(), rest.size());
        put_cfg_line(out, dir,
                     CfgLabel(std::string_view(label, static_cast<std::size_t>(end - label) + rest.size())));
    }
}

// A numbered record's rows; the first label follows `number`.
template <class Rec>
void write_numbered(std::string& out, std::string_view number, const Rec& rec,
                    std::span<const CfgLine<Rec>> rows) {
    ValueRoom room;
    put_cfg_line(out, rows[0].put(rec, room),
                 CfgLabel(std::string(number) + std::string(rows[0].label.text())));
    write_rows(out, rec, rows.subspan(1));
}

}  // namespace

std::string main_cfg_1b_head() {
    static const SystemSettings none;
    std::string out;
    write_rows<Sys>(out, none, main_1b_head);
    write_node_dirs(out, {std::string()});
    return out;
}

std::string main_cfg_1b_text(const SystemSettings& s) {
    std::string out;
    out.reserve(CFG_LINE_MAX *
                (std::size(main_1b_head) + s.node_dirs.size() + std::size(main_1b_body) +
                 VALIDATION_SETS * std::size(validation_lines) + USER_LEVELS * std::size(level_lines)));
    write_rows<Sys>(out, s, main_1b_head);
    write_node_dirs(out, s.node_dirs);
    write_rows<Sys>(out, s, main_1b_body);
    for (unsigned i = 0; i < VALIDATION_SETS; ++i)
        write_numbered<ValidationSet>(out, "Validation Set " + std::string(dec_text(i)) + " ",
                                      s.validation_sets[i], validation_lines);
    for (unsigned i = 0; i < USER_LEVELS; ++i)
        write_numbered<UserLevel>(out, "Level " + std::string(dec_text_padded(i, 2)) + " ", s.user_levels[i],
                                  level_lines);
    return out;
}

std::string main_cfg_path() { return ctrl_dir_file(MAIN_CFG); }

void write_main_cfg_1b() {
    write_cfg_file(REPORT_MAIN_CFG_WRITE, main_cfg_path().c_str(), main_cfg_1b_text(sys_settings));
}
