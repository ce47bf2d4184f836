// The bundled demo installation as the tests see it: copies of it, snapshots
// of whole trees and the tree a complete conversion leaves, with readable
// bytes for failure messages.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testutil {

// Relative path ('/' between names) to the bytes of every regular file.
using Tree = std::map<std::string, std::string>;

// examples/demo, and the release 1b files a conversion of it must write.
const std::filesystem::path& demo_dir();
const std::filesystem::path& demo_expected_dir();

Tree snapshot(const std::filesystem::path& root);
// The demo as a complete conversion leaves it: every converted file in its
// 1b form, the old user files kept as NAME.V1A and USER.V1A.
Tree converted_demo();
// A fresh copy of the demo in `root`.
void copy_demo(const std::filesystem::path& root);

// Readable bytes for failure messages: \r \n \t \a and other bytes outside
// printable ASCII escaped. With `line_breaks` every \n also ends the line,
// for whole console transcripts.
std::string printable(const std::string& s, bool line_breaks = false);
// Where two byte strings part, with some context, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got);

}  // namespace testutil
