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

// An installed tool: the name Steam stores in the mapping, the name shown, the vendor.
struct CompatTool {
    std::string internal;
    std::string display;
    launch::proton::Vendor vendor = launch::proton::Vendor::unknown;

    bool operator==(const CompatTool&) const = default;
};

fs::path config_vdf_path(const fs::path& root);

// Key (app id or unsigned shortcut id) → internal tool name, for every entry naming a tool.
// Empty when config.vdf is missing or unreadable.
std::map<std::string, std::string> get_compat_mapping(const fs::path& root);

// One game's entry, or absent.
std::optional<std::string> get_proton_tool_name(const fs::path& root, const std::string& app_id);

// Custom builds from <root>/compatibilitytools.d and Valve's Proton folders in every library,
// ordered by vendor (cachy, ge, valve, unknown), then by display name ignoring case.
std::vector<CompatTool> list_compat_tools(const fs::path& root);

// The internal name Steam gives the Valve Proton installed in a library folder named
// `folder_name` ("Proton 8.0" → proton_8, "Proton 6.3" → proton_63), or absent for a folder
// that is no Proton build (runtimes, for example).
std::optional<std::string> valve_proton_internal_name(std::string_view folder_name);

// Forces `tool` for the game, or removes the game's entry when `tool` is absent (the game then
// follows Steam's default). Backs config.vdf up first. Only safe while Steam is closed.
// Throws kestrune::Error.
void set_proton_for_game(const fs::path& root, const std::string& app_id, const std::optional<std::string>& tool);

}  // namespace kestrune::steam
