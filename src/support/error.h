// The common error report, the fatal exit of the configuration readers,
// opening with sharing and retries, and the message templates that the
// driver hands to every reader.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "support/report_site.h"

using dos::OPEN_CREATE;
using dos::OPEN_READ;
using dos::OPEN_TRUNCATE;
using dos::OPEN_WRITE;

// What failed, as the error report names it.
enum ErrorAction : std::int8_t {
    FAIL_OPENING = 0,
    FAIL_CLOSING = 1,
    FAIL_FDOPEN = 2,
    FAIL_READING = 3,
    FAIL_WRITING = 4,
    FAIL_REMOVING = 5,
    FAIL_ALLOCATING = 6,
    FAIL_CHECKING = 7,
    FAIL_CHECKING_LENGTH = 8,
    FAIL_EXECUTING = 9,
};

// The word shown for an action code; codes outside the table are "UNKNOWN".
const char* error_action_word(int action);

// The six message templates of the configuration readers. Printing goes
// through the members so that the templates stay printf templates.
struct CfgReadText {
    const char* open_error;    // path
    const char* reading;       // file name
    const char* read_done;     // file name
    const char* alloc_error;   // bytes
    const char* fdopen_error;  // path
    const char* line_error;    // line count, file name

    void show_open_error(const char* path) const;
    void show_reading(const char* name) const;
    void show_read_done(const char* name) const;
    void show_alloc_error(unsigned bytes) const;
    void show_fdopen_error(const char* path) const;
    void show_line_error(int line, const char* name) const;
};

// The templates the converter's driver fills the record with.
CfgReadText default_cfg_read_text();

// A reader's message (an open that failed, a line in error and what is
// wrong with it): printed as it stands, and kept in the run log when it
// keeps events.
void reader_say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void reader_vsay(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// The source that every report of the conversion names.
constexpr const char* REPORT_SOURCE = "1ato1b";

// Prints the report block, waits for a key, then shows and clears a pending
// system error. Counts as an error shown for the exit status, and goes into
// the run log.
void report_error(ReportSite site, const char* source, int action, const char* object, std::uint32_t access);

// A reader ran out of memory: its line and allocation messages, exit 1.
[[noreturn]] void cfg_alloc_failed(const CfgReadText& txt, std::int16_t line, const char* name,
                                   std::uint16_t bytes);

// A reader's fatal end, after its own messages.
[[noreturn]] void cfg_fatal();

long file_size_by_name(const char* path);

// Opens with the sharing of the access mode, retrying while access is
// denied: 10 retries at once, then 40 after 50 ms each.
constexpr std::string_view ACCESS_DENIED_LINE = "NOPEN: ACCESS DENIED";
int nopen(const char* path, std::uint16_t access);

// Replaces a configuration file with `content`: opened as the writers open
// it (access 770), then replaced safely. Failures are reported under
// `site` and leave the old file as it was. Returns success.
bool write_cfg_file(ReportSite site, const char* path, std::string_view content);

// Whether any error (a report, or a reader's non-fatal message) was shown:
// a run that still reaches its end then exits with status 2.
void note_error_shown();
bool error_was_shown();
void reset_error_shown();
