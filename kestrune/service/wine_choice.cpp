// Which Wine or Proton build runs a Heroic or Lutris game, and changing it.

#include "kestrune/service/wine_choice.h"

#include "kestrune/service/core.h"

#include "kestrune/base/error.h"
#include "kestrune/heroic/files.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/proton_class.h"
#include "kestrune/lutris/lutris.h"

#include <algorithm>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;

// Heroic's list of builds is given this path, while Lutris's is told only whether there is one.
std::optional<fs::path> system_wine(const Core& core) { return core.env.which("wine"); }

// Wraps one build as if it were a game's whole settings, so `runtime_of` classifies it just as it
// does a game that runs with it.
launch::ToolVendor heroic_vendor(const Json& build) {
    Json settings = Json::object();
    settings["wineVersion"] = build;
    return heroic::runtime_of("windows", settings).vendor;
}

std::string lutris_label(const lutris::WineBuild& build) {
    if (build.version == "system") return "System Wine";
    return build.name;
}

// The last folder of a build's program ("…/tools/proton/GE-Proton9-20/proton" gives
// "GE-Proton9-20"), so kestrunectl can name a Heroic build as its folder.
std::string folder_of(const Json& build) {
    const fs::path bin(build.value("bin", std::string()));
    // A Proton program sits directly in its build's folder, other builds one level deeper:
    // "/w/Wine-8/bin/wine" goes up twice to "Wine-8". Without a "bin" the result is empty.
    const fs::path folder = build.value("type", std::string()) == "proton" ? bin.parent_path() : bin.parent_path().parent_path();
    return folder.filename().string();
}

// The library shows what the game now runs with; the library itself is never changed in place,
// since the art lookup may be reading it.
void update_entry(Core& core, const Game& game) {
    // Copies the whole library, changes one entry in the copy and swaps it in at the end, so
    // whoever holds the old one keeps a consistent view. Call it after the launcher's file is
    // written, since the runtime is worked out again from that file. Both callers have passed
    // `can_change_wine` first, which the dereferences of the launcher homes below rely on.
    auto updated = std::make_shared<Library>(*core.library());
    // `at` throws when the game's key is not in the library, rather than adding an entry for it.
    Game& entry = updated->list[updated->index.at(game.key)];
    if (game.source == Source::heroic) {
        const auto runtime = heroic::runtime_of("windows", heroic::effective_settings(*core.homes.heroic_root, game.ref_text("app_name")));
        entry.runtime = runtime.runtime;
        entry.tool = runtime.tool;
        entry.tool_vendor = runtime.vendor;
    } else {
        const auto runtime = lutris::runtime_of(*core.homes.lutris, "wine", lutris::game_config(*core.homes.lutris, *game.ref),
                                                core.homes.steam_root);
        entry.runtime = runtime.runtime;
        entry.tool = runtime.tool;
        entry.tool_vendor = runtime.vendor;
    }
    core.replace_library(std::move(updated));
}

// Marked noreturn because the callers dereference their search result right after the check that
// leads here.
[[noreturn]] void not_offered(const Game& game, const std::string& tool) {
    const std::string launcher = game.source == Source::heroic ? "Heroic" : "Lutris";
    throw Error(tool + " is not one of the Wine or Proton builds " + launcher + " offers for " + game.name + ".");
}

}  // namespace

// The gate for listing, setting and restoring a build. Passing it means the launcher's home is
// present and, for Lutris, that `game.ref` is too, so the code behind it dereferences them without
// asking again.
bool can_change_wine(const Core& core, const Game& game) {
    if (game.source == Source::heroic) return core.homes.heroic_root && game.runtime != launch::Runtime::native;
    // `game.ref` is tested before `ref_text` reads the runner; a Lutris game with another runner
    // than "wine" is refused.
    if (game.source == Source::lutris) return core.homes.lutris && game.ref && game.ref_text("runner") == "wine";
    return false;
}

std::vector<steam::CompatTool> wine_choices(const Core& core, const Game& game) {
    std::vector<steam::CompatTool> out;
    if (!can_change_wine(core, game)) return out;
    if (game.source == Source::heroic) {
        for (const auto& build : heroic::wine_builds(*core.homes.heroic_root, system_wine(core), core.homes.steam_root)) {
            const std::string name = build["name"].get<std::string>();
            // Heroic builds use one name both as the internal name and for display. A build whose
            // vendor maps to no Proton vendor is still listed, as unknown.
            out.push_back({name, name, launch::proton_vendor_of(heroic_vendor(build)).value_or(launch::proton::Vendor::unknown)});
        }
    } else {
        for (const auto& build : lutris::wine_builds(*core.homes.lutris, system_wine(core).has_value(), core.homes.steam_root)) {
            // The internal name stays `build.name` even where the label reads "System Wine";
            // `set_wine` accepts either.
            out.push_back({build.name, lutris_label(build), launch::proton_vendor_of(build.vendor).value_or(launch::proton::Vendor::unknown)});
        }
    }
    return out;
}

std::string wine_default_text(const Core& core, const Game& game) {
    if (game.source == Source::heroic && core.homes.heroic_root) {
        const Json defaults = heroic::default_settings(*core.homes.heroic_root);
        // The game's own layer is an empty object, so what comes out is the built-in defaults with
        // Heroic's default settings over them, whatever the game itself has chosen.
        const auto runtime = heroic::runtime_of("windows", heroic::layered_settings(heroic::builtin_defaults(*core.homes.heroic_root), defaults, Json::object()));
        return runtime.tool ? "Heroic default (" + *runtime.tool + ")" : std::string("Heroic default");
    }
    if (game.source == Source::lutris && core.homes.lutris) {
        Json cfg = lutris::game_config(*core.homes.lutris, *game.ref);
        // Takes the game's own version out of this local copy, so that `runtime_of` falls back to
        // what Lutris would pick without it. The rest of the configuration stays, and the file is
        // not touched.
        if (cfg.is_object() && cfg.contains("wine") && cfg["wine"].is_object()) cfg["wine"].erase("version");
        const auto runtime = lutris::runtime_of(*core.homes.lutris, "wine", cfg, core.homes.steam_root);
        return runtime.tool ? "Lutris default (" + *runtime.tool + ")" : std::string("Lutris default");
    }
    return "Default";
}

// Finds the requested build among those the launcher offers now, writes it to the launcher's file,
// then refreshes the library entry. An unknown build throws before anything is written. With no
// `tool`, `version` stays empty and the write clears the game's choice.
void set_wine(Core& core, const Game& game, const std::optional<std::string>& tool) {
    if (!can_change_wine(core, game)) throw Error(game.name + " does not run with Wine or Proton that Kestrune can choose.");
    if (game.source == Source::heroic) {
        const fs::path& root = *core.homes.heroic_root;
        std::optional<Json> version;
        if (tool) {
            const auto builds = heroic::wine_builds(root, system_wine(core), core.homes.steam_root);
            const auto found = std::find_if(builds.begin(), builds.end(), [&](const Json& build) {
                // For a build at "/t/GE-Proton9-20/proton", the folder name "GE-Proton9-20"
                // matches as well as the name Heroic gives it. The first match in the list wins.
                return build["name"] == *tool || folder_of(build) == *tool;
            });
            if (found == builds.end()) not_offered(game, *tool);
            // Heroic stores the whole build object, not just its name, so the entry is passed on
            // exactly as listed.
            version = *found;
        }
        heroic::set_wine_version(root, game.ref_text("app_name"), version);
    } else {
        const auto& inst = *core.homes.lutris;
        std::optional<std::string> version;
        if (tool) {
            const auto builds = lutris::wine_builds(inst, system_wine(core).has_value(), core.homes.steam_root);
            const auto found = std::find_if(builds.begin(), builds.end(), [&](const lutris::WineBuild& build) {
                return build.name == *tool || build.version == *tool || lutris_label(build) == *tool;
            });
            if (found == builds.end()) not_offered(game, *tool);
            // Whichever of the three names matched, it is the version that is written: "System
            // Wine" is stored as "system".
            version = found->version;
        }
        lutris::set_wine_version(inst, *game.ref, version);
    }
    // Last, because it reads the launcher's files again to see what the game now runs with.
    update_entry(core, game);
}

// Works on the settings passed in alone, so it serves a saved copy and the current file alike.
// Each level is checked to be an object before it is read, and a missing or empty name counts as
// no choice.
std::optional<std::string> own_wine_in(const Game& game, const Json& own) {
    if (!own.is_object()) return std::nullopt;
    if (game.source == Source::heroic) {
        const auto version = own.find("wineVersion");
        if (version == own.end() || !version->is_object()) return std::nullopt;
        const std::string name = heroic::text_of(version->value("name", Json()));
        return name.empty() ? std::nullopt : std::optional(name);
    }
    if (game.source == Source::lutris) {
        const auto wine = own.find("wine");
        if (wine == own.end() || !wine->is_object()) return std::nullopt;
        const std::string version = lutris::text_of(wine->value("version", Json()));
        if (version.empty()) return std::nullopt;
        // The stored marker for the newest GE-Proton is turned into readable text; other versions
        // are shown as they are stored.
        return version == lutris::GE_PROTON_LATEST ? std::string("GE-Proton (latest)") : version;
    }
    return std::nullopt;
}

std::optional<std::string> own_wine_now(const Core& core, const Game& game) {
    if (game.source == Source::heroic && core.homes.heroic_root) {
        const auto file = heroic::config_path(*core.homes.heroic_root, game.ref_text("app_name"));
        // Both a missing path and a file without settings for this game end as absent, the same
        // answer as a game that follows the default.
        const auto own = file ? heroic::own_settings_in(*file, game.ref_text("app_name")) : std::nullopt;
        return own ? own_wine_in(game, *own) : std::nullopt;
    }
    if (game.source == Source::lutris && core.homes.lutris) return own_wine_in(game, lutris::game_config(*core.homes.lutris, *game.ref));
    return std::nullopt;
}

// Unlike `set_wine`, it returns quietly when the game's build cannot be changed, and it does not
// look the saved build up among those on offer: the old value goes back even if that build is no
// longer listed.
void restore_wine(Core& core, const Game& game, const Json& own) {
    if (!can_change_wine(core, game)) return;
    if (game.source == Source::heroic) {
        std::optional<Json> version;
        // A null "wineVersion" counts as none and clears the choice. `contains` must come first,
        // because `[]` on a const object requires the key to exist.
        if (own.is_object() && own.contains("wineVersion") && !own["wineVersion"].is_null()) version = own["wineVersion"];
        heroic::set_wine_version(*core.homes.heroic_root, game.ref_text("app_name"), version);
    } else {
        std::optional<std::string> version;
        if (own.is_object() && own.contains("wine") && own["wine"].is_object()) {
            const std::string text = lutris::text_of(own["wine"].value("version", Json()));
            // An empty text leaves `version` absent, so the game's choice is cleared rather than
            // set to an empty string.
            if (!text.empty()) version = text;
        }
        lutris::set_wine_version(*core.homes.lutris, *game.ref, version);
    }
    update_entry(core, game);
}

}  // namespace kestrune::service
