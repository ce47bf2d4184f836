/*
 * Builds the one-line refusal from the two file kinds and the size of USER.DAT: NAME.DAT's kind is
 * tested first, then USER.DAT's, then its record count, and the first objection found is returned.
 */
#include "users/user_refusal.h"

#include "users/users.h"

namespace {

const char* const kNotConverted = "; the user data is not converted";

std::string kind_refusal(std::string_view path, dos::FileKind kind) {
    const char* why = nullptr;
    switch (kind) {
    case dos::FileKind::special: why = " is not a regular file"; break;
    case dos::FileKind::outside: why = " lies outside every mapped DOS drive"; break;
    case dos::FileKind::missing:
    case dos::FileKind::regular: return {};
    }
    // A kind that gets here must have set why, since appending a null pointer is undefined: a new
    // FileKind needs its own case above.
    return std::string(path) + why + kNotConverted;
}

}  // namespace

std::uint64_t user_records_1a(long long size) {
    return size > 0 ? static_cast<std::uint64_t>(size) / USER_1A_RECORD : 0;
}

// At 448 bytes a record, 29360127 bytes still fit because the division drops the partial last
// record; one byte more makes 65536 records and is refused.
bool user_count_fits(long long size) { return user_records_1a(size) <= MAX_USER_RECORDS; }

std::string user_phase_refusal(std::string_view name_dat, dos::FileKind name_kind, std::string_view user_dat,
                               dos::FileKind user_kind, long long user_dat_size) {
    if (std::string why = kind_refusal(name_dat, name_kind); !why.empty()) return why;
    if (std::string why = kind_refusal(user_dat, user_kind); !why.empty()) return why;
    if (user_kind == dos::FileKind::regular && !user_count_fits(user_dat_size))
        return std::string(user_dat) + " holds " + std::to_string(user_records_1a(user_dat_size)) +
               " records, more than the " + std::to_string(MAX_USER_RECORDS) + " a user number can address" +
               kNotConverted;
    return {};
}
