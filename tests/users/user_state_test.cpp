// The state of the user files named from their bytes, as a cut-short user
// phase leaves them, and the next step it asks for.
#include "users/user_state.h"

#include <gtest/gtest.h>

#include <string>

#include "user_fixtures.h"

namespace {

using userfix::plain_user_1a;
using userfix::plain_user_1b;
using S = UserFileState;

// Pads with NULs to the 32-byte old entry; a name longer than that would be cut.
std::string name_1a(const std::string& name) {
    std::string r = name;
    r.resize(32, '\0');
    return r;
}
// The new entry ends its name with CR LF before the padding: ONE becomes 3 letters, CR LF and 22
// NULs, 27 bytes in all.
std::string name_1b(const std::string& name) {
    std::string r = name + "\r\n";
    r.resize(27, '\0');
    return r;
}

// Two users each, so the old list is 64 bytes and the new one 54. The bytes of the old and new
// forms have to describe the same users, or the converted cases would come out as foreign.
const std::string names_old = name_1a("ONE") + name_1a("TWO");
const std::string names_new = name_1b("ONE") + name_1b("TWO");
const std::string users_old = plain_user_1a("ONE", "") + plain_user_1a("TWO", "");
const std::string users_new = plain_user_1b("ONE", "") + plain_user_1b("TWO", "");

// In the FileBytes members {} is a file that is not there and "" one that is there but empty. The
// difference matters: beside NAME.V1A, an absent NAME.DAT is moved and an empty one moved_partial.
// can_leave says whether a phase cut short, or run to its end, could have left the pair.
struct Case {
    const char* what;
    FileBytes name_dat, name_v1a, user_dat, user_v1a;
    UserFilesState want;
    bool can_leave;
};

// Each new file is judged against what its .V1A converts to. Missing is moved; a shorter beginning
// or all zeros is moved_partial; the exact bytes are converted; anything else is foreign.
TEST(UserState, NamedFromTheBytesOfTheFourFiles) {
    // half is 27 of 54 bytes, a whole first entry, so a tear on an entry boundary must still count
    // as partial. zeros has the full length, so size alone cannot prove a conversion.
    const std::string half = names_new.substr(0, 27), zeros(names_new.size(), '\0');
    const std::string one_user = plain_user_1b("ONE", ""), users_zeroed(users_new.size(), '\0');
    // Differs from users_new in one letter of the second alias. With the right length and
    // plausible records it is still foreign, because the phase could not have written it from this
    // USER.V1A.
    const std::string other_user = plain_user_1b("ONE", "") + plain_user_1b("TWX", "");
    // Three rows are easy to misread. An empty USER.V1A with no USER.DAT is converted, as no users
    // means no new file. A new file longer than the conversion is foreign although it begins with
    // all of it. With USER.DAT moved while NAME.DAT is still old, each state is ordinary alone,
    // but the pair is refused because the name list goes first.
    const Case cases[] = {
        {"not started", names_old, {}, users_old, {}, {S::old_in_place, S::old_in_place}, true},
        {"name list moved, new one not there",
         {},
         names_old,
         users_old,
         {},
         {S::moved, S::old_in_place},
         true},
        {"new name list empty", "", names_old, users_old, {}, {S::moved_partial, S::old_in_place}, true},
        {"new name list torn", half, names_old, users_old, {}, {S::moved_partial, S::old_in_place}, true},
        {"new name list zero-filled",
         zeros,
         names_old,
         users_old,
         {},
         {S::moved_partial, S::old_in_place},
         true},
        {"name list converted", names_new, names_old, users_old, {}, {S::converted, S::old_in_place}, true},
        {"user file moved", names_new, names_old, {}, users_old, {S::converted, S::moved}, true},
        {"both moved, no new file there", {}, names_old, {}, users_old, {S::moved, S::moved}, true},
        {"new user file short",
         names_new,
         names_old,
         one_user,
         users_old,
         {S::converted, S::moved_partial},
         true},
        {"new user file zero-filled",
         names_new,
         names_old,
         users_zeroed,
         users_old,
         {S::converted, S::moved_partial},
         true},
        {"new user file of other bytes",
         names_new,
         names_old,
         other_user,
         users_old,
         {S::converted, S::foreign},
         false},
        {"new user file longer",
         names_new,
         names_old,
         users_new + one_user,
         users_old,
         {S::converted, S::foreign},
         false},
        {"an old name list beside a NAME.V1A from elsewhere",
         names_old,
         "kept from an earlier run",
         users_old,
         {},
         {S::foreign, S::old_in_place},
         false},
        {"converted", names_new, names_old, users_new, users_old, {S::converted, S::converted}, true},
        {"converted, no user: no USER.DAT", names_new, names_old, {}, "", {S::converted, S::converted}, true},
        {"old name list nowhere", {}, {}, users_old, {}, {S::lost, S::old_in_place}, false},
        {"old user file nowhere", names_new, names_old, {}, {}, {S::converted, S::lost}, false},
        {"user file moved before the name list",
         names_old,
         {},
         {},
         users_old,
         {S::old_in_place, S::moved},
         false},
    };
    for (const Case& c : cases) {
        UserFilesState got = classify_user_files(c.name_dat, c.name_v1a, c.user_dat, c.user_v1a);
        EXPECT_EQ(got, c.want) << c.what;
        // Judges the state just classified, not the expected one, so a wrong classification can
        // fail both checks of a row.
        EXPECT_EQ(user_phase_can_leave(got), c.can_leave) << c.what;
    }
}

// Going back means restoring both files, not only the broken one: for {converted, moved_partial}
// the text also has the good NAME.DAT removed and NAME.V1A renamed back, since the phase starts
// from both old files in place. The lost, foreign and out-of-order pairs get no rename advice and
// point to the copy instead.
TEST(UserState, EachStateGivesItsNextStep) {
    struct Words {
        UserFilesState state;
        const char* text;
    } cases[] = {
        {{S::old_in_place, S::old_in_place},
         "the user files are not converted yet; the user phase converts them"},
        {{S::converted, S::converted}, "the user files are converted"},
        {{S::moved, S::old_in_place},
         "NAME.DAT is missing beside NAME.V1A, USER.DAT is not converted; a cut-short user phase: remove "
         "NAME.DAT if there, rename NAME.V1A to NAME.DAT, then run the user phase again (1ato1b NOCFG NOIXT)"},
        {{S::converted, S::moved_partial},
         "NAME.DAT is converted, USER.DAT is incomplete beside USER.V1A; a cut-short user phase: remove "
         "NAME.DAT if there, rename NAME.V1A to NAME.DAT, remove USER.DAT if there, rename USER.V1A to "
         "USER.DAT, then run the user phase again (1ato1b NOCFG NOIXT)"},
        {{S::lost, S::old_in_place},
         "the old NAME.DAT is under neither its own name nor .V1A; restore the user files from the copy"},
        {{S::old_in_place, S::moved},
         "the user files are in a state no user phase leaves; compare them with the copy"},
        {{S::foreign, S::old_in_place},
         "NAME.DAT is no conversion of the NAME.V1A beside it, whole or cut short; compare the user files "
         "with the copy"},
    };
    // The whole text is compared, so a change to any wording, file name or command in the advice
    // has to be made in the table too.
    for (const Words& c : cases) EXPECT_EQ(describe_user_files(c.state), c.text);
}

}  // namespace
