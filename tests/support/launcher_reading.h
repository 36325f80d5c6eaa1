#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

// What Heroic and Lutris themselves make of a game's files when they start it (see
// launcher_reading.py): {"env", "command", "args", "wine_version"}. Throws when python3 (with
// PyYAML for Lutris) cannot be run.
namespace testing_support {

nlohmann::ordered_json heroic_reading(const std::filesystem::path& root, const std::string& app, bool flatpak = false);
nlohmann::ordered_json lutris_reading(const std::filesystem::path& config_dir, const std::string& configpath,
                                      bool gamemode_installed = false);

}  // namespace testing_support
