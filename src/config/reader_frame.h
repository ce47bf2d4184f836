// The frame that the 1a readers of LIBS.CFG, DIRS.CFG and XTRN.CFG share:
// opening and announcing the file, and allocating tables and records with
// the reader's fatal end when memory runs out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "support/error.h"

namespace reader_frame {

// The open stream of the configuration file at `path`, announced under
// `name`, or the program's end.
inline std::unique_ptr<dos::InStream> open(const CfgReadText& txt, const char* path,
                                           const char* name) {
    int fd = nopen(path, OPEN_READ);
    if (fd < 0) {
        txt.show_open_error(path);
        cfg_fatal();
    }
    auto in = dos::fdopen_read(fd);
    if (!in) {
        dos::close(fd);
        txt.show_fdopen_error(path);
        cfg_fatal();
    }
    txt.show_reading(name);
    return in;
}

// Room for `count` references. The size is reported in the 16 bits that the
// allocation message carries.
template <class T>
void alloc_table(const CfgReadText& txt, std::int16_t line, const char* name,
                 std::vector<std::unique_ptr<T>>& table, std::uint16_t count) {
    std::size_t bytes = sizeof(std::unique_ptr<T>) * count;
    if (!dos::alloc_ok(bytes))
        cfg_alloc_failed(txt, line, name, static_cast<std::uint16_t>(bytes));
    table.reserve(count);
}

// A zero-initialised record entered at the end of `table`.
template <class T>
T& alloc_record(const CfgReadText& txt, std::int16_t line, const char* name,
                std::vector<std::unique_ptr<T>>& table) {
    if (!dos::alloc_ok(sizeof(T))) cfg_alloc_failed(txt, line, name, sizeof(T));
    table.push_back(std::make_unique<T>());
    return *table.back();
}

}  // namespace reader_frame
