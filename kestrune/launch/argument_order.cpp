/*
 * Matches unquoted words against the stored arguments to find a slot for each token, then moves
 * the original tokens, quotes included, into those slots; parts.args is assigned only at the end,
 * so each early return leaves it as it was.
 */
#include "kestrune/launch/argument_order.h"

#include <algorithm>

namespace kestrune::launch {

namespace {

std::vector<std::string> unquoted(const std::vector<std::string>& tokens) {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (const auto& token : tokens) out.push_back(unquote(token));
    return out;
}

}  // namespace

void keep_stored_argument_order(Parts& parts, const GameState& state, const std::vector<std::string>& stored_post) {
    // The second test keeps the unsigned subtraction below from wrapping.
    if (parts.args.size() != stored_post.size() || parts.args.size() < state.extra_post.size()) return;
    const size_t option_count = parts.args.size() - state.extra_post.size();
    // Tokens are compared here as written, before unquoting.
    if (!std::equal(state.extra_post.begin(), state.extra_post.end(), parts.args.begin() + static_cast<std::ptrdiff_t>(option_count))) return;
    const std::vector<std::string> words = unquoted(parts.args);
    if (words == stored_post) return;
    // Where each option word stood in the stored arguments, taking each stored word once.
    std::vector<bool> taken(stored_post.size(), false);
    std::vector<size_t> option_at;
    for (size_t i = 0; i < option_count; ++i) {
        size_t at = 0;
        while (at < stored_post.size() && (taken[at] || stored_post[at] != words[i])) ++at;
        if (at == stored_post.size()) return;
        taken[at] = true;
        option_at.push_back(at);
    }
    std::vector<std::string> own;
    for (size_t at = 0; at < stored_post.size(); ++at) {
        if (!taken[at]) own.push_back(stored_post[at]);
    }
    if (own != std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(option_count), words.end())) return;
    // The same tokens, each put where its word was stored.
    std::vector<std::string> ordered(parts.args.size());
    // With args {-a, x, y}, one option word and stored {x, -a, y}, option_at is {1}: slot 0 takes
    // args[1], slot 1 args[0], slot 2 args[2]. The sizes match and each option word holds its own
    // slot, so next_own stays in range.
    size_t next_own = option_count;
    for (size_t at = 0; at < stored_post.size(); ++at) {
        const auto option = std::find(option_at.begin(), option_at.end(), at);
        ordered[at] = option != option_at.end() ? parts.args[static_cast<size_t>(option - option_at.begin())] : parts.args[next_own++];
    }
    parts.args = std::move(ordered);
}

}  // namespace kestrune::launch
