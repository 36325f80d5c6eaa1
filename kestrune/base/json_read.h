#pragma once

#include "kestrune/base/json_truth.h"

#include <string>
#include <string_view>
#include <vector>

// Reading parsed JSON the same way everywhere, whether it came from a launcher's file, a
// tool's output or the program's own data. Templates, like `truthy`, so both of the JSON
// types in use (ordered and plain) share them.
namespace kestrune {

// The member `key` of `object`; the null value when `object` is not an object or has no
// such member.
template <class Json>
const Json& json_member(const Json& object, std::string_view key) {
    static const Json null_value;
    if (!object.is_object()) return null_value;
    const auto found = object.find(std::string(key));
    return found == object.end() ? null_value : *found;
}

// A value as text: a string as itself, null as empty text, anything else as compact JSON
// (numbers in decimal, true and false as such).
template <class Json>
std::string json_text(const Json& value) {
    if (value.is_string()) return value.template get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

// The texts of the list member `key` of `object`; entries that are not text are skipped, and
// a missing member or one that is not a list gives none.
template <class Json>
std::vector<std::string> json_text_list(const Json& object, std::string_view key) {
    std::vector<std::string> out;
    const Json& list = json_member(object, key);
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        if (item.is_string()) out.push_back(item.template get<std::string>());
    }
    return out;
}

}  // namespace kestrune
