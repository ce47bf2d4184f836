// What the programs say about themselves: the version, the converter's
// usage, and the one-argument requests for them.
#pragma once

#include <string>
#include <string_view>

// The whole command line asks for the usage or the version: exactly one
// argument, --help, -h (and the host's own, /? on Windows) or --version.
// Anything else, also these beside a keyword, is a conversion run, where
// every argument but the keywords is ignored.
enum class Request { convert, usage, version };
Request read_request(int argc, char** argv);

// "<program> <version>" with the copyright and licence lines, newline-ended.
std::string version_text(std::string_view program);

// The converter's usage, newline-ended.
std::string converter_usage();
