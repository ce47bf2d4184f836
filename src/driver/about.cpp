/*
 * Sorts a command line into a conversion run or a request for text, and builds the usage and
 * version texts. Nothing is printed here: the texts are returned as strings, and the caller picks
 * the stream, as the checker does when it passes its own name to version_text. The recognised help
 * switch and the one the usage lists both come from dos::host_help_switch, so the two agree on
 * each host.
 */
#include "driver/about.h"

#include <cstring>

#include "platform/dos.h"

#ifndef ONEATOONEB_VERSION
#error "ONEATOONEB_VERSION comes from the project's version in CMakeLists.txt"
#endif

Request read_request(int argc, char** argv) {
    // Must come before argv[1] is read, since with no arguments that entry is null. It also means
    // "1ato1b NOCFG --help", with argc 3, converts.
    if (argc != 2) return Request::convert;
    const char* arg = argv[1];
    const char* host_switch = dos::host_help_switch();
    // The match is exact and case-sensitive, unlike the keywords: "--HELP" falls through to a
    // conversion. host_switch may be null, so it is tested before strcmp reads it.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
        (host_switch && std::strcmp(arg, host_switch) == 0))
        return Request::usage;
    if (std::strcmp(arg, "--version") == 0) return Request::version;
    return Request::convert;
}

std::string version_text(std::string_view program) {
    // The version is pasted between the neighbouring literals at compile time, so the macro has to
    // expand to a quoted string.
    return std::string(program) + " " ONEATOONEB_VERSION
                                  "\n"
                                  "Copyright (c) 2026-2027 the 1ato1b authors.\n"
                                  "MIT License: see the file LICENSE. There is NO WARRANTY.\n";
}

std::string converter_usage() {
    const char* host_switch = dos::host_help_switch();
    std::string help_line = "       1ato1b --help | -h | --version";
    // The std::string around " | " is needed because two char pointers cannot be added.
    if (host_switch) help_line += std::string(" | ") + host_switch;
    // help_line carries no newline of its own: the first "\n" after it ends that line, the second
    // leaves the blank one.
    return "Usage: 1ato1b [NOCFG] [NOIXT] [NOUSR]\n" + help_line +
           "\n"
           "\n"
           "Converts, in place, the bulletin-board installation whose node 1 directory\n"
           "is the working directory from release 1a to release 1b: the configuration\n"
           "files, the message indexes and the user data (NAME.DAT and USER.DAT are\n"
           "kept as NAME.V1A and USER.V1A). Convert a copy, check it first with\n"
           "1ato1b-check, and keep the original.\n"
           "\n"
           "  NOCFG   skip the configuration phase\n"
           "  NOIXT   skip the message index phase\n"
           "  NOUSR   skip the user data phase\n"
           "Keywords are read in any case and order; any other argument is ignored.\n"
           "\n"
           "Environment: DOS_DRIVE_C=DIR (and _D, ...) maps each DOS drive the\n"
           "installation names to a host directory; TZ is the time zone the dates of\n"
           "the user records are read in.\n"
           "\n"
           "Before converting it shows, on standard error, the directory, drives,\n"
           "phases and time zone, then waits for one key: ESC stops, any other key\n"
           "converts. The account goes to standard output, a summary after it to\n"
           "standard error: redirect both (2>&1) to keep a log of the run.\n"
           "\n"
           "Exit status: 0 \"Done.\" with no error reported (or ESC at the prompt),\n"
           "2 \"Done.\" with errors reported on the way, 1 the run stopped early.\n"
           "The manual page 1ato1b(1) says more.\n";
}
