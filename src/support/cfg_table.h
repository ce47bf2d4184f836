// A configuration layout as data: one row per labelled line, in file order,
// bound to its field at compile time. The 1b writer and the 1b reader walk
// the same rows; irregular lines stay plain code next to the table.
//
// A row reads either through the reader's shared work buffer (numbers,
// flags, yes/no lines: at end of file they convert whatever the buffer last
// held) or straight into its text field (at end of file the field keeps
// what it held). Which of the two a line does is part of its layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/cfgline.h"
#include "support/codec.h"

// Room for a value that a row formats (a number, the flag letters).
struct ValueRoom {
    char text[40];
};

template <class Rec>
struct CfgLine {
    CfgLabel label;        // written, never read back
    std::uint8_t max_len;  // what the reader keeps of the line
    // The field's value for the writer: a view of the field, of a fixed
    // word, or of the text formatted into `room`.
    std::string_view (*put)(const Rec&, ValueRoom& room);
    // Converts the read value into the field (null: nothing to convert).
    void (*get)(Rec&, char* value);
    // For a text read straight into its field: that field's storage.
    char* (*direct)(Rec&) = nullptr;
};

namespace cfg_rows {

// A short fixed text as a template argument (directory names, fixed values).
template <std::size_t N>
struct FixedText {
    char text[N] = {};
    constexpr FixedText(const char (&t)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = t[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <class M>
struct owner;
template <class Rec, class M>
struct owner<M Rec::*> {
    using type = Rec;
};
template <auto Field>
using owner_t = typename owner<decltype(Field)>::type;

// The number of characters a text field holds.
template <auto Field>
constexpr std::size_t capacity() {
    using T = std::remove_cvref_t<decltype(std::declval<owner_t<Field>&>().*Field)>;
    static_assert(std::is_array_v<T>, "a text row needs a text field");
    return std::extent_v<T> - 1;
}

// A text field up to its NUL, at most `Most` characters: by default the 40
// that a line keeps of a value.
template <std::size_t Most = 40, std::size_t N>
std::string_view value_of(const char (&field)[N]) {
    constexpr std::size_t most = N < Most ? N : Most;
    return {field, first_of<'\0'>(field, most)};
}

// dec_value of a value read through a reader's work buffer, whose first
// eight bytes can always be looked at: the usual number, one to seven
// digits and then another byte (its NUL or not), is read at once.
inline std::int32_t work_dec_value(const char* work) {
    DecDigits d = dec_digits(work, 8);
    if (d.count - 1 < 7) return static_cast<std::int32_t>(d.value);
    return dec_value(work);
}

// A number's digits in `room`; those of the small fields all at once.
template <class T>
std::string_view dec_value_of(T value, ValueRoom& room) {
    if constexpr (sizeof(T) <= 2) return {room.text, put_dec_short(room.text, value)};
    else return {room.text, static_cast<std::size_t>(put_dec(room.text, value) - room.text)};
}

}  // namespace cfg_rows

// A text read straight into its field; written as it stands. The field
// must hold the line.
template <auto Field, int MaxLen, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> text_row(std::string_view label) {
    static_assert(MaxLen > 0 && MaxLen <= 255);
    static_assert(static_cast<std::size_t>(MaxLen) <= cfg_rows::capacity<Field>(),
                  "the field cannot hold the line");
    return {label, MaxLen, [](const Rec& r, ValueRoom&) { return cfg_rows::value_of(r.*Field); }, nullptr,
            [](Rec& r) -> char* { return r.*Field; }};
}

// The same, upper-cased after reading.
template <auto Field, int MaxLen, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> upper_row(std::string_view label) {
    CfgLine<Rec> row = text_row<Field, MaxLen>(label);
    row.get = [](Rec& r, char*) { upper_text(r.*Field); };
    return row;
}

// A decimal number through the work buffer; the field keeps the low bits.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> dec_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, ValueRoom& room) { return cfg_rows::dec_value_of(r.*Field, room); },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                r.*Field = static_cast<T>(cfg_rows::work_dec_value(v));
            }};
}

// A hexadecimal number through the work buffer, written in upper case (or
// lower) without prefix or leading zeros.
template <auto Field, bool Upper = true, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> hex_row(std::string_view label, std::uint8_t max_len) {
    static_assert(std::is_unsigned_v<std::remove_cvref_t<decltype(std::declval<Rec&>().*Field)>>);
    return {label, max_len,
            [](const Rec& r, ValueRoom& room) {
                return std::string_view(
                    room.text, static_cast<std::size_t>(put_hex(room.text, r.*Field, Upper) - room.text));
            },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                r.*Field = static_cast<T>(hex_to_ulong(v));
            }};
}
template <auto Field>
constexpr auto lower_hex_row(std::string_view label, std::uint8_t max_len) {
    return hex_row<Field, false>(label, max_len);
}

// A line that no field backs: written with an empty value, read through the
// work buffer and dropped.
template <class Rec>
constexpr CfgLine<Rec> ignored_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len, [](const Rec&, ValueRoom&) { return std::string_view(); }, nullptr};
}

// The same with a fixed value that the writer always writes.
template <cfg_rows::FixedText Value, class Rec>
constexpr CfgLine<Rec> fixed_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len, [](const Rec&, ValueRoom&) { return Value.view(); }, nullptr};
}

// A directory stored as <parent>\<Name>\ and kept in the file as its
// parent: written cut before the first "\<Name>\" (exact case; written
// whole without one), read through the work buffer, optionally upper-cased
// there, completed with a backslash unless it ends in one (an empty value
// doesn't) and with "<Name>\", then copied into the field.
template <auto Field, cfg_rows::FixedText Name, bool Upper = false, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> parent_dir_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, ValueRoom&) {
                std::string_view v = cfg_rows::value_of<sizeof(r.*Field)>(r.*Field);
                std::string part = "\\" + std::string(Name.view()) + "\\";
                if (auto at = v.find(part); at != std::string_view::npos) v = v.substr(0, at);
                return v;
            },
            [](Rec& r, char* v) {
                if (Upper) upper_in_place(v);
                std::size_t n = std::char_traits<char>::length(v);
                // The work buffer holds 256 bytes; a read value is far shorter.
                if (n > 255 - Name.view().size() - 2) n = 255 - Name.view().size() - 2;
                if (n == 0 || v[n - 1] != '\\') v[n++] = '\\';
                for (char c : Name.view()) v[n++] = c;
                v[n++] = '\\';
                v[n] = '\0';
                set_text(r.*Field, v);
            }};
}

// One bit of a flag field as a yes/no line through the work buffer.
template <auto Field, auto Bit, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> yes_no_row(std::string_view label, std::uint8_t max_len = 3) {
    return {label, max_len, [](const Rec& r, ValueRoom&) { return yes_no_text((r.*Field & Bit) != 0); },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                if (yes_value(v)) r.*Field = static_cast<T>(r.*Field | Bit);
                else r.*Field = static_cast<T>(r.*Field & ~Bit);
            }};
}

// An option of three values in two bits: No (Allowed clear), Yes (Allowed
// alone) or the third word (More too). Written as the word; read by its
// first letter, which sets the bits of its value (others set nothing).
enum class ThreeWay : std::uint8_t { no, yes, more };
using ThreeWayWords = WordOf<ThreeWay>[3];
inline constexpr ThreeWayWords yes_only_no = {
    {ThreeWay::no, "No"}, {ThreeWay::yes, "Yes"}, {ThreeWay::more, "Only"}};
inline constexpr ThreeWayWords yes_last_no = {
    {ThreeWay::no, "No"}, {ThreeWay::yes, "Yes"}, {ThreeWay::more, "Last"}};

template <auto Field, auto Allowed, auto More, const ThreeWayWords& Words,
          class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> three_way_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, ValueRoom&) {
                ThreeWay w = !(r.*Field & Allowed) ? ThreeWay::no
                             : (r.*Field & More)   ? ThreeWay::more
                                                   : ThreeWay::yes;
                return word_of(Words, w, "");
            },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                auto w = value_of_letter(Words, v[0]);
                if (w == ThreeWay::yes) r.*Field = static_cast<T>(r.*Field | Allowed);
                else if (w == ThreeWay::more) r.*Field = static_cast<T>(r.*Field | Allowed | More);
            }};
}

// A flag set as its letters through the work buffer.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> flags_row(std::string_view label, std::uint8_t max_len = 27) {
    return {label, max_len,
            [](const Rec& r, ValueRoom& room) {
                static_assert(sizeof room.text >= 28);
                flags_to_letters(r.*Field, room.text);
                return std::string_view(room.text, room.text[26] == '!' ? 27 : 26);
            },
            [](Rec& r, char* v) { r.*Field = letters_to_flags(v); }};
}

// Puts the rows' lines for `rec`.
template <class Rec>
void write_rows(CfgLines& lines, const Rec& rec, std::span<const CfgLine<Rec>> rows) {
    ValueRoom room;
    for (const auto& row : rows) lines.put(row.put(rec, room), row.label);
}
// Appends them.
template <class Rec>
void write_rows(std::string& out, const Rec& rec, std::span<const CfgLine<Rec>> rows) {
    CfgLines lines(out);
    write_rows(lines, rec, rows);
}

// The first `n` records of a table, group by group (groups 0 to `groups` -
// 1; a record of another group is left out), each group in table order:
// one array, sorted by counting, and where each group begins in it.
template <class T>
struct Grouped {
    std::vector<const T*> order;
    std::vector<std::uint32_t> start;  // groups + 1 places

    template <class GroupOf>
    Grouped(const std::vector<T>& table, std::size_t n, std::size_t groups, GroupOf&& group_of)
        : start(groups + 1, 0) {
        for (std::size_t i = 0; i < n; ++i)
            if (std::size_t g = group_of(table[i]); g < groups) ++start[g + 1];
        for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
        order.resize(start[groups]);
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            if (std::size_t g = group_of(table[i]); g < groups) order[next[g]++] = &table[i];
    }
    std::span<const T* const> group(std::size_t g) const {
        return {order.data() + start[g], order.data() + start[g + 1]};
    }
};

// Reads one row's line into `rec`, through `work` (at least 256 bytes) or
// straight into the field. Returns whether a line was read. Inline, as the
// line reading is: a call per row costs as much as the row.
template <class Rec>
[[gnu::always_inline]] inline bool read_row(dos::InStream& in, std::int16_t& line_no, char* work, Rec& rec,
                                            const CfgLine<Rec>& row) {
    char* into = row.direct ? row.direct(rec) : work;
    bool got = read_cfg_line(line_no, into, row.max_len, in);
    if (row.get) row.get(rec, into);
    return got;
}

// Reads the rows' lines into `rec`, in order, through `work` (at least 256
// bytes) or straight into the field.
template <class Rec>
void read_rows(dos::InStream& in, std::int16_t& line_no, char* work, Rec& rec,
               std::span<const CfgLine<Rec>> rows) {
    for (const auto& row : rows) read_row(in, line_no, work, rec, row);
}
