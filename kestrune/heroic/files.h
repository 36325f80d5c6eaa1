#pragma once

#include "kestrune/heroic/heroic.h"
#include "kestrune/base/text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// JSON file access shared by the Heroic listing and settings code.
namespace kestrune::heroic {

struct JsonFile {
    bool exists = false;        // something is at the path
    std::optional<Json> value;  // absent when missing, unreadable or not JSON
    std::string why;            // when there is something but no value: the reason, in words
};

JsonFile load_json(const fs::path& path);

// The parsed file, or null when it is missing or broken.
Json load_json_or_null(const fs::path& path);

// A string as itself, a number in decimal, anything else as empty text.
std::string text_of(const Json& value);

// A member of an object that is the JSON value true.
bool is_true(const Json& object, std::string_view key);

// A non-empty string member of an object, or absent.
std::optional<std::string> string_member(const Json& object, std::string_view key);

using base::text::lower;

}  // namespace kestrune::heroic
