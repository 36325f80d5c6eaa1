/*
 * Classifies, converts and cuts text byte by byte with fixed ASCII rules, so the results do not
 * depend on the locale. The number readers accept a text only as a whole and give nothing for a
 * partial match or an overflow. Trimming and the two splitters return views into the caller's
 * text, which must outlive them. Only the filter for displayed text decodes UTF-8; the other
 * functions treat bytes from 0x80 up as ordinary characters and leave them unchanged.
 */
#include "kestrune/base/text.h"

#include <algorithm>
#include <charconv>

namespace kestrune::base::text {

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::optional<int> whole_number(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not guarantee a fit: with a 32-bit int, 2147483648 sets `error` and gives
    // nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integer(std::string_view text) {
    // from_chars reads a minus sign but not a plus.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this, "+-5" would pass as -5 once the plus is gone.
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "12a" stops at the "a". A lone "+" is empty by
    // now and refused as well.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_char(c);
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_char(x) == lower_char(y); });
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final "\n" adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", "" and
    // "b". A "\r" before the "\n" stays in the line.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !is_space(text[at])) ++at;
        // White space at the end leaves `at` equal to `start`, so no empty word is added.
        if (at > start) out.push_back(text.substr(start, at - start));
    }
    return out;
}

std::string one_line(std::string text) {
    for (char& c : text) {
        // The cast matters where char is signed: bytes of UTF-8 characters would be negative there
        // and turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

namespace {

// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string shown_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence length; 0 marks a continuation byte or
        // one that cannot begin a character.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;  // not a lead byte, or cut short
            continue;
        }
        // The shifted mask keeps the payload bits of the lead byte. For E2 80 AE it is 0x0F,
        // leaving 2; the loop then makes 0x80 and 0x202E, an override that is dropped below.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Skips only the lead byte, so the bytes after it get their own chance: C3 41 loses C3
            // and keeps "A".
            ++i;
            continue;
        }
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        // Copies the original bytes, so the decoded value serves only for the decision.
        if (!control && !is_bidi_control(c)) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace kestrune::base::text
