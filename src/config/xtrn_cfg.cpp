// XTRN.CFG 1a (editor count, three lines per editor, program count, fifteen
// lines per program) into the store; XTRN.CFG 1b out of it (the same lists
// as labelled lines, sixteen per program).
#include "config/xtrn_cfg.h"

#include <span>
#include <string>

#include "config/cfg_reader.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "support/cfg_table.h"
#include "support/cfgline.h"

namespace {

using Editor = ExternalEditor;
using Program = ExternalProgram;

// The keyword of each type; the 1a letter is its first character.
constexpr WordOf<std::uint8_t> type_words[] = {
    {XTRN_TYPE_NONE, "None"}, {XTRN_TYPE_ZELK, "ZELK"}, {XTRN_TYPE_WWIV, "WWIV"},
    {XTRN_TYPE_GAP, "GAP"},   {XTRN_TYPE_RBBS, "RBBS"}, {XTRN_TYPE_WILDCAT, "!WILDCAT"},
};

// Per editor, in both layouts (1a: E1 to E3 without labels). The 1a reader
// takes E1 through its work buffer, E2 and E3 straight from these rows.
constexpr CfgLine<Editor> xedit_lines[] = {
    /* 1 */ text_row<&Editor::name, 40>("External Editor Name"),
    /* 2 */ text_row<&Editor::local_cmd, 40>("Local Command Line"),
    /* 3 */ text_row<&Editor::remote_cmd, 40>("Remote Command Line"),
};

// ---- programs, 1a ----------------------------------------------------------
// P1 (the name) and P13 (the type letter) are read by hand.

constexpr CfgLine<Program> xtrn_1a_p2_p12[] = {
    /* P2  */ dec_row<&Program::access_level>("", 2),
    /* P3  */ flags_row<&Program::access_flags>("", 27),
    /* P4  */ yes_no_row<&Program::options, XTRN_ANSI>("", 1),
    /* P5  */ yes_no_row<&Program::options, XTRN_MULTIUSER>("", 1),
    /* P6  */ yes_no_row<&Program::options, XTRN_WRITE_LOG>("", 1),
    /* P7  */ yes_no_row<&Program::options, XTRN_INTERCEPT_IO>("", 1),
    /* P8  */ yes_no_row<&Program::options, XTRN_SHRINK>("", 1),
    /* P9  */ yes_no_row<&Program::options, XTRN_MODIFY_USER>("", 1),
    /* P10 */ yes_no_row<&Program::options, XTRN_WWIV_COLOR>("", 1),
    /* P11 */ yes_no_row<&Program::options, XTRN_EVENT_ONLY>("", 1),
    /* P12 */ dec_row<&Program::event>("", 2),
};
constexpr CfgLine<Program> xtrn_1a_p14_p15[] = {
    /* P14 */ text_row<&Program::cmd, 40>(""),
    /* P15 */ text_row<&Program::cleanup_cmd, 40>(""),
};

// ---- programs, 1b ----------------------------------------------------------

std::string_view put_event_only(const Program& p, ValueRoom&) {
    return yes_no_text((p.options & XTRN_EVENT_ONLY) && p.event != 0);
}
std::string_view put_cost(const Program&, ValueRoom&) { return "0"; }
std::string_view put_type(const Program& p, ValueRoom&) { return word_of(type_words, p.type, "None"); }

constexpr CfgLine<Program> xtrn_1b_lines[] = {
    /*  1 */ text_row<&Program::name, 25>("External Program Name"),
    /*  2 */ dec_row<&Program::access_level>("Minimum Main Level", 3),
    /*  3 */ flags_row<&Program::access_flags>("Necessary Main Flags"),
    /*  4 */ yes_no_row<&Program::options, XTRN_ANSI>("ANSI Required"),
    /*  5 */ yes_no_row<&Program::options, XTRN_MULTIUSER>("Multiuser"),
    /*  6 */ yes_no_row<&Program::options, XTRN_WRITE_LOG>("Allow Program to Write to Log"),
    /*  7 */ yes_no_row<&Program::options, XTRN_INTERCEPT_IO>("Intercept I/O Interrupts"),
    /*  8 */ yes_no_row<&Program::options, XTRN_SHRINK>("Shrink BBS to Run Program"),
    /*  9 */ yes_no_row<&Program::options, XTRN_MODIFY_USER>("Program Can Modify User Data"),
    /* 10 */ yes_no_row<&Program::options, XTRN_WWIV_COLOR>("Program Uses WWIV Color Codes"),
    /* 11 */ {"Execute as Event Only", 3, put_event_only, nullptr},
    /* 12 */ dec_row<&Program::event>("Execute on Event", 3),
    /* 13 */ {"Cost to Run in Credits", 10, put_cost, nullptr},
    /* 14 */ {"External Program Type", 8, put_type, nullptr},
    /* 15 */ text_row<&Program::cmd, 40>("Command Line"),
    /* 16 */ text_row<&Program::cleanup_cmd, 40>("Clean-up Command Line"),
};

constexpr CountedList editor_list = {
    MAX_XEDITS,
    "Number of external editors MAX_XEDITS (%u)\r\n",
};

constexpr CountedList program_list = {
    MAX_XTRNS,
    "Number of external programs MAX_XTRNS (%u)\r\n",
    nullptr,
    "Number of external programs incorrect.\r\n\n",
};

}  // namespace

std::string xtrn_cfg_path() { return ctrl_dir_file(XTRN_CFG); }

void read_xtrn_cfg_1a(CfgReadText txt) {
    CfgReader r(txt, xtrn_cfg_path(), XTRN_CFG);

    r.read_list(xedits, editor_list, [&] {
        r.read<40>();  // E1
        if (r.eof()) return false;
        Editor& ed = r.add(xedits);
        set_text(ed.name, r.work);
        r.rows<Editor>(ed, std::span(xedit_lines).subspan(1));  // E2, E3
        return true;
    });
    // A short editor list keeps the editors that were read; the program
    // count is then whatever the next read leaves in the work buffer.
    xedits.count = static_cast<std::uint16_t>(xedits.size());

    r.read_list(xtrns, program_list, [&] {
        r.read<40>();  // P1
        if (r.eof()) return false;
        Program& prog = r.add(xtrns);
        set_text(prog.name, r.work);  // the first 25 of up to 40
        r.rows<Program>(prog, xtrn_1a_p2_p12);
        r.read<1>();  // P13
        auto type = value_of_letter(type_words, r.work[0]);
        if (!type) r.fatal("Unknown external program type '%s'\r\n", r.work);
        prog.type = *type;
        if (r.eof()) return false;
        r.rows<Program>(prog, xtrn_1a_p14_p15);
        return true;
    });
    r.finish();
}

namespace {
constexpr CfgLabel XEDIT_COUNT_LABEL = "Total External Editors";
}  // namespace

std::string xtrn_cfg_1b_head() {
    std::string out;
    put_cfg_line(out, "", XEDIT_COUNT_LABEL);
    return out;
}

std::string xtrn_cfg_1b_text() {
    std::string out;
    std::size_t editors = xedits.held();
    std::size_t programs = xtrns.held();

    out.reserve(CFG_LINE_MAX * (2 + editors * std::size(xedit_lines) + programs * std::size(xtrn_1b_lines)));
    CfgLines lines(out);
    lines.put(dec_text(xedits.count), XEDIT_COUNT_LABEL);
    for (std::size_t i = 0; i < editors; ++i) write_rows<Editor>(lines, xedits[i], xedit_lines);

    lines.put(dec_text(xtrns.count), "Total External Programs");
    for (std::size_t i = 0; i < programs; ++i) write_rows<Program>(lines, xtrns[i], xtrn_1b_lines);
    return out;
}

void write_xtrn_cfg_1b() {
    write_cfg_file(REPORT_XTRN_CFG_WRITE, xtrn_cfg_path().c_str(), xtrn_cfg_1b_text());
}
