#include "kestrune/launch/shell_check.h"

#include "kestrune/base/shell_words.h"

#include <optional>

namespace kestrune::launch {

namespace {

enum class Fault { open_quote, trailing_backslash };
constexpr Fault OPEN_QUOTE = Fault::open_quote;
constexpr Fault TRAILING_BACKSLASH = Fault::trailing_backslash;

std::string sentence(std::string_view subject, Fault fault) {
    if (fault == Fault::open_quote) {
        return std::string(subject) + " has a quote that is not closed, so the game would not start; close it or remove it.";
    }
    return std::string(subject) + " ends in a backslash, which would swallow the game's own command; remove it or write it as \\\\.";
}

// Reads `text` as sh does, without expanding anything. Absent when sh can read it; otherwise the
// problem. `inert` is cleared when anything outside single quotes would run or substitute
// something: $( … ), `…`, $(( … )), an unquoted command separator, redirection or sub-shell, or
// an unquoted pattern that would become file names.
std::optional<Fault> scan(std::string_view text, bool* inert = nullptr) {
    const auto not_inert = [&] {
        if (inert) *inert = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) return TRAILING_BACKSLASH;
            ++i;
        } else if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return OPEN_QUOTE;
            i = close;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\') {
                    ++j;
                } else if (text[j] == '`' || (text[j] == '$' && j + 1 < text.size() && text[j + 1] == '(')) {
                    not_inert();
                }
            }
            if (j >= text.size()) return OPEN_QUOTE;
            i = j;
        } else if (c == '`' || (c == '$' && i + 1 < text.size() && text[i + 1] == '(')) {
            not_inert();
        } else if (std::string_view(";&|<>()\n*?[").find(c) != std::string_view::npos) {
            not_inert();
        }
    }
    return std::nullopt;
}

// The tokens as they are written, one blank between each.
std::string problem_of(std::string_view subject, const std::vector<std::string>& tokens) {
    std::string text;
    for (const auto& token : tokens) text += (text.empty() ? "" : " ") + token;
    const auto problem = scan(text);
    return problem ? sentence(subject, *problem) : std::string();
}

}  // namespace

std::string shell_text_problem(std::string_view text) {
    const auto problem = scan(text);
    return problem ? sentence("This text", *problem) : std::string();
}

std::string state_text_problem(const GameState& state) {
    if (auto p = problem_of("The text before the game", state.extra_pre); !p.empty()) return p;
    if (auto p = problem_of("The game arguments", state.extra_post); !p.empty()) return p;
    if (state.gamescope) return problem_of("The gamescope arguments", state.gamescope->extra);
    return {};
}

std::string data_word(std::string_view token) {
    bool inert = true;
    const bool readable = !scan(token, &inert);
    const auto words = base::shell_words::split(token);
    // Blanks inside the value, or quoting the reader would not keep together, make several words.
    const bool one_word = readable && words && words->size() == 1 && split_tokens(token).size() == 1;
    if (readable && inert && one_word) return std::string(token);
    if (is_assignment(token)) {
        const std::string_view key = token_key(token);
        return env_token(key, token.substr(key.size() + 1));
    }
    return base::shell_words::quote(token);
}

GameState as_data_words(GameState state) {
    for (auto& token : state.extra_pre) token = data_word(token);
    for (auto& token : state.extra_post) token = data_word(token);
    if (state.gamescope) {
        for (auto& token : state.gamescope->extra) token = data_word(token);
    }
    return state;
}

}  // namespace kestrune::launch
