// LIBS.CFG 1a (count, then five lines per library) and DIRS.CFG 1a (count,
// then nineteen lines per directory) into the store; DIRS.CFG 1b out of it
// (count, then 23 labelled lines per directory, library by library).
#include "config/dirs_cfg.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>

#include "config/main_cfg.h"
#include "config/node_cfg.h"
#include "config/reader_frame.h"
#include "config/store.h"
#include "support/cfg_table.h"
#include "support/cfgline.h"

namespace {

using Dir = FileDirectory;

// ---- DIRS.CFG 1a ---------------------------------------------------------
// Lines without labels. D1 (the library's short name) and D19 (the sort
// keyword) are read by hand; D10 and D11 have checks of their own.

constexpr CfgLine<Dir> dirs_1a_d2_d9[] = {
    /* D2 */ text_row<&Dir::long_name>("", 40),
    /* D3 */ text_row<&Dir::short_name>("", 25),
    /* D4 */ upper_row<&Dir::code>("", 8),
    /* D5 */ dec_row<&Dir::access_level>("", 2),
    /* D6 */ dec_row<&Dir::upload_level>("", 2),
    /* D7 */ dec_row<&Dir::min_age>("", 3),
    /* D8 */ flags_row<&Dir::access_flags>("", 27),
    /* D9 */ flags_row<&Dir::upload_flags>("", 27),
};
constexpr CfgLine<Dir> dirs_1a_d10 = upper_row<&Dir::path>("", 40);
constexpr CfgLine<Dir> dirs_1a_d11 = dec_row<&Dir::max_files>("", 5);
constexpr CfgLine<Dir> dirs_1a_d12_d18[] = {
    /* D12 */ upper_row<&Dir::allowed_exts>("", 40),
    /* D13 */ upper_row<&Dir::default_ext>("", 3),
    /* D14 */ yes_no_row<&Dir::options, DIR_CHECK_EXISTS>("", 1),
    /* D15 */ yes_no_row<&Dir::options, DIR_CONTENT_RATING>("", 1),
    /* D16 */ yes_no_row<&Dir::options, DIR_MULTI_NUMBERING>("", 1),
    /* D17 */ yes_no_row<&Dir::options, DIR_EXTENDED_DESC>("", 1),
    /* D18 */ yes_no_row<&Dir::options, DIR_COPY_TO_TEMP>("", 1),
};

constexpr const char* sort_keywords[] = {"NA", "ND", "DA", "DD"};  // by SORT_*

// ---- DIRS.CFG 1b ---------------------------------------------------------
// Line 1, the library's short name, is written by hand before the rows.

void put_anon(const Dir& d, std::string& v) {
    if (!(d.options & DIR_ANON_ALLOWED)) v = "No";
    else v = (d.options & DIR_ANON_ONLY) ? "Only" : "Yes";
}

void put_sort(const Dir& d, std::string& v) {
    v = d.sort_type < SORT_DD ? sort_keywords[d.sort_type] : "DD";
}

constexpr CfgLine<Dir> dirs_1b_lines[] = {
    /*  2 */ text_row<&Dir::long_name>("Directory Long Name", 40),
    /*  3 */ text_row<&Dir::short_name>("Directory Short Name", 25),
    /*  4 */ text_row<&Dir::code>("Directory Internal Code", 8),
    /*  5 */ dec_row<&Dir::access_level>("Minimum Transfer Level to Access", 3),
    /*  6 */ dec_row<&Dir::upload_level>("Minimum Transfer Level to Upload", 3),
    /*  7 */ dec_row<&Dir::min_age>("Minimum User Age", 3),
    /*  8 */ flags_row<&Dir::access_flags>("Required Transfer Flags to Access"),
    /*  9 */ flags_row<&Dir::upload_flags>("Required Transfer Flags to Upload"),
    /* 10 */ text_row<&Dir::path>("Path to Directory for Files", 40),
    /* 11 */ dec_row<&Dir::max_files>("Maximum Files Allowed", 5),
    /* 12 */ text_row<&Dir::allowed_exts>("File Extensions Allowed", 40),
    /* 13 */ text_row<&Dir::default_ext>("Default File Extension", 3),
    /* 14 */ yes_no_row<&Dir::options, DIR_CHECK_EXISTS>("Check for File Existence When Listing"),
    /* 15 */ yes_no_row<&Dir::options, DIR_CONTENT_RATING>("Force Content Rating in Descriptions"),
    /* 16 */ yes_no_row<&Dir::options, DIR_MULTI_NUMBERING>("Ask for Multiple File Numbering"),
    /* 17 */ yes_no_row<&Dir::options, DIR_EXTENDED_DESC>("Allow Extended Descriptions"),
    /* 18 */ yes_no_row<&Dir::options, DIR_COPY_TO_TEMP>("Copy Files to Download to Temp Dir"),
    /* 19 */ yes_no_row<&Dir::options, DIR_FREE_DOWNLOADS>("Free Downloads"),
    /* 20 */ yes_no_row<&Dir::options, DIR_CREDIT_UPLOAD>("Credit uploader upon upload"),
    /* 21 */ yes_no_row<&Dir::options, DIR_CREDIT_DOWNLOAD>("Credit uploader upon downloads"),
    /* 22 */ {"Allow Anonymous Uploads - Yes, Only, No", 4, put_anon, nullptr},
    /* 23 */ {"Sort Type and Direction", 2, put_sort, nullptr},
};

// Library names compare without regard to the case of ASCII letters.
std::string fold_name(std::string_view name) {
    std::string key(name);
    upper_in_place(key.data());
    return key;
}

}  // namespace

void read_libs_cfg_1a(CfgReadText txt) {
    static const char name[] = "LIBS.CFG";
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", node_settings.ctrl_dir, name);
    auto in = reader_frame::open(txt, path, name);

    char work[256] = {};
    std::int16_t line = 0;
    file_libs.clear();

    read_cfg_line(line, work, 5, *in);
    lib_count = static_cast<std::uint16_t>(dec_value(work));
    if (lib_count > MAX_LIBS) {
        txt.show_line_error(line, name);
        std::printf("Number of libraries exceeds MAX_LIBS (%u)\r\n", MAX_LIBS);
        cfg_fatal();
    }
    if (lib_count) reader_frame::alloc_table(txt, line, name, file_libs, lib_count);

    while (file_libs.size() < lib_count) {
        read_cfg_line(line, work, 40, *in);                       // L1
        if (in->eof()) break;
        FileLibrary& lib = reader_frame::alloc_record(txt, line, name, file_libs);
        set_text(lib.long_name, work);
        read_cfg_line(line, lib.short_name, 15, *in);             // L2
        read_cfg_line(line, work, 2, *in);                        // L3
        lib.access_level = static_cast<std::uint8_t>(dec_value(work));
        read_cfg_line(line, work, 3, *in);                        // L4
        lib.min_age = static_cast<std::uint8_t>(dec_value(work));
        if (in->eof()) {
            file_libs.pop_back();
            break;
        }
        read_cfg_line(line, work, 27, *in);                       // L5
        lib.access_flags = letters_to_flags(work);
    }
    if (file_libs.size() < lib_count) {
        txt.show_line_error(line, name);
        std::printf("Number of libraries incorrect.\r\n\n");
        cfg_fatal();
    }
    in.reset();
    txt.show_read_done(name);
}

void read_dirs_cfg_1a(CfgReadText txt) {
    static const char name[] = "DIRS.CFG";
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", node_settings.ctrl_dir, name);
    auto in = reader_frame::open(txt, path, name);

    char work[256] = {};
    std::int16_t line = 0;
    file_dirs.clear();

    // The first library of a name wins, as a scan from the first would find.
    std::unordered_map<std::string, std::uint16_t> lib_by_name;
    lib_by_name.reserve(file_libs.size());
    for (std::size_t i = 0; i < file_libs.size() && i < lib_count; ++i)
        lib_by_name.emplace(fold_name(file_libs[i]->short_name), static_cast<std::uint16_t>(i));

    read_cfg_line(line, work, 5, *in);
    dir_count = static_cast<std::uint16_t>(dec_value(work));
    if (dir_count > MAX_DIRS) {
        txt.show_line_error(line, name);
        std::printf("Number of directories exceeds MAX_DIRS (%u)\r\n", MAX_DIRS);
        cfg_fatal();
    }
    if (dir_count) reader_frame::alloc_table(txt, line, name, file_dirs, dir_count);

    while (file_dirs.size() < dir_count) {
        read_cfg_line(line, work, 15, *in);                       // D1
        if (in->eof()) break;
        auto lib = lib_by_name.find(fold_name(work));
        if (lib == lib_by_name.end()) {
            txt.show_line_error(line, name);
            std::printf("Group '%s' not found. DIR #%d\r\n", work,
                        static_cast<int>(file_dirs.size() + 1));
            cfg_fatal();
        }
        Dir& dir = reader_frame::alloc_record(txt, line, name, file_dirs);
        dir.options = 0;
        dir.library_index = lib->second;

        read_rows<Dir>(*in, line, work, dir, dirs_1a_d2_d9);
        read_rows<Dir>(*in, line, work, dir, {&dirs_1a_d10, 1});
        if (!dir.path[0])
            std::snprintf(dir.path, sizeof dir.path, "%sDIRS\\%s", sys_settings.data_dir, dir.code);
        if (std::size_t n = std::strlen(dir.path); dir.path[n - 1] != '\\') {
            dir.path[n] = '\\';
            dir.path[n + 1] = '\0';
        }
        read_rows<Dir>(*in, line, work, dir, {&dirs_1a_d11, 1});
        if (dir.max_files > MAX_FILES) {
            txt.show_line_error(line, name);
            std::printf("Number of files exceeds MAX_FILES (%u)\r\n", MAX_FILES);
            cfg_fatal();
        }
        read_rows<Dir>(*in, line, work, dir, dirs_1a_d12_d18);
        if (in->eof()) {
            file_dirs.pop_back();
            break;
        }
        read_cfg_line(line, work, 2, *in);                        // D19
        bool known = false;
        for (std::uint8_t s = SORT_NA; s <= SORT_DD; ++s) {
            if (fold_name(work) == sort_keywords[s]) {
                dir.sort_type = s;
                known = true;
                break;
            }
        }
        if (!known) {
            txt.show_line_error(line, name);
            std::printf("Unknown sort type '%s'\r\n", work);
            cfg_fatal();
        }
    }
    if (file_dirs.size() < dir_count) {
        txt.show_line_error(line, name);
        std::printf("Number of directories incorrect.\r\n\n");
        cfg_fatal();
    }
    in.reset();
    txt.show_read_done(name);
}

void set_dir_flags() {
    for (std::size_t i = 0; i < dir_count && i < file_dirs.size(); ++i)
        file_dirs[i]->options |= DIR_CREDIT_UPLOAD | DIR_CREDIT_DOWNLOAD;
}

std::string dirs_cfg_1b_text() {
    std::string out;
    char count[8];
    std::snprintf(count, sizeof count, "%u", dir_count);
    write_cfg_line(out, count, "Total File Directories");

    // Library by library, each in the order of DIRS.CFG: grouped once.
    std::size_t dirs = dir_count < file_dirs.size() ? dir_count : file_dirs.size();
    std::size_t libs = lib_count < file_libs.size() ? lib_count : file_libs.size();
    std::vector<std::vector<const Dir*>> by_lib(libs);
    for (std::size_t i = 0; i < dirs; ++i) {
        const Dir& d = *file_dirs[i];
        if (d.library_index < by_lib.size()) by_lib[d.library_index].push_back(&d);
    }
    out.reserve(out.size() + dirs * 23 * 50);
    for (std::size_t k = 0; k < by_lib.size(); ++k) {
        for (const Dir* d : by_lib[k]) {
            write_cfg_line(out, file_libs[k]->short_name, "Library Directory belongs to");  // 1
            write_rows<Dir>(out, *d, dirs_1b_lines);
        }
    }
    return out;
}

void write_dirs_cfg_1b() {
    char path[64];
    std::snprintf(path, sizeof path, "%sDIRS.CFG", node_settings.ctrl_dir);
    write_cfg_file(1591, path, dirs_cfg_1b_text());
}
