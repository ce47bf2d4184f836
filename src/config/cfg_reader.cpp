/*
 * Ties one configuration file to one stream and to the messages about it. The constructor returns
 * only with the stream open, so reads use in_ untested until finish() drops it. Later failures
 * carry the line count and the file name and end the program; only warn() returns to its caller.
 */
#include "config/cfg_reader.h"

#include <cstdarg>
#include <cstdio>
#include <string>

CfgReader::CfgReader(const CfgReadText& txt, const std::string& path, const char* name, Open how)
    : txt_(txt), name_(name) {
    if (how == Open::plain) {
        in_ = dos::fopen_read(path);
        if (!in_) {
            txt_.show_open_error(path.c_str());
            cfg_fatal();
        }
    } else {
        int fd = nopen(path.c_str(), OPEN_READ);
        if (fd < 0) {
            txt_.show_open_error(path.c_str());
            cfg_fatal();
        }
        in_ = dos::fdopen_read(fd);
        if (!in_) {
            // No stream took over the handle, so it is closed by hand.
            dos::close(fd);
            txt_.show_fdopen_error(path.c_str());
            cfg_fatal();
        }
    }
    txt_.show_reading(name_);
}

void CfgReader::show(const char* fmt, va_list ap) {
    txt_.show_line_error(line, name_);
    reader_vsay(fmt, ap);
}

void CfgReader::fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    show(fmt, ap);
    va_end(ap);
    cfg_fatal();
}

void CfgReader::warn(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    show(fmt, ap);
    va_end(ap);
    note_error_shown();
}

// The list templates are data of their files; each is printed here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void CfgReader::fail(const char* tmpl, unsigned value) {
    txt_.show_line_error(line, name_);
    reader_say(tmpl, value);
    cfg_fatal();
}
#pragma GCC diagnostic pop

void CfgReader::need(std::size_t bytes) {
    // The message carries the size modulo 65536: a refused request for 160000 bytes is reported as
    // 28928.
    if (!dos::alloc_ok(bytes)) cfg_alloc_failed(txt_, line, name_, static_cast<std::uint16_t>(bytes));
}

void CfgReader::read_count(std::uint16_t& count, const CountedList& list) {
    read<5>();
    count = static_cast<std::uint16_t>(cfg_rows::work_dec_value(work));
    check_count(count, list);
}

void CfgReader::check_count(unsigned count, const CountedList& list) {
    // A count equal to the limit passes, and so does 0 in a list without a `none` message, which
    // then has no records to read.
    if (count > list.max) fail(list.over_max, list.max);
    if (count == 0 && list.none) fail(list.none);
}

void CfgReader::finish() {
    in_.reset();
    txt_.show_read_done(name_);
}
