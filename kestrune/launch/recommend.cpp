// Community recommendations are downloaded text: only what the program itself can vouch for
// reaches a launch string.

#include "kestrune/base/text.h"
#include "kestrune/launch/state.h"
#include "kestrune/launch/values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace kestrune::launch {

namespace {

// Active outside quotes: expansions, substitutions, escapes, separators, redirections, globbing,
// tilde and brace expansion, comments.
constexpr std::string_view ACTIVE_BARE = "$`\\;|&<>()*?[]~{}#";
// Within double quotes the shell still expands $ and backticks and treats a backslash as an
// escape, while the other characters of ACTIVE_BARE are plain text there.
constexpr std::string_view ACTIVE_IN_DOUBLE_QUOTES = "$`\\";

// Whole names, compared letter for letter; families that share a prefix are handled in loads_code
// instead.
const std::vector<std::string_view> CODE_LOADING = {
    "PATH", "BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "IFS", "PS4", "PERL5LIB", "PERL5OPT", "RUBYOPT", "RUBYLIB",
    "NODE_OPTIONS", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES",
    "LIBGL_DRIVERS_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "GBM_BACKENDS_PATH",
    "WINEDLLPATH", "WINELOADER", "WINESERVER", "STEAM_COMPAT_TOOL_PATHS", "GST_PLUGIN_PATH", "GIO_EXTRA_MODULES",
    "GTK_PATH", "QT_PLUGIN_PATH", "SDL_DYNAMIC_API",
};

// Variables the valued settings read and write.
bool value_variable(std::string_view name) {
    // Built on the first call and kept, because profile_may_set asks for each assignment. Card
    // variables are not in the set, so they need the second test.
    static const std::set<std::string_view> names = {values::DXVK_CONFIG,   values::VKD3D_FRAME_RATE, values::DXVK_FRAME_RATE,
                                                     values::PRESENT_MODE, values::VKBASALT_SWITCH};
    return names.count(name) || values::is_card_variable(name);
}

// The text without a last token that the reader had to finish (a quote left open, a lone
// backslash at the end): its words would be the reader's guess, not the profile's.
std::string_view whole_tokens_only(std::string_view text) {
    const std::vector<std::string> tokens = split_tokens(text);
    // With no tokens there is no last one to compare, and back() on an empty vector is undefined.
    if (tokens.empty()) return text;
    const std::string& last = tokens.back();
    size_t end = text.size();
    while (end > 0 && base::text::is_space(text[end - 1])) --end;
    // When the trimmed text ends exactly as its last token does, the reader added nothing and all
    // of the text stands.
    if (text.substr(0, end).ends_with(last)) return text;
    // Otherwise the last token is taken to carry one added character. For A=1 B="x read as A=1 and
    // B="x" the written part is B="x, four characters, so the eight-character text is cut to its
    // first four. The untrimmed text is compared here, since spaces after an open quote belong to
    // the token.
    const std::string_view written = std::string_view(last).substr(0, last.size() - 1);
    return text.ends_with(written) ? text.substr(0, text.size() - written.size()) : text;
}

// Looks only at an option's main variables, not at its env_aliases, and compares names with their
// letter case, unlike the matching that parse does.
bool option_variable(std::string_view name, const OptionDb& options) {
    return std::any_of(options.all().begin(), options.all().end(), [&](const OptionDef& definition) {
        return std::any_of(definition.env.begin(), definition.env.end(), [&](const auto& variable) { return variable.first == name; });
    });
}

// Filters token lists and gathers what it refuses, with a reason for the user, in the order of the
// calls. It holds references, so the options and the allowlist must outlive it.
class Sieve {
public:
    Sieve(const OptionDb& options, const std::set<std::string, std::less<>>& allowlist) : options_(options), allowlist_(allowlist) {}

    // Assignments first: each is kept when inert and to a variable a profile may set. What
    // follows them are wrapper commands no option names, left out whole.
    std::vector<std::string> assignments(const std::vector<std::string>& tokens) {
        const size_t count = assignment_count(tokens);
        std::vector<std::string> kept;
        for (size_t i = 0; i < count; ++i) {
            const std::string& token = tokens[i];
            const std::string variable(token_key(token));
            // The order of the tests matters: loads_code comes before the allowlist, so LD_PRELOAD
            // is refused even when the allowlist names it. A token that fails several tests is
            // reported once, with the first reason.
            if (!inert_profile_token(token)) {
                leave_out(token, "It holds shell syntax, which a profile may not use.");
            } else if (loads_code(variable)) {
                leave_out(token, variable + " could make the game load or run other programs.");
            } else if (!profile_may_set(variable, options_, allowlist_)) {
                leave_out(token, variable + " is not a setting Kestrune knows, so a profile may not set it.");
            } else {
                kept.push_back(token);
            }
        }
        if (count < tokens.size()) {
            // The words stay together as one entry: A=1 foo -x yields the assignment A=1 and the
            // single left-out entry "foo -x". The test above guarantees that rest.front() exists.
            std::vector<std::string> rest(tokens.begin() + static_cast<std::ptrdiff_t>(count), tokens.end());
            leave_out(base::text::join(rest, " "), "Kestrune does not know the program " + rest.front() + ", so a profile may not start it.");
        }
        return kept;
    }

    // Serves both the game's arguments and gamescope's extra ones. No name is checked here; a
    // token passes or fails on its shell syntax alone.
    std::vector<std::string> arguments(const std::vector<std::string>& tokens) {
        std::vector<std::string> kept;
        for (const auto& token : tokens) {
            if (inert_profile_token(token)) {
                kept.push_back(token);
            } else {
                leave_out(token, "It holds shell syntax, which a profile may not use.");
            }
        }
        return kept;
    }

    void leave_out(std::string entry, std::string reason) { left_out_.push_back({std::move(entry), std::move(reason)}); }
    // Moves the list out, so it has to come after the last call that may leave something out.
    std::vector<LeftOut> take() { return std::move(left_out_); }

private:
    const OptionDb& options_;
    const std::set<std::string, std::less<>>& allowlist_;
    std::vector<LeftOut> left_out_;
};

}  // namespace

// Walks the token as the shell would, with `open` holding the quote it is inside, or 0. A='$x'
// passes because single quotes make everything literal, A="$x" fails at the $, and A=a;b fails at
// the semicolon.
bool inert_profile_token(std::string_view token) {
    char open = 0;
    for (const char c : token) {
        // Control characters, newline and tab among them, are refused even inside quotes. Without
        // the cast, bytes of non-ASCII text would be negative where char is signed and would be
        // refused too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        if (open == '\'') {
            if (c == '\'') open = 0;
        } else if (open == '"') {
            if (c == '"') {
                open = 0;
            } else if (ACTIVE_IN_DOUBLE_QUOTES.find(c) != std::string_view::npos) {
                return false;
            }
        } else if (c == '"' || c == '\'') {
            open = c;
        } else if (ACTIVE_BARE.find(c) != std::string_view::npos) {
            return false;
        }
    }
    // A quote still open here would swallow whatever is written after the token.
    return open == 0;
}

bool loads_code(std::string_view variable) {
    // substr shortens itself to the text's length, so names shorter than the prefix compare
    // unequal instead of throwing.
    if (variable.substr(0, 3) == "LD_" || variable.substr(0, 6) == "PYTHON") return true;
    return std::find(CODE_LOADING.begin(), CODE_LOADING.end(), variable) != CODE_LOADING.end();
}

// One of the three sources is enough. loads_code is not asked here, so a caller has to test it
// separately, as Sieve::assignments does.
bool profile_may_set(std::string_view variable, const OptionDb& options, const std::set<std::string, std::less<>>& allowlist) {
    return allowlist.count(variable) || value_variable(variable) || option_variable(variable, options);
}

// Takes two forms: an array of option ids, or a launch string. Any other JSON type gives an empty
// result with nothing reported.
Recommendation read_recommendation(const Json& recommended, const OptionDb& options, const std::set<std::string, std::less<>>& allowlist) {
    Recommendation out;
    GameState& state = out.state;
    if (recommended.is_array()) {
        for (const Json& id : recommended) {
            if (!id.is_string()) continue;
            const std::string& option = id.get_ref<const std::string&>();
            // Ids in CARD_OPTIONS count as known even when the option list lacks them, since
            // retire_card_options turns them into a card choice below.
            const bool known = options.contains(option) || CARD_OPTIONS.count(option);
            if (!known) {
                out.left_out.push_back({option, "Kestrune has no option of that name."});
            } else if (std::find(state.options.begin(), state.options.end(), option) == state.options.end()) {
                state.options.push_back(option);
            }
        }
        // No card is set yet at this point, so the first card option in the array decides
        // values.gpu; later ones are just removed.
        retire_card_options(state);
        return out;
    }
    if (!recommended.is_string()) return out;
    const std::string& text = recommended.get_ref<const std::string&>();
    const std::string_view whole = whole_tokens_only(text);
    state = parse(whole, options);
    Sieve sieve(options, allowlist);
    // parse has already turned what it recognises into options and values; words it could not
    // explain remain in the extra lists, and those are what the sieve goes through.
    state.extra_pre = sieve.assignments(state.extra_pre);
    state.extra_post = sieve.arguments(state.extra_post);
    if (state.gamescope) state.gamescope->extra = sieve.arguments(state.gamescope->extra);
    // `whole` is always a leading part of `text`, so what lies past its length is exactly the
    // unfinished token to report.
    if (whole.size() < text.size()) {
        sieve.leave_out(std::string(base::text::trim(std::string_view(text).substr(whole.size()))),
                        "It is cut off (a quote is left open), so what it means is unclear.");
    }
    // The sieve does not look into passthrough, so it is dropped rather than taken over from a
    // profile.
    state.passthrough.reset();
    out.left_out = sieve.take();
    return out;
}

GameState recommendation_state(const Json& recommended, const OptionDb& options, const std::set<std::string, std::less<>>& allowlist) {
    return read_recommendation(recommended, options, allowlist).state;
}

// Options, values and gamescope are replaced even where the recommendation has none, so a
// gamescope set up before goes away. The chosen card, passthrough and outer_words stay as they are
// in `current`, and the user's extra words are added to, not replaced.
GameState optimized(const GameState& current, const GameState& recommended) {
    GameState out = current;
    out.options = recommended.options;
    out.values = recommended.values;
    out.values.gpu = current.values.gpu;
    out.gamescope = recommended.gamescope;
    // Tokens are compared as whole text: A=1 joined with A=1 and B=2 gives A=1 B=2, but A=1 and
    // A=2 would both stay.
    const auto add_missing = [](std::vector<std::string>& into, const std::vector<std::string>& tokens) {
        for (const auto& token : tokens) {
            if (std::find(into.begin(), into.end(), token) == into.end()) into.push_back(token);
        }
    };
    add_missing(out.extra_pre, recommended.extra_pre);
    add_missing(out.extra_post, recommended.extra_post);
    return out;
}

}  // namespace kestrune::launch
