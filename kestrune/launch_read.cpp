// Reading: stored tokens → GameState.

#include "kestrune/launch_lookup.h"
#include "kestrune/launch_state.h"
#include "kestrune/options.h"

#include <algorithm>
#include <map>
#include <set>

namespace kestrune::launch {

namespace {

using lookup::lower;
using Pair = std::pair<std::string, std::string>;  // (variable, value), both lower case

// The text after the first "=", so "A=b=c" gives "b=c"; a token without "=" gives an empty view.
// The result points into the token, so it holds only as long as that string is neither changed nor
// moved.
std::string_view value_of(std::string_view token) {
    const size_t eq = token.find('=');
    return eq == std::string_view::npos ? std::string_view() : token.substr(eq + 1);
}

// The marker counts only when no "=" stands before it. A marker inside the value of an ordinary
// assignment therefore does not make that token a merged one.
bool is_merged(std::string_view token) {
    const size_t marker = token.find(MERGED);
    return marker != std::string_view::npos && token.substr(0, marker).find('=') == std::string_view::npos;
}

// Cuts at each separator character, trims the pieces and drops blank ones: " a; ;b" cut at ";"
// gives "a" and "b". No entry returned is ever empty.
std::vector<std::string> entries(std::string_view value, std::string_view separators) {
    std::vector<std::string> out;
    size_t start = 0;
    // With "<=" there is one more round after a trailing separator; its piece is empty and
    // dropped. The last round sets `end` to the size, so `start` becomes size + 1 and the loop
    // ends.
    while (start <= value.size()) {
        size_t end = value.find_first_of(separators, start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view entry = value.substr(start, end - start);
        const auto first = entry.find_first_not_of(" \t\n\r\f\v");
        if (first != std::string_view::npos) {
            entry = entry.substr(first, entry.find_last_not_of(" \t\n\r\f\v") - first + 1);
            out.emplace_back(entry);
        }
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Removes the piece the global layer merged into the game's own value of `key`.
void take_out_piece(std::vector<std::string>& pre, std::string_view key, const std::string& piece) {
    // Only the first `count` tokens are treated as assignments, here and in the functions below.
    // What follows them is wrapper words, which may contain "=" without setting a variable.
    const size_t count = assignment_count(pre);
    for (size_t i = 0; i < count; ++i) {
        if (token_key(pre[i]) != key) continue;
        const std::string_view written = value_of(pre[i]);
        // Whole entries are compared, with quotes taken off the value but case kept. Taking "b"
        // out of "a;b;bc" leaves "a;bc", and every entry equal to the piece goes.
        std::vector<std::string> kept = entries(unquote(written), ";");
        const size_t before = kept.size();
        std::erase(kept, piece);
        // With no entry left the assignment itself goes, so the variable is not left behind set to
        // nothing.
        if (kept.empty()) {
            pre.erase(pre.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (kept.size() != before) {
            // The new token is built in full before it replaces pre[i], because `written` still
            // points into the old one.
            pre[i] = rebuilt_env_token(key, written, joined(kept, ";"));
        }
        // Only the first assignment of the key is handled. Leaving here also means that `count`
        // and `i`, out of date after an erase, are not used again.
        return;
    }
}

// Injected tokens come in two forms. A merged one is the variable, the marker and the piece, and
// only that piece is cut out of the value in `pre`; any other token is gathered and taken out
// whole once the merged ones are done.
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

// Flags of VKD3D_CONFIG that options stand for on their own.
std::set<std::string> known_flags(const Json& definitions) {
    std::set<std::string> out;
    for (const auto& [id, definition] : definitions.items()) {
        if (!definition.is_object()) continue;
        const auto env = definition.find("env_vars");
        // A definition with a second variable is left out, because the flag alone would not prove
        // that option is on.
        if (env == definition.end() || !env->is_object() || env->size() != 1 || !env->contains(std::string(VKD3D_CONFIG))) continue;
        // The value goes in as one string. A definition whose value lists two flags, such as
        // "a,b", never equals a single flag from the splitting below.
        out.insert(lower(unquote(options::value_text(env->begin().value()))));
    }
    return out;
}

// "VKD3D_CONFIG=single_queue,nodxr" becomes one token per flag an option knows, plus one for the rest.
void split_flag_lists(std::vector<std::string>& pre, const Json& definitions) {
    const size_t count = assignment_count(pre);
    std::set<std::string> known;
    // The definitions are gone through at most once per call, and only when a list of two or more
    // flags turns up.
    bool known_ready = false;
    std::vector<std::string> out;
    for (size_t i = 0; i < pre.size(); ++i) {
        if (i >= count || token_key(pre[i]) != VKD3D_CONFIG) {
            out.push_back(std::move(pre[i]));
            continue;
        }
        const std::string_view written = value_of(pre[i]);
        const std::vector<std::string> flags = entries(unquote(written), ",;");
        // A single flag is already in the form that matching compares, so the token keeps its
        // exact spelling and quotes.
        if (flags.size() <= 1) {
            out.push_back(std::move(pre[i]));
            continue;
        }
        if (!known_ready) {
            known = known_flags(definitions);
            known_ready = true;
        }
        std::vector<std::string> rest;
        for (const auto& flag : flags) {
            // Compared in lower case, but the token gets the flag as it was written.
            if (known.count(lower(flag))) {
                out.push_back(env_token(VKD3D_CONFIG, flag));
            } else {
                rest.push_back(flag);
            }
        }
        // The unknown flags stay together in one token behind the known ones. If "a" and "c" are
        // known, "a,b,c" becomes three assignments of the same variable, with the values "a", "c"
        // and "b" in that order.
        if (!rest.empty()) out.push_back(rebuilt_env_token(VKD3D_CONFIG, written, joined(rest, ",")));
    }
    pre = std::move(out);
}

// Reads the valued settings and drops the assignments they explain.
void read_values(std::vector<std::string>& pre, values::Values& into) {
    const size_t count = assignment_count(pre);
    std::map<std::string, std::string> assignments;
    // emplace keeps the first value of a repeated variable, so from_env does not see the later
    // ones.
    for (size_t i = 0; i < count; ++i) assignments.emplace(std::string(token_key(pre[i])), unquote(value_of(pre[i])));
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
        // Drops every assignment of a fully explained variable, repeats included.
        if (reading.consumed.count(key)) continue;
        const auto left = reading.partly.find(key);
        // insert().second is true only the first time a key comes by. That is the assignment whose
        // value from_env was given; later repeats pass through as they are.
        if (left != reading.partly.end() && rewritten.insert(key).second) {
            out.push_back(rebuilt_env_token(key, value_of(pre[i]), left->second));
        } else {
            out.push_back(std::move(pre[i]));
        }
    }
    pre = std::move(out);
}

// An option with one of its assignment sets fully present, and that set as lower-case pairs.
struct Candidate {
    std::string id;
    std::vector<Pair> pairs;
};

// Must normalise exactly as pair_of does, since the two results are compared for equality.
std::vector<Pair> pairs_of(const Json& set) {
    std::vector<Pair> out;
    for (const auto& [variable, value] : set.items()) out.emplace_back(lower(variable), lower(unquote(options::value_text(value))));
    return out;
}

std::vector<Candidate> candidates(const Json& definitions, const std::set<Pair>& present) {
    std::vector<Candidate> out;
    const auto all_present = [&](const std::vector<Pair>& pairs) {
        return std::all_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return present.count(p) > 0; });
    };
    for (const auto& [id, definition] : definitions.items()) {
        if (!definition.is_object()) continue;
        std::vector<const Json*> sets;
        if (const auto env = definition.find("env_vars"); env != definition.end()) sets.push_back(&*env);
        if (const auto aliases = definition.find("env_aliases"); aliases != definition.end() && aliases->is_array()) {
            for (const Json& alias : *aliases) sets.push_back(&alias);
        }
        for (const Json* set : sets) {
            // all_of is true for an empty list, so without this check an option with an empty set
            // would match every game.
            if (!set->is_object() || set->empty()) continue;
            std::vector<Pair> pairs = pairs_of(*set);
            if (all_present(pairs)) {
                out.push_back({id, std::move(pairs)});
                // One matching set is enough. "env_vars" is tried before the aliases, so an option
                // yields at most one candidate.
                break;
            }
        }
    }
    // match_assignments relies on larger sets coming first. The id settles ties, so the result
    // does not hang on the order of the definitions.
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        if (a.pairs.size() != b.pairs.size()) return a.pairs.size() > b.pairs.size();
        return a.id < b.id;
    });
    return out;
}

// Keeps `options` free of duplicates, since the same option can be found through a native switch,
// an assignment, a wrapper and an argument. The order is that of first discovery.
void switch_on(GameState& state, const std::string& id) {
    if (std::find(state.options.begin(), state.options.end(), id) == state.options.end()) state.options.push_back(id);
}

Pair pair_of(std::string_view token) { return {lower(token_key(token)), lower(unquote(value_of(token)))}; }

// Switches on the options whose assignments are all present, larger sets first; returns the
// (variable, value) pairs they explain.
std::set<Pair> match_assignments(const std::vector<std::string>& pre, const Json& definitions, GameState& state) {
    std::set<Pair> present;
    const size_t count = assignment_count(pre);
    for (size_t i = 0; i < count; ++i) present.insert(pair_of(pre[i]));
    std::set<Pair> covered;
    if (present.empty()) return covered;
    for (const Candidate& candidate : candidates(definitions, present)) {
        // An option must explain at least one pair that is still open. With A=1 and B=1 present,
        // an option for both covers them, and one for A=1 alone then stays off. Sets may overlap
        // as long as one pair is new.
        const bool adds = std::any_of(candidate.pairs.begin(), candidate.pairs.end(), [&](const Pair& p) { return !covered.count(p); });
        if (!adds) continue;
        switch_on(state, candidate.id);
        covered.insert(candidate.pairs.begin(), candidate.pairs.end());
    }
    return covered;
}

}  // namespace

// The order of steps matters. Injected tokens go first, so they are not taken for the game's own;
// flag lists are split next, because matching compares whole values; valued settings leave before
// options are matched. Words that no step explains end up in extra_pre or extra_post, so they
// survive a later save.
GameState from_stored(const Stored& stored, const Json& definitions, const std::vector<std::string>& injected) {
    GameState state;
    state.gamescope = stored.gamescope;
    state.passthrough = stored.passthrough;
    // Stands in when the definitions are not an object, so the loops and lookups below need no
    // checks of their own.
    static const Json no_definitions = Json::object();
    const Json& defs = definitions.is_object() ? definitions : no_definitions;
    std::vector<std::string> pre = stored.pre;
    take_out_injected(pre, injected);
    split_flag_lists(pre, defs);
    read_values(pre, state.values);
    // Walks the definitions rather than the stored ids, so an id without a definition is dropped
    // and the options follow the order of the definitions.
    for (const auto& [id, definition] : defs.items()) {
        if (stored.native.count(id)) switch_on(state, id);
    }
    const std::set<Pair> covered = match_assignments(pre, defs, state);
    // Counted anew because the steps above may have removed or added assignments.
    const size_t count = assignment_count(pre);
    const lookup::WordMap wrappers = lookup::wrappers(defs);
    for (size_t i = 0; i < pre.size(); ++i) {
        if (i < count) {
            // An unexplained assignment is kept as written; the lower-case pair serves only for
            // the comparison.
            if (!covered.count(pair_of(pre[i]))) state.extra_pre.push_back(pre[i]);
        } else if (const auto found = wrappers.find(lower(pre[i])); found != wrappers.end()) {
            switch_on(state, found->second);
        } else {
            state.extra_pre.push_back(pre[i]);
        }
    }
    const lookup::WordMap arguments = lookup::arguments(defs);
    // Each argument is looked up by itself, in lower case, and an unknown one keeps its spelling
    // and its place among the others.
    for (const auto& token : stored.post) {
        if (const auto found = arguments.find(lower(token)); found != arguments.end()) {
            switch_on(state, found->second);
        } else {
            state.extra_post.push_back(token);
        }
    }
    return state;
}

GameState parse(std::string_view launch, const Json& definitions, const std::vector<std::string>& injected) {
    return from_stored(split_string(launch), definitions, injected);
}

bool known_wrapper(const Json& definitions, std::string_view word) {
    if (!definitions.is_object()) return false;
    // The same lower-case lookup as in from_stored, so both agree on what a wrapper is. The table
    // is built anew on each call.
    return lookup::wrappers(definitions).count(lower(word)) > 0;
}

std::string join_flags(std::string_view variable, const std::vector<std::string>& values) {
    (void)variable;  // VKD3D_CONFIG is the one flag list; its flags are joined with ","
    std::vector<std::string> flags;
    for (const auto& value : values) {
        for (auto& flag : entries(value, ",;")) {
            // The first occurrence decides a flag's place: "a,b" and "b;c" give "a,b,c". Case
            // counts here, so "A" and "a" both stay.
            if (std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(std::move(flag));
        }
    }
    return joined(flags, ",");
}

std::vector<std::string> plain_summary(const GameState& state, const Json& definitions) {
    std::vector<std::string> out;
    for (const auto& id : state.options) {
        std::string label;
        // contains() has to come first, because operator[] on a constant object requires the key
        // to exist.
        if (definitions.is_object() && definitions.contains(id) && definitions[id].is_object()) label = lookup::text_field(definitions[id], "label");
        // An option without a label, or no longer among the definitions, is shown by its id.
        out.push_back(label.empty() ? id : label);
    }
    if (state.gamescope) out.emplace_back("Gamescope");
    return out;
}

}  // namespace kestrune::launch
