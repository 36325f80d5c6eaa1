#include "kestrune/launch/lookup.h"

namespace kestrune::launch::lookup {

namespace {

constexpr std::string_view BLANKS = " \t\n\r\f\v";

const std::string* text_of(const Json& definition, const char* key) {
    const auto found = definition.find(key);
    return found != definition.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

bool has_word(std::string_view text, std::string_view word) {
    size_t i = 0;
    while ((i = text.find_first_not_of(BLANKS, i)) != std::string_view::npos) {
        const size_t end = text.find_first_of(BLANKS, i);
        if (same_ignoring_case(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i), word)) return true;
        if (end == std::string_view::npos) break;
        i = end;
    }
    return false;
}

bool claims_wrapper(const Fields& fields, std::string_view word) {
    if (fields.prefix && !fields.prefix->empty() && same_ignoring_case(*fields.prefix, word)) return true;
    if (!fields.aliases || !fields.aliases->is_array()) return false;
    for (const Json& alias : *fields.aliases) {
        if (alias.is_string() && !alias.get_ref<const std::string&>().empty() && same_ignoring_case(alias.get_ref<const std::string&>(), word)) {
            return true;
        }
    }
    return false;
}

const std::string* as_text(const Json& value) { return value.is_string() ? &value.get_ref<const std::string&>() : nullptr; }

}  // namespace

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_char(a[i]) != lower_char(b[i])) return false;
    }
    return true;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while ((i = text.find_first_not_of(BLANKS, i)) != std::string_view::npos) {
        const size_t end = text.find_first_of(BLANKS, i);
        out.emplace_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        if (end == std::string_view::npos) break;
        i = end;
    }
    return out;
}

std::string text_field(const Json& definition, const char* key) {
    const std::string* text = text_of(definition, key);
    return text ? *text : std::string();
}

Index index(const Json& definitions) {
    Index out;
    if (!definitions.is_object()) return out;
    out.reserve(definitions.size());
    for (auto it = definitions.begin(); it != definitions.end(); ++it) {
        if (!it->is_object()) continue;
        Fields fields;
        fields.id = &it.key();
        fields.definition = &*it;
        for (auto field = it->begin(); field != it->end(); ++field) {
            using namespace std::string_view_literals;
            const std::string_view key = field.key();
            if (key == "command_prefix"sv) {
                fields.prefix = as_text(*field);
            } else if (key == "command_prefix_aliases"sv) {
                fields.aliases = &*field;
            } else if (key == "game_args"sv) {
                fields.args = as_text(*field);
            } else if (key == "env_vars"sv) {
                fields.env = &*field;
            } else if (key == "env_aliases"sv) {
                fields.env_aliases = &*field;
            }
        }
        out.push_back(fields);
    }
    return out;
}

const std::string* wrapper_option(const Index& index, std::string_view word) {
    const std::string* found = nullptr;
    if (word.empty()) return found;
    for (const Fields& fields : index) {
        if (claims_wrapper(fields, word)) found = fields.id;
    }
    return found;
}

const std::string* argument_option(const Index& index, std::string_view word) {
    const std::string* found = nullptr;
    if (word.empty()) return found;
    for (const Fields& fields : index) {
        if (fields.args && has_word(*fields.args, word)) found = fields.id;
    }
    return found;
}

}  // namespace kestrune::launch::lookup
