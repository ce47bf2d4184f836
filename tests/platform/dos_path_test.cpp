// The DOS path rules on their own, without a file system: the drive a path
// is on, where it starts, and the names "." and ".." leave.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathRow {
    const char* path;
    char cwd_drive;     // 0: the working directory is on no drive
    const char* cwd;    // below the current drive's directory
    char drive;         // 0: no drive can be named
    const char* names;  // joined with '/'
};

std::string joined(const dos::path::Parsed& p) {
    std::string s;
    for (auto n : p.names) s += (s.empty() ? "" : "/") + std::string(n);
    return s;
}

TEST(DosPath, RulesAsATable) {
    const PathRow rows[] = {
        // Relative to the working directory, either separator.
        {"NODE.CFG", 'C', "BBS\\NODE1", 'C', "BBS/NODE1/NODE.CFG"},
        {"..\\CTRL\\MAIN.CFG", 'C', "BBS\\NODE1", 'C', "BBS/CTRL/MAIN.CFG"},
        {"../CTRL/MAIN.CFG", 'C', "BBS\\NODE1", 'C', "BBS/CTRL/MAIN.CFG"},
        {".\\SUB\\.\\X", 'C', "N", 'C', "N/SUB/X"},
        // From the drive's directory.
        {"\\CTRL\\MAIN.CFG", 'C', "BBS\\NODE1", 'C', "CTRL/MAIN.CFG"},
        {"C:\\CTRL\\", 'C', "BBS\\NODE1", 'C', "CTRL"},
        {"c:/ctrl", 'D', "X", 'C', "ctrl"},
        // X:rest: the working directory on the current drive only.
        {"C:MAIN.CFG", 'C', "BBS\\NODE1", 'C', "BBS/NODE1/MAIN.CFG"},
        {"D:MAIN.CFG", 'C', "BBS\\NODE1", 'D', "MAIN.CFG"},
        {"d:main.cfg", 0, "", 'D', "main.cfg"},
        // Empty names are skipped; ".." never climbs above the drive.
        {"C:\\\\NODE.CFG", 'C', "", 'C', "NODE.CFG"},
        {"C:\\..\\..\\NODE.CFG", 'C', "", 'C', "NODE.CFG"},
        {"..\\..\\..\\A", 'C', "B\\C", 'C', "A"},
        {"C:\\", 'C', "X", 'C', ""},
        {"", 'C', "BBS", 'C', "BBS"},
        // Nothing else is interpreted.
        {"~\\$HOME\\*.CFG", 'C', "", 'C', "~/$HOME/*.CFG"},
        {"1:\\X", 'C', "", 'C', "1:/X"},
        // A relative path needs a current drive.
        {"NODE.CFG", 0, "", 0, ""},
        {"\\NODE.CFG", 0, "", 0, ""},
    };
    for (const PathRow& r : rows) {
        dos::path::Parsed p;
        bool ok = dos::path::parse(r.path, r.cwd_drive, r.cwd, p);
        std::string ctx =
            std::string(r.path) + " in " + (r.cwd_drive ? std::string(1, r.cwd_drive) : "-") + ":" + r.cwd;
        EXPECT_EQ(ok, r.drive != 0) << ctx;
        if (!ok) continue;
        EXPECT_EQ(p.drive, r.drive) << ctx;
        EXPECT_EQ(joined(p), r.names) << ctx;
    }
}

TEST(DosPath, DeviceNames) {
    const struct {
        const char* name;
        bool device;
    } rows[] = {
        {"CON", true},    {"con", true},      {"Nul.ixt", true}, {"AUX.CFG", true},  {"PRN", true},
        {"COM1", true},   {"com9.IXT", true}, {"LPT1", true},    {"lpt9.x.y", true}, {"COM0", false},
        {"LPT10", false}, {"COM", false},     {"CONS", false},   {"CO", false},      {"NULL.IXT", false},
        {"XCON", false},  {"", false},        {".CON", false},   {"COMA", false},    {"MAIN.CFG", false},
    };
    for (const auto& r : rows) EXPECT_EQ(dos::path::is_device_name(r.name), r.device) << r.name;
}

}  // namespace
