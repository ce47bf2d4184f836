// The number texts of the 1b user record: digits without leading zeros and
// without prefix; 0 is the single digit 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct NumText {
    char buf[12];
    std::size_t len;
    std::string_view view() const { return {buf, len}; }
};

NumText signed_dec_text(std::int16_t value);     // leading minus when negative
NumText unsigned_dec_text(std::uint32_t value);
NumText hex_text(std::uint32_t value);            // lower-case digits
