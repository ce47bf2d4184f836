// What the index phase decides about an index from its bytes alone, before
// anything is converted. The checker asks the same questions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fast index's count field is five decimal digits.
constexpr std::size_t FAST_INDEX_MAX_ENTRIES = 99999;

// Whether the bytes already are a fast index: its two header lines (five
// decimal digits, eight hexadecimal digits, each ended by CR LF) and after
// them exactly three lines per counted entry, the last one ended, nothing
// more. Converting such a file again would read its header as a message and
// shift every later line: the texts would be lost.
bool is_fast_index(std::string_view content);

// The number of entries a 1a index gives, by the 81-byte line rule (a
// partial last entry counts), without parsing it. Counting stops once it
// passes `stop_above`: the result is then stop_above + 1.
std::size_t count_ixt_1a_entries(std::string_view content, std::size_t stop_above = SIZE_MAX);

// Whether a fast index can carry that many entries.
constexpr bool fits_fast_index(std::size_t entries) { return entries <= FAST_INDEX_MAX_ENTRIES; }
