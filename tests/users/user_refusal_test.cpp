// What ends the user phase before anything is renamed, from what the host
// says of NAME.DAT and USER.DAT.
#include "users/user_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dos::FileKind;

TEST(UserCount, EveryRecordNeedsAUserNumber) {
    EXPECT_EQ(user_records_1a(-1), 0u);
    EXPECT_EQ(user_records_1a(447), 0u);
    EXPECT_EQ(user_records_1a(65536LL * 448), 65536u);
    EXPECT_TRUE(user_count_fits(0));
    EXPECT_TRUE(user_count_fits(65535LL * 448 + 447));  // a partial record is no user
    EXPECT_FALSE(user_count_fits(65536LL * 448));
    // Not cut to 16 bits: a multiple of 65536 is no small count.
    EXPECT_FALSE(user_count_fits((3 * 65536LL + 2) * 448));
}

struct RefusalCase {
    const char* name;
    FileKind name_kind, user_kind;
    long long user_size;
    std::string line;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, OneLineNamingTheFileAndTheCause) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(user_phase_refusal("C:\\U\\NAME.DAT", c.name_kind, "C:\\U\\USER.DAT", c.user_kind, c.user_size),
              c.line);
}

const std::string kNot = "; the user data is not converted";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"both_regular", FileKind::regular, FileKind::regular, 4 * 448, ""},
        // the renames that follow fail and say so
        RefusalCase{"missing_name_list", FileKind::missing, FileKind::regular, 448, ""},
        RefusalCase{"missing_user_file", FileKind::regular, FileKind::missing, 0, ""},
        RefusalCase{"special_name_list", FileKind::special, FileKind::regular, 448,
                    "C:\\U\\NAME.DAT is not a regular file" + kNot},
        RefusalCase{"outside_user_file", FileKind::regular, FileKind::outside, 448,
                    "C:\\U\\USER.DAT lies outside every mapped DOS drive" + kNot},
        RefusalCase{"name_list_named_first", FileKind::outside, FileKind::special, 448,
                    "C:\\U\\NAME.DAT lies outside every mapped DOS drive" + kNot},
        RefusalCase{
            "too_many_records", FileKind::regular, FileKind::regular, 65536LL * 448 + 5,
            "C:\\U\\USER.DAT holds 65536 records, more than the 65535 a user number can address" + kNot},
        // the size of what is no regular file is not looked at
        RefusalCase{"size_of_a_special_file", FileKind::regular, FileKind::special, 1LL << 40,
                    "C:\\U\\USER.DAT is not a regular file" + kNot},
        RefusalCase{"most_records", FileKind::regular, FileKind::regular, 65535LL * 448, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
