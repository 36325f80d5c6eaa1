// The Proton build of each game, changing it, and the builds Steam has installed.

#include "kestrune/service/proton_choice.h"

#include "kestrune/service/core.h"
#include "kestrune/service/wine_choice.h"

#include "kestrune/base/error.h"
#include "kestrune/launch/proton_class.h"

#include <QString>

#include <algorithm>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;
using launch::ToolVendor;

// Who made the tool Steam's mapping names.
ToolVendor vendor_of_tool(const std::string& tool) { return launch::tool_vendor_of(launch::proton::classify_proton(tool).vendor); }


// The library entry of a non-Steam game shows its tool; the library itself is never changed in
// place, since the art lookup may be reading it.
void update_shortcut_entry(Core& core, const Game& game, const std::string& object) {
    // This reads the cached mapping, so the caller must have refreshed it after writing;
    // set_proton does that just before the call.
    const auto& mapping = core.steam.compat_mapping;
    auto updated = std::make_shared<Library>(*core.library());
    // at() throws when the key is not in the library, so the game must still be listed there.
    Game& entry = updated->list[updated->index.at(game.key)];
    const bool windows = entry.ref->value("windows", false);
    // These are the same rules proton_for applies to a shortcut, so the library entry and the
    // game's own answer agree.
    const ProtonChoice now = [&] {
        if (const auto mapped = mapping.find(object); mapped != mapping.end()) {
            return ProtonChoice{mapped->second, vendor_of_tool(mapped->second)};
        }
        return ProtonChoice{std::nullopt, windows ? ToolVendor::none : ToolVendor::native};
    }();
    entry.tool = now.tool;
    entry.tool_vendor = now.vendor;
    // A mapped tool counts as Proton even for a program not marked as Windows: tool set and
    // windows false gives proton, no tool and windows false gives native.
    entry.runtime = now.tool || windows ? launch::Runtime::proton : launch::Runtime::native;
    core.replace_library(std::move(updated));
}

// Absent both when Valve's list is not loaded and when the list has no entry for this app.
std::optional<std::string> valve_tool(const Core& core, const std::string& app_id) {
    const auto& known = core.steam.valve_tools;
    if (!known) return std::nullopt;
    const auto found = known->mapping.tools.find(app_id);
    if (found == known->mapping.tools.end()) return std::nullopt;
    return found->second;
}

}  // namespace

// Tries the installed tools first, then the names in Valve's list, and last the label worked out
// from the tool's name. An installed tool with an empty display name falls through to the later
// steps.
std::string tool_display(const Core& core, const std::string& tool) {
    for (const auto& installed : compat_tools(core)) {
        if (installed.internal == tool && !installed.display.empty()) return installed.display;
    }
    if (const auto& known = core.steam.valve_tools) {
        if (const auto named = known->mapping.names.find(tool); named != known->mapping.names.end()) return named->second;
    }
    return launch::proton::classify_proton(tool).label;
}

// The list is read on first use and then kept, even when it is empty because no Steam folder was
// found. The reference points into that kept list, so don't hold it across a re-read.
const std::vector<steam::CompatTool>& compat_tools(const Core& core) {
    auto& tools = core.steam.compat_tools;
    if (!tools) tools = core.homes.steam_root ? steam::list_compat_tools(*core.homes.steam_root) : std::vector<steam::CompatTool>{};
    return *tools;
}

bool can_change_proton(const Core& core, const Game& game) {
    if (!games::in_steam(game.source)) return can_change_wine(core, game);
    return core.homes.steam_root.has_value();
}

// The tool is filled in for a Steam game only when the mapping names one for that game. With no
// tool, the vendor alone tells what would run by default. The order of the checks is the order of
// precedence: own choice, shortcut rule, Valve's list, the "0" entry, then plain Valve.
ProtonChoice proton_for(const Core& core, const Game& game) {
    const auto& mapping = core.steam.compat_mapping;
    if (!games::in_steam(game.source)) return {game.tool, game.tool_vendor};
    if (!core.homes.steam_root) return {std::nullopt, ToolVendor::unknown};
    if (const auto mapped = mapping.find(steam_object(game)); mapped != mapping.end()) {
        return {mapped->second, vendor_of_tool(mapped->second)};
    }
    if (game.source == Source::shortcut) {
        // Steam runs a shortcut without a tool directly.
        const bool windows = game.ref->value("windows", false);
        return {std::nullopt, windows ? ToolVendor::none : ToolVendor::native};
    }
    if (const auto forced = valve_tool(core, game.key)) {
        const ToolVendor vendor = vendor_of_tool(*forced);
        // A tool whose name can't be classified is shown as Valve's here, while an unclassified
        // tool in the game's own mapping stays unknown.
        return {std::nullopt, vendor == ToolVendor::unknown ? ToolVendor::valve : vendor};
    }
    if (const auto fallback = mapping.find("0"); fallback != mapping.end()) {
        const ToolVendor vendor = vendor_of_tool(fallback->second);
        return {std::nullopt, vendor == ToolVendor::unknown ? ToolVendor::valve : vendor};
    }
    return {std::nullopt, ToolVendor::valve};
}

// Absent for shortcuts, for games with their own mapping and for games Valve's list doesn't name,
// so a value means that list decides the tool.
std::optional<ValveDefault> valve_default(const Core& core, const Game& game) {
    if (game.source != Source::steam || !core.homes.steam_root) return std::nullopt;
    if (core.steam.compat_mapping.count(game.key)) return std::nullopt;  // the user's own choice wins
    const auto forced = valve_tool(core, game.key);
    if (!forced) return std::nullopt;
    return ValveDefault{*forced, tool_display(core, *forced)};
}

std::optional<std::string> steam_default_tool(const Core& core) {
    const auto found = core.steam.compat_mapping.find("0");
    if (found == core.steam.compat_mapping.end()) return std::nullopt;
    return found->second;
}

void set_proton(Core& core, const Game& game, const std::optional<std::string>& tool) {
    // Heroic and Lutris keep a game's build in its own settings file.
    if (!games::in_steam(game.source)) return set_wine(core, game, tool);
    // This check also guards the dereferences of steam_root below.
    if (!can_change_proton(core, game)) throw Error("Only games in Steam can have their Proton version changed here.");
    const std::string object = steam_object(game);
    steam::set_proton_for_game(*core.homes.steam_root, object, tool);
    // Read back from disk so the cache holds what was really saved. It must come before the
    // shortcut update, which looks the tool up in this cache.
    core.steam.compat_mapping = steam::get_compat_mapping(*core.homes.steam_root);
    if (game.source == Source::shortcut) update_shortcut_entry(core, game, object);
}

// Vendor order outranks list order: with a Valve build listed first, then a GE one, then a Cachy
// one, the Cachy build is returned. Within one vendor the first listed wins. Absent when none of
// the four steps matches.
std::optional<std::string> best_proton(const Core& core) {
    const auto& tools_found = compat_tools(core);
    for (const launch::proton::Vendor vendor : {launch::proton::Vendor::cachy, launch::proton::Vendor::ge}) {
        for (const auto& tool : tools_found) {
            if (tool.vendor == vendor) return tool.internal;
        }
    }
    for (const auto& tool : tools_found) {
        if (tool.internal == "proton_experimental") return tool.internal;
    }
    for (const auto& tool : tools_found) {
        if (tool.vendor == launch::proton::Vendor::valve) return tool.internal;
    }
    return std::nullopt;
}

std::vector<std::string> proton_warnings(const Core& core, const launch::GameState& state, ToolVendor vendor) {
    std::vector<std::string> lines;
    const auto maker = launch::proton_vendor_of(vendor);
    // A vendor with no Proton maker, or one without a display name, gives no warnings at all.
    if (!maker || !PROTON_NAMES.count(*maker)) return lines;
    for (const auto& id : state.options) {
        const launch::OptionDef* found = core.options.find(id);
        if (!found || found->obsolete) continue;
        const auto& vendors = found->compatible_proton;
        // An option without a vendor list is not tied to any build, so it never warns.
        if (!vendors) continue;
        if (std::find(vendors->begin(), vendors->end(), *maker) != vendors->end()) continue;
        std::string names;
        // Two accepted vendors A and B read "A or B"; one without an entry in PROTON_NAMES uses
        // its vendor text.
        for (const launch::proton::Vendor entry : *vendors) {
            if (!names.empty()) names += " or ";
            const auto known = PROTON_NAMES.find(entry);
            names += known == PROTON_NAMES.end() ? std::string(launch::proton::vendor_text(entry)) : known->second;
        }
        const std::string text = core.options.label(id);
        // The line is rich text, so the label is escaped to keep characters such as < or & from
        // being read as markup.
        lines.push_back("<b>" + QString::fromStdString(text).toHtmlEscaped().toStdString() + "</b> needs " + names);
    }
    return lines;
}

}  // namespace kestrune::service
