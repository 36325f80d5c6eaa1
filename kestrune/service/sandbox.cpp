// Which tools a launcher's Flatpak gives its games.

#include "kestrune/service/sandbox.h"

#include "kestrune/service/core.h"
#include "kestrune/base/paths.h"
#include "kestrune/steam/steam.h"
#include "kestrune/system/flatpak.h"

#include <array>

namespace kestrune::service {

namespace {

namespace flatpak = system::flatpak;

// Works out once per launcher which tools a game can use inside that launcher's Flatpak, and
// answers later questions from that result. `find_sandboxes` builds a `Sandbox` for Steam or
// Heroic when its root belongs to a Flatpak, and `sandbox_of` fills its table of tools with a
// reason for each unusable one. The query functions go through `sandbox_for`, which picks the
// game's sandbox from `core.sandboxes`. Without a sandbox, or for a tool its table does not list,
// they fall back to what the host has.
struct Extension {
    std::string_view id;
    bool runtime_bound;  // a Vulkan layer of the runtime: only its branch is mounted
};

// The extensions that bring a tool into a launcher's sandbox, the one to suggest first.
std::vector<Extension> extensions_for(std::string_view tool, std::string_view app_id) {
    if (tool == "mangohud") return {{"org.freedesktop.Platform.VulkanLayer.MangoHud", true}};
    if (tool == "vkbasalt") return {{"org.freedesktop.Platform.VulkanLayer.vkBasalt", true}};
    if (tool == "gamescope") {
        if (app_id == STEAM_FLATPAK_ID) {
            // Either extension makes Gamescope usable, but only the first is named in the reason
            // shown when both are missing.
            return {{"com.valvesoftware.Steam.Utility.gamescope", false}, {"org.freedesktop.Platform.VulkanLayer.gamescope", true}};
        }
        return {{"org.freedesktop.Platform.VulkanLayer.gamescope", true}};
    }
    // `sandbox_of` calls `front()` on this list, so a tool added to its loop needs an entry here
    // too.
    return {};
}

// Where the GameMode client lives in a Flatpak's own files.
constexpr std::array<std::string_view, 4> GAMEMODE_CLIENT = {"bin/gamemoderun", "lib/libgamemodeauto.so.0",
                                                             "lib/x86_64-linux-gnu/libgamemodeauto.so.0", "lib32/libgamemodeauto.so.0"};

// A tool the host check does not list counts as missing.
bool host_has(const system::system_check::Presence& host, std::string_view tool) {
    const auto found = host.find(std::string(tool));
    return found != host.end() && found->second;
}

// The reason is stored only for an unusable tool, and `tool_reason` relies on it being there
// whenever the flag is false.
void set(Sandbox& sandbox, std::string_view tool, bool usable, std::string reason) {
    sandbox.tools[std::string(tool)] = usable;
    if (!usable) sandbox.reasons[std::string(tool)] = std::move(reason);
}

// The closing slash keeps a longer app id that merely starts with Heroic's from matching:
// `/home/u/.var/app/com.heroicgameslauncher.hgl/config/heroic` matches, the same path with `.hgl2`
// does not.
bool is_heroic_flatpak(const fs::path& root) {
    return root.string().find("/.var/app/" + std::string(HEROIC_FLATPAK_ID) + "/") != std::string::npos;
}

}  // namespace

Sandbox sandbox_of(std::string_view app_id, const system::system_check::Presence& host, const std::vector<fs::path>& installs) {
    Sandbox sandbox;
    sandbox.app_id = std::string(app_id);
    sandbox.launcher = app_id == STEAM_FLATPAK_ID ? "Steam" : app_id == HEROIC_FLATPAK_ID ? "Heroic" : std::string(app_id);
    const std::string inside = " — this game runs inside " + sandbox.launcher + "'s Flatpak.";
    // Passed on only for the runtime-bound extensions; the others are looked up without a branch.
    const auto branch = flatpak::runtime_branch(app_id, installs);

    for (const std::string_view tool : {"mangohud", "gamescope", "vkbasalt"}) {
        const auto wanted = extensions_for(tool, app_id);
        bool found = false;
        for (const auto& extension : wanted) {
            found = found || flatpak::runtime_installed(extension.id, extension.runtime_bound ? branch : std::nullopt, installs);
        }
        set(sandbox, tool, found, "Needs the Flatpak extension " + std::string(wanted.front().id) + inside);
    }

    // The client inside asks the host's GameMode through the desktop portal.
    bool client = false;
    // One of these files is enough, and the lookup stops at the first one found.
    for (const auto file : GAMEMODE_CLIENT) client = client || flatpak::app_has_file(app_id, file, installs);
    if (!client) {
        set(sandbox, "gamemode", false,
            sandbox.launcher + "'s Flatpak, which this game runs in, does not include GameMode's gamemoderun.");
    } else {
        set(sandbox, "gamemode", host_has(host, "gamemode"), "Needs GameMode on this computer — see Settings → Optional tools.");
    }

    // Vulkan layers installed on the host are not seen inside. Files Kestrune writes for the
    // sandbox's games go into the launcher's own data folder, which the sandbox reads; Kestrune's
    // configuration folder it cannot.
    sandbox.own_files = base::paths::home_dir() / ".var" / "app" / sandbox.app_id / "config" / "kestrune";
    set(sandbox, "low_latency_layer", false,
        "Needs GE-Proton or Proton-CachyOS (they include low_latency_layer): this game runs inside " + sandbox.launcher +
            "'s Flatpak, where the installed one is not seen.");
    return sandbox;
}

// A launcher that was not found, or whose root is outside its Flatpak, leaves its entry empty,
// which later means its games run on the host.
Sandboxes find_sandboxes(const LauncherHomes& homes, const system::system_check::Presence& host, const std::vector<fs::path>& installs) {
    Sandboxes out;
    if (homes.steam_root && steam::steam_flavour(homes.steam_root) == "flatpak") out.steam = sandbox_of(STEAM_FLATPAK_ID, host, installs);
    if (homes.heroic_root && is_heroic_flatpak(*homes.heroic_root)) out.heroic = sandbox_of(HEROIC_FLATPAK_ID, host, installs);
    return out;
}

// The pointer refers into `core.sandboxes`, so it must not be kept after those are replaced.
// Sources other than Steam's two and Heroic, such as Lutris, get null.
const Sandbox* sandbox_for(const Core& core, const games::Game* game) {
    if (!game) return nullptr;
    if (games::in_steam(game->source)) return core.sandboxes.steam ? &*core.sandboxes.steam : nullptr;
    if (game->source == games::Source::heroic) return core.sandboxes.heroic ? &*core.sandboxes.heroic : nullptr;
    return nullptr;
}

// Only the configuration folder is swapped for a sandboxed game; the other folders stay Kestrune's
// own.
launch::launch_files::Folders folders_for(const Core& core, const games::Game* game) {
    auto folders = launch::launch_files::own_folders();
    if (const Sandbox* sandbox = sandbox_for(core, game)) folders.config = sandbox->own_files;
    return folders;
}

// A listed tool is decided by the sandbox alone, even when the host has it: `low_latency_layer` is
// listed as false in each sandbox, so a copy on the host does not count.
bool tool_where_it_runs(const Core& core, std::string_view tool, const games::Game* game) {
    if (const Sandbox* sandbox = sandbox_for(core, game)) {
        if (const auto found = sandbox->tools.find(std::string(tool)); found != sandbox->tools.end()) return found->second;
    }
    return core.machine->has_tool(tool);
}

// An id without a special spelling is returned unchanged.
std::string tool_display_name(std::string_view tool) {
    if (tool == "gamescope") return "Gamescope";
    if (tool == "mangohud") return "MangoHud";
    if (tool == "gamemode") return "GameMode";
    if (tool == "vkbasalt") return "vkBasalt";
    return std::string(tool);
}

// Looks in the same order as `tool_where_it_runs`, sandbox table first and host second, so the
// reason is empty exactly when that returns true. Keep the two in step.
std::string tool_reason(const Core& core, std::string_view tool, const games::Game* game) {
    if (const Sandbox* sandbox = sandbox_for(core, game)) {
        if (const auto found = sandbox->tools.find(std::string(tool)); found != sandbox->tools.end()) {
            return found->second ? std::string() : sandbox->reasons.at(std::string(tool));
        }
    }
    if (core.machine->has_tool(tool)) return {};
    return "Needs " + tool_display_name(tool) + " — see Settings → Optional tools.";
}

// The Flatpak lookup runs only when no root was found.
bool steam_in_any_flavour(const std::optional<fs::path>& steam_root) {
    return steam_root.has_value() || system::flatpak::app_installed(STEAM_FLATPAK_ID);
}

}  // namespace kestrune::service
