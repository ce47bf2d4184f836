// XTRN.CFG: the 1a reader and the 1b writer.
#include "config/xtrn_cfg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/store.h"
#include "config_fixture.h"

using testutil::crlf;

namespace {

// The progress text has no line end. A successful run goes back with \r and writes over it. The
// spaces at the end of read_done blank out what is left of the longer "Reading XTRN.CFG...".
const std::string reading = "\nReading XTRN.CFG...";
const std::string read_done = reading + "\rRead XTRN.CFG       ";

// Expected output of a run that stops inside the file: the progress text is still unfinished, then
// come the bell and the report. The message must bring its own line end, because some reports end
// in \r\n, some in \r\n\n and one in a plain \n.
std::string fatal(int line, const std::string& message) {
    return reading + "\a\nERROR: Line " + std::to_string(line) + " in XTRN.CFG\n\n" + message;
}

struct Editor1a {
    std::string name = "Editor", local = "ED %f", remote = "ED /R %f";
    // The order is the file's order: three lines for each editor, with no separator between
    // editors.
    void add_to(std::vector<std::string>& out) const { out.insert(out.end(), {name, local, remote}); }
};

// One program of the 1a layout: P1 to P15.
struct Program1a {
    // With these defaults the reader accepts the record (type N is known, level and event are 0),
    // so a test sets just the fields it is about. Designated initialisers must follow the
    // declaration order, so moving a field can break the tests that name several.
    std::string name = "Program", level = "0", flags = "";
    std::string toggles[8] = {"N", "N", "N", "N", "N", "N", "N", "N"};  // P4 to P11
    std::string event = "0", type = "N", cmd = "RUN.BAT", cleanup = "";
    void add_to(std::vector<std::string>& out) const {
        // P1 to P3, then the eight toggles, then P12 to P15: 15 lines for each program. The line
        // numbers expected in the error tests count on this.
        out.insert(out.end(), {name, level, flags});
        out.insert(out.end(), std::begin(toggles), std::end(toggles));
        out.insert(out.end(), {event, type, cmd, cleanup});
    }
};

// Both counts come from the vector sizes, so they always agree with the records that follow. Tests
// of files that end too early build or cut their lines by hand instead.
std::string xtrn_file(const std::vector<Editor1a>& eds, const std::vector<Program1a>& progs) {
    std::vector<std::string> lines{std::to_string(eds.size())};
    for (const auto& e : eds) e.add_to(lines);
    lines.push_back(std::to_string(progs.size()));
    for (const auto& p : progs) p.add_to(lines);
    return crlf(lines);
}

// Lines count from 1, and the result leaves out the \r\n. The text must hold at least n lines,
// each ended by \r\n, because the searches are not checked for a miss.
std::string nth_line(const std::string& text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < n; ++i) at = text.find("\r\n", at) + 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

class XtrnCfg : public ConfigFiles {
protected:
    // Writes the file and runs the reader so that a fatal exit comes back as a status with the
    // output. A false exit_status is taken to mean that the reader returned, and the store can
    // then be checked. Some tests call this several times and expect no records left over from an
    // earlier run.
    testutil::ExitRun read(const std::string& bytes) {
        put("XTRN.CFG", bytes);
        return testutil::run_to_exit([this] { read_xtrn_cfg_1a(txt); });
    }
};

TEST_F(XtrnCfg, ConvertsEditorsAndProgramsToThe1bLayout) {
    // Reader and writer share the name XTRN.CFG, so the writer replaces the 1a file put here. The
    // reader has to run first, as it fills the store that the writer turns into text.
    put("XTRN.CFG",
        xtrn_file({{"QuickEd", "QE %f", "QE /r %f"}, {"Full Screen Editor", "FSE.EXE %f", "FSE.EXE /R %f"}},
                  {{.name = "Trade Wars",
                    .level = "10",
                    .flags = "ba",
                    .toggles = {"Y", "N", "Y", "N", "Y", "N", "Y", "N"},
                    .event = "0",
                    .type = "w",
                    .cmd = "TW.BAT %n",
                    .cleanup = "TWC.BAT"},
                   {.name = "Nightly Maint",
                    .level = "90",
                    .flags = "",
                    .toggles = {"N", "Y", "N", "Y", "N", "Y", "N", "Y"},
                    .event = "3",
                    .type = "!",
                    .cmd = "MAINT.BAT",
                    .cleanup = ""}}));
    std::string out = testutil::capture_stdout([this] {
        read_xtrn_cfg_1a(txt);
        write_xtrn_cfg_1b();
    });
    // The reader's two progress texts are the whole output, so the writer must print nothing when
    // it succeeds.
    EXPECT_EQ(out, read_done);
    EXPECT_FALSE(error_was_shown());
    ASSERT_EQ(xtrns.size(), 2u);
    // The toggles stand in the order P4 to P11. Y at positions 0, 2, 4 and 6 gives ANSI, log,
    // shrink and WWIV colour; the second program has the other four.
    EXPECT_EQ(xtrns[0].options, XTRN_ANSI | XTRN_WRITE_LOG | XTRN_SHRINK | XTRN_WWIV_COLOR);
    EXPECT_EQ(xtrns[1].options, XTRN_MULTIUSER | XTRN_INTERCEPT_IO | XTRN_MODIFY_USER | XTRN_EVENT_ONLY);

    // The flags line is padded to 26 places: "ba" becomes "AB" and 24 spaces, and an empty set is
    // 26 spaces. The padding is part of the expected file.
    const std::string spaces24(24, ' '), spaces26(26, ' ');
    // Tabs bring each label to column 40 with stops every 8: "QE %f" (5 characters) needs five
    // tabs, "QE /r %f" (8) needs four and "Full Screen Editor" (18) three. The 1b record also has
    // a cost line that 1a lacks, always 0 here, so 15 lines become 16.
    EXPECT_EQ(testutil::read_file(ctrl_file("XTRN.CFG")),
              "2\t\t\t\t\tTotal External Editors\r\n"
              "QuickEd\t\t\t\t\tExternal Editor Name\r\n"
              "QE %f\t\t\t\t\tLocal Command Line\r\n"
              "QE /r %f\t\t\t\tRemote Command Line\r\n"
              "Full Screen Editor\t\t\tExternal Editor Name\r\n"
              "FSE.EXE %f\t\t\t\tLocal Command Line\r\n"
              "FSE.EXE /R %f\t\t\t\tRemote Command Line\r\n"
              "2\t\t\t\t\tTotal External Programs\r\n"
              "Trade Wars\t\t\t\tExternal Program Name\r\n"
              "10\t\t\t\t\tMinimum Main Level\r\n"
              "AB" +
                  spaces24 +
                  "\t\tNecessary Main Flags\r\n"
                  "Yes\t\t\t\t\tANSI Required\r\n"
                  "No\t\t\t\t\tMultiuser\r\n"
                  "Yes\t\t\t\t\tAllow Program to Write to Log\r\n"
                  "No\t\t\t\t\tIntercept I/O Interrupts\r\n"
                  "Yes\t\t\t\t\tShrink BBS to Run Program\r\n"
                  "No\t\t\t\t\tProgram Can Modify User Data\r\n"
                  "Yes\t\t\t\t\tProgram Uses WWIV Color Codes\r\n"
                  "No\t\t\t\t\tExecute as Event Only\r\n"
                  "0\t\t\t\t\tExecute on Event\r\n"
                  "0\t\t\t\t\tCost to Run in Credits\r\n"
                  "WWIV\t\t\t\t\tExternal Program Type\r\n"
                  "TW.BAT %n\t\t\t\tCommand Line\r\n"
                  "TWC.BAT\t\t\t\t\tClean-up Command Line\r\n"
                  "Nightly Maint\t\t\t\tExternal Program Name\r\n"
                  "90\t\t\t\t\tMinimum Main Level\r\n" +
                  spaces26 +
                  "\t\tNecessary Main Flags\r\n"
                  "No\t\t\t\t\tANSI Required\r\n"
                  "Yes\t\t\t\t\tMultiuser\r\n"
                  "No\t\t\t\t\tAllow Program to Write to Log\r\n"
                  "Yes\t\t\t\t\tIntercept I/O Interrupts\r\n"
                  "No\t\t\t\t\tShrink BBS to Run Program\r\n"
                  "Yes\t\t\t\t\tProgram Can Modify User Data\r\n"
                  "No\t\t\t\t\tProgram Uses WWIV Color Codes\r\n"
                  "Yes\t\t\t\t\tExecute as Event Only\r\n"
                  "3\t\t\t\t\tExecute on Event\r\n"
                  "0\t\t\t\t\tCost to Run in Credits\r\n"
                  "!WILDCAT\t\t\t\tExternal Program Type\r\n"
                  "MAINT.BAT\t\t\t\tCommand Line\r\n"
                  "\t\t\t\t\tClean-up Command Line\r\n");
}

TEST_F(XtrnCfg, NoEditorsAndNoPrograms) {
    auto run = read("0\r\n0\r\n");
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(run.out, read_done);
    EXPECT_EQ(xedits.count, 0);
    EXPECT_EQ(xtrns.count, 0);
    EXPECT_EQ(xtrn_cfg_1b_text(),
              "0\t\t\t\t\tTotal External Editors\r\n"
              "0\t\t\t\t\tTotal External Programs\r\n");
}

TEST_F(XtrnCfg, TypeLetterIsTheFirstCharacterInAnyCase) {
    // The rest of the word is ignored: "Wildcat" starts with W and so becomes WWIV. The wildcat
    // type is chosen by "!".
    const std::pair<const char*, std::uint8_t> cases[] = {
        {"N", XTRN_TYPE_NONE}, {"n", XTRN_TYPE_NONE}, {"Z", XTRN_TYPE_ZELK},    {"z", XTRN_TYPE_ZELK},
        {"W", XTRN_TYPE_WWIV}, {"w", XTRN_TYPE_WWIV}, {"G", XTRN_TYPE_GAP},     {"g", XTRN_TYPE_GAP},
        {"R", XTRN_TYPE_RBBS}, {"r", XTRN_TYPE_RBBS}, {"!", XTRN_TYPE_WILDCAT}, {"Wildcat", XTRN_TYPE_WWIV}};
    std::vector<Program1a> progs;
    for (const auto& c : cases) progs.push_back({.type = c.first});
    auto run = read(xtrn_file({}, progs));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(xtrns.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(xtrns[i].type, cases[i].second) << cases[i].first;
}

TEST_F(XtrnCfg, WriterNamesEachTypeByItsKeyword) {
    // The last two values, 6 and 255, have no keyword of their own and must come out as None.
    const std::pair<std::uint8_t, const char*> cases[] = {{XTRN_TYPE_NONE, "None\t\t\t\t\t"},
                                                          {XTRN_TYPE_ZELK, "ZELK\t\t\t\t\t"},
                                                          {XTRN_TYPE_WWIV, "WWIV\t\t\t\t\t"},
                                                          {XTRN_TYPE_GAP, "GAP\t\t\t\t\t"},
                                                          {XTRN_TYPE_RBBS, "RBBS\t\t\t\t\t"},
                                                          {XTRN_TYPE_WILDCAT, "!WILDCAT\t\t\t\t"},
                                                          {6, "None\t\t\t\t\t"},
                                                          {255, "None\t\t\t\t\t"}};
    for (const auto& c : cases) {
        auto p = std::make_unique<ExternalProgram>();
        p->type = c.first;
        xtrns.push_back(std::move(*p));
    }
    // The list has a count besides its size(). The records were added here without the reader, so
    // the test sets the count itself before asking for the text.
    xtrns.count = static_cast<std::uint16_t>(xtrns.size());
    std::string out = xtrn_cfg_1b_text();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(nth_line(out, 2 + 16 * i + 14), std::string(cases[i].second) + "External Program Type")
            << int(cases[i].first);
}

TEST_F(XtrnCfg, UnknownTypeLetterShowsTheTextRead) {
    for (const char* type : {"X", "x", "", "1", "?"}) {
        // The bad type sits in the second program, so the reported line is 2 count lines + 15
        // lines of the first program + 13 = 30. The text is shown as read: "x" stays lower case,
        // and an empty line shows as ''.
        auto run = read(xtrn_file({}, {{}, {.type = type}}));
        EXPECT_EQ(run.exit_status, 1) << type;
        EXPECT_EQ(run.out,
                  fatal(2 + 15 + 13, std::string("Unknown external program type '") + type + "'\r\n"))
            << type;
    }
}

TEST_F(XtrnCfg, EachToggleSetsOnlyItsOwnBit) {
    const std::uint8_t bits[8] = {XTRN_ANSI,   XTRN_MULTIUSER,   XTRN_WRITE_LOG,  XTRN_INTERCEPT_IO,
                                  XTRN_SHRINK, XTRN_MODIFY_USER, XTRN_WWIV_COLOR, XTRN_EVENT_ONLY};
    // Y in either case turns a toggle on; an empty line and "1" count as off, without an error.
    const std::pair<const char*, bool> lines[] = {
        {"Y", true}, {"y", true}, {"N", false}, {"", false}, {"1", false}};
    std::vector<Program1a> progs;
    // Makes 8 x 5 = 40 programs, each with one toggle changed from the default N, so a stray bit
    // from a neighbouring toggle would show in options. The check below walks the programs in this
    // same order.
    for (int t = 0; t < 8; ++t) {
        for (const auto& l : lines) {
            Program1a p;
            p.toggles[t] = l.first;
            progs.push_back(p);
        }
    }
    auto run = read(xtrn_file({}, progs));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(xtrns.size(), progs.size());
    std::size_t i = 0;
    for (int t = 0; t < 8; ++t)
        for (const auto& l : lines)
            EXPECT_EQ(xtrns[i++].options, l.second ? bits[t] : 0) << "P" << t + 4 << " '" << l.first << "'";
}

TEST_F(XtrnCfg, EventOnlyIsWrittenOnlyWithAnEvent) {
    const struct {
        std::uint8_t options, event;
        const char* line11;
        const char* line12;
    } cases[] = {{XTRN_EVENT_ONLY, 0, "No", "0"},
                 {XTRN_EVENT_ONLY, 3, "Yes", "3"},
                 {0, 3, "No", "3"},
                 {0xFF, 255, "Yes", "255"}};
    for (const auto& c : cases) {
        auto p = std::make_unique<ExternalProgram>();
        p->options = c.options;
        p->event = c.event;
        xtrns.push_back(std::move(*p));
    }
    xtrns.count = static_cast<std::uint16_t>(xtrns.size());
    std::string out = xtrn_cfg_1b_text();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(nth_line(out, 2 + 16 * i + 11),
                  std::string(cases[i].line11) + "\t\t\t\t\tExecute as Event Only");
        EXPECT_EQ(nth_line(out, 2 + 16 * i + 12),
                  std::string(cases[i].line12) + "\t\t\t\t\tExecute on Event");
        // The cost line lies between the event and the type, and stays 0 even with every option
        // bit set.
        EXPECT_EQ(nth_line(out, 2 + 16 * i + 13), "0\t\t\t\t\tCost to Run in Credits");
    }
}

TEST_F(XtrnCfg, ProgramNameKeepsItsFirstTwentyFiveCharacters) {
    const std::string n25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    // Names of 25, 26 and 40 characters all have to end as the same 25. The editor's 40-character
    // name shows that this limit does not apply to editors.
    auto run = read(xtrn_file({{.name = std::string(40, 'e')}},
                              {{.name = n25}, {.name = n25 + "Z"}, {.name = n25 + std::string(15, 'z')}}));
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(std::string(xedits[0].name), std::string(40, 'e'));
    for (const auto& p : xtrns) EXPECT_EQ(std::string(p.name), n25);
    EXPECT_EQ(nth_line(xtrn_cfg_1b_text(), 6), n25 + "\t\tExternal Program Name");
}

TEST_F(XtrnCfg, ShortEditorListKeepsTheEditorsRead) {
    // The program count line then reads nothing: the buffer still holds the
    // last editor's name, whose leading number (none) is the count.
    auto run = read(crlf({"3", "QuickEd", "QE %f", "QE /R %f"}));
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(run.out, read_done);
    // The count kept is the number of editors read, 1, and not the 3 the file announces. The
    // writer then puts out 1, so the new file agrees with itself.
    EXPECT_EQ(xedits.count, 1);
    EXPECT_EQ(xtrns.count, 0);
    EXPECT_EQ(xtrn_cfg_1b_text(),
              "1\t\t\t\t\tTotal External Editors\r\n"
              "QuickEd\t\t\t\t\tExternal Editor Name\r\n"
              "QE %f\t\t\t\t\tLocal Command Line\r\n"
              "QE /R %f\t\t\t\tRemote Command Line\r\n"
              "0\t\t\t\t\tTotal External Programs\r\n");

    // A name with a leading number becomes the program count.
    run = read(crlf({"3", "4DOS Editor", "E %f", "E /R %f"}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, fatal(4, "Number of external programs incorrect.\r\n\n"));

    // A last editor name without a line end: no editor is taken.
    run = read("1\r\nQuickEd");
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(xedits.count, 0);
    EXPECT_TRUE(xedits.empty());
    EXPECT_EQ(xtrns.count, 0);

    // An editor whose last line is missing keeps an empty remote command.
    run = read(crlf({"1", "QuickEd", "QE %f"}));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(xedits.count, 1);
    EXPECT_STREQ(xedits[0].local_cmd, "QE %f");
    EXPECT_STREQ(xedits[0].remote_cmd, "");
}

TEST_F(XtrnCfg, ShortProgramRecords) {
    std::vector<std::string> lines{"0", "1"};
    Program1a{.name = "Game", .event = "12", .type = "g", .cmd = "G.BAT", .cleanup = "C.BAT"}.add_to(lines);
    // Keeps the first n lines, each with its line end. Two are the counts, so n = 2 + k ends the
    // file after Pk: upto(15) ends with P13 and upto(3) with P1.
    auto upto = [&](std::size_t n) { return crlf({lines.begin(), lines.begin() + static_cast<long>(n)}); };
    const std::string incorrect = "Number of external programs incorrect.\r\n\n";

    // P13 without a line end: the end is seen there and the record dropped.
    std::string to_type = upto(15);
    // Taking off the last two characters removes just the \r\n, so this run and the next differ in
    // that line end alone.
    auto run = read(to_type.substr(0, to_type.size() - 2));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, fatal(15, incorrect));

    // P13 with its line end: P14 and P15 are missing and stay empty.
    run = read(to_type);
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(xtrns.size(), 1u);
    EXPECT_EQ(xtrns[0].type, XTRN_TYPE_GAP);
    EXPECT_STREQ(xtrns[0].cmd, "");
    EXPECT_STREQ(xtrns[0].cleanup_cmd, "");

    // P12 with its line end: P13 finds the event number in the buffer.
    run = read(upto(14));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, fatal(14, "Unknown external program type '12'\r\n"));

    // P1 alone: every later line converts the name, upper-cased by the flag
    // line, so the type is G; then the end is seen.
    run = read(upto(3));
    EXPECT_EQ(run.exit_status, 1);
    // The name matters here: "Game" passes the type lookup because it starts with G. A name
    // starting with a letter that is no type would end in the unknown type report instead.
    EXPECT_EQ(run.out, fatal(3, incorrect));

    // The count line alone.
    run = read(upto(2));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, fatal(2, incorrect));
}

TEST_F(XtrnCfg, CountLimits) {
    std::vector<Editor1a> eds(500);
    std::vector<Program1a> progs(500);
    // 500 of each is the largest number accepted, and 501 is refused below.
    auto run = read(xtrn_file(eds, progs));
    ASSERT_FALSE(run.exit_status) << run.out.substr(0, 200);
    EXPECT_EQ(xedits.count, 500);
    EXPECT_EQ(xtrns.count, 500);
    EXPECT_EQ(xtrns.size(), 500u);

    eds.emplace_back();
    run = read(xtrn_file(eds, {}));
    EXPECT_EQ(run.exit_status, 1);
    // The report names the count line itself, so the limit is checked before any of the 501
    // editors is read.
    EXPECT_EQ(run.out, fatal(1, "Number of external editors MAX_XEDITS (500)\r\n"));

    progs.emplace_back();
    run = read(xtrn_file({}, progs));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, fatal(2, "Number of external programs MAX_XTRNS (500)\r\n"));
}

TEST_F(XtrnCfg, FileThatCannotBeOpenedOrAllocated) {
    // Calls the reader directly, since read() would create the file first. Neither this report nor
    // the fdopen one follows the progress text, so that text must not be printed until the stream
    // is open.
    auto run = testutil::run_to_exit([this] { read_xtrn_cfg_1a(txt); });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\a\nError opening C:\\CTRL\\XTRN.CFG for read.\n");

    dos::fail_at(dos::Seam::alloc, 1);  // the stream
    run = read(xtrn_file({}, {}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\a\nfdopen() error with C:\\CTRL\\XTRN.CFG\n");

    // Clears the failure set above before the next one is set, so the fifth allocation is that of
    // the coming run.
    dos::reset_seams();
    dos::fail_at(dos::Seam::alloc, 5);  // stream, editor table, editor, program table, program
    run = read(xtrn_file({{}}, {{}}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, fatal(6, "\a\nError allocating " + std::to_string(sizeof(ExternalProgram)) +
                                    " bytes of memory\n"));
}

}  // namespace
