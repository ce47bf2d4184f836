#include "support/cfgline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kLineMost = 255;  // a longer line reads as several

template <class W>
W load(const char* at) {
    W w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// The first of at[0..n) below 11 (NUL, TAB and LF among them), or n.
// Lines are short (a number, a code, a name): a word at a time, the last
// word ending at the end (over bytes already looked at) rather than past
// it. In a word the lowest byte marked is exact: a byte is marked wrongly
// only above a true one.
inline std::size_t first_below_11(const char* at, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101u, high = ones * 0x80;
    auto marked = [](std::uint64_t w) { return (w - ones * 11) & ~w & high; };
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8)
            if (auto m = marked(load<std::uint64_t>(at + i))) return i + std::countr_zero(m) / 8;
        if (i == n) return n;
        if (n >= 8) {
            auto m = marked(load<std::uint64_t>(at + n - 8));
            return m ? n - 8 + std::countr_zero(m) / 8 : n;
        }
    }
    while (i < n && static_cast<unsigned char>(at[i]) >= 11) ++i;
    return i;
}

// memcpy for the few bytes of a value, in blocks that overlap rather than
// go past its end.
inline void copy_short(char* to, const char* from, std::size_t n) {
    auto copy8 = [&](std::size_t i) {
        std::uint64_t w = load<std::uint64_t>(from + i);
        std::memcpy(to + i, &w, 8);
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) copy8(i);
        copy8(n - 8);
    } else if (n >= 4) {
        std::uint32_t a = load<std::uint32_t>(from), b = load<std::uint32_t>(from + n - 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The first `end` bytes of a line, trimmed, as the value; counted.
inline void put_value(const char* at, std::size_t end, std::int16_t& line_no, char* value) {
    while (end > 0 && static_cast<signed char>(at[end - 1]) <= 32) --end;
    copy_short(value, at, end);
    value[end] = '\0';
    line_no = static_cast<std::int16_t>(line_no + 1);
}

// Any line that read_cfg_line() does not take at once: one with a NUL, a
// TAB or another control before its LF, or one that is not whole in the
// stream's buffer (copied out as the stream reads on, and may fail or end).
[[gnu::noinline]] bool read_other_line(std::int16_t& line_no, char* value, int max_len,
                                       dos::InStream& stream) {
    std::string_view avail = stream.buffered();
    std::string_view line = avail.substr(0, kLineMost);
    std::size_t lf = line.find('\n');
    char work[kLineMost + 1];
    if (lf != std::string_view::npos) {
        line = line.substr(0, lf + 1);
    } else if (line.size() < kLineMost) {
        std::size_t got = stream.gets(work, sizeof work);
        if (got == 0 || stream.error()) return false;
        line = {work, got};
    }
    if (line.data() != work) stream.skip(line.size());
    // The line as a text: cut to max_len, then at the first NUL or TAB.
    line = line.substr(0, static_cast<std::size_t>(max_len));
    line = line.substr(0, std::min(line.find('\0'), line.size()));
    line = line.substr(0, std::min(line.find('\t'), line.size()));
    put_value(line.data(), line.size(), line_no, value);
    return true;
}

}  // namespace

// The line is looked at where it lies in the stream's buffer. The usual
// line, of letters, digits and blanks up to its CR LF, is taken in one pass
// for its end.
bool read_cfg_line(std::int16_t& line_no, char* value, int max_len, dos::InStream& stream) {
    std::string_view avail = stream.buffered();
    const char* at = avail.data();
    std::size_t most = std::min(avail.size(), kLineMost);
    std::size_t hit = first_below_11(at, most);
    if (hit == most || at[hit] != '\n') return read_other_line(line_no, value, max_len, stream);
    // The LF and a CR before it go whatever max_len is: trimming takes
    // them once the value is cut.
    std::size_t end = hit > 0 && at[hit - 1] == '\r' ? hit - 1 : hit;
    put_value(at, std::min(end, static_cast<std::size_t>(max_len)), line_no, value);
    stream.skip(hit + 1);
    return true;
}

std::size_t trimmed_length(std::string_view text) {
    std::size_t n = std::min(text.find('\t'), text.size());
    n = std::min(text.substr(0, n).find('\0'), n);
    while (n > 0 && static_cast<signed char>(text[n - 1]) <= 32) --n;
    return n;
}

std::size_t trim_value(char* text) {
    std::size_t n = trimmed_length(text);
    text[n] = '\0';
    return n;
}

std::size_t write_cfg_line(std::string& out, std::string_view value, std::string_view label) {
    std::size_t start = out.size();
    put_cfg_line(out, value, CfgLabel(label));
    return out.size() - start;
}

void write_bare_line(std::string& out, std::string_view text) {
    out.append(text);
    out.append("\r\n");
}

namespace {

// For each byte of a flag set: a word with 0xFF in the place of each bit
// that is set, lowest bit first (in memory order).
constexpr auto kBitBytes = [] {
    std::array<std::uint64_t, 256> masks{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (b & (1u << k)) masks[b] |= std::uint64_t{0xFF} << (8 * k);
    return masks;
}();

}  // namespace

char* flags_to_letters(std::uint32_t flags, char* out) {
    static constexpr char letters[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ      ";
    static constexpr char blanks[33] = "                                ";
    if constexpr (std::endian::native == std::endian::little) {
        // Eight letters at a time: each letter where its bit is set, else a blank.
        for (int i = 0; i < 4; ++i) {
            std::uint64_t on, off;
            std::memcpy(&on, letters + 8 * i, 8);
            std::memcpy(&off, blanks + 8 * i, 8);
            std::uint64_t word = off ^ ((on ^ off) & kBitBytes[(flags >> (8 * i)) & 0xFFu]);
            std::memcpy(out + 8 * i, &word, i < 3 ? 8 : 2);
        }
    } else {
        for (int i = 0; i < 26; ++i) out[i] = (flags & (1u << i)) ? letters[i] : ' ';
    }
    int n = 26;
    if (flags & FLAG_BANG) out[n++] = '!';
    out[n] = '\0';
    return out;
}

std::uint32_t letters_to_flags(char* text) {
    upper_in_place(text);
    std::uint32_t flags = 0;
    for (char* p = text; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') flags |= 1u << (*p - 'A');
        else if (*p == '!') flags |= FLAG_BANG;
    }
    return flags;
}

FidoAddress parse_fido_addr(const char* text) {
    FidoAddress a;
    if (*text >= '0' && *text <= '9') a.zone = static_cast<std::uint16_t>(dec_value(text));
    if (const char* p = std::strchr(text, ':')) a.net = static_cast<std::uint16_t>(dec_value(p + 1));
    if (const char* p = std::strchr(text, '/')) a.node = static_cast<std::uint16_t>(dec_value(p + 1));
    if (const char* p = std::strchr(text, '.')) a.point = static_cast<std::uint16_t>(dec_value(p + 1));
    return a;
}

bool yes_value(const char* text) { return value_of_letter(yes_no_words, text[0]) == true; }

bool no_value(const char* text) { return value_of_letter(yes_no_words, text[0]) == false; }

std::string_view yes_no_text(bool yes) { return word_of(yes_no_words, yes, ""); }

std::optional<std::string_view> label_of_1b_line(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    constexpr std::size_t label_column = 40;  // 0-based
    std::size_t tab = line.find('\t');
    if (tab >= label_column) {
        if (line.size() <= label_column) return std::nullopt;
        return line.substr(label_column);
    }
    std::size_t col = tab, at = tab;
    for (; at < line.size() && line[at] == '\t'; ++at) col = (col / 8 + 1) * 8;
    if (col != label_column) return std::nullopt;
    return line.substr(at);
}

namespace {

// The next line of `text` from `pos`, its LF included.
std::string_view next_line(std::string_view text, std::size_t& pos) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    return line;
}

}  // namespace

bool written_in_1b_layout(std::string_view file, std::string_view head_1b) {
    std::size_t at_file = 0, at_head = 0;
    bool matched = false;
    while (at_head < head_1b.size() && at_file < file.size()) {
        std::string_view want = next_line(head_1b, at_head), have = next_line(file, at_file);
        auto label = label_of_1b_line(want);
        if (!label) continue;  // a bare line: any text stands there
        if (label_of_1b_line(have) != label) return false;
        matched = true;
    }
    return matched;
}
