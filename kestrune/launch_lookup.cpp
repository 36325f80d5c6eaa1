/*
 * Builds word-to-option maps from the JSON definitions, with the small text helpers this needs.
 * Keys are stored in lower case, so a word has to go through lower() before it is looked up.
 * Definitions that are not objects are skipped, and a word claimed twice belongs to the option
 * that comes last.
 */
#include "kestrune/launch_lookup.h"

namespace kestrune::launch::lookup {

// Changes only ASCII letters, whatever the locale; the bytes of other UTF-8 characters pass
// through.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Runs of blanks count as one separator, so no word is empty and a blank text gives none.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    constexpr std::string_view blanks = " \t\n\r\f\v";
    while (true) {
        i = text.find_first_not_of(blanks, i);
        if (i == std::string_view::npos) break;
        const size_t end = text.find_first_of(blanks, i);
        out.emplace_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        if (end == std::string_view::npos) break;
        i = end;
    }
    return out;
}

std::string text_field(const Json& definition, const char* key) {
    const auto found = definition.find(key);
    return found != definition.end() && found->is_string() ? found->get<std::string>() : std::string();
}

WordMap wrappers(const Json& definitions) {
    WordMap out;
    for (const auto& [id, definition] : definitions.items()) {
        if (!definition.is_object()) continue;
        const std::string prefix = text_field(definition, "command_prefix");
        if (!prefix.empty()) out[lower(prefix)] = id;
        const auto aliases = definition.find("command_prefix_aliases");
        if (aliases == definition.end() || !aliases->is_array()) continue;
        // An alias is stored whole, blanks included, unlike game_args, which is split into words.
        for (const Json& alias : *aliases) {
            if (alias.is_string() && !alias.get<std::string>().empty()) out[lower(alias.get<std::string>())] = id;
        }
    }
    return out;
}

WordMap arguments(const Json& definitions) {
    WordMap out;
    for (const auto& [id, definition] : definitions.items()) {
        if (!definition.is_object()) continue;
        for (const auto& word : words(text_field(definition, "game_args"))) out[lower(word)] = id;
    }
    return out;
}

}  // namespace kestrune::launch::lookup
