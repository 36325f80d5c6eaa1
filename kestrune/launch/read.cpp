// Reading: stored tokens → GameState.

#include "kestrune/base/text.h"
#include "kestrune/launch/state.h"

#include <algorithm>
#include <map>
#include <set>

namespace kestrune::launch {

namespace {

using base::text::lower;
using Pair = std::pair<std::string, std::string>;  // (variable, value), both lower case

// Removes the piece the global layer merged into the game's own value of `key`.
void take_out_piece(std::vector<std::string>& pre, std::string_view key, const std::string& piece) {
    const size_t count = assignment_count(pre);
    for (size_t i = 0; i < count; ++i) {
        if (token_key(pre[i]) != key) continue;
        const std::string_view written = value_of(pre[i]);
        std::vector<std::string> kept = entries(unquote(written), ";");
        const size_t before = kept.size();
        std::erase(kept, piece);
        if (kept.empty()) {
            pre.erase(pre.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (kept.size() != before) {
            pre[i] = rebuilt_env_token(key, written, base::text::join(kept, ";"));
        }
        return;
    }
}

void take_out_injected(std::vector<std::string>& pre, const std::vector<std::string>& injected) {
    std::vector<std::string> whole;
    for (const auto& token : injected) {
        if (is_merged(token)) {
            const size_t marker = token.find(MERGED);
            take_out_piece(pre, std::string_view(token).substr(0, marker), token.substr(marker + MERGED.size()));
        } else {
            whole.push_back(token);
        }
    }
    remove_once(pre, whole);
}

// An option, or a word that would read as an assignment anywhere else: after a command word
// it can only be that command's argument.
bool argument_like(std::string_view word) { return word.starts_with('-') || is_assignment(word); }

// True when the wrapper word at `i` is followed by such an argument: the words stay together
// as the user's own command, since the option's wrapper is written without them.
bool given_arguments(const std::vector<std::string>& pre, size_t i) { return i + 1 < pre.size() && argument_like(pre[i + 1]); }

// The words of an "env" command up to the command it runs: its options (with the value of
// -u, -C, -S) and its assignments.
size_t env_prefix_length(const std::vector<std::string>& pre, size_t from) {
    if (from >= pre.size()) return 0;
    const std::string_view program = pre[from];
    if (program != "env" && !program.ends_with("/env")) return 0;
    size_t i = from + 1;
    while (i < pre.size()) {
        const std::string_view word = pre[i];
        if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir" || word == "-S" || word == "--split-string") {
            i += 2;
        } else if (word.starts_with('-') || is_assignment(word)) {
            ++i;
        } else {
            break;
        }
    }
    return std::min(i, pre.size()) - from;
}

// How many of the user's wrapper words stood before the first wrapper an option explains. With
// no such wrapper, an "env" command the user put first stays first when an option's wrapper
// is switched on later: gamemoderun and mangohud preload their library through LD_PRELOAD,
// which env may change.
size_t outer_word_count(const std::vector<std::string>& pre, size_t count, const std::vector<const OptionDef*>& wrapper_ids) {
    size_t words = 0;
    for (size_t i = count; i < pre.size(); ++i) {
        if (wrapper_ids[i]) return words;
        ++words;
    }
    return env_prefix_length(pre, count);
}

// Of several assignments to one variable only the last counts in the shell; the earlier ones
// are dropped, so the state says what the game gets.
void keep_last_assignments(std::vector<std::string>& pre) {
    const size_t count = assignment_count(pre);
    std::set<std::string_view> later;
    std::vector<bool> drop(count, false);
    for (size_t i = count; i-- > 0;) drop[i] = !later.insert(token_key(pre[i])).second;
    for (size_t i = count; i-- > 0;) {
        if (drop[i]) pre.erase(pre.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Flags of `variable` that options stand for on their own.
std::set<std::string> known_flags(const OptionDb& options, std::string_view variable) {
    std::set<std::string> out;
    for (const OptionDef& definition : options.all()) {
        const Env& env = definition.env;
        if (env.size() != 1 || env.front().first != variable) continue;
        out.insert(lower(unquote(env.front().second)));
    }
    return out;
}

// "VKD3D_CONFIG=single_queue,nodxr" becomes one token per flag an option knows, plus one for the
// rest; the same for every other list variable.
void split_flag_lists(std::vector<std::string>& pre, const OptionDb& options) {
    const size_t count = assignment_count(pre);
    std::map<std::string, std::set<std::string>> known;  // per list variable, gathered once
    std::vector<std::string> out;
    for (size_t i = 0; i < pre.size(); ++i) {
        const FlagList* list = i < count ? flag_list(token_key(pre[i])) : nullptr;
        if (!list) {
            out.push_back(std::move(pre[i]));
            continue;
        }
        const std::string variable(token_key(pre[i]));
        const std::string_view written = value_of(pre[i]);
        // Only a value that is plain text can be cut into flags: one the shell would expand or
        // unquote in pieces stays the user's whole.
        const std::optional<std::string> text = literal_value(written);
        const std::vector<std::string> flags = text ? entries(*text, list->read) : std::vector<std::string>();
        if (flags.size() <= 1) {
            out.push_back(std::move(pre[i]));
            continue;
        }
        const auto [known_here, fresh] = known.try_emplace(variable);
        if (fresh) known_here->second = known_flags(options, variable);
        std::vector<std::string> rest;
        for (const auto& flag : flags) {
            if (known_here->second.count(lower(flag))) {
                out.push_back(env_token(variable, flag));
            } else if (std::find(rest.begin(), rest.end(), flag) == rest.end()) {
                rest.push_back(flag);  // a repeated flag says nothing more, and is written once
            }
        }
        if (!rest.empty()) out.push_back(rebuilt_env_token(variable, written, base::text::join(rest, std::string(list->written))));
    }
    pre = std::move(out);
}

// Reads the valued settings and drops the assignments they explain.
void read_values(std::vector<std::string>& pre, values::Values& into) {
    const size_t count = assignment_count(pre);
    // Only values whose text is known are read: one the shell would expand, or unquote in
    // pieces the reader cannot put together again, stays the user's whole. VKD3D_FRAME_RATE is
    // the exception: a frame limit writes it, so it is replaced whole whatever it holds.
    std::map<std::string, std::string> assignments;
    for (size_t i = 0; i < count; ++i) {
        const std::string key(token_key(pre[i]));
        if (auto text = literal_value(value_of(pre[i]))) {
            assignments.emplace(key, std::move(*text));
        } else if (key == values::VKD3D_FRAME_RATE) {
            assignments.emplace(key, std::string(value_of(pre[i])));
        }
    }
    const values::Reading reading = values::from_env(assignments);
    into = reading.values;
    if (reading.consumed.empty() && reading.partly.empty()) return;
    std::vector<std::string> out;
    std::set<std::string> rewritten;
    for (size_t i = 0; i < pre.size(); ++i) {
        if (i >= count) {
            out.push_back(std::move(pre[i]));
            continue;
        }
        const std::string key(token_key(pre[i]));
        if (reading.consumed.count(key)) continue;
        const auto left = reading.partly.find(key);
        if (left != reading.partly.end() && rewritten.insert(key).second) {
            out.push_back(rebuilt_env_token(key, value_of(pre[i]), left->second));
        } else {
            out.push_back(std::move(pre[i]));
        }
    }
    pre = std::move(out);
}

struct Candidate {
    std::string id;
    std::vector<Pair> pairs;
};

// Orders texts ignoring letter case, so variable names can be looked up without lower-casing.
struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = base::text::lower_char(a[i]);
            const char y = base::text::lower_char(b[i]);
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};
using Names = std::set<std::string, CaseLess>;

// The set's pairs when every one of them is present. Variable names are checked first, so the
// many options whose variables do not occur cost no allocation.
std::optional<std::vector<Pair>> present_pairs(const Env& set, const std::set<Pair>& present, const Names& names) {
    if (set.empty()) return std::nullopt;
    for (const auto& [name, value] : set) {
        if (names.find(std::string_view(name)) == names.end()) return std::nullopt;
    }
    std::vector<Pair> pairs;
    for (const auto& [name, value] : set) {
        Pair pair{lower(name), lower(unquote(value))};
        if (!present.count(pair)) return std::nullopt;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::vector<Candidate> candidates(const OptionDb& options, const std::set<Pair>& present) {
    Names names;
    for (const auto& pair : present) names.insert(pair.first);
    std::vector<Candidate> out;
    for (const OptionDef& definition : options.all()) {
        std::optional<std::vector<Pair>> pairs = present_pairs(definition.env, present, names);
        for (auto alias = definition.env_aliases.begin(); !pairs && alias != definition.env_aliases.end(); ++alias) {
            pairs = present_pairs(*alias, present, names);
        }
        if (pairs) out.push_back({definition.id, std::move(*pairs)});
    }
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        if (a.pairs.size() != b.pairs.size()) return a.pairs.size() > b.pairs.size();
        return a.id < b.id;
    });
    return out;
}

void switch_on(GameState& state, const std::string& id) {
    if (std::find(state.options.begin(), state.options.end(), id) == state.options.end()) state.options.push_back(id);
}

Pair pair_of(std::string_view token) { return {lower(token_key(token)), lower(unquote(value_of(token)))}; }

// Switches on the options whose assignments are all present, larger sets first; returns the
// (variable, value) pairs they explain.
std::set<Pair> match_assignments(const std::vector<std::string>& pre, const OptionDb& options, GameState& state) {
    std::set<Pair> present;
    // Names are matched in any letter case, but the shell tells PROTON_X from proton_X. When one
    // name is assigned in two spellings, writing the option would overwrite the other spelling's
    // assignment, so such an option stays the user's own text.
    std::map<std::string, std::set<std::string_view>> spellings;
    const size_t count = assignment_count(pre);
    for (size_t i = 0; i < count; ++i) {
        Pair pair = pair_of(pre[i]);
        spellings[pair.first].insert(token_key(pre[i]));
        present.insert(std::move(pair));
    }
    const auto ambiguous = [&](const Pair& pair) { return spellings[pair.first].size() > 1; };
    std::set<Pair> covered;
    if (present.empty()) return covered;
    for (const Candidate& candidate : candidates(options, present)) {
        if (std::any_of(candidate.pairs.begin(), candidate.pairs.end(), ambiguous)) continue;
        const bool adds = std::any_of(candidate.pairs.begin(), candidate.pairs.end(), [&](const Pair& p) { return !covered.count(p); });
        if (!adds) continue;
        switch_on(state, candidate.id);
        covered.insert(candidate.pairs.begin(), candidate.pairs.end());
    }
    return covered;
}

}  // namespace

std::string_view value_of(std::string_view token) {
    const size_t eq = token.find('=');
    return eq == std::string_view::npos ? std::string_view() : token.substr(eq + 1);
}

bool is_merged(std::string_view token) {
    const size_t marker = token.find(MERGED);
    return marker != std::string_view::npos && token.substr(0, marker).find('=') == std::string_view::npos;
}

std::vector<std::string> entries(std::string_view value, std::string_view separators) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find_first_of(separators, start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view entry = base::text::trim(value.substr(start, end - start));
        if (!entry.empty()) out.emplace_back(entry);
        start = end + 1;
    }
    return out;
}

bool is_empty(const GameState& state) {
    return state.options.empty() && state.values.empty() && !state.gamescope && state.extra_pre.empty() &&
           state.extra_post.empty();
}

GameState from_stored(const Stored& stored, const OptionDb& options, const std::vector<std::string>& injected) {
    GameState state;
    state.gamescope = stored.gamescope;
    state.passthrough = stored.passthrough;
    std::vector<std::string> pre = stored.pre;
    take_out_injected(pre, injected);
    keep_last_assignments(pre);
    split_flag_lists(pre, options);
    read_values(pre, state.values);
    for (const OptionDef& definition : options.all()) {
        if (stored.native.count(definition.id)) switch_on(state, definition.id);
    }
    const std::set<Pair> covered = match_assignments(pre, options, state);
    const size_t count = assignment_count(pre);
    std::vector<const OptionDef*> wrapper_ids(pre.size(), nullptr);
    for (size_t i = count; i < pre.size(); ++i) {
        if (!given_arguments(pre, i)) wrapper_ids[i] = options.wrapper_option(pre[i]);
    }
    // Options' wrappers are written before the user's own words, so when the first of those can
    // only be an argument, taking any wrapper out would make it that wrapper's argument.
    for (size_t i = count; i < pre.size(); ++i) {
        if (wrapper_ids[i]) continue;
        if (argument_like(pre[i])) std::fill(wrapper_ids.begin(), wrapper_ids.end(), nullptr);
        break;
    }
    state.outer_words = outer_word_count(pre, count, wrapper_ids);
    for (size_t i = 0; i < pre.size(); ++i) {
        if (i < count) {
            if (!covered.count(pair_of(pre[i]))) state.extra_pre.push_back(pre[i]);
        } else if (wrapper_ids[i]) {
            switch_on(state, wrapper_ids[i]->id);
        } else {
            state.extra_pre.push_back(pre[i]);
        }
    }
    for (const auto& token : stored.post) {
        if (const OptionDef* option = options.argument_option(token)) {
            switch_on(state, option->id);
        } else {
            state.extra_post.push_back(token);
        }
    }
    return state;
}

GameState parse(std::string_view launch, const OptionDb& options, const std::vector<std::string>& injected) {
    return from_stored(split_string(launch), options, injected);
}

const FlagList* flag_list(std::string_view variable) {
    const auto list = FLAG_LISTS.find(variable);
    return list == FLAG_LISTS.end() ? nullptr : &list->second;
}

std::string join_flags(std::string_view variable, const std::vector<std::string>& values) {
    const FlagList* list = flag_list(variable);
    if (!list) list = flag_list(VKD3D_CONFIG);
    std::vector<std::string> flags;
    for (const auto& value : values) {
        for (auto& flag : entries(value, list->read)) {
            if (std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(std::move(flag));
        }
    }
    return base::text::join(flags, std::string(list->written));
}

void retire_card_options(GameState& state) {
    std::erase_if(state.options, [&](const std::string& id) {
        const auto card = CARD_OPTIONS.find(id);
        if (card == CARD_OPTIONS.end()) return false;
        if (!state.values.gpu) state.values.gpu = card->second;
        return true;
    });
}

std::vector<std::string> plain_summary(const GameState& state, const OptionDb& options) {
    std::vector<std::string> out;
    for (const auto& id : state.options) out.push_back(options.label(id));
    if (state.gamescope) out.emplace_back("Gamescope");
    return out;
}

}  // namespace kestrune::launch
