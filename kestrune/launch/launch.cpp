#include "kestrune/launch/launch.h"

#include "kestrune/base/shell_words.h"
#include "kestrune/base/text.h"

#include <algorithm>

namespace kestrune::launch {

namespace {

using base::text::is_space;

bool contains_any(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

bool wrapped_in(std::string_view value, char quote) {
    return value.size() >= 2 && value.front() == quote && value.back() == quote;
}

bool wrapped(std::string_view value) { return wrapped_in(value, '"') || wrapped_in(value, '\''); }

std::string_view inner(std::string_view value) { return value.substr(1, value.size() - 2); }

// Characters that keep their special meaning inside double quotes.
constexpr std::string_view DOUBLE_QUOTE_ACTIVE = "\"$`\\";
// Characters that change what the shell makes of an unquoted assignment value beyond cutting it
// apart: expansions, quoting, escapes and a leading tilde.
constexpr std::string_view VALUE_ACTIVE = "$`\\\"'~";
// Characters that end or cut an unquoted word.
constexpr std::string_view WORD_BREAKING = " \t\n\r\f\v;&|<>()$`";

// A value that needs no quotes in an assignment: plain word characters, and "!" (only special
// to an interactive shell's history, which a launch string never meets).
bool bare_safe(std::string_view text) {
    if (text.empty()) return true;
    std::string stripped;
    for (const char c : text) stripped.push_back(c == '!' ? '_' : c);
    return base::shell_words::is_plain(stripped);
}

// `text` quoted so the shell reads exactly `text`. Double quotes where they suffice (so reading
// the token back with `unquote` gives `text`), single quotes otherwise, and quote concatenation
// for the rare text that holds both kinds of active characters.
std::string quote_literal(std::string_view text) {
    if (bare_safe(text)) return std::string(text);
    if (!contains_any(text, DOUBLE_QUOTE_ACTIVE)) return "\"" + std::string(text) + "\"";
    if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    return base::shell_words::quote(text);
}

// Tokens equal when compared ignoring the quotes around an assignment's value.
bool same_token(std::string_view a, std::string_view b) {
    const size_t eq_a = a.find('=');
    const size_t eq_b = b.find('=');
    if (eq_a == std::string_view::npos || eq_b == std::string_view::npos) return a == b;
    return a.substr(0, eq_a) == b.substr(0, eq_b) && unquote(a.substr(eq_a + 1)) == unquote(b.substr(eq_b + 1));
}

}  // namespace

std::string unquote(std::string_view value) {
    if (wrapped(value)) return std::string(inner(value));
    return std::string(value);
}

std::vector<std::string> split_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    bool started = false;
    char open = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash outside single quotes takes the next character with it, as in the shell:
        // an escaped blank does not end the token and an escaped quote neither opens nor
        // closes one.
        if (c == '\\' && open != '\'') {
            token.push_back(c);
            // A backslash at the very end escapes nothing: doubled, it stays one literal backslash.
            token.push_back(i + 1 < text.size() ? text[++i] : '\\');
            started = true;
        } else if (open) {
            token.push_back(c);
            if (c == open) open = 0;
        } else if (c == '"' || c == '\'') {
            open = c;
            token.push_back(c);
            started = true;
        } else if (is_space(c)) {
            if (started) tokens.push_back(std::move(token));
            token.clear();
            started = false;
        } else {
            token.push_back(c);
            started = true;
        }
    }
    // An unfinished quote is closed, so that nothing written after the token later can be
    // taken into it.
    if (open) token.push_back(open);
    if (started) tokens.push_back(std::move(token));
    return tokens;
}

bool valid_env_name(std::string_view name) {
    if (name.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

bool is_assignment(std::string_view token) {
    const size_t eq = token.find('=');
    return eq != std::string_view::npos && valid_env_name(token.substr(0, eq));
}

size_t assignment_count(const std::vector<std::string>& pre) {
    size_t count = 0;
    while (count < pre.size() && is_assignment(pre[count])) ++count;
    return count;
}

std::string_view token_key(std::string_view token) { return token.substr(0, token.find('=')); }

void remove_once(std::vector<std::string>& tokens, const std::vector<std::string>& remove) {
    for (const auto& unwanted : remove) {
        const auto found = std::find_if(tokens.begin(), tokens.end(), [&](const std::string& t) { return same_token(t, unwanted); });
        if (found != tokens.end()) tokens.erase(found);
    }
}

Stored split_string(std::string_view launch) {
    auto [tokens, gamescope] = split_gamescope(split_tokens(launch));
    Stored stored;
    stored.gamescope = std::move(gamescope);
    const auto command = std::find(tokens.begin(), tokens.end(), COMMAND);
    if (command == tokens.end()) {
        stored.post = std::move(tokens);
    } else {
        stored.pre.assign(tokens.begin(), command);
        stored.post.assign(command + 1, tokens.end());
    }
    // An assignment is kept in the form it is written back in (a bare value that the shell
    // would cut apart gets its double quotes), so reading what was written gives the same state.
    const size_t count = assignment_count(stored.pre);
    for (size_t i = 0; i < count; ++i) {
        const std::string_view key = token_key(stored.pre[i]);
        stored.pre[i] = written_env_token(key, std::string_view(stored.pre[i]).substr(key.size() + 1));
    }
    return stored;
}

std::string env_token(std::string_view key, std::string_view value) {
    std::string out = std::string(key) + "=";
    if (wrapped(value)) {
        const std::string_view body = inner(value);
        const bool inert = value.front() == '\'' ? body.find('\'') == std::string_view::npos
                                                 : !contains_any(body, DOUBLE_QUOTE_ACTIVE);
        if (inert) return out + std::string(value);
        // A wrapped value stands for its inner text; give the shell exactly that.
        return out + quote_literal(body);
    }
    return out + quote_literal(value);
}

std::string written_env_token(std::string_view key, std::string_view value) {
    std::string out = std::string(key) + "=";
    if (wrapped(value) || contains_any(value, "\"'\\")) return out + std::string(value);
    if (contains_any(value, WORD_BREAKING)) return out + "\"" + std::string(value) + "\"";
    return out + std::string(value);
}

std::optional<std::string> literal_value(std::string_view written) {
    if (wrapped_in(written, '\'') && inner(written).find('\'') == std::string_view::npos) return std::string(inner(written));
    if (wrapped_in(written, '"') && !contains_any(inner(written), DOUBLE_QUOTE_ACTIVE)) return std::string(inner(written));
    if (!wrapped(written) && !contains_any(written, VALUE_ACTIVE)) return std::string(written);
    return std::nullopt;
}

std::string rebuilt_env_token(std::string_view key, std::string_view written, std::string_view text) {
    if (literal_value(written)) return env_token(key, text);
    // Text cut from a double-quoted value, or from a bare one whose only active characters are
    // expansions, means the same inside double quotes.
    const bool double_quoted = wrapped_in(written, '"') && inner(written).find('"') == std::string_view::npos;
    const bool bare_expanding = !wrapped(written) && !contains_any(written, "\"'\\~");
    if (double_quoted || bare_expanding) return std::string(key) + "=\"" + std::string(text) + "\"";
    return env_token(key, text);
}

std::string to_string(const Parts& parts) {
    std::vector<std::string> pieces;
    for (const auto& [key, value] : parts.env) {
        pieces.push_back(parts.as_written.count(key) ? written_env_token(key, value) : env_token(key, value));
    }
    const std::string gamescope = gamescope_command(parts.gamescope);
    if (!gamescope.empty()) pieces.push_back(gamescope);
    pieces.insert(pieces.end(), parts.wrappers.begin(), parts.wrappers.end());
    if (pieces.empty() && parts.args.empty()) return {};
    pieces.emplace_back(COMMAND);
    pieces.insert(pieces.end(), parts.args.begin(), parts.args.end());
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty()) out.push_back(' ');
        out += piece;
    }
    const auto first = out.find_first_not_of(" \t\n\r\f\v");
    auto last = out.find_last_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return {};
    // A blank after an odd run of backslashes is escaped: part of the last word, not padding.
    size_t run = 0;
    while (run <= last && out[last - run] == '\\') ++run;
    if (run % 2 == 1 && last + 1 < out.size()) ++last;
    return out.substr(first, last - first + 1);
}

}  // namespace kestrune::launch
