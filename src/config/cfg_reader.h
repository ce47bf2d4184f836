// The reading of one configuration file: the stream of the file in its
// directory, announced when opened and when finished; the counted lines read
// through one work buffer or straight into their fields; the fatal and the
// warning messages that name the line; the allocation requests that end the
// program when refused; and the counted list (count line, limit, table,
// records, "incorrect") that most files hold.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/counted_table.h"
#include "platform/dos.h"
#include "support/cfg_table.h"
#include "support/error.h"

// How a counted list of a file reads. Every template prints one number at
// most: the limit for `over_max`, none for the others.
struct CountedList {
    unsigned max;                     // a count above this is fatal
    const char* over_max;             // with the limit as %u
    const char* none = nullptr;       // when set, a count of 0 is fatal with it
    const char* incorrect = nullptr;  // when set, a list that ends early is fatal
                                      // with it; without, the list keeps what was read
};

class CfgReader {
public:
    // How the file is opened: with the sharing of a read and its retries,
    // then a stream over the handle (open and fdopen messages); or as a
    // plain stream by path (the open message only).
    enum class Open { shared, plain };

    // Opens `path` (the file its format's path function names) or ends the
    // program with the open or fdopen message; then announces the reading
    // of `name`.
    CfgReader(const CfgReadText& txt, const std::string& path, const char* name, Open how = Open::shared);
    CfgReader(const CfgReader&) = delete;
    CfgReader& operator=(const CfgReader&) = delete;

    // Reads the next line, cut to Max, into the work buffer. At end of file
    // returns false and leaves the buffer and the line count as they were.
    template <int Max>
    bool read() {
        static_assert(Max > 0 && Max < static_cast<int>(sizeof work), "longer than the work buffer");
        return read_cfg_line(line, work, Max, *in_);
    }
    // The same straight into a text field, which keeps what it held at end
    // of file.
    template <int Max, std::size_t N>
    bool read_into(char (&field)[N]) {
        static_assert(Max > 0 && static_cast<std::size_t>(Max) < N, "the field cannot hold the line");
        return read_cfg_line(line, field, Max, *in_);
    }
    // True once a read met the end of the file (also after a last line
    // without LF).
    bool eof() const { return in_->eof(); }

    // The lines of `rows` into `rec`, in order.
    template <class Rec>
    void rows(Rec& rec, std::span<const CfgLine<Rec>> rows) {
        read_rows(*in_, line, work, rec, rows);
    }
    template <class Rec>
    bool row(Rec& rec, const CfgLine<Rec>& row) {
        return read_row(*in_, line, work, rec, row);
    }

    // The line message, then `fmt`; ends the program.
    [[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The line message, then `fmt`; reading goes on. Counts as an error shown.
    void warn(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Asks the allocation seam for `bytes`; when refused, ends the program
    // with the allocation message (the size in the 16 bits it carries).
    void need(std::size_t bytes);
    // A zero-initialised record entered at the end of `table`, asked for
    // first.
    template <class T>
    T& add(std::vector<std::unique_ptr<T>>& table) {
        need(sizeof(T));
        table.push_back(std::make_unique<T>());
        return *table.back();
    }
    // The same for a table that holds its records side by side (asked for
    // one by one all the same).
    template <class T>
    T& add(std::vector<T>& table) {
        need(sizeof(T));
        return table.emplace_back();
    }

    // A counted list as most files hold it: its count line into
    // `table.count` (read_count), then that many records (read_table).
    template <class T, class ReadOne>
    void read_list(CountedTable<T>& table, const CountedList& list, ReadOne&& read_one) {
        read_count(table.count, list);
        read_table(table, table.count, list, std::forward<ReadOne>(read_one));
    }

    // A list whose count is read otherwise (as a row of its record): the
    // checks of the count, then read_table().
    void check_count(unsigned count, const CountedList& list);
    // Reads the records of a list of `count` into `table`, which is emptied
    // and made room for (asked of the seam when count is not 0). Each call
    // of `read_one()` reads one record: it enters the record with add() once
    // the record has begun, and returns false when the file ended first; a
    // record entered by that call is then dropped and the list ends. The
    // table is asked for as a place per record the size of a pointer,
    // whether it holds pointers or the records themselves.
    template <class T, class ReadOne>
    void read_table(std::vector<T>& table, unsigned count, const CountedList& list, ReadOne&& read_one) {
        static_assert(sizeof(std::unique_ptr<int>) == sizeof(int*));
        table.clear();
        if (count != 0) {
            need(count * sizeof(void*));
            table.reserve(count);
        }
        while (table.size() < count) {
            std::size_t had = table.size();
            if (!read_one()) {
                table.resize(had);
                break;
            }
        }
        if (table.size() < count && list.incorrect) fail(list.incorrect);
    }

    // Closes the file and announces the end of the reading.
    void finish();

    dos::InStream& stream() { return *in_; }
    const CfgReadText& text() const { return txt_; }
    const char* name() const { return name_; }

    std::int16_t line = 0;
    char work[256] = {};  // empty at each reading

private:
    // The count line of a list (5 characters through the work buffer) into
    // `count`, then its checks. A count line missing at the end of the file
    // counts what the work buffer holds.
    void read_count(std::uint16_t& count, const CountedList& list);
    // The line message, then `fmt`.
    void show(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
    // fatal() for a template kept as data, with at most one number.
    [[noreturn]] void fail(const char* tmpl, unsigned value = 0);

    CfgReadText txt_;
    const char* name_;
    std::unique_ptr<dos::InStream> in_;
};
