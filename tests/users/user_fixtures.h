// Building user files the way the two releases wrote them, from readable
// descriptions, and a scratch installation whose data directory is
// C:\DATA\ on a temporary drive.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/main_cfg.h"
#include "config/store.h"
#include "platform/dos.h"
#include "support/cfgline.h"
#include "support/error.h"
#include "test_util.h"

namespace userfix {

// A value written into a field of `width`: its bytes, then ETX to the end.
inline std::string etx_field(const std::string& value, std::size_t width) {
    std::string s = value.substr(0, width);
    s.resize(width, '\x03');
    return s;
}

// A 448-byte 1a record: `filler` everywhere (the bytes no one reads), then
// each {offset, width, value} as the 1a programs wrote it.
struct FieldValue {
    std::size_t offset, width;
    std::string value;
};
inline std::string record_1a(const std::vector<FieldValue>& fields, char filler = '~') {
    std::string r(448, filler);
    for (auto& f : fields) r.replace(f.offset, f.width, etx_field(f.value, f.width));
    return r;
}

// Every field filled with a value of its own, the unread bytes with '~'; the
// 1a user of the reader's and the writer's tests.
inline std::string full_user_1a() {
    return record_1a({
        {0, 25, "Full Width Alias Name 25c"},
        {30, 25, "Real Name"},
        {62, 30, "Text A value"},
        {92, 30, "Text B value"},
        {124, 60, "Text C is sixty wide"},
        {186, 8, "TEXTD"},
        {194, 12, "Text E value"},
        {206, 8, "TF"},
        {214, 8, "TG8chars"},
        {222, 8, "06/30/90"},
        {235, 8, "01/02/70"},
        {243, 8, "12/31/89"},
        {251, 8, "00/00/00"},
        {261, 5, "12345"},
        {266, 5, "-1"},
        {271, 5, "0"},
        {276, 5, "32767"},
        {281, 5, "-9999"},
        {286, 5, "7"},
        {291, 5, "00042"},
        {296, 5, " 17"},
        {301, 5, "300"},
        {306, 5, "4x5"},
        {311, 5, ""},
        {318, 10, "4294967295"},
        {328, 5, "111"},
        {333, 10, "0000000001"},
        {343, 5, "-5"},
        {348, 10, "123456789"},
        {358, 10, ""},
        {370, 2, "90"},
        {372, 8, "0000001A"},
        {380, 2, "5"},
        {382, 8, "FFFFFFFF"},
        {390, 8, "80000000"},
        {398, 8, "1"},
        {408, 2, "05"},
        {410, 1, "X"},
        {411, 1, "y"},
        {412, 1, "c"},
        {414, 1, "Y"},
        {415, 1, "N"},
        {416, 1, "y"},
        {417, 1, " "},
        {418, 1, "Y"},
        {419, 1, "n"},
        {420, 1, "Y"},
        {421, 2, "15"},
        {423, 2, "15"},
    });
}

// Every field of the 1a record present but empty (ETX), the alias and
// real name set, as a freshly created 1a user.
inline std::string plain_user_1a(const std::string& alias, const std::string& real_name,
                                 const std::string& count_a = "") {
    std::vector<FieldValue> f = {
        {0, 25, alias}, {30, 25, real_name}, {62, 30, ""}, {92, 30, ""}, {124, 60, ""},
        {186, 8, ""},   {194, 12, ""},       {206, 8, ""}, {214, 8, ""}, {222, 8, ""},
        {235, 8, ""},   {243, 8, ""},        {251, 8, ""},
    };
    for (std::size_t off = 261; off < 316; off += 5) f.push_back({off, 5, off == 261 ? count_a : ""});
    for (auto [off, w] : std::vector<std::pair<std::size_t, std::size_t>>{{318, 10},
                                                                          {328, 5},
                                                                          {333, 10},
                                                                          {343, 5},
                                                                          {348, 10},
                                                                          {358, 10},
                                                                          {370, 2},
                                                                          {372, 8},
                                                                          {380, 2},
                                                                          {382, 8},
                                                                          {390, 8},
                                                                          {398, 8},
                                                                          {408, 2},
                                                                          {410, 1},
                                                                          {411, 1},
                                                                          {412, 1},
                                                                          {414, 7},
                                                                          {421, 2},
                                                                          {423, 2}})
        f.push_back({off, w, ""});
    return record_1a(f);
}

// A 1b record from its 14 lines, each a list of {value, width}; every line
// gets its CR LF.
using Line1b = std::vector<std::pair<std::string, std::size_t>>;
inline std::string record_1b(const std::vector<Line1b>& lines) {
    std::string r;
    for (auto& line : lines) {
        for (auto& [value, width] : line) r += etx_field(value, width);
        r += "\r\n";
    }
    return r;
}

// The 1b record of a user converted from plain_user_1a: every number 0,
// every text empty, the default letter sets, char_setting NUL.
inline std::string plain_user_1b(const std::string& alias, const std::string& real_name,
                                 const std::string& count_a = "0") {
    const std::string z = "0";
    return record_1b({
        {{alias, 25}, {real_name, 25}, {"", 8}},
        {{"", 30}, {"", 30}},
        {{"", 60}},
        {{"", 60}},
        {{"", 30}, {"", 30}, {"", 10}},
        {{"", 8}, {"", 12}, {"", 8}, {"", 8}, {z, 8}, {z, 8}, {z, 8}, {z, 8}},
        {{count_a, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}, {z, 5}},
        {{z, 10}, {z, 5}, {z, 10}, {z, 5}, {z, 10}, {z, 10}},
        {{z, 2}, {z, 8}, {z, 2}, {z, 8}, {z, 8}, {z, 8}},
        {{z, 2}, {std::string(1, '\0'), 1}, {z, 8}, {z, 2}, {z, 2}, {z, 4}, {z, 4}, {z, 4}, {z, 4}, {z, 2}},
        {{"ABCDEFGINOPQRSTUXZ&*", 40}, {"BCDEFILNOQRSTUVZ&*", 40}},
        {{"ABCDFILMPQRTY-", 40}, {"ADFLQR-", 40}},
        {{"", 48}},
        {{"", 48}},
    });
}

// A scratch installation on the scratch drive: data_dir is C:\DATA\ and
// its USER\ directory exists.
class Install {
public:
    Install() {
        set_text(sys_settings.data_dir, "C:\\DATA\\");
        testutil::make_dirs(user_dir());
    }
    std::string user_dir() const { return dir_ / "DATA/USER"; }
    std::string file(const std::string& name) const { return user_dir() + "/" + name; }
    void put(const std::string& name, const std::string& bytes) const {
        testutil::write_file(file(name), bytes);
    }
    std::string get(const std::string& name) const { return testutil::read_file(file(name)); }
    bool has(const std::string& name) const { return testutil::exists(file(name)); }
    const std::string& root() const { return dir_.path(); }

private:
    testutil::ScratchDrive dir_;
};

// The error report as the console shows it, up to the key wait.
inline std::string report(int line, const std::string& action, const std::string& object,
                          unsigned long access) {
    return testutil::report_block(line, action, object, access);
}

}  // namespace userfix
