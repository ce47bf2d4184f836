/*
 * Shows errors on the console, records them in the run log and opens or replaces files with those
 * reports built in. Reader messages pass through reader_vsay(), which formats them a second way
 * when events are kept. Full reports come from report_error(), which stops for a key. A flag
 * shared by the whole file remembers that an error was shown, until it is reset.
 */
#include "support/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "support/run_log.h"
#include "support/word_list.h"

namespace {
bool g_error_shown = false;
}  // namespace

namespace {

// Each action's word, bound to its code.
constexpr WordOf<std::int8_t> action_words[] = {
    {FAIL_OPENING, "opening"},
    {FAIL_CLOSING, "closeing"},
    {FAIL_FDOPEN, "fdopen"},
    {FAIL_READING, "reading"},
    {FAIL_WRITING, "writing"},
    {FAIL_REMOVING, "removing"},
    {FAIL_ALLOCATING, "allocating memory"},
    {FAIL_CHECKING, "checking"},
    {FAIL_CHECKING_LENGTH, "checking length"},
    {FAIL_EXECUTING, "executing"},
};

}  // namespace

const char* error_action_word(int action) {
    // The words are literals: each view is a whole C text.
    return word_of(action_words, static_cast<std::int8_t>(action), "UNKNOWN").data();
}

void reader_vsay(const char* fmt, va_list ap) {
    // The converter prints, and keeps nothing.
    if (!run_log.keep_events) {
        std::vprintf(fmt, ap);
        return;
    }
    // A va_list can be walked only once, so the measuring pass uses a copy and leaves `ap` for the
    // pass that writes.
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, again);
    va_end(again);
    if (n < 0) return;
    // The extra byte takes the NUL that vsnprintf() writes; it is dropped again below so that the
    // log's text does not end in one.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.pop_back();
    // The text is already formatted, so it must not serve as a format again: a percent sign in a
    // path would be read as a conversion.
    std::fputs(text.c_str(), stdout);
    run_log.said(RunEventKind::reader_message, text);
}

// This does not set the error flag; a caller whose message should count must call
// note_error_shown() itself.
void reader_say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    reader_vsay(fmt, ap);
    va_end(ap);
}

// The templates are data of the record; each is printed in one place. Its
// progress lines are no message of the run log.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void CfgReadText::show_open_error(const char* path) const { reader_say(open_error, path); }
void CfgReadText::show_reading(const char* name) const { std::printf(reading, name); }
void CfgReadText::show_read_done(const char* name) const { std::printf(read_done, name); }
void CfgReadText::show_alloc_error(unsigned bytes) const { reader_say(alloc_error, bytes); }
void CfgReadText::show_fdopen_error(const char* path) const { reader_say(fdopen_error, path); }
void CfgReadText::show_line_error(int line, const char* name) const { reader_say(line_error, line, name); }
#pragma GCC diagnostic pop

// The fields are filled by position, so the order here must follow the struct, and each template's
// conversions must match the arguments its show_ member passes.
CfgReadText default_cfg_read_text() {
    return CfgReadText{
        "\a\nError opening %s for read.\n",
        "\nReading %s...",
        "\rRead %s       ",
        "\a\nError allocating %u bytes of memory\n",
        "\a\nfdopen() error with %s\n",
        "\a\nERROR: Line %d in %s\n\n",
    };
}

// `access` is printed in decimal and hex, so 770 shows as 770 (302h). It is not always an access
// mode: write_cfg_file() passes the content's size when a write fails.
void report_error(ReportSite site, const char* source, int action, const char* object, std::uint32_t access) {
    note_error_shown();
    ++run_log.counts.reports;
    std::printf("\a\r\nERROR -   source: %s", source);
    std::printf("\a\r\n            line: %d", static_cast<int>(site));
    std::printf("\a\r\n          action: %s", error_action_word(action));
    std::printf("\a\r\n          object: %s", object);
    std::printf("\a\r\n          access: %lu (%lxh)", static_cast<unsigned long>(access),
                static_cast<unsigned long>(access));
    std::printf("\r\n\r\n<Hit any key>\n");
    dos::read_key();
    int err = dos::last_error();
    if (err) {
        std::printf("\r\n  error no: %02Xh %s", static_cast<unsigned>(err), dos::error_text(err).c_str());
        dos::clear_last_error();
    }
    // The log gets the code saved in `err`, because the pending error has been cleared by now.
    run_log.report(site, action, object, access, err);
}

void cfg_alloc_failed(const CfgReadText& txt, std::int16_t line, const char* name, std::uint16_t bytes) {
    txt.show_line_error(line, name);
    txt.show_alloc_error(bytes);
    cfg_fatal();
}

void cfg_fatal() { dos::exit_program(1); }

long file_size_by_name(const char* path) { return dos::find_file_size(path); }

// Makes up to 51 attempts: the first eleven without a pause, the other forty after 50 ms each,
// about two seconds in all. Only EACCES is retried; any other failure returns at once without a
// message, leaving the report to the caller.
int nopen(const char* path, std::uint16_t access) {
    int fd = -1;
    for (int attempt = 0; attempt <= 50; ++attempt) {
        if (attempt > 10) dos::pause_ms(50);
        fd = dos::open(path, access);
        if (fd >= 0 || dos::last_error() != EACCES) return fd;
    }
    // A string_view is printed by its length, which printf() takes as an int.
    std::printf("\a\n%.*s\n\a\n", static_cast<int>(ACCESS_DENIED_LINE.size()), ACCESS_DENIED_LINE.data());
    run_log.said(RunEventKind::access_denied, ACCESS_DENIED_LINE);
    note_error_shown();
    return -1;
}

// When access stays denied, the operator sees two messages: the line from nopen(), then the full
// report with its wait for a key.
bool write_cfg_file(ReportSite site, const char* path, std::string_view content) {
    constexpr std::uint16_t access = OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE;
    int fd = nopen(path, access);
    if (fd < 0) {
        report_error(site, REPORT_SOURCE, FAIL_OPENING, path, access);
        return false;
    }
    bool ok = dos::replace(fd, content);
    // Closed before any report, since report_error() waits for a key and the file would stay open
    // meanwhile.
    dos::close(fd);
    if (!ok)
        report_error(site, REPORT_SOURCE, FAIL_WRITING, path, static_cast<std::uint32_t>(content.size()));
    return ok;
}

void note_error_shown() { g_error_shown = true; }
bool error_was_shown() { return g_error_shown; }
void reset_error_shown() { g_error_shown = false; }
