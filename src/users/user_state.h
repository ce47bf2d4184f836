// What a user phase left behind, named from the bytes of the four user
// files alone: for the checker, which must tell a board whose user phase was
// cut short (by a power cut, a failed step, an operator) what it holds and
// what to do next. Host-neutral: the caller reads the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One of the two user files (the name list, the user file) with its .V1A.
enum class UserFileState : std::uint8_t {
    old_in_place,   // the old file under its own name, no .V1A: not moved yet
    moved,          // the old file under .V1A, no new file under the old name (USER.DAT
                    // of no user: `converted`, no file is its conversion)
    moved_partial,  // the old file under .V1A, the new one what a cut leaves of its conversion
                    // (short, or with bytes not yet written: NUL)
    converted,      // the old file under .V1A, the new one its complete conversion
    foreign,        // a .V1A file, and under the old name a file that no cut of its conversion
                    // leaves (a .V1A left from elsewhere beside a release 1a file)
    lost,           // the old bytes under neither name (a .V1A and nothing else is `moved`)
};

struct UserFilesState {
    UserFileState names, users;
    bool operator==(const UserFilesState&) const = default;
};

// The files' bytes, nothing for a file that is not there.
using FileBytes = std::optional<std::string_view>;

// The state of the name list (NAME.DAT, NAME.V1A) and the user file
// (USER.DAT, USER.V1A). A new file counts as converted only when it is,
// byte for byte, what the conversion makes of the .V1A file beside it.
UserFilesState classify_user_files(FileBytes name_dat, FileBytes name_v1a, FileBytes user_dat,
                                   FileBytes user_v1a);

// Whether a user phase (cut short or not) can have left this: the name
// list is moved before the user file; `lost` never.
bool user_phase_can_leave(const UserFilesState& s);

// The state in one line, with the next step (without a line end).
std::string describe_user_files(const UserFilesState& s);
