#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Changing the tool of many games in Steam's config.vdf at once: one backup and one write for
// the whole set, so moving fifty games to a new Proton build is one save, not fifty.
namespace kestrune::steam {

// App id (or unsigned shortcut id) → the tool to force, or absent to remove the game's entry
// (it then follows Steam's default).
using ToolChanges = std::map<std::string, std::optional<std::string>>;

// Applies every change with one backup of config.vdf and one atomic write, each entry as
// set_proton_for_game writes it. Only safe while Steam is closed. Nothing is written when
// `changes` is empty. Throws kestrune::Error, with the file untouched.
void set_proton_for_games(const std::filesystem::path& root, const ToolChanges& changes);

}  // namespace kestrune::steam
