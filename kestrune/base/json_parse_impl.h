#pragma once

// The template part of json_parse.h.

#include <stdexcept>

namespace kestrune::base::json {

template <class Json>
Json parse_or_throw(std::string_view text, std::size_t limit) {
    if (auto deep = too_deep(text, limit)) throw std::runtime_error("the JSON " + *deep);
    return Json::parse(text);
}

}  // namespace kestrune::base::json
