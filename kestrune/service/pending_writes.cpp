#include "kestrune/service/pending_writes.h"

#include "kestrune/service/core.h"

#include "kestrune/base/diag.h"
#include "kestrune/launch/launch.h"
#include "kestrune/launch/state.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/injection.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>

namespace kestrune::service {

namespace {

using settings::PendingWrite;

bool listed(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether the stored words hold the injected `token`: a whole assignment or wrapper word as a
// word of its own, a merged piece as an entry of its variable's value.
bool holds(const std::vector<std::string>& pre, const std::string& token) {
    if (launch::is_merged(token)) {
        const auto mark = token.find(launch::MERGED);
        const std::string_view key = std::string_view(token).substr(0, mark);
        const std::string piece = token.substr(mark + launch::MERGED.size());
        return std::any_of(pre.begin(), pre.end(), [&](const std::string& word) {
            if (launch::token_key(word) != key || word.find('=') == std::string::npos) return false;
            return listed(launch::entries(launch::unquote(launch::value_of(word)), ";"), piece);
        });
    }
    std::vector<std::string> words = pre;
    launch::remove_once(words, {token});
    return words.size() < pre.size();
}

// Which of the two records the words of a Heroic or Lutris file agree with: the write's when a
// token only it adds is there, or (when it adds none) when a token only the old record has is
// gone.
bool holds_write(const std::vector<std::string>& pre, const PendingWrite& write) {
    bool added_any = false;
    // The markers stand for no word of their own, so they are no evidence either way.
    for (const auto& token : write.after) {
        if (is_marker(token) || listed(write.before, token)) continue;
        if (holds(pre, token)) return true;
        added_any = true;
    }
    if (added_any) return false;
    for (const auto& token : write.before) {
        if (is_marker(token) || listed(write.after, token)) continue;
        if (holds(pre, token)) return false;
    }
    return true;
}

}  // namespace

void record_pending(Core& core, const std::vector<PendingWrite>& writes) {
    if (writes.empty()) return;
    core.settings.record_pending(writes);
}

void settle_pending(Core& core) {
    const auto pending = core.settings.pending();
    if (pending.empty()) return;
    const auto lib = core.library();
    // Steam's two files are read once for all their games, however many an apply left pending.
    std::optional<std::map<std::string, std::string>> steam_strings;
    std::optional<std::map<std::uint32_t, std::string>> shortcut_strings_now;
    const auto string_now = [&](const games::Game& game) -> std::string {
        if (game.source == games::Source::steam) {
            if (!steam_strings) steam_strings = all_launch_options(core);
            const auto found = steam_strings->find(game.key);
            return found == steam_strings->end() ? std::string() : found->second;
        }
        if (!shortcut_strings_now) shortcut_strings_now = shortcut_strings(core);
        const auto found = shortcut_strings_now->find(game.shortcut_id());
        return found == shortcut_strings_now->end() ? std::string() : found->second;
    };
    bool settled = false;
    for (const auto& write : pending) {
        const games::Game* game = lib ? lib->find(write.key) : nullptr;
        if (!game) continue;
        try {
            bool written = false;
            if (games::in_steam(game->source)) {
                if (!core.steam_ready()) continue;
                written = write.launch && launch::split_tokens(string_now(*game)) == launch::split_tokens(*write.launch);
            } else {
                launch::Stored stored;
                const std::vector<std::string> none;
                read_stored(core, *game, nullptr, nullptr, &none, &stored);
                written = holds_write(stored.pre, write);
            }
            core.settings.set_injected(write.key, written ? write.after : write.before);
            settled = true;
        } catch (const std::exception& error) {
            kestrune::diag("[kestrune] Could not settle the unfinished save of " + game->name + ": " + error.what());
        }
    }
    if (!settled) return;
    try {
        core.settings.save();
    } catch (const std::exception& error) {
        kestrune::diag(std::string("[kestrune] Could not save the settled records: ") + error.what());
    }
}

}  // namespace kestrune::service
