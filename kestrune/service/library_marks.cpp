// Favourite and hidden marks, and removing a non-Steam game added here.

#include "kestrune/service/library_marks.h"

#include "kestrune/service/core.h"
#include "kestrune/service/library_scan.h"

#include "kestrune/base/error.h"
#include "kestrune/steam/shortcuts.h"

#include <vector>

namespace kestrune::service {

namespace {

using games::Source;

// The launcher whose scan lists the game of this key.
Source source_of_key(std::string_view key) {
    if (key.starts_with("shortcut:")) return Source::shortcut;
    if (key.starts_with("heroic:")) return Source::heroic;
    if (key.starts_with("lutris:")) return Source::lutris;
    return Source::steam;
}

// The keys of `keys` that are not in `library` and whose launcher was scanned cleanly.
template <class Keys, class KeyOf>
std::vector<std::string> gone_keys(const Keys& keys, KeyOf key_of, const Library& library, const std::set<Source>& failed) {
    std::vector<std::string> gone;
    for (const auto& entry : keys) {
        const std::string& key = key_of(entry);
        if (failed.count(source_of_key(key))) continue;
        if (!library.find(key)) gone.push_back(key);
    }
    return gone;
}

}  // namespace

std::unordered_map<std::string, settings::Mark> library_marks(const Core& core) {
    std::unordered_map<std::string, settings::Mark> out;
    for (auto& [key, mark] : core.settings.marks()) out.emplace(std::move(key), mark);
    return out;
}

void set_mark(Core& core, std::string_view key, settings::Mark mark) {
    const auto library = core.library();
    if (!library->find(key)) no_such_game(key);
    // The scan has already forgotten the marks of games that are gone; this save keeps that.
    core.settings.set_mark(key, mark);
    core.settings.save();
}

void forget_gone_games(Core& core, const Library& library, const std::set<Source>& failed) {
    const auto marks = core.settings.marks();
    const auto gone_marks = gone_keys(marks, [](const auto& entry) -> const std::string& { return entry.first; }, library, failed);
    if (!gone_marks.empty()) core.settings.forget_marks(gone_marks);
    const auto added = core.settings.added_shortcuts();
    for (const auto& key : gone_keys(added, [](const std::string& entry) -> const std::string& { return entry; }, library, failed)) {
        core.settings.set_added_shortcut(key, false);
    }
}

bool added_here(const Core& core, std::string_view key) {
    const auto library = core.library();
    const games::Game* game = library->find(key);
    return game && game->source == Source::shortcut && core.settings.added_shortcut(key);
}

void remove_added_shortcut(Core& core, std::string_view key) {
    const auto library = core.library();
    const games::Game* game = library->find(key);
    if (!game) no_such_game(key);
    if (!added_here(core, key)) throw Error("Kestrune only removes non-Steam games that it added to Steam itself.");
    if (!core.steam_ready()) throw Error("No Steam account was found, so the game cannot be removed from Steam.");
    steam::shortcuts::remove_shortcut(*core.homes.steam_root, *core.homes.user_id, game->shortcut_id());
    // The record goes after the file: kept over a failed write, it still lets the game be
    // removed on the next try.
    core.settings.set_added_shortcut(key, false);
    core.settings.set_mark(key, settings::Mark::plain);
    core.settings.set_injected(key, {});
    core.settings.save();
    scan_games(core);
}

}  // namespace kestrune::service
