// Any bytes as a Steam launch string, read with the shipped option database: composing what
// was read and reading that again gives the same state (up to the order of options and of
// assignments to different variables), and composing it again the same text.
// What the program writes of its own (options, valued settings, gamescope) must reach the shell
// as exactly the words the state stands for: nothing unquoted that a shell would expand, glob,
// redirect or treat as a second command. The user's own tokens are shell text kept as written;
// each must stay a word group of its own, so that joining them cannot change their meaning.

#include "kestrune/base/shell_words.h"
#include "kestrune/launch/state.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace launch = kestrune::launch;
namespace shell_words = kestrune::base::shell_words;

namespace {

void append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Characters that make a shell do more than split words when they appear outside quotes.
constexpr std::string_view ACTIVE = "|&;<>()$`\\\"'*?[]#~{}\n\r\t\v\f";

// True when `text` holds an active character outside quotes; quoted stretches are skipped
// ('…' fully, "…" refusing $ ` and \ inside).
bool unquoted_active(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return true;
            i = close;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '$' || text[j] == '`' || text[j] == '\\') return true;
            }
            if (j >= text.size()) return true;
            i = j;
        } else if (ACTIVE.find(c) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The program's own part of a state: the user's tokens left out.
void check_own_part(launch::GameState state, const launch::OptionDb& options) {
    state.extra_pre.clear();
    state.extra_post.clear();
    if (state.gamescope) state.gamescope->extra.clear();
    const launch::Parts parts = launch::assemble(state, options);
    const std::string text = launch::to_string(parts);
    if (text.empty()) return;
    if (unquoted_active(text)) std::abort();
    std::vector<std::string> expected;
    for (const auto& [key, value] : parts.env) {
        if (!launch::valid_env_name(key)) std::abort();
        expected.push_back(key + "=" + launch::unquote(value));  // a wrapped value stands for its inside
    }
    if (const std::string gamescope = launch::gamescope_command(parts.gamescope); !gamescope.empty()) {
        expected.emplace_back("gamescope");
        append(expected, launch::gamescope_args(parts.gamescope));
        expected.emplace_back("--");
    }
    for (const auto& wrapper : parts.wrappers) {
        const auto words = shell_words::split(wrapper);
        if (!words) std::abort();
        append(expected, *words);
    }
    expected.emplace_back(launch::COMMAND);
    append(expected, parts.args);
    if (shell_words::split(text) != expected) std::abort();
    // An assignment is one only when its name and "=" stand unquoted at the start of the word.
    const std::vector<std::string> tokens = launch::split_tokens(text);
    for (size_t i = 0; i < parts.env.size(); ++i) {
        if (i >= tokens.size() || !tokens[i].starts_with(parts.env[i].first + "=")) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const launch::OptionDb& options = fuzz_support::options();

    const launch::GameState state = launch::parse(input, options);
    const std::string composed = launch::compose(state, options).launch;
    const launch::GameState again = launch::parse(composed, options);
    if (!fuzz_support::same_record(again, state)) std::abort();
    if (launch::compose(again, options).launch != composed) std::abort();

    const std::vector<std::string> tokens = launch::split_tokens(composed);
    if (!composed.empty() && std::find(tokens.begin(), tokens.end(), launch::COMMAND) == tokens.end()) std::abort();

    // Well-formed shell text keeps its meaning token by token: the words of the whole are the
    // words of each token in turn.
    if (shell_words::split(input)) {
        std::vector<std::string> words;
        for (const auto& token : tokens) {
            const auto own = shell_words::split(token);
            if (!own) std::abort();
            append(words, *own);
        }
        if (shell_words::split(composed) != words) std::abort();
    }

    check_own_part(state, options);
    return 0;
}
