/*
 * Ties each game source to the launcher that keeps it, and from there decides which launchers
 * stand in the way of a write, whether they run and how to ask them to quit. The functions keep no
 * state: a caller gets the launchers to close, asks each one, and checks again whether it still
 * runs, since a request doesn't wait for the exit.
 */
#include "kestrune/service/launchers.h"

#include "kestrune/base/process.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/online/updates.h"
#include "kestrune/steam/steam.h"

#include <algorithm>

namespace kestrune::service {

namespace {

// Marks launchers in a table indexed by enum value, then reads it in LAUNCHERS order, which drops
// duplicates: Heroic, shortcut and Steam games together give Steam, Heroic. Lutris games alone
// give an empty list.
template <class Games, class Get>
std::vector<Launcher> to_close(const Games& games, Get get) {
    std::array<bool, LAUNCHERS.size()> needed{};
    for (const auto& entry : games) {
        const games::Game* game = get(entry);
        if (!game) continue;
        const Launcher launcher = launcher_of(game->source);
        if (must_close_to_write(launcher)) needed[static_cast<size_t>(launcher)] = true;
    }
    std::vector<Launcher> out;
    for (const Launcher launcher : LAUNCHERS) {
        if (needed[static_cast<size_t>(launcher)]) out.push_back(launcher);
    }
    return out;
}

}  // namespace

std::string_view launcher_name(Launcher launcher) {
    switch (launcher) {
        case Launcher::steam: return "Steam";
        case Launcher::heroic: return "Heroic";
        case Launcher::lutris: return "Lutris";
    }
    return {};
}

Launcher launcher_of(games::Source source) {
    switch (source) {
        case games::Source::steam:
        case games::Source::shortcut: return Launcher::steam;
        case games::Source::heroic: return Launcher::heroic;
        case games::Source::lutris: return Launcher::lutris;
    }
    // Reached only by a value outside the enum; it then counts as Steam, which must be closed.
    return Launcher::steam;
}

bool must_close_to_write(Launcher launcher) { return launcher == Launcher::steam || launcher == Launcher::heroic; }

bool is_running(Launcher launcher) {
    switch (launcher) {
        case Launcher::steam: return steam::is_steam_running();
        case Launcher::heroic: return heroic::is_running();
        // Lutris is not looked for, so false here doesn't mean that it is closed.
        case Launcher::lutris: return false;
    }
    return false;
}

bool request_close(Launcher launcher, const std::optional<std::filesystem::path>& steam_root) {
    switch (launcher) {
        case Launcher::steam: {
            // An empty command means there is nothing to start, and the request reports false.
            const auto command = steam::shutdown_command(steam_root);
            // Without the variables that point into our AppImage, so Steam loads none of our
            // libraries.
            return !command.empty() && base::process::start_detached(command, online::updates::restart_env());
        }
        case Launcher::heroic: return heroic::request_close();
        case Launcher::lutris: return false;
    }
    return false;
}

std::vector<Launcher> launchers_to_close(const std::vector<const games::Game*>& games) {
    return to_close(games, [](const games::Game* game) { return game; });
}

std::vector<Launcher> launchers_to_close(const Library& library) {
    // Takes the game by reference, because the returned pointer must point into the library's list
    // and not at a copy.
    return to_close(library.list, [](const games::Game& game) { return &game; });
}

std::vector<std::string> launcher_names(const LauncherHomes& homes) {
    std::vector<std::string> out;
    if (homes.steam_ready()) out.emplace_back("Steam");
    if (homes.heroic_root) out.emplace_back("Heroic");
    if (homes.lutris) out.emplace_back("Lutris");
    return out;
}

}  // namespace kestrune::service
