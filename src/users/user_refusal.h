// What the user phase decides before it renames anything: whether NAME.DAT
// and USER.DAT may be converted at all. The checker asks the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

// A user number is 16 bits and 0 means "no user": USER.DAT may hold at most
// this many records.
constexpr std::uint32_t MAX_USER_RECORDS = 65535;

// Whole 448-byte records in a USER.DAT of `size` bytes (0 for a negative
// size), in full: no count is cut to 16 bits here.
std::uint64_t user_records_1a(long long size);

// Whether every record of a USER.DAT of `size` bytes gets a user number.
bool user_count_fits(long long size);

// Why the user phase must end before anything is renamed, as the one line
// it shows (without its line end); empty when it may go on. The kinds are
// what dos::file_kind says of the two DOS paths, `user_dat_size` the size
// of USER.DAT (looked at only when it is a regular file). A missing file is
// no refusal: the rename that follows fails and says so.
std::string user_phase_refusal(std::string_view name_dat, dos::FileKind name_kind, std::string_view user_dat,
                               dos::FileKind user_kind, long long user_dat_size);
