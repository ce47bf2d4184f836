// LIBS.CFG 1a (count, then five lines per library) and DIRS.CFG 1a (count,
// then nineteen lines per directory) into the store; DIRS.CFG 1b out of it
// (count, then 23 labelled lines per directory, library by library).
#include "config/dirs_cfg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "config/cfg_reader.h"
#include "config/main_cfg.h"
#include "config/name_index.h"
#include "config/node_cfg.h"
#include "config/store.h"
#include "support/cfg_table.h"
#include "support/cfgline.h"

namespace {

using Dir = FileDirectory;

// ---- DIRS.CFG 1a ---------------------------------------------------------
// Lines without labels. D1 (the library's short name) and D19 (the sort
// keyword) are read by hand; D10 and D11 have checks of their own.

constexpr CfgLine<Dir> dirs_1a_d2_d9[] = {
    /* D2 */ text_row<&Dir::long_name, 40>(""),
    /* D3 */ text_row<&Dir::short_name, 25>(""),
    /* D4 */ upper_row<&Dir::code, 8>(""),
    /* D5 */ dec_row<&Dir::access_level>("", 2),
    /* D6 */ dec_row<&Dir::upload_level>("", 2),
    /* D7 */ dec_row<&Dir::min_age>("", 3),
    /* D8 */ flags_row<&Dir::access_flags>("", 27),
    /* D9 */ flags_row<&Dir::upload_flags>("", 27),
};
// Kept apart from D2-D9 because an empty path is filled in right after it, from the code that D4
// gave.
constexpr CfgLine<Dir> dirs_1a_d10 = upper_row<&Dir::path, 40>("");
// Kept apart so that its limit is checked before D12 is read and the fatal message names this
// line.
constexpr CfgLine<Dir> dirs_1a_d11 = dec_row<&Dir::max_files>("", 5);
constexpr CfgLine<Dir> dirs_1a_d12_d18[] = {
    /* D12 */ upper_row<&Dir::allowed_exts, 40>(""),
    /* D13 */ upper_row<&Dir::default_ext, 3>(""),
    /* D14 */ yes_no_row<&Dir::options, DIR_CHECK_EXISTS>("", 1),
    /* D15 */ yes_no_row<&Dir::options, DIR_CONTENT_RATING>("", 1),
    /* D16 */ yes_no_row<&Dir::options, DIR_MULTI_NUMBERING>("", 1),
    /* D17 */ yes_no_row<&Dir::options, DIR_EXTENDED_DESC>("", 1),
    /* D18 */ yes_no_row<&Dir::options, DIR_COPY_TO_TEMP>("", 1),
};

// Serves both directions: the 1a reader looks the word up, the 1b writer prints it.
constexpr WordOf<std::uint8_t> sort_words[] = {
    {SORT_NA, "NA"}, {SORT_ND, "ND"}, {SORT_DA, "DA"}, {SORT_DD, "DD"}};

// ---- DIRS.CFG 1b ---------------------------------------------------------
// Line 1, the library's short name, is written by hand before the rows.

// Any other value is written as the last.
std::string_view put_sort(const Dir& d, ValueRoom&) { return word_of(sort_words, d.sort_type, "DD"); }

// Rows 19 to 22 have no line in the 1a layout. After a 1a read, the free-download and anonymous
// bits are still clear, and the two credit bits come from set_dir_flags(). Row 23 has no reader,
// since this table is only written from.
constexpr CfgLine<Dir> dirs_1b_lines[] = {
    /*  2 */ text_row<&Dir::long_name, 40>("Directory Long Name"),
    /*  3 */ text_row<&Dir::short_name, 25>("Directory Short Name"),
    /*  4 */ text_row<&Dir::code, 8>("Directory Internal Code"),
    /*  5 */ dec_row<&Dir::access_level>("Minimum Transfer Level to Access", 3),
    /*  6 */ dec_row<&Dir::upload_level>("Minimum Transfer Level to Upload", 3),
    /*  7 */ dec_row<&Dir::min_age>("Minimum User Age", 3),
    /*  8 */ flags_row<&Dir::access_flags>("Required Transfer Flags to Access"),
    /*  9 */ flags_row<&Dir::upload_flags>("Required Transfer Flags to Upload"),
    /* 10 */ text_row<&Dir::path, 40>("Path to Directory for Files"),
    /* 11 */ dec_row<&Dir::max_files>("Maximum Files Allowed", 5),
    /* 12 */ text_row<&Dir::allowed_exts, 40>("File Extensions Allowed"),
    /* 13 */ text_row<&Dir::default_ext, 3>("Default File Extension"),
    /* 14 */ yes_no_row<&Dir::options, DIR_CHECK_EXISTS>("Check for File Existence When Listing"),
    /* 15 */ yes_no_row<&Dir::options, DIR_CONTENT_RATING>("Force Content Rating in Descriptions"),
    /* 16 */ yes_no_row<&Dir::options, DIR_MULTI_NUMBERING>("Ask for Multiple File Numbering"),
    /* 17 */ yes_no_row<&Dir::options, DIR_EXTENDED_DESC>("Allow Extended Descriptions"),
    /* 18 */ yes_no_row<&Dir::options, DIR_COPY_TO_TEMP>("Copy Files to Download to Temp Dir"),
    /* 19 */ yes_no_row<&Dir::options, DIR_FREE_DOWNLOADS>("Free Downloads"),
    /* 20 */ yes_no_row<&Dir::options, DIR_CREDIT_UPLOAD>("Credit uploader upon upload"),
    /* 21 */ yes_no_row<&Dir::options, DIR_CREDIT_DOWNLOAD>("Credit uploader upon downloads"),
    /* 22 */
    three_way_row<&Dir::options, DIR_ANON_ALLOWED, DIR_ANON_ONLY, yes_only_no>(
        "Allow Anonymous Uploads - Yes, Only, No", 4),
    /* 23 */ {"Sort Type and Direction", 2, put_sort, nullptr},
};

// A count of 0 is accepted, as no `none` message is set. A file that ends before its count is
// reached is fatal.
constexpr CountedList library_list = {
    MAX_LIBS,
    "Number of libraries exceeds MAX_LIBS (%u)\r\n",
    nullptr,
    "Number of libraries incorrect.\r\n\n",
};

constexpr CountedList directory_list = {
    MAX_DIRS,
    "Number of directories exceeds MAX_DIRS (%u)\r\n",
    nullptr,
    "Number of directories incorrect.\r\n\n",
};

}  // namespace

std::string libs_cfg_path() { return ctrl_dir_file(LIBS_CFG); }
std::string dirs_cfg_path() { return ctrl_dir_file(DIRS_CFG); }

// Must run before read_dirs_cfg_1a(), which looks up each directory's library name in the table
// filled here.
void read_libs_cfg_1a(CfgReadText txt) {
    CfgReader r(txt, libs_cfg_path(), LIBS_CFG);
    read_group_list(r, file_libs, library_list);
    r.finish();
}

// Needs the libraries already in the store, and the data directory of MAIN.CFG for directories
// that give no path. Each call of the lambda reads one directory, D1 to D19, and every line has to
// be taken in file order because the lines carry no labels.
void read_dirs_cfg_1a(CfgReadText txt) {
    CfgReader r(txt, dirs_cfg_path(), DIRS_CFG);

    // The first library of a name wins, as a scan from the first would find.
    std::size_t libs = file_libs.held();
    NameIndex lib_by_name(libs, true);
    // A short name takes 16 bytes, 15 characters and the NUL, so the index must accept keys of at
    // least 15 characters.
    static_assert(sizeof file_libs[0].short_name <= NameIndex::kMost + 1);
    for (std::size_t i = 0; i < libs; ++i)
        lib_by_name.add(file_libs[i].short_name, static_cast<std::uint16_t>(i));

    r.read_list(file_dirs, directory_list, [&] {
        // Cut to 15 characters, like the short name in LIBS.CFG, so an overlong name is shortened
        // alike in both files and still matches.
        r.read<15>();  // D1
        // Returning before add() means that no record was begun; read_table() then finds the list
        // short and ends the program.
        if (r.eof()) return false;
        long lib = lib_by_name.find(r.work);
        // The record is not entered yet, hence the + 1: a bad name in the first directory is
        // reported as DIR #1.
        if (lib < 0)
            r.fatal("Group '%s' not found. DIR #%d\r\n", r.work, static_cast<int>(file_dirs.size() + 1));
        Dir& dir = r.add(file_dirs);
        dir.library_index = static_cast<std::uint16_t>(lib);

        // D4 must be stored before the path is handled, because the default path ends in the code.
        r.rows<Dir>(dir, dirs_1a_d2_d9);
        r.row(dir, dirs_1a_d10);
        if (!dir.path[0])
            std::snprintf(dir.path, sizeof dir.path, "%sDIRS\\%s", sys_settings.data_dir, dir.code);
        // The path cannot be empty here, so n - 1 is a valid index. The longest default just fits
        // the field: 36 for the data directory, 5 for DIRS\, 8 for the code, the backslash and the
        // NUL make 51.
        if (std::size_t n = std::strlen(dir.path); dir.path[n - 1] != '\\') {
            dir.path[n] = '\\';
            dir.path[n + 1] = '\0';
        }
        r.row(dir, dirs_1a_d11);
        if (dir.max_files > MAX_FILES) r.fatal("Number of files exceeds MAX_FILES (%u)\r\n", MAX_FILES);
        r.rows<Dir>(dir, dirs_1a_d12_d18);
        // A file that ends by D18 leaves the record incomplete; read_table() drops it and reports
        // the list as incorrect.
        if (r.eof()) return false;
        // The end of the file is not tested after this read, so a last D19 without a line end is
        // still accepted.
        r.read<2>();  // D19
        auto sort = value_of_word(sort_words, r.work);
        // Reading is stricter than put_sort(): an unknown word ends the program instead of
        // counting as DD.
        if (!sort) r.fatal("Unknown sort type '%s'\r\n", r.work);
        dir.sort_type = *sort;
        return true;
    });
    r.finish();
}

// Call it after read_dirs_cfg_1a() and before the 1b text is built, or rows 20 and 21 will not
// show the credits. The bits are ORed in, so the options read from the file stay.
void set_dir_flags() {
    for (std::size_t i = 0; i < file_dirs.held(); ++i)
        file_dirs[i].options |= DIR_CREDIT_UPLOAD | DIR_CREDIT_DOWNLOAD;
}

namespace {
constexpr CfgLabel DIRS_COUNT_LABEL = "Total File Directories";
// Not a row of dirs_1b_lines, because its value comes from the library and a row sees only the
// directory.
constexpr CfgLabel LIBRARY_LABEL = "Library Directory belongs to";
}  // namespace

std::string dirs_cfg_1b_head() {
    std::string out;
    put_cfg_line(out, "", DIRS_COUNT_LABEL);
    return out;
}

std::string dirs_cfg_1b_text() {
    std::string out;
    // This is the count the file stated, while the loops below use held(). After a 1a read the two
    // agree, since a short list is fatal.
    put_cfg_line(out, dec_text(file_dirs.count), DIRS_COUNT_LABEL);

    // Library by library, each in the order of DIRS.CFG: grouped once.
    std::size_t dirs = file_dirs.held();
    std::size_t libs = file_libs.held();
    // Directories of libraries 1, 0, 1 are written as the second, the first, the third; the order
    // in the file can therefore differ from the one read.
    const Grouped<Dir> by_lib(file_dirs, dirs, libs, [](const Dir& d) { return d.library_index; });
    // Room for 23 lines per directory, the library line and 22 rows, so that the text need not be
    // moved as it grows.
    out.reserve(out.size() + dirs * (1 + std::size(dirs_1b_lines)) * CFG_LINE_MAX);
    CfgLines lines(out);
    for (std::size_t k = 0; k < libs; ++k) {
        // A library without directories writes nothing.
        for (const Dir* d : by_lib.group(k)) {
            lines.put(cfg_rows::value_of(file_libs[k].short_name), LIBRARY_LABEL);  // 1
            write_rows<Dir>(lines, *d, dirs_1b_lines);
        }
    }
    return out;
}

// The target is the path the 1a file was read from, so that reading must be finished first.
void write_dirs_cfg_1b() {
    write_cfg_file(REPORT_DIRS_CFG_WRITE, dirs_cfg_path().c_str(), dirs_cfg_1b_text());
}
