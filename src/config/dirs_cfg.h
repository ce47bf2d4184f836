// LIBS.CFG and DIRS.CFG: file libraries and the file directories that
// belong to them. LIBS.CFG is only read, so that each directory can name
// its library; DIRS.CFG is read in the 1a layout and written in the 1b one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/group_list.h"
#include "support/error.h"

constexpr const char LIBS_CFG[] = "LIBS.CFG";
constexpr const char DIRS_CFG[] = "DIRS.CFG";

constexpr unsigned MAX_LIBS = 10000;
constexpr unsigned MAX_DIRS = 20000;
constexpr unsigned MAX_FILES = 2000;

// FileDirectory::options
constexpr std::uint16_t DIR_CHECK_EXISTS = 0x0001;
constexpr std::uint16_t DIR_CONTENT_RATING = 0x0002;
constexpr std::uint16_t DIR_MULTI_NUMBERING = 0x0004;
constexpr std::uint16_t DIR_EXTENDED_DESC = 0x0008;
constexpr std::uint16_t DIR_COPY_TO_TEMP = 0x0010;
constexpr std::uint16_t DIR_FREE_DOWNLOADS = 0x0020;
constexpr std::uint16_t DIR_CREDIT_UPLOAD = 0x0040;
constexpr std::uint16_t DIR_CREDIT_DOWNLOAD = 0x0080;
constexpr std::uint16_t DIR_ANON_ALLOWED = 0x0100;
constexpr std::uint16_t DIR_ANON_ONLY = 0x0200;  // only together with DIR_ANON_ALLOWED

// FileDirectory::sort_type
constexpr std::uint8_t SORT_NA = 0;
constexpr std::uint8_t SORT_ND = 1;
constexpr std::uint8_t SORT_DA = 2;
constexpr std::uint8_t SORT_DD = 3;

using FileLibrary = GroupRecord;

struct FileDirectory {
    std::uint8_t min_age = 0;
    std::uint8_t access_level = 0;
    std::uint8_t upload_level = 0;
    char code[9] = {};
    char short_name[26] = {};
    char long_name[41] = {};
    // A path line holds 40 characters, but the appended backslash and the
    // default path (a data directory of up to 36, DIRS\, a code of up to 8,
    // the backslash) can make it longer. The whole path is kept; the 1b
    // line, like every value, carries its first 40.
    char path[51] = {};
    char allowed_exts[41] = {};
    char default_ext[4] = {};
    std::uint8_t sort_type = SORT_NA;
    std::uint16_t max_files = 0;
    std::uint16_t library_index = 0;
    std::uint16_t options = 0;
    std::uint32_t access_flags = 0;
    std::uint32_t upload_flags = 0;
};

// Where LIBS.CFG is read and DIRS.CFG read and written: the control
// directory.
std::string libs_cfg_path();
std::string dirs_cfg_path();

void read_libs_cfg_1a(CfgReadText txt);
void read_dirs_cfg_1a(CfgReadText txt);
// Every converted directory credits the uploader on upload and download.
void set_dir_flags();
void write_dirs_cfg_1b();

// The bytes of the 1b DIRS.CFG for the store as it stands.
std::string dirs_cfg_1b_text();
// The lines that every DIRS.CFG in the 1b layout begins with (values aside).
std::string dirs_cfg_1b_head();
