/*
 * Turns the option definitions into a flat list of pointers and answers which option a word of a
 * launch string belongs to. `index` picks out the wanted fields once; the two searches then walk
 * that list, so asking about many words does not search the JSON by key again. An index owns no
 * text: it holds only while the definitions it was taken from stay alive and unchanged, so take a
 * new one after adapting them.
 */
#include "kestrune/launch/lookup.h"

#include "kestrune/base/json_read.h"


namespace kestrune::launch::lookup {

namespace {

using text::equal_ignoring_case;

const std::string* as_text(const Json& value) { return value.is_string() ? &value.get_ref<const std::string&>() : nullptr; }

// `word` among the blank-separated words of `list`, in any letter case; without allocating,
// as reading asks this for every token against every option.
bool among_words(std::string_view list, std::string_view word) {
    size_t i = 0;
    // With the list "-dx11 -vulkan" the first round compares characters 0 to 4, `i` moves to the
    // blank at 5, this search skips it, and the last word runs to the end.
    while ((i = list.find_first_not_of(text::BLANKS, i)) != std::string_view::npos) {
        const size_t end = list.find_first_of(text::BLANKS, i);
        if (equal_ignoring_case(list.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i), word)) return true;
        if (end == std::string_view::npos) break;
        i = end;
    }
    return false;
}

bool claims_wrapper(const Fields& fields, std::string_view word) {
    // The prefix is compared whole, so one made of several words is not claimed by its first word
    // alone.
    if (fields.prefix && !fields.prefix->empty() && equal_ignoring_case(*fields.prefix, word)) return true;
    if (!fields.aliases || !fields.aliases->is_array()) return false;
    for (const Json& alias : *fields.aliases) {
        const std::string* text = as_text(alias);
        if (text && !text->empty() && equal_ignoring_case(*text, word)) return true;
    }
    return false;
}

}  // namespace

std::string text_field(const Json& definition, const char* key, std::string_view fallback) {
    const std::string* text = as_text(json_member(definition, key));
    return text ? *text : std::string(fallback);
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
        // An ordered_json object keeps its members in a plain sequence and finds a key by linear
        // search, so one pass replaces five.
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
        // No early exit: a later claimant overwrites an earlier one.
        if (claims_wrapper(fields, word)) found = fields.id;
    }
    return found;
}

const std::string* argument_option(const Index& index, std::string_view word) {
    const std::string* found = nullptr;
    if (word.empty()) return found;
    for (const Fields& fields : index) {
        if (fields.args && among_words(*fields.args, word)) found = fields.id;
    }
    return found;
}

}  // namespace kestrune::launch::lookup
