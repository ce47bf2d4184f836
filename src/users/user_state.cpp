#include "users/user_state.h"

#include <algorithm>
#include <cstring>

#include "users/user_refusal.h"
#include "users/users.h"

namespace {

// What the conversion writes for a 1a name list.
std::string name_list_of(std::string_view v1a) {
    constexpr std::size_t record = 32, name = 25, line = 27;
    std::size_t records = (v1a.size() + record - 1) / record;
    std::string out;
    out.reserve(records * line);
    for (std::size_t k = 0; k < records; ++k) {
        std::string_view n = v1a.substr(k * record, std::min(name, v1a.size() - k * record));
        n = n.substr(0, std::min(n.find('\0'), n.size()));
        out += n;
        out += "\r\n";
        out.resize((k + 1) * line, '\0');
    }
    return out;
}

// What the conversion writes for a 1a user file.
std::string user_file_of(std::string_view v1a) {
    std::uint64_t users =
        std::min<std::uint64_t>(user_records_1a(static_cast<long long>(v1a.size())), MAX_USER_RECORDS);
    std::string out(users * USER_1B_RECORD, '\0');
    for (std::uint64_t k = 0; k < users; ++k) {
        UserRecord user;
        clear_user(user);
        set_default_letter_sets(user);
        user.number = static_cast<std::uint16_t>(k + 1);
        decode_user_1a(v1a.data() + k * USER_1A_RECORD, user);
        format_user_1b(user, out.data() + k * USER_1B_RECORD);
    }
    return out;
}

// What a cut of the conversion can leave of `want`: no more than its
// bytes, each one in place or not yet written (NUL).
bool cut_of(std::string_view dat, std::string_view want) {
    if (dat.size() > want.size()) return false;
    for (std::size_t i = 0; i < dat.size(); ++i)
        if (dat[i] != want[i] && dat[i] != '\0') return false;
    return true;
}

// `absent_when_empty`: a conversion with nothing to write creates no file
// (USER.DAT of no user).
UserFileState one_file(FileBytes dat, FileBytes v1a, std::string (*conversion)(std::string_view),
                       bool absent_when_empty) {
    if (!v1a) return dat ? UserFileState::old_in_place : UserFileState::lost;
    std::string want = conversion(*v1a);
    if (!dat) return absent_when_empty && want.empty() ? UserFileState::converted : UserFileState::moved;
    if (*dat == want) return UserFileState::converted;
    return cut_of(*dat, want) ? UserFileState::moved_partial : UserFileState::foreign;
}

}  // namespace

UserFilesState classify_user_files(FileBytes name_dat, FileBytes name_v1a, FileBytes user_dat,
                                   FileBytes user_v1a) {
    return {one_file(name_dat, name_v1a, name_list_of, false),
            one_file(user_dat, user_v1a, user_file_of, true)};
}

bool user_phase_can_leave(const UserFilesState& s) {
    if (s.names == UserFileState::lost || s.users == UserFileState::lost) return false;
    if (s.names == UserFileState::foreign || s.users == UserFileState::foreign) return false;
    // The user file is moved only after the name list (whose new file a cut
    // may still lose).
    return s.users == UserFileState::old_in_place || s.names != UserFileState::old_in_place;
}

std::string describe_user_files(const UserFilesState& s) {
    using S = UserFileState;
    if (s.names == S::lost || s.users == S::lost)
        return std::string("the old ") + (s.names == S::lost ? "NAME.DAT" : "USER.DAT") +
               " is under neither its own name nor .V1A; restore the user files from the copy";
    if (s.names == S::old_in_place && s.users == S::old_in_place)
        return "the user files are not converted yet; the user phase converts them";
    if (s.names == S::converted && s.users == S::converted) return "the user files are converted";
    if (s.names == S::foreign || s.users == S::foreign)
        return std::string(s.names == S::foreign ? "NAME" : "USER") + ".DAT is no conversion of the " +
               (s.names == S::foreign ? "NAME" : "USER") +
               ".V1A beside it, whole or cut short; compare the user files with the copy";
    if (!user_phase_can_leave(s))
        return "the user files are in a state no user phase leaves; compare them with the copy";
    // Every other state is a user phase cut short: the old files are whole
    // under .V1A (or still in place), and the phase can run again once they
    // are back under their own names.
    std::string what = s.names == S::converted       ? "NAME.DAT is converted"
                       : s.names == S::moved         ? "NAME.DAT is missing beside NAME.V1A"
                       : s.names == S::moved_partial ? "NAME.DAT is incomplete beside NAME.V1A"
                                                     : "NAME.DAT is not converted";
    what += s.users == S::moved           ? ", USER.DAT is missing beside USER.V1A"
            : s.users == S::moved_partial ? ", USER.DAT is incomplete beside USER.V1A"
            : s.users == S::old_in_place  ? ", USER.DAT is not converted"
                                          : ", USER.DAT is converted";
    std::string step = "; a cut-short user phase: ";
    if (s.names != S::old_in_place) step += "remove NAME.DAT if there, rename NAME.V1A to NAME.DAT";
    if (s.users != S::old_in_place) step += ", remove USER.DAT if there, rename USER.V1A to USER.DAT";
    return what + step + ", then run the user phase again (1ato1b NOCFG NOIXT)";
}
