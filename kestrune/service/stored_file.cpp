/*
 * Works out which file on disk a game's settings come from, and checks whether that file can be
 * read. The path is chosen by the game's source, and the same source then picks the parser:
 * KeyValues for Steam and its shortcuts, JSON for Heroic, YAML for Lutris. The parsed contents are
 * thrown away; what counts is whether parsing fails and why. A file that is not there is no
 * problem, so absence and a clean read both give an empty result.
 */
#include "kestrune/service/stored_file.h"

#include "kestrune/service/core.h"

#include "kestrune/base/files.h"
#include "kestrune/heroic/files.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/lutris/yaml.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"

#include <exception>

namespace kestrune::service {

namespace {

using games::Source;

// The link itself is looked at, not its target, so a dangling symlink counts as there and goes on
// to the read.
bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string unreadable(const fs::path& path, const std::string& why) {
    return path.string() + " could not be read (" + why + "), so the settings shown are not what the launcher holds.";
}

// A KeyValues file in the given form.
std::optional<std::string> keyvalues_problem(const fs::path& path, bool binary) {
    if (!something_at(path)) return std::nullopt;
    std::string why;
    const auto bytes = base::files::read_file(path, &why, base::files::MAX_REWRITE_SIZE);
    if (!bytes) return unreadable(path, why);
    // Parsed for its exceptions alone: a file that reads as bytes can still hold broken KeyValues,
    // and the parser's message becomes the reason shown.
    try {
        if (binary) {
            steam::keyvalues::read_binary(*bytes);
        } else {
            steam::keyvalues::read_text(*bytes);
        }
    } catch (const std::exception& error) {
        return unreadable(path, error.what());
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> launcher_file(const Core& core, const games::Game& game) {
    switch (game.source) {
        case Source::steam:
            // Has to come before the next line, which dereferences both the Steam root and the
            // user id.
            if (!core.steam_ready()) return std::nullopt;
            return steam::get_localconfig_path(*core.homes.steam_root, *core.homes.user_id);
        case Source::shortcut:
            if (!core.steam_ready()) return std::nullopt;
            return steam::shortcuts::shortcuts_path(*core.homes.steam_root, *core.homes.user_id);
        case Source::heroic:
            if (!core.homes.heroic_root) return std::nullopt;
            return heroic::config_path(*core.homes.heroic_root, game.ref_text("app_name"));
        case Source::lutris:
            if (!core.homes.lutris) return std::nullopt;
            return lutris::config_file(*core.homes.lutris, game.ref_text("configpath"));
    }
    return std::nullopt;
}

std::optional<std::string> stored_file_problem(const Core& core, const games::Game& game) {
    const auto path = launcher_file(core, game);
    if (!path) return std::nullopt;
    switch (game.source) {
        case Source::steam: return keyvalues_problem(*path, false);
        case Source::shortcut: return keyvalues_problem(*path, true);
        case Source::heroic: {
            const heroic::JsonFile file = heroic::load_json(*path);
            // Only a file that exists without a parsed value is a problem; a missing one means the
            // game has no settings of its own.
            if (!file.exists || file.value) return std::nullopt;
            return unreadable(*path, file.why.empty() ? "it is not valid JSON" : file.why);
        }
        case Source::lutris: {
            const lutris::YamlFile file = lutris::load_yaml_file(*path);
            if (!file.exists || file.readable) return std::nullopt;
            return unreadable(*path, file.why.empty() ? "it is not YAML that Kestrune can read" : file.why);
        }
    }
    return std::nullopt;
}

}  // namespace kestrune::service
