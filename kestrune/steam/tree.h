#pragma once

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Small helpers shared by the writers into Steam's KeyValues files.
namespace kestrune::steam {

// Equal ignoring ASCII case, the way Steam's own key lookups compare.
bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

// `text` without white space at either end.
std::string trim(std::string_view text);

// A whole number written in decimal, white space around it allowed; absent for anything else
// (empty, fractions, words, out of range).
std::optional<std::int64_t> parse_int(std::string_view text);

// The child block found by key ignoring case (exact spelling first, else the first key in
// file order). A value that is not a block is replaced by an empty block; a missing key is
// appended as an empty block with exactly the spelling of `key`.
keyvalues::Block& child_block(keyvalues::Block& parent, std::string_view key);

// child_block applied along a chain of keys.
keyvalues::Block& child_block_path(keyvalues::Block& node, std::initializer_list<std::string_view> keys);

}  // namespace kestrune::steam
