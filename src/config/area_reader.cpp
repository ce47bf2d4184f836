/*
 * Opens a file of the control directory, reads counted lines from it and reports problems against
 * the current line. Reading is possible from construction until finish(), which gives up the
 * stream.
 */
#include "config/area_reader.h"

#include <cstdarg>
#include <cstdio>

#include "config/node_cfg.h"
#include "config/reader_frame.h"
#include "config/store.h"
#include "support/cfgline.h"

// Only the pointer to the name is kept, so the string must outlive the reader.
AreaReader::AreaReader(const CfgReadText& txt, const char* name) : txt_(txt), name_(name) {
    std::string path = std::string(node_settings.ctrl_dir) + name;
    in_ = reader_frame::open(txt_, path.c_str(), name_);
}

bool AreaReader::read_into(char* into, int max_len) {
    return read_cfg_line(line, into, max_len, *in_);
}

void AreaReader::fatal(const char* fmt, ...) {
    txt_.show_line_error(line, name_);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    cfg_fatal();
}

void AreaReader::warn(const char* fmt, ...) {
    txt_.show_line_error(line, name_);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    note_error_shown();
}

void AreaReader::need(std::size_t bytes) {
    // The message carries 16 bits: a refused 70000 bytes shows as 4464.
    if (!dos::alloc_ok(bytes)) cfg_alloc_failed(txt_, line, name_, static_cast<std::uint16_t>(bytes));
}

void AreaReader::finish() {
    in_.reset();
    txt_.show_read_done(name_);
}
