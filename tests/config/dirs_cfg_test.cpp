// LIBS.CFG and DIRS.CFG: the 1a readers, set_dir_flags and the 1b writer.
#include "config/dirs_cfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/main_cfg.h"
#include "config/store.h"
#include "config_fixture.h"

using testutil::crlf;

namespace {

// Builds small LIBS.CFG and DIRS.CFG inputs as strings, runs the 1a readers on them and compares
// the store, the console output and the written 1b file with literal expectations. Lib1a and Dir1a
// start from valid default lines, so a test names just the fields it is about. Libraries have to
// be read before directories, because a directory names its library and is stored with that
// library's index. The readers fill the shared tables file_libs and file_dirs, from which
// set_dir_flags and the writer then work. Fatal ends are caught by run_to_exit, and the line
// number in the message shows how far the reader had got. DirsCfgWriter fills the tables directly
// to test the writer alone.
const std::string libs_read = testutil::announced("LIBS.CFG");
const std::string dirs_reading = "\nReading DIRS.CFG...";
// The carriage return goes back to the start of the "Reading" text, and 13 characters plus 7
// blanks cover the 19 characters that stood there. Output of a run that ends fatally stops before
// this part, which is why dirs_reading is kept apart.
const std::string dirs_read = dirs_reading + "\rRead DIRS.CFG       ";

std::string line_error(int line, const char* name) {
    return "\a\nERROR: Line " + std::to_string(line) + " in " + name + "\n\n";
}

// One library of LIBS.CFG 1a: L1 to L5.
struct Lib1a {
    // The order of these members is the order of the lines in the file. It also matters to the
    // tests: positional initialisers such as {"Main Library", "Main", "5", "16", "b!"} depend on
    // it, and designated ones have to follow it. The defaults form a valid library open to level 0
    // and age 0.
    std::string long_name = "Library";
    std::string short_name = "LIB";
    std::string level = "0", age = "0", flags = "";
    void add_to(std::vector<std::string>& out) const {
        out.insert(out.end(), {long_name, short_name, level, age, flags});
    }
};

// One directory of DIRS.CFG 1a: D1 to D19.
struct Dir1a {
    // The members stand in file order, which designated initialisers have to follow too. The
    // defaults make a record that reads without error once a library called MAIN has been read, so
    // a test that changes one field knows that any failure comes from that field.
    std::string lib = "MAIN";
    std::string long_name = "Long", short_name = "Short", code = "CODE";
    std::string level = "0", upload = "0", age = "0", flags = "", upload_flags = "";
    std::string path = "C:\\FILES\\", max_files = "0", exts = "", default_ext = "";
    std::string toggles[5] = {"N", "N", "N", "N", "N"};
    std::string sort = "NA";
    void add_to(std::vector<std::string>& out) const {
        out.insert(out.end(), {lib, long_name, short_name, code, level, upload, age, flags, upload_flags,
                               path, max_files, exts, default_ext});
        out.insert(out.end(), std::begin(toggles), std::end(toggles));
        out.push_back(sort);
    }
};

std::string libs_file(const std::vector<Lib1a>& libs) {
    // The count line is taken from the list, so it always agrees with the records that follow. A
    // test that needs a wrong or odd count cuts this line off and puts its own in front. An empty
    // list gives a file with the single line "0".
    std::vector<std::string> lines{std::to_string(libs.size())};
    for (const auto& l : libs) l.add_to(lines);
    return crlf(lines);
}

std::string dirs_file(const std::vector<Dir1a>& dirs) {
    std::vector<std::string> lines{std::to_string(dirs.size())};
    for (const auto& d : dirs) d.add_to(lines);
    return crlf(lines);
}

// Line `n` (1-based) of a CR LF text, without its CR LF.
std::string nth_line(const std::string& text, std::size_t n) {
    // The text must have at least n lines. Past the last one find returns npos, and adding 2 to
    // that wraps round to 1, so the result would be some unrelated piece of the text.
    std::size_t at = 0;
    for (std::size_t i = 1; i < n; ++i) at = text.find("\r\n", at) + 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

// Counts CR LF pairs, so text after the last pair is not counted as a line.
std::size_t count_lines(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

class DirsCfg : public ConfigFiles {
protected:
    void SetUp() override {
        ConfigFiles::SetUp();
        // The data directory is the root of the default path: a directory whose path line is empty
        // gets DIRS and its own code below it.
        set_text(sys_settings.data_dir, "D:\\DATA\\");
    }

    testutil::ExitRun read_libs() {
        // A reader may end the program on bad input. run_to_exit turns that into a result:
        // exit_status stays empty after a normal return and holds the status otherwise, while
        // `out` has the text shown up to that point.
        return testutil::run_to_exit([this] { read_libs_cfg_1a(txt); });
    }
    testutil::ExitRun read_dirs() {
        return testutil::run_to_exit([this] { read_dirs_cfg_1a(txt); });
    }
    // LIBS.CFG with the given libraries, read; then DIRS.CFG with `dirs_bytes`.
    testutil::ExitRun read_both(const std::vector<Lib1a>& libs, const std::string& dirs_bytes) {
        put("LIBS.CFG", libs_file(libs));
        put("DIRS.CFG", dirs_bytes);
        auto libs_run = read_libs();
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one. If the libraries fail to read, the
        // directories are still tried and both problems show up in the report.
        EXPECT_FALSE(libs_run.exit_status) << libs_run.out;
        return read_dirs();
    }
    // The fatal end of the DIRS.CFG reader: message at `line`.
    static std::string dirs_fatal(int line, const std::string& message) {
        // The "Reading" text comes first because the reader announces the file before it looks at
        // the contents. A file that cannot be opened fails earlier and therefore has no such
        // prefix.
        return dirs_reading + line_error(line, "DIRS.CFG") + message;
    }
};

// One record goes through all four steps in the order the conversion needs: libraries,
// directories, flags, writer. Lower-case input shows which fields are upper-cased on the way: the
// code, path and extensions are, the long and short names are not. The path also gains its final
// backslash.
TEST_F(DirsCfg, ConvertsADirectoryToThe1bLayout) {
    Dir1a d{.lib = "main",
            .long_name = "Main Files Area",
            .short_name = "Main Files",
            .code = "mainfile",
            .level = "10",
            .upload = "20",
            .age = "18",
            .flags = "ac",
            .upload_flags = "z!",
            .path = "c:\\files",
            .max_files = "500",
            .exts = "zip,arj",
            .default_ext = "zip",
            .toggles = {"Y", "N", "y", "n", "Y"},
            .sort = "nd"};
    put("LIBS.CFG", libs_file({{.long_name = "Main Library", .short_name = "MAIN"}}));
    put("DIRS.CFG", dirs_file({d}));

    std::string out = testutil::capture_stdout([this] {
        read_libs_cfg_1a(txt);
        read_dirs_cfg_1a(txt);
        set_dir_flags();
        write_dirs_cfg_1b();
    });
    // The captured text covers all four calls, so this also shows that set_dir_flags and the
    // writer print nothing themselves.
    EXPECT_EQ(out, libs_read + dirs_read);
    EXPECT_FALSE(error_was_shown());

    // Flags are laid out one column per letter, A to Z. "A C" plus 23 blanks fills the 26 columns;
    // Z alone stands after 25 blanks, and the "!" follows it in column 27.
    const std::string spaces23(23, ' '), spaces25(25, ' ');
    // The writer pads with tabs so that descriptions start at column 40 with tab stops of 8:
    // "MAIN" needs five tabs, the 15 characters of "Main Files Area" need four and the 26 flag
    // columns need two. Of the lines after the five toggles, both credit lines say "Yes" because
    // set_dir_flags ran before the writer; free downloads and anonymous uploads have no 1a line
    // here and come out as "No".
    EXPECT_EQ(testutil::read_file(ctrl_file("DIRS.CFG")),
              "1\t\t\t\t\tTotal File Directories\r\n"
              "MAIN\t\t\t\t\tLibrary Directory belongs to\r\n"
              "Main Files Area\t\t\t\tDirectory Long Name\r\n"
              "Main Files\t\t\t\tDirectory Short Name\r\n"
              "MAINFILE\t\t\t\tDirectory Internal Code\r\n"
              "10\t\t\t\t\tMinimum Transfer Level to Access\r\n"
              "20\t\t\t\t\tMinimum Transfer Level to Upload\r\n"
              "18\t\t\t\t\tMinimum User Age\r\n"
              "A C" +
                  spaces23 + "\t\tRequired Transfer Flags to Access\r\n" + spaces25 +
                  "Z!\t\tRequired Transfer Flags to Upload\r\n"
                  "C:\\FILES\\\t\t\t\tPath to Directory for Files\r\n"
                  "500\t\t\t\t\tMaximum Files Allowed\r\n"
                  "ZIP,ARJ\t\t\t\t\tFile Extensions Allowed\r\n"
                  "ZIP\t\t\t\t\tDefault File Extension\r\n"
                  "Yes\t\t\t\t\tCheck for File Existence When Listing\r\n"
                  "No\t\t\t\t\tForce Content Rating in Descriptions\r\n"
                  "Yes\t\t\t\t\tAsk for Multiple File Numbering\r\n"
                  "No\t\t\t\t\tAllow Extended Descriptions\r\n"
                  "Yes\t\t\t\t\tCopy Files to Download to Temp Dir\r\n"
                  "No\t\t\t\t\tFree Downloads\r\n"
                  "Yes\t\t\t\t\tCredit uploader upon upload\r\n"
                  "Yes\t\t\t\t\tCredit uploader upon downloads\r\n"
                  "No\t\t\t\t\tAllow Anonymous Uploads - Yes, Only, No\r\n"
                  "ND\t\t\t\t\tSort Type and Direction\r\n");
}

TEST_F(DirsCfg, ReadsTheFieldsOfEveryLibraryAndDirectory) {
    // Two libraries with different values in each field, so that a mix-up of fields or records
    // shows. The second long name has 45 characters, and 40 of them are kept. Flag letters become
    // bits counted from A as bit 0: "b" is bit 1 and "z" is bit 25, while "!" has a bit of its
    // own.
    put("LIBS.CFG", libs_file({{"Main Library", "Main", "5", "16", "b!"},
                               {std::string(45, 'L'), "Games", "90", "255", "z"}}));
    auto run = read_libs();
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(run.out, libs_read);
    // The table's count is a member of its own beside the vector size, so both are checked.
    ASSERT_EQ(file_libs.count, 2);
    ASSERT_EQ(file_libs.size(), 2u);
    EXPECT_STREQ(file_libs[0].long_name, "Main Library");
    EXPECT_STREQ(file_libs[0].short_name, "Main");
    EXPECT_EQ(file_libs[0].access_level, 5);
    EXPECT_EQ(file_libs[0].min_age, 16);
    EXPECT_EQ(file_libs[0].access_flags, (1u << 1) | FLAG_BANG);
    EXPECT_EQ(file_libs[1].long_name, std::string(40, 'L'));
    EXPECT_EQ(file_libs[1].access_level, 90);
    EXPECT_EQ(file_libs[1].min_age, 255);
    EXPECT_EQ(file_libs[1].access_flags, 1u << 25);

    put("DIRS.CFG", dirs_file({{.lib = "GAMES",
                                .long_name = "Arcade Games",
                                .short_name = "Arcade",
                                .code = "arc1",
                                .level = "7",
                                .upload = "8",
                                .age = "21",
                                .flags = "q",
                                .upload_flags = "r s",
                                .path = "e:\\arc\\",
                                .max_files = "2000",
                                .exts = "zip",
                                .default_ext = "lzh",
                                .sort = "DA"}}));
    run = read_dirs();
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(run.out, dirs_read);
    ASSERT_EQ(file_dirs.count, 1);
    ASSERT_EQ(file_dirs.size(), 1u);
    const FileDirectory& d = file_dirs[0];
    // "GAMES" matches the second library, "Games", whose index is 1.
    EXPECT_EQ(d.library_index, 1);
    EXPECT_STREQ(d.long_name, "Arcade Games");
    EXPECT_STREQ(d.short_name, "Arcade");
    EXPECT_STREQ(d.code, "ARC1");
    EXPECT_EQ(d.access_level, 7);
    EXPECT_EQ(d.upload_level, 8);
    EXPECT_EQ(d.min_age, 21);
    EXPECT_EQ(d.access_flags, 1u << 16);
    // The blank between "r" and "s" adds no bit; the letters give bits 17 and 18.
    EXPECT_EQ(d.upload_flags, (1u << 17) | (1u << 18));
    EXPECT_STREQ(d.path, "E:\\ARC\\");
    EXPECT_EQ(d.max_files, 2000);
    EXPECT_STREQ(d.allowed_exts, "ZIP");
    EXPECT_STREQ(d.default_ext, "LZH");
    // The five toggles are "N" by default, and the reader leaves the credit bits clear. Those come
    // from set_dir_flags, which has not run here.
    EXPECT_EQ(d.options, 0);
    EXPECT_EQ(d.sort_type, SORT_DA);
}

// "Main" and "MAIN" are the same name to the lookup, so the library at index 3 is never chosen:
// each spelling of it gives 0. "gAmEs" gives 1 and "games2" gives 2, which shows that the whole
// name is compared and not just its beginning.
TEST_F(DirsCfg, LibraryIsFoundByNameInAnyCaseFirstMatchWinning) {
    std::vector<Lib1a> libs{
        {.short_name = "Main"}, {.short_name = "Games"}, {.short_name = "GAMES2"}, {.short_name = "MAIN"}};
    std::vector<Dir1a> dirs;
    for (const char* lib : {"main", "MAIN", "gAmEs", "games2", "Main"}) dirs.push_back({.lib = lib});
    auto run = read_both(libs, dirs_file(dirs));
    ASSERT_FALSE(run.exit_status) << run.out;
    std::vector<int> got;
    for (const auto& d : file_dirs) got.push_back(d.library_index);
    EXPECT_EQ(got, (std::vector<int>{0, 0, 1, 2, 0}));
}

// The message gives two positions: the line of the directory's library name and the number of the
// directory counted from 1. The name is shown as it stands in the file, so "Mane" keeps its case
// although the comparison ignores case.
TEST_F(DirsCfg, UnknownLibraryStopsWithTheDirectorysPosition) {
    // No libraries at all: the first directory already names none.
    auto run = read_both({}, dirs_file({{.lib = "MAIN"}}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, dirs_fatal(2, "Group 'MAIN' not found. DIR #1\r\n"));

    // The third directory, after two of 19 lines each.
    run = read_both({{.short_name = "MAIN"}}, dirs_file({{.lib = "MAIN"}, {.lib = "main"}, {.lib = "Mane"}}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, dirs_fatal(1 + 2 * 19 + 1, "Group 'Mane' not found. DIR #3\r\n"));
}

// `data_dir` is a bare pointer, so the text behind it has to outlive the case; literals and
// namespace-scope strings such as data36 do. `line` is the path line of the file and `path` is
// what the store should hold afterwards.
struct PathCase {
    const char* what;
    const char* data_dir;
    const char* code;
    std::string line;
    std::string path;
};

// gtest finds this overload by the type's namespace and uses it to name the parameter in reports,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

class DirsCfgPath : public DirsCfg, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DirsCfgPath, PathIsUpperCasedDefaultedAndEndsInABackslash) {
    const PathCase& c = GetParam();
    // Replaces the directory chosen in SetUp, and has to come before the read because the default
    // path is built while the directory is being read.
    set_text(sys_settings.data_dir, c.data_dir);
    auto run = read_both({{.short_name = "MAIN"}}, dirs_file({{.code = c.code, .path = c.line}}));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(file_dirs.size(), 1u);
    EXPECT_EQ(std::string(file_dirs[0].path), c.path);
}

// Exactly 40 characters, 3 + 37, with no final backslash. The reader keeps 40 characters of a path
// line and then adds the backslash, so the stored path is 41 long.
const std::string path40 = "C:\\" + std::string(37, 'x');
// 36 characters: 3 + 32 + 1. With "DIRS\", an eight-letter code and the last backslash the default
// path becomes 36 + 5 + 8 + 1 = 50 characters, more than a path line can give, and it must be
// stored whole.
const std::string data36 = "D:\\" + std::string(32, 'D') + "\\";

// The data directory keeps its case in a default path, while the code and a path from the file are
// upper-cased. In the last case 43 characters are cut to 40 before the backslash is added, so the
// cut takes away "yz\" and the result equals that of the 40-character line. The lambda's names
// must be unique and made of letters, digits and underscores, as gtest demands of test names.
INSTANTIATE_TEST_SUITE_P(
    Paths, DirsCfgPath,
    ::testing::Values(
        PathCase{"default", "D:\\DATA\\", "games", "", "D:\\DATA\\DIRS\\GAMES\\"},
        PathCase{"default_keeps_data_dir_case", "d:\\Data\\", "x", "", "d:\\Data\\DIRS\\X\\"},
        PathCase{"no_backslash", "D:\\DATA\\", "A", "c:\\files", "C:\\FILES\\"},
        PathCase{"one_backslash", "D:\\DATA\\", "A", "C:\\FILES\\", "C:\\FILES\\"},
        PathCase{"forty_without_backslash", "D:\\DATA\\", "A", path40, "C:\\" + std::string(37, 'X') + "\\"},
        PathCase{"longest_default", data36.c_str(), "abcdefgh", "", data36 + "DIRS\\ABCDEFGH\\"},
        PathCase{"longer_line_cut_to_forty", "D:\\DATA\\", "A", path40 + "yz\\",
                 "C:\\" + std::string(37, 'X') + "\\"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(DirsCfg, WriterCarriesTheFirstFortyCharactersOfALongPath) {
    auto run = read_both({{.short_name = "MAIN"}}, dirs_file({{.path = path40}}));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(std::strlen(file_dirs[0].path), 41u);
    EXPECT_EQ(nth_line(dirs_cfg_1b_text(), 11),
              "C:\\" + std::string(37, 'X') + "Path to Directory for Files");
}

TEST_F(DirsCfg, SortKeywordsInAnyCase) {
    const std::pair<const char*, std::uint8_t> cases[] = {{"NA", SORT_NA}, {"na", SORT_NA}, {"ND", SORT_ND},
                                                          {"nd", SORT_ND}, {"DA", SORT_DA}, {"dA", SORT_DA},
                                                          {"DD", SORT_DD}, {"Dd", SORT_DD}};
    // One directory per spelling, in the order of `cases`, so the same index serves for both lists
    // when they are compared.
    std::vector<Dir1a> dirs;
    for (const auto& c : cases) dirs.push_back({.sort = c.first});
    auto run = read_both({{.short_name = "MAIN"}}, dirs_file(dirs));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(file_dirs.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(file_dirs[i].sort_type, cases[i].second) << cases[i].first;
}

TEST_F(DirsCfg, UnknownSortTypeShowsTheTextRead) {
    // The keyword line is cut to two characters before it is compared.
    const std::pair<std::string, std::string> cases[] = {
        {"XX", "XX"}, {"n", "n"}, {"", ""}, {"N A", "N"}, {"NAX", "NA"}};
    for (const auto& [line, shown] : cases) {
        auto run = read_both({{.short_name = "MAIN"}}, dirs_file({{}, {.sort = line}}));
        if (shown == "NA") {
            EXPECT_FALSE(run.exit_status) << run.out;
            continue;
        }
        EXPECT_EQ(run.exit_status, 1) << line;
        // The bad line is the sort type of the second directory, the last line of its record: 1 +
        // 2 * 19 = 39. The first directory is a valid one, so the number also shows that the lines
        // are counted across records.
        EXPECT_EQ(run.out, dirs_fatal(1 + 2 * 19, "Unknown sort type '" + shown + "'\r\n")) << line;
    }
}

struct ToggleCase {
    const char* line;
    bool yes;
};

// Seven lines for each of five toggles make 35 directories, and each differs from the defaults in
// a single toggle. Just the first character of a line counts, in either case: "Yes" sets the bit,
// while " Y" with its leading blank does not.
TEST_F(DirsCfg, EachToggleSetsOnlyItsOwnBit) {
    const std::uint16_t bits[5] = {DIR_CHECK_EXISTS, DIR_CONTENT_RATING, DIR_MULTI_NUMBERING,
                                   DIR_EXTENDED_DESC, DIR_COPY_TO_TEMP};
    const ToggleCase cases[] = {{"Y", true}, {"y", true},  {"Yes", true}, {"N", false},
                                {"", false}, {"x", false}, {" Y", false}};
    std::vector<Dir1a> dirs;
    for (int t = 0; t < 5; ++t) {
        for (const auto& c : cases) {
            Dir1a d;
            d.toggles[t] = c.line;
            dirs.push_back(d);
        }
    }
    auto run = read_both({{.short_name = "MAIN"}}, dirs_file(dirs));
    ASSERT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(file_dirs.size(), dirs.size());
    // Runs over the directories in the order in which the two loops above made them, so the loops
    // here have to be nested the same way. The increment inside EXPECT_EQ is sound because gtest
    // evaluates the argument once.
    std::size_t i = 0;
    for (int t = 0; t < 5; ++t)
        for (const auto& c : cases)
            EXPECT_EQ(file_dirs[i++].options, c.yes ? bits[t] : 0)
                << "toggle " << t + 1 << " line '" << c.line << "'";
}

TEST_F(DirsCfg, SetDirFlagsAddsBothCreditBitsAndKeepsTheOthers) {
    // The step sets the bits 0x00C0 by OR: 0x001F becomes 0x00DF and 0x0300 becomes 0x03C0. The
    // last value already has one of the two bits, and the result shows that it is neither doubled
    // nor toggled.
    for (std::uint16_t options : std::initializer_list<std::uint16_t>{0, 0x001F, 0x0300, 0x0040}) {
        auto d = std::make_unique<FileDirectory>();
        d->options = options;
        file_dirs.push_back(std::move(*d));
    }
    // push_back does not update the count, so it has to be set by hand to match the four records.
    file_dirs.count = 4;
    set_dir_flags();
    EXPECT_EQ(file_dirs[0].options, 0x00C0);
    EXPECT_EQ(file_dirs[1].options, 0x00DF);
    EXPECT_EQ(file_dirs[2].options, 0x03C0);
    EXPECT_EQ(file_dirs[3].options, 0x00C0);
}

struct ShortCase {
    const char* what;
    std::string bytes;
    std::string out;  // after the "Reading" line
};

TEST_F(DirsCfg, ShortFilesEndAsTheyAreRead) {
    std::vector<std::string> one;  // count 1, then one directory of 19 lines
    // The last toggle is "Y" and the others "N", so the text left in the buffer can be traced to
    // that line when the sort type is missing.
    Dir1a{.toggles = {"N", "N", "N", "N", "Y"}}.add_to(one);
    one.insert(one.begin(), "1");
    auto upto = [&](std::size_t lines) {  // the first `lines` lines
        return crlf({one.begin(), one.begin() + static_cast<long>(lines)});
    };
    std::string upto_toggles = upto(19);
    // Two default directories with the last "NA" and its CR LF cut off, which leaves 1 + 19 + 18 =
    // 38 lines. The toggle left in the buffer here is an "N".
    std::string two = dirs_file({{}, {}});
    two = two.substr(0, two.size() - crlf({"NA"}).size());  // the second without D19
    // A file that ends in a complete line is not seen as ended until the next read fails, and a
    // failed read neither changes the buffer nor advances the line number. After the last toggle
    // that next read is the sort type, whose check comes before the check for the end; hence the
    // unknown sort type instead of the incorrect count. An empty file counts as zero directories
    // and ends normally.
    const ShortCase cases[] = {
        // The last toggle's line end: D19 is missing, the buffer still holds "Y".
        {"after_toggles", upto_toggles, line_error(19, "DIRS.CFG") + "Unknown sort type 'Y'\r\n"},
        // No line end after the last toggle: the end is seen at once.
        {"after_toggles_no_lf", upto_toggles.substr(0, upto_toggles.size() - 2),
         line_error(19, "DIRS.CFG") + "Number of directories incorrect.\r\n\n"},
        {"mid_record", upto(6), line_error(6, "DIRS.CFG") + "Number of directories incorrect.\r\n\n"},
        {"count_only", upto(1), line_error(1, "DIRS.CFG") + "Number of directories incorrect.\r\n\n"},
        {"one_of_two", crlf({"2"}) + dirs_file({{}}).substr(3),
         line_error(20, "DIRS.CFG") + "Number of directories incorrect.\r\n\n"},
        {"second_without_sort", two, line_error(38, "DIRS.CFG") + "Unknown sort type 'N'\r\n"},
        {"empty_file", "", "\rRead DIRS.CFG       "},
    };
    for (const auto& c : cases) {
        auto run = read_both({{.short_name = "MAIN"}}, c.bytes);
        EXPECT_EQ(run.out, dirs_reading + c.out) << c.what;
        // Error texts begin with the bell character, so the expected status can be derived from
        // the expected output: 1 with a bell, none without.
        EXPECT_EQ(run.exit_status, c.out.starts_with("\a") ? std::optional<int>(1) : std::nullopt) << c.what;
    }
}

TEST_F(DirsCfg, ShortLibraryFiles) {
    std::vector<std::string> one{"1"};
    Lib1a{.long_name = "Main Library", .short_name = "MAIN", .level = "10", .age = "12", .flags = "A"}.add_to(
        one);
    auto upto = [&](std::size_t lines) {
        return crlf({one.begin(), one.begin() + static_cast<long>(lines)});
    };
    const std::string reading = "\nReading LIBS.CFG...";
    const std::string incorrect = "Number of libraries incorrect.\r\n\n";
    std::string to_age = upto(5);

    put("LIBS.CFG", upto(2));  // L1 only
    auto run = read_libs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, reading + line_error(2, "LIBS.CFG") + incorrect);

    put("LIBS.CFG", to_age.substr(0, to_age.size() - 2));  // L4 without its line end
    run = read_libs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, reading + line_error(5, "LIBS.CFG") + incorrect);

    // L4 with its line end: the end is seen only at L5, which converts the
    // age left in the work buffer; the library stands.
    put("LIBS.CFG", to_age);
    run = read_libs();
    EXPECT_FALSE(run.exit_status) << run.out;
    ASSERT_EQ(file_libs.size(), 1u);
    EXPECT_STREQ(file_libs[0].short_name, "MAIN");
    EXPECT_EQ(file_libs[0].min_age, 12);
    // The flags are converted from the text "12" left by the age line. It holds no flag letter, so
    // no bit is set.
    EXPECT_EQ(file_libs[0].access_flags, 0u);

    // An empty file reads as a count of zero. The library from the read before is gone, so a new
    // read replaces the table and does not add to it.
    put("LIBS.CFG", "");
    run = read_libs();
    EXPECT_FALSE(run.exit_status);
    EXPECT_EQ(file_libs.count, 0);
}

TEST_F(DirsCfg, LibraryCountLimit) {
    std::string many = "10000\r\n";
    for (int i = 0; i < 10000; ++i)
        many += crlf({"Library " + std::to_string(i), "L" + std::to_string(i), "1", "2", "A"});
    put("LIBS.CFG", many);
    auto run = read_libs();
    ASSERT_FALSE(run.exit_status) << run.out.substr(0, 200);
    EXPECT_EQ(file_libs.count, 10000);
    EXPECT_EQ(file_libs.size(), 10000u);
    EXPECT_STREQ(file_libs[9999].short_name, "L9999");

    // "10000" and its CR LF are 7 characters, so substr(7) drops the old count line and keeps the
    // records.
    put("LIBS.CFG", "10001\r\n" + many.substr(7));
    run = read_libs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\nReading LIBS.CFG..." + line_error(1, "LIBS.CFG") +
                           "Number of libraries exceeds MAX_LIBS (10000)\r\n");
}

TEST_F(DirsCfg, DirectoryCountLimitWithManyLibraries) {
    // 20000 directories over 10000 libraries, listed from the last library
    // back: lookup and writing stay fast and the order comes out by library.
    std::string libs = "10000\r\n";
    for (int i = 0; i < 10000; ++i) libs += crlf({"Lib", "L" + std::to_string(i), "0", "0", ""});
    put("LIBS.CFG", libs);
    ASSERT_FALSE(read_libs().exit_status);

    std::string dirs;
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> lines;
        // Two directories in a row share a library, counting down: i = 0 and 1 name l9999, i =
        // 19998 and 19999 name l0. The small "l" makes each lookup depend on the comparison
        // without case.
        Dir1a{.lib = "l" + std::to_string(9999 - i / 2), .code = "D" + std::to_string(i)}.add_to(lines);
        dirs += crlf(lines);
    }
    put("DIRS.CFG", "20000\r\n" + dirs);
    auto run = read_dirs();
    ASSERT_FALSE(run.exit_status) << run.out.substr(0, 200);
    ASSERT_EQ(file_dirs.count, 20000);
    EXPECT_EQ(file_dirs[0].library_index, 9999);
    EXPECT_EQ(file_dirs[19999].library_index, 0);

    std::string out = dirs_cfg_1b_text();
    // The count line plus 23 lines for each directory. The 1a record has 19 lines; the four more
    // are free downloads, the two credit lines and anonymous uploads.
    EXPECT_EQ(count_lines(out), 1u + 23u * 20000u);
    // Library L0 first, with its directories in file order.
    EXPECT_EQ(nth_line(out, 2), "L0\t\t\t\t\tLibrary Directory belongs to");
    EXPECT_EQ(nth_line(out, 5), "D19998\t\t\t\t\tDirectory Internal Code");
    EXPECT_EQ(nth_line(out, 5 + 23), "D19999\t\t\t\t\tDirectory Internal Code");
    EXPECT_EQ(nth_line(out, 2 + 2 * 23), "L1\t\t\t\t\tLibrary Directory belongs to");

    put("DIRS.CFG", "20001\r\n" + dirs);
    run = read_dirs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, dirs_fatal(1, "Number of directories exceeds MAX_DIRS (20000)\r\n"));
}

TEST_F(DirsCfg, CountLinesAreSixteenBitDecimals) {
    // The number is kept in 16 bits, so 65537 becomes 1 and 65536 becomes 0. Leading blanks are
    // skipped and reading stops at the first character that is no digit: " 2x" is 2 and "abc" is
    // 0. The line is first cut to five characters, which turns "0000012" into "00000" and so into
    // 0.
    const std::pair<const char*, int> cases[] = {{"0", 0},     {"", 0},      {"abc", 0},     {" 2x", 2},
                                                 {"65537", 1}, {"65536", 0}, {"0000012", 0}, {"123", 123}};
    for (const auto& [count, dirs] : cases) {
        std::vector<Dir1a> list(static_cast<std::size_t>(dirs));
        std::string bytes = dirs_file(list);
        // Swaps the count line for the one under test and leaves exactly as many records as it
        // should stand for, so a misread count would end in an error or a wrong table size.
        bytes = crlf({count}) + bytes.substr(bytes.find("\r\n") + 2);
        auto run = read_both({{.short_name = "MAIN"}}, bytes);
        EXPECT_FALSE(run.exit_status) << count << run.out;
        EXPECT_EQ(file_dirs.count, dirs) << count;
        EXPECT_EQ(file_dirs.size(), static_cast<std::size_t>(dirs)) << count;
    }
}

TEST_F(DirsCfg, MaxFilesLimit) {
    auto run = read_both({{.short_name = "MAIN"}}, dirs_file({{.max_files = "2000"}}));
    ASSERT_FALSE(run.exit_status) << run.out;
    EXPECT_EQ(file_dirs[0].max_files, 2000);

    run = read_both({{.short_name = "MAIN"}}, dirs_file({{.max_files = "2000"}, {.max_files = "2001"}}));
    EXPECT_EQ(run.exit_status, 1);
    // The limit of 2000 is inclusive. The line is found as count line + 19 lines of the first
    // directory + 11, the maximum being the eleventh line of a record: 31.
    EXPECT_EQ(run.out, dirs_fatal(1 + 19 + 11, "Number of files exceeds MAX_FILES (2000)\r\n"));
}

TEST_F(DirsCfg, FileThatCannotBeOpenedOrStreamed) {
    auto run = read_dirs();  // no DIRS.CFG
    EXPECT_EQ(run.exit_status, 1);
    // Both messages come without the "Reading" text, which shows that the file is announced after
    // it has been opened and its stream made.
    EXPECT_EQ(run.out, "\a\nError opening C:\\CTRL\\DIRS.CFG for read.\n");

    put("LIBS.CFG", libs_file({}));
    dos::fail_at(dos::Seam::alloc, 1);  // the stream
    run = read_libs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\a\nfdopen() error with C:\\CTRL\\LIBS.CFG\n");
}

// The number given to fail_at picks the allocation that fails. For both readers 1 is the stream, 2
// the table, 3 the first record and 4 the second. The sizes in the messages show that the table
// holds one pointer per record and that a record is allocated singly.
TEST_F(DirsCfg, AllocationFailures) {
    put("LIBS.CFG", libs_file({{.short_name = "MAIN"}}));
    ASSERT_FALSE(read_libs().exit_status);
    put("DIRS.CFG", dirs_file({{}, {}, {}}));

    dos::reset_seams();
    dos::fail_at(dos::Seam::alloc, 2);  // after the stream: the table
    auto run = read_dirs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, dirs_fatal(1, "\a\nError allocating " +
                                         std::to_string(3 * sizeof(std::unique_ptr<FileDirectory>)) +
                                         " bytes of memory\n"));

    dos::reset_seams();
    dos::fail_at(dos::Seam::alloc, 4);  // the second directory
    run = read_dirs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, dirs_fatal(21, "\a\nError allocating " + std::to_string(sizeof(FileDirectory)) +
                                          " bytes of memory\n"));

    dos::reset_seams();
    put("LIBS.CFG", libs_file({{}, {}}));
    dos::fail_at(dos::Seam::alloc, 4);  // the second library
    run = read_libs();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "\nReading LIBS.CFG..." + line_error(7, "LIBS.CFG") + "\a\nError allocating " +
                           std::to_string(sizeof(FileLibrary)) + " bytes of memory\n");
}

// ---- the writer, from records set in the store -----------------------------

class DirsCfgWriter : public DirsCfg {
protected:
    // Adds a library with nothing but its short name set, since that is what the writer prints for
    // a directory. The count is brought in line with the vector after each addition.
    void add_lib(const char* short_name) {
        auto l = std::make_unique<FileLibrary>();
        set_text(l->short_name, short_name);
        file_libs.push_back(std::move(*l));
        file_libs.count = static_cast<std::uint16_t>(file_libs.size());
    }
    // `lib` is the position of the library in the order of the add_lib calls, starting at 0. The
    // record is returned by reference so that a test can set one more field on it; use it before
    // adding the next one.
    FileDirectory& add_dir(const char* code, std::uint16_t lib) {
        auto d = std::make_unique<FileDirectory>();
        set_text(d->code, code);
        d->library_index = lib;
        file_dirs.push_back(std::move(*d));
        file_dirs.count = static_cast<std::uint16_t>(file_dirs.size());
        return file_dirs.back();
    }
};

TEST_F(DirsCfgWriter, NoDirectoriesGiveTheCountLineAlone) {
    add_lib("A");
    EXPECT_EQ(dirs_cfg_1b_text(), "0\t\t\t\t\tTotal File Directories\r\n");
}

// The writer goes through the libraries and, within one, keeps the order of the table. X, Y and Z
// therefore come out as Y for A, then X and Z for B. The library without directories leaves no
// line at all.
TEST_F(DirsCfgWriter, DirectoriesComeLibraryByLibraryInFileOrder) {
    add_lib("A");
    add_lib("EMPTY");
    add_lib("B");
    add_dir("X", 2);
    add_dir("Y", 0);
    add_dir("Z", 2);
    std::string out = dirs_cfg_1b_text();
    ASSERT_EQ(count_lines(out), 1u + 3 * 23);
    EXPECT_EQ(nth_line(out, 1), "3\t\t\t\t\tTotal File Directories");
    const char* expect[][2] = {{"A", "Y"}, {"B", "X"}, {"B", "Z"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nth_line(out, 2 + 23 * i),
                  std::string(expect[i][0]) + "\t\t\t\t\tLibrary Directory belongs to");
        EXPECT_EQ(nth_line(out, 5 + 23 * i), std::string(expect[i][1]) + "\t\t\t\t\tDirectory Internal Code");
    }
}

TEST_F(DirsCfgWriter, AnonymousUploadsAndSortKeywords) {
    add_lib("A");
    // The "allowed" bit decides first, so the "only" bit without it still gives "No". In the sort
    // list a value outside the four known ones, 7, is written as "DD".
    const std::pair<std::uint16_t, const char*> anon[] = {{0, "No"},
                                                          {DIR_ANON_ALLOWED, "Yes"},
                                                          {DIR_ANON_ALLOWED | DIR_ANON_ONLY, "Only"},
                                                          {DIR_ANON_ONLY, "No"}};
    const std::pair<std::uint8_t, const char*> sort[] = {
        {SORT_NA, "NA"}, {SORT_ND, "ND"}, {SORT_DA, "DA"}, {SORT_DD, "DD"}, {7, "DD"}};
    for (const auto& a : anon) add_dir("AN", 0).options = a.first;
    for (const auto& s : sort) add_dir("SO", 0).sort_type = s.first;
    std::string out = dirs_cfg_1b_text();
    std::size_t i = 0;
    for (const auto& a : anon)
        EXPECT_EQ(nth_line(out, 1 + 23 * i++ + 22),
                  std::string(a.second) + "\t\t\t\t\tAllow Anonymous Uploads - Yes, Only, No");
    for (const auto& s : sort)
        EXPECT_EQ(nth_line(out, 1 + 23 * i++ + 23),
                  std::string(s.second) + "\t\t\t\t\tSort Type and Direction");
}

TEST_F(DirsCfgWriter, FreeDownloadsAndCreditLinesFollowTheirBits) {
    add_lib("A");
    add_dir("ALL", 0).options = 0x03FF;
    std::string out = dirs_cfg_1b_text();
    for (std::size_t line = 15; line <= 22; ++line)
        EXPECT_TRUE(nth_line(out, line).starts_with("Yes\t")) << line;
    EXPECT_EQ(nth_line(out, 23), "Only\t\t\t\t\tAllow Anonymous Uploads - Yes, Only, No");
}

TEST_F(DirsCfgWriter, AnOldFileIsReplacedWhole) {
    add_lib("A");
    add_dir("X", 0);
    put("DIRS.CFG", "old 1a content that is longer than the new file would be......\r\n");
    write_dirs_cfg_1b();
    // Comparing the whole file shows that nothing of the old line is left in front of or behind
    // the new text, and that the file holds just what dirs_cfg_1b_text builds.
    EXPECT_EQ(testutil::read_file(ctrl_file("DIRS.CFG")), dirs_cfg_1b_text());
}

}  // namespace
