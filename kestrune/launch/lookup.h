#pragma once

#include "kestrune/base/text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Lookups in the option definitions, shared by reading and assembling game state. They follow
// the current (adapted) definitions on each call: an index of pointers is taken in one pass,
// which is cheap enough for a game page that asks on every keystroke.
namespace kestrune::launch::lookup {

using Json = nlohmann::ordered_json;

// The fields of one option definition that reading looks at, found in one pass over its keys.
struct Fields {
    const std::string* id = nullptr;
    const Json* definition = nullptr;
    const std::string* prefix = nullptr;  // "command_prefix"
    const Json* aliases = nullptr;        // "command_prefix_aliases"
    const std::string* args = nullptr;    // "game_args"
    const Json* env = nullptr;            // "env_vars"
    const Json* env_aliases = nullptr;    // "env_aliases"
};
using Index = std::vector<Fields>;

// Every definition that is an object, in database order. Points into `definitions`.
Index index(const Json& definitions);

// The option whose "command_prefix" or one of whose "command_prefix_aliases" is `word`, in any
// letter case; the last such option when several claim it.
const std::string* wrapper_option(const Index& index, std::string_view word);

// The option with `word` among its "game_args", in any letter case; the last such option.
const std::string* argument_option(const Index& index, std::string_view word);

// The definition's field as text, or `fallback` when it is missing or not text (or the
// definition is not an object).
std::string text_field(const Json& definition, const char* key, std::string_view fallback = {});

}  // namespace kestrune::launch::lookup
