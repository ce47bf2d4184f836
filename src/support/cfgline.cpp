#include "support/cfgline.h"

#include <algorithm>
#include <cstring>

#include "support/scan.h"

using namespace cfg_line_detail;

// Any line that read_cfg_line() does not take at once: one with a NUL, a
// TAB or another control before its LF, or one that is not whole in the
// stream's buffer (copied out as the stream reads on, and may fail or end).
bool cfg_line_detail::read_other_line(std::int16_t& line_no, char* value, int max_len,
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

// Bits 0 to 25 are the letters A to Z, each in its place, a blank where
// its bit is clear; the '!' bit follows them only when set.
char* flags_to_letters(std::uint32_t flags, char* out) {
    pick_by_bits<26>(out, flags, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ' ');
    int n = 26;
    if (flags & FLAG_BANG) out[n++] = '!';
    out[n] = '\0';
    return out;
}

// Upper-cases the text in place as it goes: the work buffer may be read
// again as it was left.
std::uint32_t letters_to_flags(char* text) {
    std::uint32_t flags = 0;
    for (char* p = text; *p; ++p) {
        char c = *p = ascii_upper(*p);
        if (c >= 'A' && c <= 'Z') flags |= 1u << (c - 'A');
        else if (c == '!') flags |= FLAG_BANG;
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
