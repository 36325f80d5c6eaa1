// Community recommendations are downloaded text: only what the program itself can vouch for
// reaches a launch string.

#include "kestrune/base/text.h"
#include "kestrune/launch/state.h"

#include <algorithm>

namespace kestrune::launch {

namespace {

// Active outside quotes: expansions, substitutions, escapes, separators, redirections, globbing,
// tilde and brace expansion, comments.
constexpr std::string_view ACTIVE_BARE = "$`\\;|&<>()*?[]~{}#";
constexpr std::string_view ACTIVE_IN_DOUBLE_QUOTES = "$`\\";

const std::vector<std::string_view> CODE_LOADING = {
    "PATH", "BASH_ENV", "ENV", "SHELLOPTS", "BASHOPTS", "IFS", "PS4", "PERL5LIB", "PERL5OPT", "RUBYOPT", "RUBYLIB",
    "NODE_OPTIONS", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES",
    "LIBGL_DRIVERS_PATH", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "GBM_BACKENDS_PATH",
    "WINEDLLPATH", "WINELOADER", "WINESERVER", "STEAM_COMPAT_TOOL_PATHS", "GST_PLUGIN_PATH", "GIO_EXTRA_MODULES",
    "GTK_PATH", "QT_PLUGIN_PATH", "SDL_DYNAMIC_API",
};

std::vector<std::string> inert_only(const std::vector<std::string>& tokens) {
    std::vector<std::string> out;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(out), [](const std::string& t) { return inert_profile_token(t); });
    return out;
}

// The text without a last token that the reader had to finish (a quote left open, a lone
// backslash at the end): its words would be the reader's guess, not the profile's.
std::string_view whole_tokens_only(std::string_view text) {
    const std::vector<std::string> tokens = split_tokens(text);
    if (tokens.empty()) return text;
    const std::string& last = tokens.back();
    size_t end = text.size();
    while (end > 0 && text::is_space(text[end - 1])) --end;
    if (text.substr(0, end).ends_with(last)) return text;
    const std::string_view written = std::string_view(last).substr(0, last.size() - 1);
    return text.ends_with(written) ? text.substr(0, text.size() - written.size()) : text;
}

void keep_safe_parts(GameState& state) {
    const size_t count = assignment_count(state.extra_pre);
    std::vector<std::string> pre;
    for (size_t i = 0; i < count; ++i) {
        const std::string& token = state.extra_pre[i];
        if (inert_profile_token(token) && !loads_code(token_key(token))) pre.push_back(token);
    }
    state.extra_pre = std::move(pre);  // what follows the assignments are unknown wrapper commands
    state.extra_post = inert_only(state.extra_post);
    if (state.gamescope) state.gamescope->extra = inert_only(state.gamescope->extra);
    state.passthrough.reset();
}

}  // namespace

bool inert_profile_token(std::string_view token) {
    char open = 0;
    for (const char c : token) {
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
    return open == 0;
}

bool loads_code(std::string_view variable) {
    if (variable.substr(0, 3) == "LD_" || variable.substr(0, 6) == "PYTHON") return true;
    return std::find(CODE_LOADING.begin(), CODE_LOADING.end(), variable) != CODE_LOADING.end();
}

GameState recommendation_state(const Json& recommended, const Json& definitions) {
    GameState state;
    if (recommended.is_array()) {
        for (const Json& id : recommended) {
            if (!id.is_string() || !definitions.is_object() || !definitions.contains(id.get<std::string>())) continue;
            const std::string& option = id.get_ref<const std::string&>();
            if (std::find(state.options.begin(), state.options.end(), option) == state.options.end()) state.options.push_back(option);
        }
        return state;
    }
    if (!recommended.is_string()) return state;
    state = parse(whole_tokens_only(recommended.get<std::string>()), definitions);
    keep_safe_parts(state);
    return state;
}

}  // namespace kestrune::launch
