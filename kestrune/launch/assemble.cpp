// Assembling: GameState + global layer → Parts, and the Steam launch string.

#include "kestrune/base/text.h"
#include "kestrune/launch/state.h"

#include <algorithm>

namespace kestrune::launch {

namespace {

// A value to write: literal text (the program's own data), or the user's own shell text as
// written, quotes kept.
struct Value {
    std::string text;
    bool written = false;
    // An option's value for a variable it does not need to be recognised by (the folder of
    // Proton's log, beside PROTON_LOG=1): the user's own assignment of it wins.
    bool yields = false;
};

// An insertion-ordered list of variables with linear lookup, so variables come out in the order
// they were first added. It does not check for duplicate names itself: callers use find or has
// before add.
class EnvBuilder {
public:
    // The pointer leads into the vector, so use it before the next add, which may move the
    // elements.
    Value* find(std::string_view name) {
        for (auto& [key, value] : vars_) {
            if (key == name) return &value;
        }
        return nullptr;
    }
    bool has(std::string_view name) { return find(name) != nullptr; }
    void add(std::string name, Value value) { vars_.emplace_back(std::move(name), std::move(value)); }
    bool any_card_variable() const {
        return std::any_of(vars_.begin(), vars_.end(), [](const auto& var) { return values::is_card_variable(var.first); });
    }
    // Moves the texts out, so the builder is spent afterwards. The name is copied, because it may
    // be needed both in as_written and in env.
    void into(Parts& parts) {
        for (auto& [name, value] : vars_) {
            if (value.written) parts.as_written.insert(name);
            parts.env.emplace_back(name, std::move(value.text));
        }
    }

private:
    std::vector<std::pair<std::string, Value>> vars_;
};

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Escapes the characters that stay active inside double quotes.
std::string escape_for_double_quotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // For example, a"$b becomes a\"\$b. Spaces and single quotes are ordinary characters
        // inside double quotes and stay as they are.
        if (c == '"' || c == '$' || c == '`' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The value as text that means the same inside double quotes, when there is one.
std::optional<std::string> double_quoted_text(const Value& value) {
    // The program's own text must reach the game unchanged, so a $ in it is escaped here rather
    // than left to expand.
    if (!value.written) return escape_for_double_quotes(value.text);
    if (const auto literal = literal_value(value.text)) return escape_for_double_quotes(*literal);
    const std::string_view text = value.text;
    const bool wrapped_dq = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    // The outer quotes come off and the inside stays unescaped, so "$HOME/x" gives $HOME/x and
    // still expands after the rejoin. Another quote inside, as in "a""b", means the outer pair may
    // not belong together, and the value is refused.
    if (wrapped_dq && text.substr(1, text.size() - 2).find('"') == std::string_view::npos) return std::string(text.substr(1, text.size() - 2));
    const bool wrapped_sq = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
    // Bare text such as $HOME/x can move into double quotes as it is. A backslash or ~ cannot,
    // because the shell treats both differently there: "~" no longer expands.
    if (!wrapped_dq && !wrapped_sq && text.find_first_of("\"'\\~") == std::string_view::npos) return std::string(text);
    return std::nullopt;
}

// Joins several values of one variable. Literal parts give literal text. When a user's value
// expands something ($HOME, `…`), the result is written in double quotes so the expansion still
// happens and the program's own parts stay literal. A user value whose quoting is too intricate
// to combine is taken as the text it unquotes to.
template <typename Join>
Value merge(const std::vector<Value>& parts, Join join) {
    // The first two passes stop at the first part they cannot convert, so a list as long as parts
    // is the sign that the whole pass succeeded.
    std::vector<std::string> literal;
    for (const Value& part : parts) {
        if (!part.written) {
            literal.push_back(part.text);
        } else if (auto text = literal_value(part.text)) {
            literal.push_back(std::move(*text));
        } else {
            break;
        }
    }
    if (literal.size() == parts.size()) return {join(literal), false};
    std::vector<std::string> quoted;
    for (const Value& part : parts) {
        auto text = double_quoted_text(part);
        if (!text) break;
        quoted.push_back(std::move(*text));
    }
    // Here join works on escaped text, and one pair of quotes goes around the joined whole. The
    // result is marked written because it is now shell source, and quoting it again would stop the
    // expansion.
    if (quoted.size() == parts.size()) return {"\"" + join(quoted) + "\"", true};
    // The last resort always yields a value, but as literal text: a $HOME in a user's part is no
    // longer expanded.
    std::vector<std::string> plain;
    for (const Value& part : parts) plain.push_back(part.written ? unquote(part.text) : part.text);
    return {join(plain), false};
}

Value merge_dxvk(const Value& present, const Value& more) {
    return merge({present, more}, [](const std::vector<std::string>& v) { return values::join_dxvk_config(v); });
}

Value merge_flags(std::string_view variable, const Value& present, const Value& more) {
    return merge({present, more}, [variable](const std::vector<std::string>& v) { return join_flags(variable, v); });
}

std::string plain_text(const Value& value) { return value.written ? unquote(value.text) : value.text; }

// The overlay's switch, its look and its wrapper word.
constexpr std::string_view OVERLAY_SWITCH = "MANGOHUD";
constexpr std::string_view OVERLAY_LOOK = "MANGOHUD_CONFIG";
constexpr std::string_view OVERLAY_WRAPPER = "mangohud";

// Option wrappers and the user's wrappers stay in separate lists because assemble puts them in a
// fixed order, with the global layer's ahead of both.
struct Collected {
    EnvBuilder env;
    std::vector<std::string> option_args;
    std::vector<std::string> option_wrappers;
    std::vector<std::string> extra_wrappers;
};

void add_option(const OptionDef& definition, const std::set<std::string>& native_capable, Parts& parts, Collected& into) {
    // Each option's arguments are added once; the game's own arguments follow verbatim.
    for (const std::string_view word : base::text::words(definition.game_args)) {
        if (!contains(into.option_args, word)) into.option_args.emplace_back(word);
    }
    if (native_capable.count(definition.id)) {
        parts.native.insert(definition.id);
        return;
    }
    for (const auto& [name, text] : definition.env) {
        const std::string& variable = name;  // clang 14 cannot capture a structured binding
        const bool identity = definition.env_aliases.empty() ||
                              std::all_of(definition.env_aliases.begin(), definition.env_aliases.end(), [&](const values::Env& alias) {
                                  return std::any_of(alias.begin(), alias.end(), [&](const auto& pair) { return pair.first == variable; });
                              });
        const Value value{text, false, !identity};
        if (Value* present = into.env.find(name)) {
            if (flag_list(name)) *present = merge_flags(name, *present, value);
        } else {
            into.env.add(name, value);
        }
    }
    const std::string& prefix = definition.command_prefix;
    if (!prefix.empty() && !contains(into.option_wrappers, prefix)) into.option_wrappers.push_back(prefix);
}

void add_extras(const std::vector<std::string>& extra_pre, Collected& into) {
    const size_t count = assignment_count(extra_pre);
    for (size_t i = 0; i < extra_pre.size(); ++i) {
        if (i >= count) {
            into.extra_wrappers.push_back(extra_pre[i]);
            continue;
        }
        const std::string_view token = extra_pre[i];
        const std::string name(token_key(token));
        const Value value{std::string(token.substr(name.size() + 1)), true};
        Value* present = into.env.find(name);
        if (!present) {
            into.env.add(name, value);
        } else if (present->yields) {
            *present = value;
        } else if (name == values::DXVK_CONFIG) {
            *present = merge_dxvk(*present, value);
        } else if (flag_list(name)) {
            *present = merge_flags(name, *present, value);
        }
    }
}

void add_layer(const global_features::Layer& layer, const GameState& state, const OptionDb& options, Collected& into,
               std::vector<std::string>& global_wrappers, std::vector<std::string>& injected) {
    // A game's own card choice wins whole: none of the layer's card variables join it.
    const bool game_picked_card = into.env.any_card_variable();
    // So does a game's own overlay: a global overlay's look must not replace the one the game
    // has (its MangoHud wrapper or variables), nor switch on one it set off.
    const bool game_has_overlay = into.env.has(OVERLAY_SWITCH) || into.env.has(OVERLAY_LOOK) ||
                                  contains(into.option_wrappers, OVERLAY_WRAPPER) || contains(into.extra_wrappers, OVERLAY_WRAPPER);
    for (const auto& [name, text] : layer.env) {
        if (game_picked_card && values::is_card_variable(name)) continue;
        if (game_has_overlay && (name == OVERLAY_SWITCH || name == OVERLAY_LOOK)) continue;
        Value* present = into.env.find(name);
        if (!present) {
            into.env.add(name, {text, false});
            injected.push_back(name + "=" + text);
        } else if (name == values::DXVK_CONFIG) {
            // The game's own cap wins, whatever form it is in.
            const auto limit = values::split_dxvk_config(text).limit;
            if (!limit || values::split_dxvk_config(plain_text(*present)).names_cap) continue;
            for (const auto& piece : entries(values::dxvk_cap_entries(*limit), ";")) {
                *present = merge_dxvk(*present, {piece, false});
                injected.push_back(name + std::string(MERGED) + piece);
            }
        }
    }
    for (const auto& word : layer.prefixes) {
        if (contains(into.option_wrappers, word) || contains(into.extra_wrappers, word) || contains(global_wrappers, word)) continue;
        // The game's own option for the same wrapper is on, maybe as its launcher's own switch.
        const OptionDef* own = options.wrapper_option(word);
        if (own && contains(state.options, own->id)) continue;
        global_wrappers.push_back(word);
        injected.push_back(word);
    }
}

}  // namespace

Parts assemble(const GameState& state, const OptionDb& options, const global_features::Layer* layer,
               const std::set<std::string>& native_capable, const std::filesystem::path& files_dir) {
    Parts parts;
    parts.gamescope = state.gamescope;
    parts.passthrough = state.passthrough;
    parts.options = state.options;
    Collected collected;
    for (const auto& id : state.options) {
        if (const OptionDef* definition = options.find(id)) add_option(*definition, native_capable, parts, collected);
    }
    for (auto& [name, text] : values::to_env(state.values, files_dir)) {
        if (!collected.env.has(name)) collected.env.add(name, {std::move(text), false});
    }
    add_extras(state.extra_pre, collected);
    std::vector<std::string> global_wrappers;
    if (layer) add_layer(*layer, state, options, collected, global_wrappers, parts.injected);
    parts.args = std::move(collected.option_args);
    parts.args.insert(parts.args.end(), state.extra_post.begin(), state.extra_post.end());
    // The user's words that ran outside Kestrune's wrappers stay outside them.
    const auto& own = collected.extra_wrappers;
    const auto outer = own.begin() + static_cast<std::ptrdiff_t>(std::min(state.outer_words, own.size()));
    parts.wrappers.assign(own.begin(), outer);
    parts.wrappers.insert(parts.wrappers.end(), global_wrappers.begin(), global_wrappers.end());
    parts.wrappers.insert(parts.wrappers.end(), collected.option_wrappers.begin(), collected.option_wrappers.end());
    parts.wrappers.insert(parts.wrappers.end(), outer, own.end());
    collected.env.into(parts);
    return parts;
}

Composed compose(const GameState& state, const OptionDb& options, const global_features::Layer* layer) {
    Parts parts = assemble(state, options, layer);
    return {to_string(parts), std::move(parts.injected)};
}

}  // namespace kestrune::launch
