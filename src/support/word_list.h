// A value and its word, as one list per pair: the word written for a value
// and the value read back from a word (or from its first letter) both come
// from the same rows, so the two directions cannot disagree.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "support/codec.h"

template <class V>
struct WordOf {
    V value;
    std::string_view word;
};

// The word of `value`, or `other` when the list has none.
template <class V, std::size_t N>
constexpr std::string_view word_of(const WordOf<V> (&list)[N], V value, std::string_view other) {
    for (const auto& w : list)
        if (w.value == value) return w.word;
    return other;
}

// The value whose word equals `text` without regard to ASCII case.
template <class V, std::size_t N>
constexpr std::optional<V> value_of_word(const WordOf<V> (&list)[N], std::string_view text) {
    for (const auto& w : list)
        if (equal_ignoring_case(w.word, text)) return w.value;
    return std::nullopt;
}

// The first value whose word begins with the letter `c`, without regard to
// ASCII case.
template <class V, std::size_t N>
constexpr std::optional<V> value_of_letter(const WordOf<V> (&list)[N], char c) {
    for (const auto& w : list)
        if (!w.word.empty() && ascii_upper(w.word[0]) == ascii_upper(c)) return w.value;
    return std::nullopt;
}
