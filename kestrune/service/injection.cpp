/*
 * Swaps the layer's tokens inside a launch string token by token, leaving the user's own words in
 * their order. The string is split at %command%; old tokens are taken out of the part before it,
 * new ones are copied in from the composed target, and the pieces are joined again. The result is
 * returned only if it parses like the target; every doubt on the way ends in an absent result
 * instead of a guess.
 */
#include "kestrune/service/injection.h"

#include "kestrune/base/text.h"
#include "kestrune/launch/launch.h"
#include "kestrune/launch/state.h"

#include <algorithm>

namespace kestrune::service {

namespace {

constexpr std::string_view COMMAND = "%command%";

using launch::is_merged;
using launch::value_of;

std::vector<std::string> entries(std::string_view value) { return launch::entries(value, ";"); }

// The index of the first assignment of `key` among the leading assignments, or absent.
std::optional<size_t> assignment_of(const std::vector<std::string>& pre, std::string_view key) {
    // Only the leading assignments count, so a word such as A=1 that follows a wrapper is that
    // wrapper's argument and is not matched.
    const size_t count = launch::assignment_count(pre);
    for (size_t i = 0; i < count; ++i) {
        if (launch::token_key(pre[i]) == key) return i;
    }
    return std::nullopt;
}

// Takes the layer's tokens out the way reading a game does.
void take_out(std::vector<std::string>& pre, const std::vector<std::string>& injected) {
    std::vector<std::string> whole;
    for (const auto& token : injected) {
        if (is_marker(token)) continue;
        // A merged token owns just one entry of a variable's value, so it can't be removed as a
        // whole word like the others.
        if (!is_merged(token)) {
            whole.push_back(token);
            continue;
        }
        const size_t marker = token.find(launch::MERGED);
        const std::string_view key = std::string_view(token).substr(0, marker);
        const std::string piece = token.substr(marker + launch::MERGED.size());
        const auto at = assignment_of(pre, key);
        if (!at) continue;
        const std::string_view written = value_of(pre[*at]);
        std::vector<std::string> kept = entries(launch::unquote(written));
        const size_t before = kept.size();
        std::erase(kept, piece);
        // With the layer's entry b, FOO=a;b becomes FOO=a, while FOO=b goes entirely. When the
        // entry isn't there, the token stays untouched and keeps the user's quoting.
        if (kept.empty()) {
            pre.erase(pre.begin() + static_cast<std::ptrdiff_t>(*at));
        } else if (kept.size() != before) {
            pre[*at] = launch::rebuilt_env_token(key, written, base::text::join(kept, ";"));
        }
    }
    launch::remove_once(pre, whole);
}

}  // namespace

std::vector<std::string> added_keys(const std::vector<std::string>& recorded) {
    std::vector<std::string> keys;
    for (const auto& token : recorded) {
        if (token.starts_with(ADDED_KEY)) keys.push_back(token.substr(ADDED_KEY.size()));
    }
    return keys;
}

std::optional<Reinjected> reinject(std::string_view current, const std::vector<std::string>& old_injected,
                                   const std::string& target, const std::vector<std::string>& new_injected,
                                   const launch::OptionDb& options) {
    const auto tokens = launch::split_tokens(current);
    const auto command = std::find(tokens.begin(), tokens.end(), COMMAND);
    const bool had_command = command != tokens.end();
    std::vector<std::string> pre;
    std::vector<std::string> post;
    if (had_command) {
        pre.assign(tokens.begin(), command);
        post.assign(command + 1, tokens.end());
    } else {
        // Without %command% the whole string is arguments for the game, so nothing stands before
        // it to take out.
        post = tokens;
    }
    take_out(pre, old_injected);
    const bool command_was_added =
        std::find(old_injected.begin(), old_injected.end(), ADDED_COMMAND) != old_injected.end();

    const auto target_tokens = launch::split_tokens(target);
    const std::vector<std::string> target_pre(target_tokens.begin(),
                                              std::find(target_tokens.begin(), target_tokens.end(), COMMAND));
    // Counted after the removal, so new variables land behind the user's own assignments but
    // before any wrapper word.
    size_t insert_at = launch::assignment_count(pre);
    for (const auto& token : new_injected) {
        const bool merged = is_merged(token);
        if (!merged && !launch::is_assignment(token)) return std::nullopt;  // a wrapper word
        const std::string_view key = merged ? std::string_view(token).substr(0, token.find(launch::MERGED)) : launch::token_key(token);
        const auto written = assignment_of(target_pre, key);
        if (!written) return std::nullopt;
        if (merged) {
            const auto own = assignment_of(pre, key);
            // The target's assignment already joins the user's entries with the layer's, so it
            // replaces the user's one whole; without one there is nothing to merge into.
            if (!own) return std::nullopt;
            pre[*own] = target_pre[*written];
        } else {
            pre.insert(pre.begin() + static_cast<std::ptrdiff_t>(insert_at++), target_pre[*written]);
        }
    }

    Reinjected out;
    out.injected = new_injected;
    const bool users_command = had_command && !command_was_added;
    // If "-novid" had become "FOO=1 %command% -novid" with the marker recorded, taking FOO=1 out
    // leaves nothing before %command%, and the string is "-novid" again.
    const bool write_command = users_command || !pre.empty();
    if (write_command && !users_command) out.injected.emplace_back(ADDED_COMMAND);
    std::vector<std::string> pieces = std::move(pre);
    if (write_command) pieces.emplace_back(COMMAND);
    pieces.insert(pieces.end(), post.begin(), post.end());
    out.launch = base::text::join(pieces, " ");

    // Only a string that means exactly what the whole composition means may stand for it.
    if (launch::parse(out.launch, options) != launch::parse(target, options)) return std::nullopt;
    // Parsed again with the recorded tokens, so that the layer's share must match too, not just
    // the whole.
    if (launch::parse(out.launch, options, out.injected) != launch::parse(target, options, new_injected)) return std::nullopt;
    return out;
}

}  // namespace kestrune::service
