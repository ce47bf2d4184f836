// The installation generator: the same parameters give the same bytes, the
// files keep the 1a layouts, and the converter takes a generated tree from
// start to "Done." without a single error report.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "install_gen.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::TempDir;

namespace {

// The sizes fit each other and the tests below: 4 indexes need at least 4 of the 12 sub-boards,
// the refusal of 13 indexes counts on those 12, and the conversion test looks for NODE3.
gen::Params small() {
    gen::Params p;
    p.seed = 7;
    p.nodes = 3;
    p.results = 5;
    p.groups = 3;
    p.subs = 12;
    p.libs = 2;
    p.dirs = 6;
    p.hubs = 2;
    p.hub_subs = 4;
    p.editors = 2;
    p.programs = 3;
    p.indexes = 4;
    p.entries = 30;
    p.users = 6;
    return p;
}

// Every file of a tree, by its path under the root.
std::map<std::string, std::string> tree(const std::string& root) {
    // The keys are relative to the root, so trees in two different temporary directories can be
    // compared as whole maps. Empty directories do not show up.
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
    return files;
}

TEST(Generator, SameParametersGiveTheSameBytesAndTheSeedChangesThem) {
    TempDir a, b, c;
    ASSERT_EQ(gen::write_installation(a.path(), small()), "");
    ASSERT_EQ(gen::write_installation(b.path(), small()), "");
    gen::Params other = small();
    other.seed = 8;
    ASSERT_EQ(gen::write_installation(c.path(), other), "");
    auto ta = tree(a.path()), tc = tree(c.path());
    EXPECT_EQ(ta, tree(b.path()));
    // The seed may change what the files hold, but not how many there are.
    ASSERT_EQ(ta.size(), tc.size());
    EXPECT_NE(ta["CTRL/SUBS.CFG"], tc["CTRL/SUBS.CFG"]);
    EXPECT_NE(ta["DATA/USER/USER.DAT"], tc["DATA/USER/USER.DAT"]);
}

TEST(Generator, RefusesSizesBeyondTheLimits) {
    struct Case {
        const char* what;
        // A pointer to the member lets one table row change a single field. All the others keep
        // the values of small(), so a refusal can only come from that field.
        unsigned gen::Params::*field;
        unsigned value;
    };
    const Case cases[] = {
        {"nodes 0", &gen::Params::nodes, 0},
        {"nodes 251", &gen::Params::nodes, 251},
        {"results 501", &gen::Params::results, 501},
        {"subs 20001", &gen::Params::subs, 20001},
        {"dirs 20001", &gen::Params::dirs, 20001},
        {"hubs 501", &gen::Params::hubs, 501},
        {"hub subs 501", &gen::Params::hub_subs, 501},
        {"entries 5001", &gen::Params::entries, 5001},
        {"indexes above subs", &gen::Params::indexes, 13},
    };
    // The unchanged set must pass first, or every refusal below could have another cause.
    EXPECT_EQ(gen::check_params(small()), "");
    for (const auto& c : cases) {
        gen::Params p = small();
        p.*c.field = c.value;
        EXPECT_NE(gen::check_params(p), "") << c.what;
        // The target is a name that does not exist yet in a fresh directory, so its absence
        // afterwards shows that the refusal came before anything was created.
        TempDir d;
        EXPECT_NE(gen::write_installation(d.path() + "/x", p), "") << c.what;
        EXPECT_FALSE(testutil::exists(d.path() + "/x")) << c.what;
    }
}

// The spread sizes of the benchmark: every entry and every carried
// sub-board is placed, most indexes stay small, a few are large but within
// what a fast index can count.
TEST(Generator, SpreadSizesAddUpAndStayInBounds) {
    gen::Params p;
    p.subs = 20000;
    p.indexes = 12096;
    // Neither total divides evenly: 15900000 over 12096 indexes leaves 5856 and 135605 over 500
    // hubs leaves 105, so a plain division would lose entries and the sums below would not match.
    p.total_entries = 15900000;
    p.hubs = 500;
    p.carried = 135605;
    ASSERT_EQ(gen::check_params(p), "");
    std::vector<unsigned> entries = gen::index_sizes(p), carried = gen::hub_sizes(p);
    ASSERT_EQ(entries.size(), p.indexes);
    ASSERT_EQ(carried.size(), p.hubs);
    // The counter hides the function small() for the rest of this test.
    unsigned long long sum = 0, small = 0, large = 0;
    for (unsigned n : entries) {
        sum += n;
        EXPECT_GE(n, 1u);
        // The count line of a fast index has five digits.
        EXPECT_LE(n, 99999u);
        if (n <= 5000) ++small;
        if (n > 50000) ++large;
    }
    EXPECT_EQ(sum, p.total_entries);
    EXPECT_GT(small, p.indexes * 9ull / 10);
    // Integer division: 12096 / 1000 asks for exactly 12 large indexes.
    EXPECT_EQ(large, p.indexes / 1000);
    sum = 0;
    for (unsigned n : carried) {
        sum += n;
        EXPECT_LE(n, 500u);
    }
    EXPECT_EQ(sum, p.carried);
    // Without the totals every index and hub has the same size.
    p.total_entries = p.carried = 0;
    p.entries = 7;
    p.hub_subs = 3;
    // The parentheses matter: braces would make a list of the two numbers instead of p.indexes
    // copies of 7.
    EXPECT_EQ(gen::index_sizes(p), std::vector<unsigned>(p.indexes, 7));
    EXPECT_EQ(gen::hub_sizes(p), std::vector<unsigned>(p.hubs, 3));
}

TEST(Generator, IndexesAndUserFilesKeepTheirLayouts) {
    TempDir d;
    gen::Params p = small();
    ASSERT_EQ(gen::write_installation(d.path(), p), "");
    auto indexed = gen::indexed_subs(p);
    ASSERT_EQ(indexed.size(), p.indexes);
    for (unsigned i : indexed) {
        std::string ixt = read_file(d / ("INDX/SUBS/" + gen::sub_code(i) + ".IXT"));
        unsigned lines = 0;
        // The body moves the position and the loop header counts, so inside the body the line
        // number starts at 0 and after the loop it is the total.
        for (std::size_t at = 0; at < ixt.size(); ++lines) {
            std::size_t lf = ixt.find('\n', at);
            // This has to stop the test: npos + 1 wraps to 0, and the loop would start over
            // without end.
            ASSERT_NE(lf, std::string::npos);
            std::string line = ixt.substr(at, lf + 1 - at);
            at = lf + 1;
            SCOPED_TRACE(gen::sub_code(i) + " line " + std::to_string(lines + 1) + ": " + line);
            // The limit includes CR and LF, which leaves 79 characters of text.
            ASSERT_LE(line.size(), 81u);
            ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
            // An entry takes three lines. In the first, 17 characters and a space come before the
            // text; with CR and LF that makes 20, so a longer line has some text.
            if (lines % 3 == 0) {
                EXPECT_EQ(line[17], ' ');
                EXPECT_GT(line.size(), 20u);  // a text from column 19
            } else if (lines % 3 == 1) {
                EXPECT_EQ(line[8], ' ');
            }
        }
        EXPECT_EQ(lines, 3 * p.entries);
    }
    // Sub-boards without an index must not leave a file here, not even an empty one.
    EXPECT_EQ(std::distance(fs::directory_iterator(d / "INDX/SUBS"), fs::directory_iterator()),
              static_cast<long>(p.indexes));
    EXPECT_EQ(read_file(d / "DATA/USER/USER.DAT").size(), 448u * p.users);
    EXPECT_EQ(read_file(d / "DATA/USER/NAME.DAT").size(), 32u * p.users);
}

TEST(Generator, ConvertsWholeWithoutAnError) {
    TempDir d;
    gen::Params p = small();
    ASSERT_EQ(gen::write_installation(d.path(), p), "");
    // The conversion works in place, so the old bytes have to be read before the run.
    auto before = tree(d.path());
    // The one key answers the start prompt. An error report would want another key and end the run
    // with a status other than 0.
    auto r = testutil::run_converter(d / "NODE1", {}, " ", {"DOS_DRIVE_C=" + d.path()});
    ASSERT_EQ(r.status, 0) << r.out;
    // On a shorter output the subtraction in the next check would wrap round and substr would
    // throw.
    ASSERT_GE(r.out.size(), 7u);
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "\nDone.\n") << r.out;

    // Every file that the conversion rewrites has changed; the rest has not.
    auto after = tree(d.path());
    for (const char* name : {"NODE1/NODE.CFG", "NODE3/NODE.CFG", "CTRL/MAIN.CFG", "CTRL/SUBS.CFG",
                             "CTRL/DIRS.CFG", "CTRL/XTRN.CFG", "CTRL/QNET.CFG"})
        EXPECT_NE(after[name], before[name]) << name;
    for (const char* name : {"CTRL/GRPS.CFG", "CTRL/LIBS.CFG"}) EXPECT_EQ(after[name], before[name]) << name;
    // With 30 entries the head is 00030 and CR LF, the same 7 bytes that are cut from each index
    // below.
    char head[16];
    std::snprintf(head, sizeof head, "%05u\r\n", p.entries);
    for (unsigned i : gen::indexed_subs(p)) {
        std::string name = "INDX/SUBS/" + gen::sub_code(i) + ".IXT";
        EXPECT_EQ(after[name].substr(0, 7), head) << name;
    }
    // The old user files survive byte for byte under the new extension, while the old names now
    // hold the new layout with its own record sizes.
    EXPECT_EQ(after["DATA/USER/USER.V1A"], before["DATA/USER/USER.DAT"]);
    EXPECT_EQ(after["DATA/USER/NAME.V1A"], before["DATA/USER/NAME.DAT"]);
    EXPECT_EQ(after["DATA/USER/USER.DAT"].size(), 834u * p.users);
    EXPECT_EQ(after["DATA/USER/NAME.DAT"].size(), 27u * p.users);
}

}  // namespace
