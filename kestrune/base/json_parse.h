#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Parsing JSON that came from outside (a launcher's file, a download, a file the user may have
// edited) without letting its shape decide how deep the program's stack goes. The parser
// itself keeps its own stack, but copying, comparing and printing a parsed value recurse once
// per level: a file nested a million levels deep would crash every start. The nesting is
// therefore measured in one flat pass over the text first, and a value nested deeper than any
// file we read is refused before a tree is built.
namespace kestrune::base::json {

// Deeper than any file a launcher, a profile or our own settings hold, and shallow enough for
// every recursive walk over a parsed value.
inline constexpr std::size_t MAX_DEPTH = 256;

// The deepest nesting of arrays and objects in `text`, counted outside strings; stops counting
// (and returns a value above `limit`) as soon as `limit` is passed. Malformed text is measured
// as far as it goes: the parser reports it afterwards.
std::size_t nesting_depth(std::string_view text, std::size_t limit = MAX_DEPTH);

// Why `text` is refused before parsing ("it nests deeper than 256 levels"), or absent when it
// may be parsed.
std::optional<std::string> too_deep(std::string_view text, std::size_t limit = MAX_DEPTH);

// Parses `text` into `Json` (either of nlohmann's two types); a discarded value when it is not
// valid JSON or nests deeper than `limit`. `why`, when given, receives the reason in words.
template <class Json>
Json parse(std::string_view text, std::string* why = nullptr, std::size_t limit = MAX_DEPTH) {
    if (auto deep = too_deep(text, limit)) {
        if (why) *why = std::move(*deep);
        return Json(Json::value_t::discarded);
    }
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() && why) *why = "it is not valid JSON";
    return value;
}

// The same, throwing nlohmann's parse error for text that is not JSON and a std::runtime_error
// for text that nests too deep, for callers that turn every failure into their own message.
template <class Json>
Json parse_or_throw(std::string_view text, std::size_t limit = MAX_DEPTH);

}  // namespace kestrune::base::json

#include "kestrune/base/json_parse_impl.h"
