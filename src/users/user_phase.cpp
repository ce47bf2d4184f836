// The user phase: the name list, then every user from USER.V1A into the new
// USER.DAT. USER.V1A and USER.DAT are opened once per user, so that other
// nodes can get at them between two users.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/main_cfg.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "users/users.h"

namespace {

std::string user_file(const char* name) { return std::string(sys_settings.data_dir) + "USER\\" + name; }

// The name list in the 1b layout: one 27-byte line per 32-byte 1a record,
// the name up to its first NUL (at most 25 bytes), CR LF, NUL to the end.
constexpr std::size_t NAME_1A_RECORD = 32;
constexpr std::size_t NAME_1A_LENGTH = 25;
constexpr std::size_t NAME_1B_LINE = 27;

// Appends the lines of every record of `old_list`, whose length is `length`
// (bytes past the end of what was read count as missing).
void format_name_list(std::string& out, std::string_view old_list, long length) {
    for (long at = 0; at < length; at += static_cast<long>(NAME_1A_RECORD)) {
        std::size_t from = static_cast<std::size_t>(at);
        std::string_view name = from < old_list.size() ? old_list.substr(from, NAME_1A_LENGTH) : std::string_view();
        name = name.substr(0, std::min(name.find('\0'), name.size()));
        std::size_t start = out.size();
        out.append(name);
        out.append("\r\n");
        out.resize(start + NAME_1B_LINE, '\0');
    }
}

bool rename_aside(const std::string& from, const std::string& to) {
    if (dos::rename_noreplace(from, to)) return true;
    std::printf("Error renaming %s to %s\r\n", from.c_str(), to.c_str());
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

std::string name_dat_path() { return user_file("NAME.DAT"); }
std::string name_v1a_path() { return user_file("NAME.V1A"); }
std::string user_dat_path() { return user_file("USER.DAT"); }
std::string user_v1a_path() { return user_file("USER.V1A"); }

bool convert_name_list() {
    std::string dat = name_dat_path(), v1a = name_v1a_path();
    if (!rename_aside(dat, v1a)) return false;

    int in = nopen(v1a.c_str(), OPEN_READ);
    if (in < 0) {
        report_error(2878, "1ato1b", FAIL_OPENING, v1a.c_str(), OPEN_READ);
        return false;
    }
    constexpr std::uint16_t access = OPEN_WRITE | OPEN_CREATE;
    int out = nopen(dat.c_str(), access);
    if (out < 0) {
        report_error(2881, "1ato1b", FAIL_OPENING, dat.c_str(), access);
        dos::close(in);
        return false;
    }
    std::printf("%s\r\n", dat.c_str());

    long length = dos::file_length(in);
    std::string old_list, new_list;
    if (length > 0) {
        old_list.resize(static_cast<std::size_t>(length));
        long got = dos::read(in, old_list.data(), old_list.size());
        old_list.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        new_list.reserve(static_cast<std::size_t>(length) / NAME_1A_RECORD * NAME_1B_LINE + NAME_1B_LINE);
        format_name_list(new_list, old_list, length);
    }
    dos::close(in);
    long written = new_list.empty() ? 0 : dos::write(out, new_list.data(), new_list.size());
    bool closed = dos::close(out) == 0;
    // The old list is safe in NAME.V1A; a short new one must not pass unseen.
    if (written != static_cast<long>(new_list.size()) || !closed)
        report_error(2881, "1ato1b", FAIL_WRITING, dat.c_str(), static_cast<std::uint32_t>(new_list.size()));
    return true;
}

bool convert_user_data() {
    if (!convert_name_list()) return false;
    std::string dat = user_dat_path(), v1a = user_v1a_path();
    if (!rename_aside(dat, v1a)) return false;
    std::printf("%s\r\n", dat.c_str());

    std::uint16_t count = count_users_1a();
    UserRecord user;
    clear_user(user);
    set_default_letter_sets(user);
    for (unsigned i = 1; i <= count; ++i) {
        user.number = static_cast<std::uint16_t>(i);
        read_user_1a(user);
        std::printf("%-4u %s\r\n", i, user.alias);
        write_user_1b(user);
        if (user.number == 0) set_default_letter_sets(user);
    }
    return true;
}
