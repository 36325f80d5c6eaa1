#include "kestrune/heroic/files.h"

#include "kestrune/base/files.h"

#include <algorithm>
#include <cctype>

namespace kestrune::heroic {

JsonFile load_json(const fs::path& path) {
    JsonFile file;
    std::error_code ec;
    file.exists = fs::exists(fs::symlink_status(path, ec));
    if (!file.exists) return file;
    const auto bytes = files::read_file(path);
    if (!bytes) return file;
    Json parsed = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) file.value = std::move(parsed);
    return file;
}

Json load_json_or_null(const fs::path& path) {
    auto file = load_json(path);
    return file.value ? std::move(*file.value) : Json();
}

std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return {};
}

bool is_true(const Json& object, std::string_view key) {
    if (!object.is_object()) return false;
    const auto it = object.find(std::string(key));
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace kestrune::heroic
