// The user phase: the name list, then every user from USER.V1A into the new
// USER.DAT. USER.V1A and USER.DAT are opened once per user, so that other
// nodes can get at them between two users.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/main_cfg.h"
#include "config/store.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "support/run_log.h"
#include "users/user_refusal.h"
#include "users/users.h"

namespace {

// The phase asks for its paths once or twice per user: they are built again
// only when the data directory has changed.
struct UserPaths {
    char data_dir[sizeof sys_settings.data_dir] = {};
    std::string name_dat, name_v1a, user_dat, user_v1a;
};

const UserPaths& user_paths() {
    static UserPaths paths;
    // The whole field compared at once: cheaper than measuring the text.
    if (std::memcmp(paths.data_dir, sys_settings.data_dir, sizeof paths.data_dir) != 0 ||
        paths.name_dat.empty()) {
        std::memcpy(paths.data_dir, sys_settings.data_dir, sizeof paths.data_dir);
        std::string dir = user_dir();
        paths.name_dat = dir + "NAME.DAT";
        paths.name_v1a = dir + "NAME.V1A";
        paths.user_dat = dir + "USER.DAT";
        paths.user_v1a = dir + "USER.V1A";
    }
    return paths;
}

// The name list in the 1b layout: one 27-byte line per 32-byte 1a record,
// the name up to its first NUL (at most 25 bytes), CR LF, NUL to the end.
constexpr std::size_t NAME_1A_RECORD = 32;
constexpr std::size_t NAME_1A_LENGTH = 25;
constexpr std::size_t NAME_1B_LINE = 27;

// The name list goes over in blocks of whole records, so that a long list
// needs no more memory than a short one.
constexpr std::size_t NAME_BLOCK_RECORDS = 2048;

// Appends the lines of the `records` records of `block`, of which `got`
// bytes were read (the rest count as missing).
void format_name_block(std::string& out, const char* block, std::size_t records, std::size_t got) {
    for (std::size_t k = 0; k < records; ++k) {
        std::size_t from = k * NAME_1A_RECORD;
        std::string_view name;
        if (from < got) name = std::string_view(block + from, std::min(NAME_1A_LENGTH, got - from));
        name = name.substr(0, std::min(name.find('\0'), name.size()));
        std::size_t start = out.size();
        out.append(name);
        out.append("\r\n");
        out.resize(start + NAME_1B_LINE, '\0');
    }
}

// NAME.DAT and USER.DAT as they stand before the first rename: a special
// file or one outside the drives would be renamed aside and then not read,
// and a USER.DAT of more records than user numbers would lose users.
bool user_files_convertible() {
    std::string name = name_dat_path(), user = user_dat_path();
    dos::FileKind user_kind = dos::file_kind(user);
    // The size only of a regular file: a failed search would leave its error
    // for the next report.
    long long size = user_kind == dos::FileKind::regular ? dos::find_file_size(user) : 0;
    std::string why = user_phase_refusal(name, dos::file_kind(name), user, user_kind, size);
    if (why.empty()) return true;
    std::printf("%s\r\n", why.c_str());
    run_log.said(RunEventKind::users_refused, why);
    return false;
}

// The account's line for a user, "%-4u %s" and CR LF, without a format to
// parse: it is written once per user.
void print_user_line(unsigned number, const char (&alias)[sizeof UserRecord::alias]) {
    char line[8 + sizeof alias + 2];
    char* at = std::to_chars(line, line + 8, number).ptr;
    while (at < line + 4) *at++ = ' ';
    *at++ = ' ';
    std::size_t n = strnlen(alias, sizeof alias);
    std::memcpy(at, alias, n);
    at += n;
    *at++ = '\r';
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(at - line), stdout);
}

// The old file under its new name on the disk before a new file takes the
// old name: a power cut then leaves the old bytes under one of the two. A
// rename that is not known to be there ends the phase with a report.
bool rename_aside(const std::string& from, const std::string& to, ReportSite site) {
    if (!dos::rename_noreplace(from, to)) {
        std::string line = "Error renaming " + from + " to " + to;
        std::printf("%s\r\n", line.c_str());
        run_log.said(RunEventKind::rename_failed, line);
        return false;
    }
    if (dos::flush_dir_of(to)) return true;
    report_error(site, REPORT_SOURCE, FAIL_WRITING, to.c_str(), 0);
    return false;
}

}  // namespace

void clear_user(UserRecord& user) { std::memset(&user, 0, sizeof user); }

void set_default_letter_sets(UserRecord& user) {
    set_text(user.letter_set_a, "ABCDEFGINOPQRSTUXZ&*");
    set_text(user.letter_set_b, "BCDEFILNOQRSTUVZ&*");
    set_text(user.letter_set_c, "ABCDFILMPQRTY-");
    set_text(user.letter_set_d, "ADFLQR-");
}

std::string user_dir() {
    const char* data = sys_settings.data_dir;
    return std::string(data, strnlen(data, sizeof sys_settings.data_dir)) + "USER\\";
}
const std::string& name_dat_path() { return user_paths().name_dat; }
const std::string& name_v1a_path() { return user_paths().name_v1a; }
const std::string& user_dat_path() { return user_paths().user_dat; }
const std::string& user_v1a_path() { return user_paths().user_v1a; }

bool convert_name_list() {
    std::string dat = name_dat_path(), v1a = name_v1a_path();
    if (!rename_aside(dat, v1a, REPORT_NAME_DAT_WRITE)) return false;

    int in = nopen(v1a.c_str(), OPEN_READ);
    if (in < 0) {
        report_error(REPORT_NAME_V1A_OPEN, REPORT_SOURCE, FAIL_OPENING, v1a.c_str(), OPEN_READ);
        return false;
    }
    constexpr std::uint16_t access = OPEN_WRITE | OPEN_CREATE;
    int out = nopen(dat.c_str(), access);
    if (out < 0) {
        report_error(REPORT_NAME_DAT_WRITE, REPORT_SOURCE, FAIL_OPENING, dat.c_str(), access);
        dos::close(in);
        return false;
    }
    // Created, not replaced: the new list takes the old one's owner and
    // group, and no looser bits, before it holds a name.
    if (!dos::copy_owner(v1a, out)) {
        report_error(REPORT_NAME_DAT_WRITE, REPORT_SOURCE, FAIL_OPENING, dat.c_str(), access);
        dos::close(in);
        dos::close(out);
        return false;
    }
    std::printf("%s\r\n", dat.c_str());

    long length = dos::file_length(in);
    std::size_t records =
        length > 0 ? (static_cast<std::size_t>(length) + NAME_1A_RECORD - 1) / NAME_1A_RECORD : 0;
    std::string block(NAME_BLOCK_RECORDS * NAME_1A_RECORD, '\0'), lines;
    bool written = true;
    for (std::size_t first = 0; first < records; first += NAME_BLOCK_RECORDS) {
        std::size_t n = std::min(NAME_BLOCK_RECORDS, records - first);
        long at = static_cast<long>(first * NAME_1A_RECORD);
        std::size_t want = std::min(n * NAME_1A_RECORD, static_cast<std::size_t>(length - at));
        long got = dos::read_at(in, block.data(), want, at);
        lines.clear();
        format_name_block(lines, block.data(), n, got > 0 ? static_cast<std::size_t>(got) : 0);
        if (written) written = dos::write(out, lines.data(), lines.size()) == static_cast<long>(lines.size());
    }
    dos::close(in);
    // The old list's own bits once the new one is written, and the list on
    // the disk before USER.DAT is moved aside.
    if (!dos::copy_mode(v1a, out)) written = false;
    if (written && !dos::flush(out)) written = false;
    if (dos::close(out) != 0) written = false;
    // The old list is safe in NAME.V1A; a short new one must not pass unseen.
    if (!written)
        report_error(REPORT_NAME_DAT_WRITE, REPORT_SOURCE, FAIL_WRITING, dat.c_str(),
                     static_cast<std::uint32_t>(records * NAME_1B_LINE));
    return true;
}

bool convert_user_data() {
    if (!user_files_convertible()) return false;
    if (!convert_name_list()) return false;
    std::string dat = user_dat_path(), v1a = user_v1a_path();
    if (!rename_aside(dat, v1a, REPORT_USER_DAT_WRITE)) return false;
    user_dat_begins();
    std::printf("%s\r\n", dat.c_str());

    std::uint16_t count = count_users_1a();
    UserZoneHold zone;
    UserRecord user;
    clear_user(user);
    set_default_letter_sets(user);
    for (unsigned i = 1; i <= count; ++i) {
        user.number = static_cast<std::uint16_t>(i);
        unsigned reports = run_log.counts.reports;
        read_user_1a(user);
        print_user_line(i, user.alias);
        write_user_1b(user);
        if (run_log.counts.reports == reports) ++run_log.counts.users_converted;
        else ++run_log.counts.users_not_written;
        run_log.counted();
        if (user.number == 0) set_default_letter_sets(user);
    }
    // "Done." follows only once the new users are on the disk.
    flush_user_dat();
    return true;
}
