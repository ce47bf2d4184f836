// User data: the working user record, the 1a user file (USER.V1A) and its
// reader, the 1b user file (USER.DAT) and its writer, the name list, and
// the user phase that ties them together.
//
// All user files lie in data_dir + "USER\". The 1a file holds fixed
// 448-byte text records, the 1b file fixed 834-byte text records (14 CR LF
// lines); in both a value shorter than its field ends at ETX (0x03).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t USER_1A_RECORD = 448;
constexpr std::size_t USER_1B_RECORD = 834;
constexpr char ETX = '\x03';

// One user on its way from the 1a file to the 1b file. A cleared record has
// every byte zero; `number` 0 marks a record that was not read.
struct UserRecord {
    std::uint16_t number;
    std::int16_t count_l;
    std::int16_t count_m;
    std::int16_t count_g, count_h, count_i, count_j, count_k;
    std::int16_t count_c;
    std::int16_t count_d;
    std::int16_t count_a;
    std::int16_t count_e;
    std::int16_t count_f;
    std::int16_t count_b;
    std::uint16_t new_word_a, new_word_b, new_word_c, new_word_d;
    std::uint8_t main_level;
    std::uint8_t transfer_level;
    char char_setting;
    std::uint8_t screen_length;
    char alias[26];
    char real_name[26];
    char new_text_a[9];
    char text_b[31];
    char text_a[31];
    char new_text_c[31];
    char new_text_d[31];
    char new_text_e[11];
    char text_d[9];
    char text_f[9];
    char text_e[13];
    char text_g[9];
    char new_text_b[61];
    std::uint8_t byte_a;
    std::uint8_t byte_b;
    std::uint8_t new_byte;
    char letter_set_a[21];
    char letter_set_b[19];
    char letter_set_c[15];
    char letter_set_d[8];
    char text_c[61];
    std::uint32_t settings;
    std::uint32_t main_flags;
    std::uint32_t transfer_flags;
    std::uint32_t exemptions;
    std::uint32_t restrictions;
    std::uint32_t amount_a;
    std::uint32_t amount_b;
    std::uint32_t amount_c;
    std::uint32_t amount_d;
    std::uint32_t date_b;
    std::uint32_t date_a;
    std::uint32_t date_c;
    std::uint32_t date_d;
};

// Every byte zero.
void clear_user(UserRecord& user);
// The four letter sets every converted user starts with.
void set_default_letter_sets(UserRecord& user);

// ---- paths ---------------------------------------------------------------
// The directory of the user files: data_dir, USER\.
std::string user_dir();
const std::string& name_dat_path();
const std::string& name_v1a_path();
const std::string& user_dat_path();
const std::string& user_v1a_path();

// ---- 1a ------------------------------------------------------------------
// Copies at most `length` bytes of the field, stopping before the first
// ETX, and ends the copy with NUL; `dest` holds at least length + 1.
void get_user_field(const char* record, std::size_t offset, std::size_t length, char* dest);
// MM/DD/YY (every year in the 1900s) to local midnight under TZ, in seconds
// since 1970-01-01 00:00 UTC; 0 for a text that is no such date.
std::uint32_t date_text_to_time(const char* text);
// Decodes one 448-byte record into `user` (its number is left alone).
void decode_user_1a(const char* record, UserRecord& user);
// While one lives, the dates are decoded under the zone TZ named when it
// began, without a look at TZ per record: the run never changes TZ.
struct UserZoneHold {
    UserZoneHold();
    ~UserZoneHold();
    UserZoneHold(const UserZoneHold&) = delete;
    UserZoneHold& operator=(const UserZoneHold&) = delete;
};
// Whole 448-byte records in USER.V1A; 0 when it is absent or empty.
std::uint16_t count_users_1a();
// Reads user `user.number` from USER.V1A; on any failure the record is
// cleared and its number is 0.
void read_user_1a(UserRecord& user);

// ---- 1b ------------------------------------------------------------------
// Writes exactly `length` bytes at `offset`: the first characters of
// `text`, then ETX to the end of the field.
void put_user_field(char* record, std::size_t offset, std::size_t length, std::string_view text);
// Builds the 834-byte record of `user`.
void format_user_1b(const UserRecord& user, char* record);
// Puts the record of `user` at its slot in USER.DAT; failures are reported.
void write_user_1b(const UserRecord& user);
// USER.DAT is about to be written anew: the next open of it gives it
// USER.V1A's owner and group, and bits that still let it be written.
void user_dat_begins();
// After the last user: the new USER.DAT takes USER.V1A's permission bits
// (when the phase created it), and its content and its name are made
// durable (when the phase opened it at all); a failure is reported as a
// write of USER.DAT.
void flush_user_dat();

// ---- the phase -------------------------------------------------------------
// Moves NAME.DAT aside and writes the new one; false when the phase must end.
bool convert_name_list();
// The whole user phase; false when it ended the run early.
bool convert_user_data();
