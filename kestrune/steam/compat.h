#pragma once

#include "kestrune/launch/proton_class.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Steam's compatibility tools (Proton builds): naming them by vendor, listing the installed
// ones, and reading or setting the tool a game is forced to use. The choice lives in
// <root>/config/config.vdf under InstallConfigStore → Software → Valve → Steam →
// CompatToolMapping, keyed by app id, or by the unsigned id for a non-Steam shortcut; the key
// "0" holds Steam's default tool.
namespace kestrune::steam {

namespace fs = std::filesystem;

// Where Steam found a tool: the user's own tool folder, a folder a distribution package
// installs into, a folder named in STEAM_EXTRA_COMPAT_TOOLS_PATHS, or one of Valve's Proton
// builds installed like a game in a library.
enum class ToolSource { user, system, extra, valve };

// "user", "system", "extra", "valve".
std::string_view tool_source_text(ToolSource source);

// An installed tool: the name Steam stores in the mapping, the name shown, the vendor, where
// it was found, the folder holding its files and the manifest that declared it (none for
// Valve's library builds). A manifest lying loose in a tool folder names its files by an
// absolute path elsewhere, so `path` is not always inside the tool folder: only a tool whose
// manifest is `path`/compatibilitytool.vdf owns its folder.
struct CompatTool {
    std::string internal;
    std::string display;
    launch::proton::Vendor vendor = launch::proton::Vendor::unknown;
    ToolSource source = ToolSource::user;
    std::string path;
    std::string manifest;

    bool operator==(const CompatTool&) const = default;
};

// One folder Steam reads tools from.
struct ToolPlace {
    fs::path folder;
    ToolSource source = ToolSource::user;

    bool operator==(const ToolPlace&) const = default;
};

// The folders Steam reads tools from, in its precedence: those named in
// STEAM_EXTRA_COMPAT_TOOLS_PATHS (colon-separated, in order), then the user's own
// (<root>/compatibilitytools.d, ~/.steam/root/compatibilitytools.d), then the system folders
// (/usr/share/steam/compatibilitytools.d, /usr/local/share/steam/compatibilitytools.d, or the
// colon-separated list in KESTRUNE_STEAM_SYSTEM_TOOL_DIRS where a distribution puts them
// elsewhere). A folder reached twice (a linked root) is listed once. Kestrune never writes
// into the system folders.
std::vector<ToolPlace> tool_places(const fs::path& root);

// The folder where new tools for this Steam go: the user's own.
fs::path user_tool_folder(const fs::path& root);

fs::path config_vdf_path(const fs::path& root);

// Key (app id or unsigned shortcut id) → internal tool name, for every entry naming a tool.
// Empty when config.vdf is missing or unreadable.
std::map<std::string, std::string> get_compat_mapping(const fs::path& root);

// One game's entry, or absent.
std::optional<std::string> get_proton_tool_name(const fs::path& root, const std::string& app_id);

// Custom builds from every tool folder and Valve's Proton folders in every library, ordered by
// vendor (cachy, ge, valve, unknown), then by display name ignoring case. A name declared in a
// place of higher precedence is not replaced by a later place; within one folder a later
// manifest replaces an earlier one; a Valve build never replaces a custom tool of its name.
std::vector<CompatTool> list_compat_tools(const fs::path& root);
std::vector<CompatTool> list_compat_tools(const fs::path& root, const std::vector<ToolPlace>& places);

// The internal name Steam gives the Valve Proton installed in a library folder named
// `folder_name` ("Proton 8.0" → proton_8, "Proton 6.3" → proton_63), or absent for a folder
// that is no Proton build (runtimes, for example).
std::optional<std::string> valve_proton_internal_name(std::string_view folder_name);

// Forces `tool` for the game, or removes the game's entry when `tool` is absent (the game then
// follows Steam's default). Backs config.vdf up first. Only safe while Steam is closed.
// Throws kestrune::Error.
void set_proton_for_game(const fs::path& root, const std::string& app_id, const std::optional<std::string>& tool);

}  // namespace kestrune::steam
