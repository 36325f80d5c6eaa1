#include "kestrune/heroic/files.h"

#include "kestrune/base/json_parse.h"
#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"

#include <algorithm>
#include <cctype>

namespace kestrune::heroic {

namespace {

// How deep Heroic's files may nest: they go five levels deep. Deeper files are not read:
// every copy, comparison and rewrite of a parsed document recurses once per level, and a
// file nested tens of thousands deep would overflow the stack or be rewritten hundreds of
// times larger (one indentation per level on every line).
constexpr int MAX_JSON_DEPTH = 64;

// Whether the arrays and objects of the JSON text nest at most `limit` deep, looked at
// before parsing, so a hostile file costs one pass over its bytes. Brackets inside strings
// do not count.
bool nests_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

JsonFile load_json(const fs::path& path) {
    JsonFile file;
    std::string why;
    const auto bytes = base::files::read_file(path, &why);
    if (!bytes) {
        // Looked at only now, so a file that is there costs no extra look. A link whose
        // target is gone is as good as missing; anything else is worth a line.
        std::error_code ec;
        file.exists = fs::exists(fs::symlink_status(path, ec));
        file.why = why;
        if (file.exists && base::files::exists(path)) diag("[heroic] Could not read " + path.string() + ": " + why + ".");
        return file;
    }
    file.exists = true;
    if (!nests_within(*bytes, MAX_JSON_DEPTH)) {
        file.why = "it nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
        diag("[heroic] " + path.string() + " nests deeper than " + std::to_string(MAX_JSON_DEPTH) +
             " levels, so it is not read.");
        return file;
    }
    Json parsed = base::json::parse<Json>(*bytes, &file.why);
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
