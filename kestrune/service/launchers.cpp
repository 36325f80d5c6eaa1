#include "kestrune/service/launchers.h"

namespace kestrune::app {

namespace {

template <class Games, class Get>
std::vector<std::string> to_close(const Games& games, Get get) {
    bool steam = false;
    bool heroic = false;
    for (const auto& entry : games) {
        const games::Game* game = get(entry);
        if (!game) continue;
        steam = steam || games::in_steam(game->source);
        heroic = heroic || game->source == games::Source::heroic;
    }
    std::vector<std::string> out;
    if (steam) out.emplace_back("steam");
    if (heroic) out.emplace_back("heroic");
    return out;
}

}  // namespace

std::vector<std::string> launchers_to_close(const std::vector<const games::Game*>& games) {
    return to_close(games, [](const games::Game* game) { return game; });
}

std::vector<std::string> launchers_to_close(const Library& library) {
    return to_close(library.list, [](const games::Game& game) { return &game; });
}

std::vector<std::string> launcher_names(const LauncherHomes& homes) {
    std::vector<std::string> out;
    if (homes.steam_ready()) out.emplace_back("Steam");
    if (homes.heroic_root) out.emplace_back("Heroic");
    if (homes.lutris) out.emplace_back("Lutris");
    return out;
}

}  // namespace kestrune::app
