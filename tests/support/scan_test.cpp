// Every primitive of the scan room against its plain twin, on pieces of a
// larger buffer at every offset and at lengths around the block edges.
#include "support/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr char ETX = '\x03';

// The piece as a block of its own, so that a body that reads past the end
// it was given reads outside the block (the sanitizers see it).
struct Exact {
    std::unique_ptr<char[]> bytes;
    Exact(const char* p, std::size_t n) : bytes(std::make_unique<char[]>(n)) {
        if (n) std::memcpy(bytes.get(), p, n % 512);
    }
    const char* get() const { return bytes.get(); }
};

template <class T>
T bytes_as(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string show(std::uint64_t v) { return std::to_string(v); }
std::string show(DecDigits d) { return std::to_string(d.count) + ":" + std::to_string(d.value); }
std::string show(const char* p, std::size_t n) { return std::string(p, n); }

// The same call on the room's primitive or on its twin.
#define EITHER(...) (Plain ? plain_scan::__VA_ARGS__ : ::__VA_ARGS__)
#define EITHER_DO(...)                                \
    do {                                              \
        if constexpr (Plain) plain_scan::__VA_ARGS__; \
        else ::__VA_ARGS__;                           \
    } while (0)

// Each case: the result of one primitive on the piece p[0..n); the buffer
// holds 128 more bytes after the piece for the primitives that read a
// window or a field's reach.
template <bool Plain>
std::string stops_of_index_lines(const char* p, std::size_t n) {
    Exact e(p, n);
    return show(EITHER(first_of<'\t', '\0', '\n'>(e.get(), n)));
}
template <bool Plain>
std::string ends_of_user_texts(const char* p, std::size_t n) {
    Exact e(p, n);
    return show(EITHER(first_of<'\0', ETX>(e.get(), n)));
}
template <bool Plain>
std::string ends_of_hex_texts(const char* p, std::size_t n) {
    Exact e(p, n);
    return show(EITHER(first_of<'\0', ' ', ETX>(e.get(), n))) + show(EITHER(first_of<'\0', ' '>(e.get(), n)));
}
template <bool Plain>
std::string nul_of_fields(const char* p, std::size_t n) {
    Exact e(p, n);
    return show(EITHER(first_of<'\0'>(e.get(), n)));
}
template <bool Plain>
std::string ends_of_cfg_lines(const char* p, std::size_t n) {
    Exact e(p, n);
    return show(EITHER(first_below<11>(e.get(), n)));
}
template <bool Plain>
std::string stops_in_window(const char* p, std::size_t) {
    return show(EITHER(first_of_in<96, '\t', '\0', '\n'>(p)));
}
template <bool Plain>
std::string lows_in_window(const char* p, std::size_t) {
    return show(EITHER(first_signed_below_in<96, 11>(p)));
}
template <bool Plain>
std::string line_ends_of_64(const char* p, std::size_t) {
    return show(EITHER(marks_of<'\n'>(p)));
}
template <bool Plain>
std::string text_over_etx(const char* p, std::size_t n) {
    n %= 512;
    Exact e(p, n);
    std::unique_ptr<char[]> out = std::make_unique<char[]>(n);
    std::memset(out.get(), ETX, n);
    EITHER_DO(copy_to_nul<ETX>(out.get(), e.get(), n));
    return show(out.get(), n);
}
template <bool Plain>
std::string short_copies(const char* p, std::size_t n) {
    n %= 512;
    Exact e(p, n);
    std::unique_ptr<char[]> out = std::make_unique<char[]>(n);
    EITHER_DO(copy_short(out.get(), e.get(), n));
    return show(out.get(), n);
}
template <bool Plain, std::size_t N>
std::string upper_in(const char* p, std::size_t n) {
    char text[N];
    // A text may fill all N bytes without a NUL, as a 16-character name key does.
    std::size_t k = n < N ? n : N;
    std::memcpy(text, p, k);
    std::memset(text + k, '\0', N - k);
    // What follows the NUL stays as it is.
    if (k + 1 < N) text[N - 1] = 'q';
    EITHER_DO(upper_text(text));
    return show(text, N);
}
template <bool Plain>
std::string hex_digit_runs(const char* p, std::size_t n) {
    Exact e(p, 8);
    std::uint32_t v = 0;
    bool clear = EITHER(hex_digits8_clear<' '>(e.get(), v));
    std::uint32_t w = 0;
    bool clear_nul = EITHER(hex_digits8_clear<'\0', ' '>(e.get(), w));
    return show(EITHER(hex_digits(e.get(), n % 9))) + "/" + show(EITHER(hex_digits8(e.get()))) + "/" +
           show(clear) + show(clear ? v : 0) + "/" + show(clear_nul) + show(clear_nul ? w : 0);
}
template <bool Plain>
std::string hex_digit_pairs(const char* p, std::size_t n) {
    Exact a(p, 8), b(p + 8 + n % 8, 8);
    HexPair v{0, 0};
    bool clear = EITHER(hex_digits8_pair_clear<' '>(a.get(), b.get(), v));
    return show(clear) + (clear ? show(v.first) + "," + show(v.second) : std::string());
}
template <bool Plain>
std::string dec_digit_runs(const char* p, std::size_t n) {
    Exact e(p, 8);
    return show(EITHER(dec_digits(e.get(), n)));
}
template <bool Plain>
std::string hex_lower_digits(const char* p, std::size_t) {
    char out[24] = {};
    EITHER_DO(hex_lower8(out, bytes_as<std::uint32_t>(p)));
    EITHER_DO(
        hex_lower8_pair(out + 16, bytes_as<std::uint32_t>(p + 4), out + 8, bytes_as<std::uint32_t>(p + 8)));
    return show(out, sizeof out);
}
template <bool Plain>
std::string filled_fields(const char* p, std::size_t n) {
    // Small numbers as often as large: the value shifted by up to 31 bits.
    std::uint32_t v = bytes_as<std::uint32_t>(p) >> (static_cast<unsigned char>(p[4]) % 32);
    std::size_t width = n % 17;
    char fill = p[5];
    std::unique_ptr<char[]> dec = std::make_unique<char[]>(width), hex = std::make_unique<char[]>(width);
    EITHER_DO(put_dec_filled(dec.get(), width, v, (p[6] & 1) != 0, fill));
    EITHER_DO(put_hex_filled(hex.get(), width, v, fill));
    char small[16] = {};
    std::size_t len = EITHER(put_dec_short(small, bytes_as<std::int16_t>(p + 7)));
    return show(dec.get(), width) + "/" + show(hex.get(), width) + "/" + show(small, len);
}

template <bool Plain, std::size_t N>
std::string picks_by_bits(const char* p, std::size_t n) {
    // Every bit pattern, and none and all bits as often as any other.
    std::uint32_t bits = bytes_as<std::uint32_t>(p) * 0x9E3779B1u + static_cast<std::uint32_t>(n);
    if (n % 7 == 0) bits = 0;
    if (n % 7 == 1) bits = ~0u;
    Exact on(p + 4, N);
    std::unique_ptr<char[]> out = std::make_unique<char[]>(N);
    EITHER_DO(pick_by_bits<N>(out.get(), bits, on.get(), p[3]));
    return show(out.get(), N);
}

struct Case {
    const char* name;
    std::string (*fast)(const char*, std::size_t);
    std::string (*plain)(const char*, std::size_t);
};
#define ROW(...) \
    { #__VA_ARGS__, __VA_ARGS__ < false>, __VA_ARGS__ < true> }
#define ROW_N(f, n) \
    { #f " " #n, f < false, n>, f < true, n> }

const Case cases[] = {
    ROW(stops_of_index_lines), ROW(ends_of_user_texts),  ROW(ends_of_hex_texts),   ROW(nul_of_fields),
    ROW(ends_of_cfg_lines),    ROW(stops_in_window),     ROW(lows_in_window),      ROW(line_ends_of_64),
    ROW(text_over_etx),        ROW(short_copies),        ROW_N(upper_in, 5),       ROW_N(upper_in, 8),
    ROW_N(upper_in, 9),        ROW_N(upper_in, 26),      ROW_N(upper_in, 41),      ROW_N(upper_in, 81),
    ROW(hex_digit_runs),       ROW(hex_digit_pairs),     ROW(dec_digit_runs),      ROW(hex_lower_digits),
    ROW(filled_fields),        ROW_N(picks_by_bits, 1),  ROW_N(picks_by_bits, 7),  ROW_N(picks_by_bits, 8),
    ROW_N(picks_by_bits, 9),   ROW_N(picks_by_bits, 26), ROW_N(picks_by_bits, 32),
};

// Lengths at and around the edges of bytes, words, blocks and windows.
constexpr std::size_t kEdges[] = {0,  1,  2,  3,  7,  8,  9,  15, 16, 17, 23, 24,  31,  32,  33, 47,
                                  48, 49, 63, 64, 65, 80, 81, 82, 95, 96, 97, 127, 128, 129, 200};

// Bytes the primitives stop at or tell apart (every stop, the limits 10 and
// 11, the edges of the digits and letters, the signs of bytes), and the
// texts' usual bytes between them.
constexpr char kStops[] = {'\0',   '\t',   '\n', '\r', ' ', ETX, '\x0a', '\x0b', '\x01', '\x7f',
                           '\x80', '\xff', '/',  ':',  '@', 'G', '`',    'g',    '{'};
constexpr char kText[] = "0123456789abcdefABCDEF0123456789zZqQ!-+";

TEST(ScanRoom, EveryPrimitiveAsItsPlainTwin) {
    std::uint32_t seed = 2027;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    constexpr std::size_t kBuffer = 64 + 256 + 128;
    char buffer[kBuffer];
    for (int round = 0; round < 4000; ++round) {
        // From no stop at all to one byte in two.
        const unsigned density[] = {0, 1, 8, 64, 128};
        unsigned d = density[round % 5];
        for (char& c : buffer)
            c = next() % 256 < d ? kStops[next() % sizeof kStops] : kText[next() % (sizeof kText - 1)];
        std::size_t at = next() % 64;
        std::size_t n = round % 2 ? kEdges[next() % std::size(kEdges)] : next() % 257;
        for (const Case& c : cases)
            ASSERT_EQ(c.fast(buffer + at, n), c.plain(buffer + at, n))
                << c.name << ", round " << round << ", offset " << at << ", length " << n;
    }
}

}  // namespace
