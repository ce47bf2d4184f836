// The frame that the GRPS.CFG, SUBS.CFG and QNET.CFG readers share: the file
// in the control directory opened and announced, counted lines read through
// one work buffer, fatal checks that name the line, the closing announcement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos.h"
#include "support/error.h"

class AreaReader {
public:
    // Opens ctrl_dir + name or ends the program with the open or fdopen
    // message; then announces the reading.
    AreaReader(const CfgReadText& txt, const char* name);

    // Reads the next line into `into` (the work buffer by default).
    bool read(int max_len) { return read_into(work, max_len); }
    bool read_into(char* into, int max_len);
    bool eof() const { return in_->eof(); }

    // The line message, then `fmt`; ends the program.
    [[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The line message, then `fmt`; reading goes on. Counts as an error shown.
    void warn(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Asks the allocation seam for `bytes`; when refused, ends the program
    // with the allocation message.
    void need(std::size_t bytes);

    // Closes the file and announces the end of the reading.
    void finish();

    dos::InStream& stream() { return *in_; }
    const CfgReadText& text() const { return txt_; }
    const char* name() const { return name_; }

    std::int16_t line = 0;
    char work[256] = {};  // empty at each reading

private:
    CfgReadText txt_;
    const char* name_;
    std::unique_ptr<dos::InStream> in_;
};
