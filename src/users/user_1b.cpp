// USER.DAT: the 1b user file, 834-byte text records of 14 CR LF lines, user
// k at (k - 1) x 834. Every field is its value's characters, then ETX to the
// end of the field.
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "support/codec.h"
#include "support/error.h"
#include "users/record_layout.h"
#include "users/users.h"

namespace {

// Whether USER.DAT has taken USER.V1A's owner and mode in this user phase.
bool g_user_dat_owned = false;
// Whether this user phase has opened USER.DAT, so that there is a new file
// to flush.
bool g_user_dat_opened = false;

enum class Out : std::uint8_t {
    text,          // the characters up to NUL, cut to the field
    signed_dec,    // 16-bit
    unsigned_dec,  // 32-bit, or a byte
    hex,           // 32, 16 or 8 bits
    character,     // one byte as it stands, not filled out
    crlf,          // the line end
    empty,         // ETX only
};

struct Field1b {
    std::uint16_t offset, length;
    Out enc;
    std::string_view (*text)(const UserRecord&);
    std::uint32_t (*number)(const UserRecord&);
    std::size_t member = 0;  // a text row: the characters of its member
    // The slot holds the whole member.
    constexpr bool fits() const { return enc != Out::text || member <= length; }
};

template <auto M>
using MemberType = std::remove_cvref_t<decltype(std::declval<UserRecord>().*M)>;

template <auto M>
std::string_view text_of(const UserRecord& u) {
    // The whole member: its value ends at its first NUL.
    const auto& field = u.*M;
    return {field, sizeof field};
}

template <auto M>
std::uint32_t number_of(const UserRecord& u) {
    return static_cast<std::uint32_t>(u.*M);
}

template <auto M>
constexpr Field1b text(std::uint16_t off, std::uint16_t len) {
    return {off, len, Out::text, text_of<M>, nullptr, text_capacity<UserRecord, M>()};
}
template <auto M>
constexpr Field1b sdec16(std::uint16_t off, std::uint16_t len) {
    static_assert(std::is_same_v<MemberType<M>, std::int16_t>);
    return {off, len, Out::signed_dec, nullptr, number_of<M>};
}
template <auto M>
constexpr Field1b udec(std::uint16_t off, std::uint16_t len) {
    static_assert(std::is_unsigned_v<MemberType<M>>);
    return {off, len, Out::unsigned_dec, nullptr, number_of<M>};
}
template <auto M>
constexpr Field1b hex(std::uint16_t off, std::uint16_t len) {
    static_assert(std::is_unsigned_v<MemberType<M>>);
    return {off, len, Out::hex, nullptr, number_of<M>};
}
constexpr Field1b crlf(std::uint16_t off) { return {off, 2, Out::crlf, nullptr, nullptr}; }
constexpr Field1b empty(std::uint16_t off, std::uint16_t len) {
    return {off, len, Out::empty, nullptr, nullptr};
}

// One row per field of the 1b record, in file order; the comments number
// the record's lines.
constexpr Field1b user_1b_fields[] = {
    /*  1 */ text<&UserRecord::alias>(0, 25),
    text<&UserRecord::real_name>(25, 25),
    text<&UserRecord::new_text_a>(50, 8),
    crlf(58),
    /*  2 */ text<&UserRecord::text_a>(60, 30),
    text<&UserRecord::text_b>(90, 30),
    crlf(120),
    /*  3 */ text<&UserRecord::text_c>(122, 60),
    crlf(182),
    /*  4 */ text<&UserRecord::new_text_b>(184, 60),
    crlf(244),
    /*  5 */ text<&UserRecord::new_text_c>(246, 30),
    text<&UserRecord::new_text_d>(276, 30),
    text<&UserRecord::new_text_e>(306, 10),
    crlf(316),
    /*  6 */ text<&UserRecord::text_d>(318, 8),
    text<&UserRecord::text_e>(326, 12),
    text<&UserRecord::text_f>(338, 8),
    text<&UserRecord::text_g>(346, 8),
    hex<&UserRecord::date_a>(354, 8),
    hex<&UserRecord::date_b>(362, 8),
    hex<&UserRecord::date_c>(370, 8),
    hex<&UserRecord::date_d>(378, 8),
    crlf(386),
    /*  7 */ sdec16<&UserRecord::count_a>(388, 5),
    sdec16<&UserRecord::count_b>(393, 5),
    sdec16<&UserRecord::count_c>(398, 5),
    sdec16<&UserRecord::count_d>(403, 5),
    sdec16<&UserRecord::count_e>(408, 5),
    sdec16<&UserRecord::count_f>(413, 5),
    sdec16<&UserRecord::count_g>(418, 5),
    sdec16<&UserRecord::count_h>(423, 5),
    sdec16<&UserRecord::count_i>(428, 5),
    sdec16<&UserRecord::count_j>(433, 5),
    sdec16<&UserRecord::count_k>(438, 5),
    crlf(443),
    /*  8 */ udec<&UserRecord::amount_a>(445, 10),
    sdec16<&UserRecord::count_l>(455, 5),
    udec<&UserRecord::amount_b>(460, 10),
    sdec16<&UserRecord::count_m>(470, 5),
    udec<&UserRecord::amount_c>(475, 10),
    udec<&UserRecord::amount_d>(485, 10),
    crlf(495),
    /*  9 */ udec<&UserRecord::main_level>(497, 2),
    hex<&UserRecord::main_flags>(499, 8),
    udec<&UserRecord::transfer_level>(507, 2),
    hex<&UserRecord::transfer_flags>(509, 8),
    hex<&UserRecord::exemptions>(517, 8),
    hex<&UserRecord::restrictions>(525, 8),
    crlf(533),
    /* 10 */ udec<&UserRecord::screen_length>(535, 2),
    {537, 1, Out::character, nullptr, nullptr},
    hex<&UserRecord::settings>(538, 8),
    hex<&UserRecord::byte_a>(546, 2),
    hex<&UserRecord::byte_b>(548, 2),
    hex<&UserRecord::new_word_a>(550, 4),
    hex<&UserRecord::new_word_b>(554, 4),
    hex<&UserRecord::new_word_c>(558, 4),
    hex<&UserRecord::new_word_d>(562, 4),
    hex<&UserRecord::new_byte>(566, 2),
    crlf(568),
    /* 11 */ text<&UserRecord::letter_set_a>(570, 40),
    text<&UserRecord::letter_set_b>(610, 40),
    crlf(650),
    /* 12 */ text<&UserRecord::letter_set_c>(652, 40),
    text<&UserRecord::letter_set_d>(692, 40),
    crlf(732),
    /* 13 */ empty(734, 48),
    crlf(782),
    /* 14 */ empty(784, 48),
    crlf(832),
};
static_assert(tiles(user_1b_fields, USER_1B_RECORD));

// ---- a field over the ETX already in the record ------------------------------

// The characters of `text` up to its first NUL, at most `length`, at `at`;
// the bytes after them are left as they are (ETX).
[[gnu::always_inline]] inline void put_text(char* at, const char* text, std::size_t length) {
    copy_to_nul<ETX>(at, text, length);
}

// Every row's value put where the row stands, known at compile time: a walk
// without a call per field.
template <std::size_t I>
inline void format_row(const UserRecord& user, char* record) {
    constexpr Field1b f = user_1b_fields[I];
    char* at = record + f.offset;
    if constexpr (f.enc == Out::text) {
        std::string_view value = f.text(user);
        put_text(at, value.data(), value.size() < f.length ? value.size() : f.length);
    } else if constexpr (f.enc == Out::signed_dec) {
        auto v = static_cast<std::int16_t>(f.number(user));
        auto magnitude = static_cast<std::uint32_t>(v < 0 ? -v : v);
        put_dec_filled(at, f.length, magnitude, v < 0, ETX);
    } else if constexpr (f.enc == Out::unsigned_dec) {
        put_dec_filled(at, f.length, f.number(user), false, ETX);
    } else if constexpr (f.enc == Out::hex) {
        put_hex_filled(at, f.length, f.number(user), ETX);
    } else if constexpr (f.enc == Out::character) {
        at[0] = user.char_setting;
    } else if constexpr (f.enc == Out::crlf) {
        at[0] = '\r';
        at[1] = '\n';
    }
}
template <std::size_t... I>
void format_rows(const UserRecord& user, char* record, std::index_sequence<I...>) {
    (format_row<I>(user, record), ...);
}

}  // namespace

void put_user_field(char* record, std::size_t offset, std::size_t length, std::string_view text) {
    std::size_t n = text.size() < length ? text.size() : length;
    if (n) std::memcpy(record + offset, text.data(), n);
    std::memset(record + offset + n, ETX, length - n);
}

void format_user_1b(const UserRecord& user, char* record) {
    // Every field is ETX from its value's end to its own: all of them at once,
    // then each value over its field.
    std::memset(record, ETX, USER_1B_RECORD);
    format_rows(user, record, std::make_index_sequence<std::size(user_1b_fields)>());
}

void user_dat_begins() {
    g_user_dat_owned = false;
    g_user_dat_opened = false;
}

void flush_user_dat() {
    if (!g_user_dat_opened) return;
    const std::string &path = user_dat_path(), &v1a = user_v1a_path();
    int fd = nopen(path.c_str(), OPEN_WRITE);
    // A USER.DAT this phase created takes USER.V1A's bits now that the last
    // record is written; then the content, then the directory that holds
    // the new name.
    bool flushed = fd >= 0;
    if (flushed && g_user_dat_owned && dos::file_kind(v1a) != dos::FileKind::missing)
        flushed = dos::copy_mode(v1a, fd);
    if (flushed) flushed = dos::flush(fd);
    if (fd >= 0 && dos::close(fd) != 0) flushed = false;
    if (flushed) flushed = dos::flush_dir_of(path);
    if (!flushed)
        report_error(REPORT_USER_DAT_WRITE, REPORT_SOURCE, FAIL_WRITING, path.c_str(), USER_1B_RECORD);
}

void write_user_1b(const UserRecord& user) {
    if (user.number == 0) {
        report_error(REPORT_USER_NUMBER, REPORT_SOURCE, FAIL_CHECKING, "user number", 0);
        return;
    }
    char record[USER_1B_RECORD];
    format_user_1b(user, record);

    constexpr std::uint16_t access = OPEN_WRITE | OPEN_CREATE;
    const std::string& path = user_dat_path();
    long written = -1;
    int fd = nopen(path.c_str(), access);
    // The open that creates USER.DAT gives it USER.V1A's owner and group
    // before it holds a record, and bits that let every later open write
    // it; its own bits come once the last record is written.
    if (fd >= 0 && !g_user_dat_owned) {
        const std::string& v1a = user_v1a_path();
        if (dos::file_kind(v1a) == dos::FileKind::missing || dos::copy_owner(v1a, fd)) {
            g_user_dat_owned = true;
        } else {
            dos::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        g_user_dat_opened = true;
        // Always the user's own slot: after a user that could not be written
        // the gap stays (zero bytes) and no later user slides into it.
        long at = static_cast<long>(user.number - 1) * static_cast<long>(USER_1B_RECORD);
        written = dos::write_at(fd, record, sizeof record, at);
        if (dos::close(fd) != 0) written = -1;
    }
    if (written != static_cast<long>(sizeof record))
        report_error(REPORT_USER_DAT_WRITE, REPORT_SOURCE, FAIL_WRITING, path.c_str(), USER_1B_RECORD);
}
