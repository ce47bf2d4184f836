// USER.V1A: the 1a user file, 448-byte text records, user k at (k - 1) x 448.
// Numbers are digits in their field, texts end at ETX or fill the field.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "support/cfgline.h"
#include "support/codec.h"
#include "support/error.h"
#include "users/record_layout.h"
#include "users/users.h"

namespace {

enum class In : std::uint8_t {
    skip,       // bytes the 1b layout has no use for
    text,       // the characters are the value
    decimal,    // dec_value, kept in the field's width
    screen,     // decimal; 1..9 lines are raised to 10
    hex,        // hex_to_ulong, kept in the field's width
    date,       // MM/DD/YY
    character,  // one byte, carried over
    toggle,     // one letter that sets or clears bits of `settings`
};

// A decoder sees the field's own bytes; its value ends at the first ETX or
// at the field's end, as if it had been copied out and ended with NUL.
using Decode = void (*)(UserRecord&, const char* field, std::size_t length);

struct Field1a {
    std::uint16_t offset, length;
    In enc;
    Decode decode;
    std::size_t member = 0;  // a text row: the characters of its member
    // The member holds the whole slot.
    constexpr bool fits() const { return enc != In::text || length <= member; }
};

// Where the value of a field ends: at its first ETX or NUL, or its end.
std::size_t value_end(const char* field, std::size_t length) { return first_of<'\0', ETX>(field, length); }

template <auto M>
void decode_text(UserRecord& u, const char* field, std::size_t length) {
    // The whole slot at once (the member holds it), then the end where the
    // value stops.
    auto& member = u.*M;
    std::memcpy(member, field, length);
    member[value_end(field, length)] = '\0';
}

template <auto M>
[[gnu::always_inline]] inline void decode_decimal(UserRecord& u, const char* field, std::size_t length) {
    using T = std::remove_reference_t<decltype(u.*M)>;
    u.*M = static_cast<T>(field_bytes::dec_value_at(field, length));
}

// hex_to_ulong over the field's value.
[[gnu::always_inline]] inline std::uint32_t hex_of(const char* field, std::size_t length) {
    if (length == 2) {
        // A byte's two digits: the value ends at a NUL, blank or ETX.
        auto stop = [](char c) { return c == '\0' || c == ' ' || c == ETX; };
        if (stop(field[0])) return 0;
        if (stop(field[1])) return hex_digit_value(field[0]);
        return hex_digit_value(field[0]) * 16u + hex_digit_value(field[1]);
    }
    // The digits end at the first NUL, blank or ETX.
    if (length == 8) return hex_digits(field, first_of<'\0', ' ', ETX>(field, 8));
    return hex_to_ulong(std::string_view(field, value_end(field, length)));
}

template <auto M>
void decode_hex(UserRecord& u, const char* field, std::size_t length) {
    using T = std::remove_reference_t<decltype(u.*M)>;
    u.*M = static_cast<T>(hex_of(field, length));
}

// The times of the days met so far, while TZ says the same: the host's
// search for a local time costs more than the rest of a record, and the
// users of a board share few days. A day's cell holds its time plus one (0
// for a day not yet asked): four bytes, so that the days of a board stay in
// the nearer caches.
class Midnights {
public:
    // Forgets every day when TZ has changed; once per record, unless the
    // zone is held.
    void follow_zone() {
        if (held_) return;
        const char* tz = std::getenv("TZ");
        if (tz ? has_tz_ && zone_ == tz : !has_tz_) return;
        has_tz_ = tz != nullptr;
        zone_ = tz ? tz : "";
        std::fill(std::begin(known_), std::end(known_), 0u);
    }
    // The date's time value: its local midnight, or 0 before the epoch
    // (01/01/70 east of Greenwich) or past 32 bits.
    std::uint32_t of(int year, int month, int day) {
        std::uint32_t& cell = known_[((year - 1970) * 12 + month - 1) * 31 + day - 1];
        if (cell != 0) return cell - 1;
        long long t = dos::local_midnight(year, month, day);
        std::uint32_t value = t < 0 || t > 0xFFFFFFFFLL ? 0 : static_cast<std::uint32_t>(t);
        // The one value that has no cell is asked again each time.
        cell = value + 1;
        return value;
    }
    void hold(bool on) {
        held_ = false;
        if (on) follow_zone();
        held_ = on;
    }

private:
    // 1970 to 1900 + 10 x 15 + 15, the most two digit bytes can say.
    static constexpr int kYears = 2065 - 1970 + 1;
    std::uint32_t known_[kYears * 12 * 31] = {};
    std::string zone_;
    bool has_tz_ = false;
    bool held_ = false;
};
Midnights g_midnights;

// MM/DD/YY from eight bytes that hold no end.
[[gnu::always_inline]] inline std::uint32_t date_of_digits(const char* text) {
    auto digit = [&](int i) { return text[i] & 0x0F; };
    int month = 10 * digit(0) + digit(1);
    int day = 10 * digit(3) + digit(4);
    int year = 1900 + 10 * digit(6) + digit(7);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970) return 0;
    return g_midnights.of(year, month, day);
}

std::uint32_t date_value(const char* text) {
    // Never look past the end of a short text.
    for (int i = 0; i < 8; ++i)
        if (text[i] == '\0') return 0;
    return date_of_digits(text);
}

template <auto M>
void decode_date(UserRecord& u, const char* field, std::size_t length) {
    // A value of fewer than eight characters is no date.
    u.*M = value_end(field, length) >= 8 ? date_of_digits(field) : 0;
}

void decode_screen(UserRecord& u, const char* field, std::size_t length) {
    u.screen_length = static_cast<std::uint8_t>(field_bytes::dec_value_at(field, length));
    // The 1b programs need at least 10 lines; 0 still means "ask the terminal".
    if (u.screen_length >= 1 && u.screen_length <= 9) u.screen_length = 10;
}

// A field that begins with ETX holds the empty value.
void decode_character(UserRecord& u, const char* field, std::size_t) {
    u.char_setting = field[0] == ETX ? '\0' : field[0];
}

// A letter compared without regard to case, as the 1a programs wrote it
// (ETX is none).
bool is_letter(const char* field, char upper) { return ascii_upper(field[0]) == upper; }

void toggle_yes_or_i(UserRecord& u, const char* field, std::size_t) {
    u.settings &= ~(0x0001u | 0x0040u);
    if (is_letter(field, 'Y')) u.settings |= 0x0001u;
    else if (is_letter(field, 'I')) u.settings |= 0x0040u;
}

void toggle_m_or_c(UserRecord& u, const char* field, std::size_t) {
    u.settings &= ~(0x0002u | 0x0004u);
    if (is_letter(field, 'M')) u.settings |= 0x0002u;
    else if (is_letter(field, 'C')) u.settings |= 0x0002u | 0x0004u;
}

template <std::uint32_t Bit>
void toggle_yes(UserRecord& u, const char* field, std::size_t) {
    if (is_letter(field, 'Y')) u.settings |= Bit;
    else u.settings &= ~Bit;
}

template <auto M>
constexpr Field1a text(std::uint16_t off, std::uint16_t len) {
    return {off, len, In::text, decode_text<M>, text_capacity<UserRecord, M>()};
}
template <auto M>
constexpr Field1a dec(std::uint16_t off, std::uint16_t len) {
    static_assert(std::is_integral_v<std::remove_reference_t<decltype(std::declval<UserRecord>().*M)>>);
    return {off, len, In::decimal, decode_decimal<M>};
}
template <auto M>
constexpr Field1a hex(std::uint16_t off, std::uint16_t len) {
    static_assert(std::is_unsigned_v<std::remove_reference_t<decltype(std::declval<UserRecord>().*M)>>);
    return {off, len, In::hex, decode_hex<M>};
}
template <auto M>
constexpr Field1a date(std::uint16_t off, std::uint16_t len) {
    return {off, len, In::date, decode_date<M>};
}
constexpr Field1a skip(std::uint16_t off, std::uint16_t len) { return {off, len, In::skip, nullptr}; }
constexpr Field1a toggle(std::uint16_t off, Decode d) { return {off, 1, In::toggle, d}; }

// One row per field of the 1a record, in file order.
constexpr Field1a user_1a_fields[] = {
    text<&UserRecord::alias>(0, 25),
    skip(25, 5),
    text<&UserRecord::real_name>(30, 25),
    skip(55, 7),
    text<&UserRecord::text_a>(62, 30),
    text<&UserRecord::text_b>(92, 30),
    skip(122, 2),
    text<&UserRecord::text_c>(124, 60),
    skip(184, 2),
    text<&UserRecord::text_d>(186, 8),
    text<&UserRecord::text_e>(194, 12),
    text<&UserRecord::text_f>(206, 8),
    text<&UserRecord::text_g>(214, 8),
    date<&UserRecord::date_a>(222, 8),
    skip(230, 5),
    date<&UserRecord::date_b>(235, 8),
    date<&UserRecord::date_c>(243, 8),
    date<&UserRecord::date_d>(251, 8),
    skip(259, 2),
    dec<&UserRecord::count_a>(261, 5),
    dec<&UserRecord::count_b>(266, 5),
    dec<&UserRecord::count_c>(271, 5),
    dec<&UserRecord::count_d>(276, 5),
    dec<&UserRecord::count_e>(281, 5),
    dec<&UserRecord::count_f>(286, 5),
    dec<&UserRecord::count_g>(291, 5),
    dec<&UserRecord::count_h>(296, 5),
    dec<&UserRecord::count_i>(301, 5),
    dec<&UserRecord::count_j>(306, 5),
    dec<&UserRecord::count_k>(311, 5),
    skip(316, 2),
    dec<&UserRecord::amount_a>(318, 10),
    dec<&UserRecord::count_l>(328, 5),
    dec<&UserRecord::amount_b>(333, 10),
    dec<&UserRecord::count_m>(343, 5),
    dec<&UserRecord::amount_c>(348, 10),
    dec<&UserRecord::amount_d>(358, 10),
    skip(368, 2),
    dec<&UserRecord::main_level>(370, 2),
    hex<&UserRecord::main_flags>(372, 8),
    dec<&UserRecord::transfer_level>(380, 2),
    hex<&UserRecord::transfer_flags>(382, 8),
    hex<&UserRecord::exemptions>(390, 8),
    hex<&UserRecord::restrictions>(398, 8),
    skip(406, 2),
    {408, 2, In::screen, decode_screen},
    {410, 1, In::character, decode_character},
    toggle(411, toggle_yes_or_i),
    toggle(412, toggle_m_or_c),
    skip(413, 1),
    toggle(414, toggle_yes<0x0020>),
    toggle(415, toggle_yes<0x0010>),
    toggle(416, toggle_yes<0x0080>),
    toggle(417, toggle_yes<0x0100>),
    toggle(418, toggle_yes<0x0200>),
    toggle(419, toggle_yes<0x0400>),
    toggle(420, toggle_yes<0x0800>),
    dec<&UserRecord::byte_a>(421, 2),
    hex<&UserRecord::byte_b>(423, 2),
    skip(425, 23),
};
static_assert(tiles(user_1a_fields, USER_1A_RECORD));

// Every row's decoder called where the row stands, known at compile time:
// a walk without a call per field.
template <std::size_t I>
inline void decode_row(const char* record, UserRecord& user) {
    constexpr Field1a f = user_1a_fields[I];
    // Numbers and dates are read a word at a time where they stand.
    static_assert(f.enc == In::skip || f.enc == In::text || f.enc == In::character || f.enc == In::toggle ||
                  f.offset + field_bytes::word_reach(f.length) <= USER_1A_RECORD);
    if constexpr (f.enc != In::skip) f.decode(user, record + f.offset, f.length);
}
template <std::size_t... I>
void decode_rows(const char* record, UserRecord& user, std::index_sequence<I...>) {
    (decode_row<I>(record, user), ...);
}

}  // namespace

void get_user_field(const char* record, std::size_t offset, std::size_t length, char* dest) {
    const char* from = record + offset;
    const void* end = std::memchr(from, ETX, length);
    std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - from) : length;
    std::memcpy(dest, from, n);
    dest[n] = '\0';
}

std::uint32_t date_text_to_time(const char* text) {
    g_midnights.follow_zone();
    return date_value(text);
}

UserZoneHold::UserZoneHold() { g_midnights.hold(true); }
UserZoneHold::~UserZoneHold() { g_midnights.hold(false); }

void decode_user_1a(const char* record, UserRecord& user) {
    g_midnights.follow_zone();
    decode_rows(record, user, std::make_index_sequence<std::size(user_1a_fields)>());
}

std::uint16_t count_users_1a() {
    long size = file_size_by_name(user_v1a_path().c_str());
    if (size <= 0) return 0;
    // The user phase refuses a larger file before it begins; a count is never
    // cut to 16 bits.
    return static_cast<std::uint16_t>(
        std::min<unsigned long>(static_cast<unsigned long>(size) / USER_1A_RECORD, 65535));
}

void read_user_1a(UserRecord& user) {
    if (user.number == 0) {
        clear_user(user);
        return;
    }
    const std::string& path = user_v1a_path();
    int fd = -1;
    // The file read for the user before, still the same one: the check of
    // that also tells whether this user's record is in it.
    switch (dos::reopen_known(path, static_cast<long>(user.number) * static_cast<long>(USER_1A_RECORD), fd)) {
    case dos::Reopen::opened: break;
    case dos::Reopen::too_short: clear_user(user); return;
    case dos::Reopen::not_known:
        if (count_users_1a() < user.number) {
            clear_user(user);
            return;
        }
        fd = nopen(path.c_str(), OPEN_READ);
        if (fd < 0) {
            clear_user(user);
            return;
        }
    }
    char record[USER_1A_RECORD];
    long at = static_cast<long>(user.number - 1) * static_cast<long>(USER_1A_RECORD);
    long got = dos::read_at(fd, record, sizeof record, at);
    dos::close(fd);
    if (got != static_cast<long>(sizeof record)) {
        report_error(REPORT_USER_1A_READ, REPORT_SOURCE, FAIL_READING, "USER.DAT", USER_1A_RECORD);
        clear_user(user);
        return;
    }
    decode_user_1a(record, user);
}
