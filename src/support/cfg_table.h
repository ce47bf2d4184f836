// A configuration layout as data: one row per labelled line, in file order,
// bound to its field at compile time. The 1b writer and the 1b reader walk
// the same rows; irregular lines stay plain code next to the table.
//
// A row reads either through the reader's shared work buffer (numbers,
// flags, yes/no lines: at end of file they convert whatever the buffer last
// held) or straight into its text field (at end of file the field keeps
// what it held). Which of the two a line does is part of its layout.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/cfgline.h"

template <class Rec>
struct CfgLine {
    std::string_view label;  // written, never read back
    std::uint8_t max_len;    // what the reader keeps of the line
    // Formats the field's value for the writer.
    void (*put)(const Rec&, std::string& value);
    // Converts the read value into the field (null: nothing to convert).
    void (*get)(Rec&, char* value);
    // For a text read straight into its field: that field's storage.
    char* (*direct)(Rec&) = nullptr;
};

namespace cfg_rows {

template <class T>
void put_number(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, r.ptr);
}

template <class T>
void put_hex(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf,
                           static_cast<std::make_unsigned_t<T>>(v), 16);
    out.assign(buf, r.ptr);
}

template <class M>
struct owner;
template <class Rec, class M>
struct owner<M Rec::*> {
    using type = Rec;
};
template <auto Field>
using owner_t = typename owner<decltype(Field)>::type;

}  // namespace cfg_rows

// A text read straight into its field; written as it stands.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> text_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, std::string& v) { v = (r.*Field); },
            nullptr,
            [](Rec& r) -> char* { return r.*Field; }};
}

// The same, upper-cased after reading.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> upper_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, std::string& v) { v = (r.*Field); },
            [](Rec& r, char*) { upper_in_place(r.*Field); },
            [](Rec& r) -> char* { return r.*Field; }};
}

// A decimal number through the work buffer; the field keeps the low bits.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> dec_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, std::string& v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                if constexpr (sizeof(T) == 1)
                    cfg_rows::put_number(v, static_cast<int>(r.*Field));
                else
                    cfg_rows::put_number(v, r.*Field);
            },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                r.*Field = static_cast<T>(dec_value(v));
            }};
}

// A hexadecimal number through the work buffer, written in upper case
// without prefix or leading zeros.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> hex_row(std::string_view label, std::uint8_t max_len) {
    return {label, max_len,
            [](const Rec& r, std::string& v) {
                cfg_rows::put_hex(v, r.*Field);
                for (char& c : v)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                r.*Field = static_cast<T>(hex_to_ulong(v));
            }};
}

// One bit of a flag field as a yes/no line through the work buffer.
template <auto Field, auto Bit, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> yes_no_row(std::string_view label, std::uint8_t max_len = 3) {
    return {label, max_len,
            [](const Rec& r, std::string& v) { v = yes_no_text((r.*Field & Bit) != 0); },
            [](Rec& r, char* v) {
                using T = std::remove_cvref_t<decltype(r.*Field)>;
                if (yes_value(v))
                    r.*Field = static_cast<T>(r.*Field | Bit);
                else
                    r.*Field = static_cast<T>(r.*Field & ~Bit);
            }};
}

// A flag set as its letters through the work buffer.
template <auto Field, class Rec = cfg_rows::owner_t<Field>>
constexpr CfgLine<Rec> flags_row(std::string_view label, std::uint8_t max_len = 27) {
    return {label, max_len,
            [](const Rec& r, std::string& v) {
                char buf[28];
                v = flags_to_letters(r.*Field, buf);
            },
            [](Rec& r, char* v) { r.*Field = letters_to_flags(v); }};
}

// Appends the rows' lines for `rec`.
template <class Rec>
void write_rows(std::string& out, const Rec& rec, std::span<const CfgLine<Rec>> rows) {
    std::string value;
    for (const auto& row : rows) {
        value.clear();
        row.put(rec, value);
        write_cfg_line(out, value, row.label);
    }
}

// Reads the rows' lines into `rec`, in order, through `work` (at least 256
// bytes) or straight into the field.
template <class Rec>
void read_rows(dos::InStream& in, std::int16_t& line_no, char* work, Rec& rec,
               std::span<const CfgLine<Rec>> rows) {
    for (const auto& row : rows) {
        char* into = row.direct ? row.direct(rec) : work;
        read_cfg_line(line_no, into, row.max_len, in);
        if (row.get) row.get(rec, into);
    }
}
