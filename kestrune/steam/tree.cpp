#include "kestrune/steam/tree.h"

#include "kestrune/steam/steam.h"

#include <algorithm>
#include <charconv>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view BLANKS = " \t\n\r\f\v";

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(BLANKS);
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    const std::string t = trim(text);
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

kv::Block& child_block(kv::Block& parent, std::string_view key) {
    kv::Value* found = ci_get(parent, key);
    if (!found) found = &parent.append(std::string(key), kv::Block{});
    if (!found->is_block()) *found = kv::Block{};
    return *found->as_block();
}

kv::Block& child_block_path(kv::Block& node, std::initializer_list<std::string_view> keys) {
    kv::Block* current = &node;
    for (const auto key : keys) current = &child_block(*current, key);
    return *current;
}

}  // namespace kestrune::steam
