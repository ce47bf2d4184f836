// Whole conversions of the demo installation on a host that fails under
// them: a read-only directory, a drive that is not mapped, a directory that
// is missing, a disk that fills up half way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fault_util.h"

namespace {

using faults::ends_done;
using faults::Tree;

class HostFault : public faults::DemoCopy {};

TEST_F(HostFault, ReadOnlyControlDirectory) {
    ::chmod(path("CTRL").c_str(), 0555);
    // Run unprivileged: the directory's permission binds only then.
    auto r = faults::run_in(dir.path(), "NODE1", {}, " ", {}, {.unprivileged = true});
    ::chmod(path("CTRL").c_str(), 0755);
    if (r.status == 124) GTEST_SKIP() << "cannot drop root privileges here";
    Tree after = faults::snapshot(dir.path());
    faults::expect_nothing_lost(before, converted, after, true, "read-only CTRL");

    // Every file that a writer rewrites in CTRL is reported and stays as it was.
    std::set<std::string> reported;
    for (auto& rep : faults::reports(r.out)) {
        EXPECT_EQ(rep.action, "writing") << rep.object;
        reported.insert(faults::key_of_dos_path(rep.object));
    }
    EXPECT_EQ(reported, (std::set<std::string>{"CTRL/MAIN.CFG", "CTRL/SUBS.CFG", "CTRL/DIRS.CFG",
                                               "CTRL/XTRN.CFG", "CTRL/QNET.CFG"}))
        << faults::printable(r.out);
    for (auto& [p, bytes] : before) {
        if (p.compare(0, 5, "CTRL/") == 0) {
            EXPECT_TRUE(after.at(p) == bytes) << p;
        }
    }
    // The other directories are converted all the same.
    for (const char* p : {"NODE1/NODE.CFG", "NODE2/NODE.CFG", "INDX/SUBS/GENERAL.IXT", "DATA/USER/USER.DAT"})
        EXPECT_TRUE(after.at(p) == converted.at(p)) << p;
    EXPECT_TRUE(ends_done(r.out));
    EXPECT_EQ(r.status, 2);
}

TEST_F(HostFault, DataDirectoryOnAnUnmappedDrive) {
    // MAIN.CFG line 10, the parent of the data directory: c:\ becomes q:\.
    std::string main = before.at("CTRL/MAIN.CFG");
    std::size_t at = main.find("\nc:\\\r\n");
    ASSERT_NE(at, std::string::npos);
    main[at + 1] = 'q';
    testutil::write_file(path("CTRL/MAIN.CFG"), main);

    auto r = faults::run_in(dir.path(), "NODE1", {}, " ");
    EXPECT_NE(r.out.find("\nConverting user data...\n"
                         "Error renaming Q:\\DATA\\USER\\NAME.DAT to Q:\\DATA\\USER\\NAME.V1A\r\n"),
              std::string::npos)
        << faults::printable(r.out);
    EXPECT_FALSE(ends_done(r.out));
    EXPECT_EQ(r.status, 1);
    Tree after = faults::snapshot(dir.path());
    for (const char* p : {"DATA/USER/NAME.DAT", "DATA/USER/USER.DAT"})
        EXPECT_TRUE(after.at(p) == before.at(p)) << p;
    EXPECT_FALSE(after.count("DATA/USER/NAME.V1A"));
    EXPECT_TRUE(after.at("INDX/SUBS/GENERAL.IXT") == converted.at("INDX/SUBS/GENERAL.IXT"));
}

TEST_F(HostFault, MissingNodeDirectory) {
    std::filesystem::remove_all(path("NODE2"));
    before = faults::snapshot(dir.path());
    auto r = faults::run_in(dir.path(), "NODE1", {}, " ");
    // Node 2's NODE.CFG is read after node 1 and MAIN.CFG are written.
    EXPECT_NE(
        r.out.find(
            "Reading MAIN.CFG...\rRead MAIN.CFG       \a\nError opening ..\\NODE2\\NODE.CFG for read.\n"),
        std::string::npos)
        << faults::printable(r.out);
    EXPECT_EQ(r.status, 1);
    Tree after = faults::snapshot(dir.path());
    for (auto& [p, bytes] : before) {
        bool written = p == "NODE1/NODE.CFG" || p == "CTRL/MAIN.CFG";
        EXPECT_TRUE(after.at(p) == (written ? converted.at(p) : bytes)) << p;
    }
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(HostFault, DiskFillsUpHalfWay) {
    // Files may grow to 2500 bytes: some converted files fit, some do not,
    // and USER.DAT fills up within its third record.
    constexpr long limit = 2500;
    auto r = faults::run_in(dir.path(), "NODE1", {}, " ", {}, {.file_size = limit});
    Tree after = faults::snapshot(dir.path());
    faults::expect_nothing_lost(before, converted, after, true, "disk full");

    std::set<std::string> reported;
    int user_reports = 0;
    for (auto& rep : faults::reports(r.out)) {
        EXPECT_EQ(rep.action, "writing") << rep.object;
        if (faults::key_of_dos_path(rep.object) == "USER/USER.DAT") ++user_reports;
        else reported.insert(faults::key_of_dos_path(rep.object));
    }
    for (auto& [p, bytes] : before) {
        if (!converted.count(p) || converted.at(p) == bytes || p.compare(0, 10, "DATA/USER/") == 0) continue;
        bool fits = static_cast<long>(converted.at(p).size()) <= limit;
        EXPECT_TRUE(after.at(p) == (fits ? converted.at(p) : bytes)) << p;
        EXPECT_EQ(reported.count(faults::key_of_tree_path(p)), fits ? 0u : 1u) << p;
    }
    // Records 3 and 4 end beyond the limit; the old records stay whole.
    EXPECT_EQ(user_reports, 2);
    EXPECT_TRUE(after.at("DATA/USER/USER.V1A") == before.at("DATA/USER/USER.DAT"));
    EXPECT_TRUE(after.at("DATA/USER/NAME.DAT") == converted.at("DATA/USER/NAME.DAT"));
    EXPECT_EQ(after.at("DATA/USER/USER.DAT").substr(0, 2 * 834),
              converted.at("DATA/USER/USER.DAT").substr(0, 2 * 834));
    EXPECT_TRUE(ends_done(r.out));
    EXPECT_EQ(r.status, 2);
}

}  // namespace
