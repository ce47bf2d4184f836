/*
 * Reads whole directory trees into maps so that two installations can be compared by path and
 * content, and turns bytes into readable text for failures. The expected tree is built in layers:
 * the demo as it stands, the expected files over it, then the two kept user files.
 */
#include "demo_tree.h"

#include <cstdio>

#include "test_util.h"

namespace testutil {

namespace fs = std::filesystem;

const fs::path& demo_dir() {
    static const fs::path p = fs::path(SOURCE_DIR) / "examples" / "demo";
    return p;
}

const fs::path& demo_expected_dir() {
    static const fs::path p = fs::path(SOURCE_DIR) / "tests" / "e2e" / "demo_expected";
    return p;
}

Tree snapshot(const fs::path& root) {
    Tree t;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) t[fs::relative(e.path(), root).generic_string()] = read_file(e.path());
    return t;
}

Tree converted_demo() {
    Tree t = snapshot(demo_dir());
    for (auto& [path, bytes] : snapshot(demo_expected_dir())) t[path] = bytes;
    // Read from the demo again, not from the map, where the loop above may already have replaced
    // NAME.DAT by its expected new bytes.
    t["DATA/USER/NAME.V1A"] = read_file(demo_dir() / "DATA/USER/NAME.DAT");
    t["DATA/USER/USER.V1A"] = read_file(demo_dir() / "DATA/USER/USER.DAT");
    return t;
}

void copy_demo(const fs::path& root) {
    fs::copy(demo_dir(), root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string printable(const std::string& s, bool line_breaks) {
    std::string out;
    for (char ch : s) {
        // Where char is signed, byte 0x80 would otherwise reach %02x as a negative int and print
        // as ffffff80.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += line_breaks ? "\\n\n" : "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\a') out += "\\a";
        else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

std::string first_difference(const std::string& want, const std::string& got) {
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    // With a difference at byte 100 both excerpts start at 60 and run to 159 at most. The start
    // never passes the end of the shorter string, so substr cannot throw.
    std::size_t from = i < 40 ? 0 : i - 40;
    return "first difference at byte " + std::to_string(i) + " (sizes " + std::to_string(want.size()) +
           " and " + std::to_string(got.size()) + ")\n  want: ..." + printable(want.substr(from, 100)) +
           "\n  got:  ..." + printable(got.substr(from, 100));
}

}  // namespace testutil
