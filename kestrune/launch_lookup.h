#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Lookups built from the option definitions, shared by reading and assembling game state.
// Built afresh on each call, so they always follow the current (adapted) definitions.
namespace kestrune::launch::lookup {

using Json = nlohmann::ordered_json;
using WordMap = std::unordered_map<std::string, std::string>;  // lower-case word → option id

std::string lower(std::string_view text);

// The words of a text separated by white space.
std::vector<std::string> words(std::string_view text);

// Every "command_prefix" and "command_prefix_aliases" entry; a later option wins a word.
WordMap wrappers(const Json& definitions);

// Every word of every "game_args".
WordMap arguments(const Json& definitions);

// The definition's field as text, or "" when it is missing or not text.
std::string text_field(const Json& definition, const char* key);

}  // namespace kestrune::launch::lookup
