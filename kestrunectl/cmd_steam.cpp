// steam: what Steam holds on this computer, found exactly as the desktop program finds it.

#include "kestrunectl/command_line.h"

#include "kestrune/steam/appinfo.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/steam.h"

namespace kestrunectl {

namespace {

namespace fs = std::filesystem;
namespace steam = kestrune::steam;

// The library folders, installed games and accounts ("root" and "flavour" are set before).
void add_installation(Json& out, const std::optional<fs::path>& root) {
    // The containers start out empty and `active_user` as null, so without a Steam root the same
    // keys still reach the output and a reader need not test for them.
    Json libraries = Json::array();
    Json installed = Json::object();
    Json install_paths = Json::object();
    Json users = Json::array();
    Json active_user = nullptr;
    if (root) {
        const auto folders = steam::find_library_folders(*root);
        for (const auto& folder : folders) libraries.push_back(folder);
        const auto manifests = steam::scan_manifests(folders);
        // Assigning by app id means that if two manifests carry the same id, the later name
        // replaces the earlier one and the list keeps one entry for it.
        for (const auto& game : manifests.games) installed[game.app_id] = game.name;
        for (const auto& [app_id, path] : manifests.install_paths) install_paths[app_id] = path;
        for (const auto& id : steam::find_user_ids(*root)) users.push_back(id);
        if (const auto active = steam::find_active_user_id(*root)) active_user = *active;
    }
    out["libraries"] = std::move(libraries);
    out["installed"] = std::move(installed);
    out["install_paths"] = std::move(install_paths);
    out["users"] = std::move(users);
    out["active_user"] = std::move(active_user);
}

Json shortcut_json(const kestrune::steam::shortcuts::Shortcut& s) {
    // A brace list made only of pairs that begin with a string becomes a JSON object, and
    // ordered_json keeps these keys in the order written here.
    return Json{{"index", s.index},
                {"appid", s.appid},
                {"name", s.name},
                {"exe", s.exe},
                {"start_dir", s.start_dir},
                {"launch_options", s.launch_options},
                {"last_played", s.last_played},
                {"hidden", s.hidden},
                {"owner", s.owner},
                {"windows", s.windows}};
}

// What the Steam writers work on: installation-wide tools, the account's strings and shortcuts.
void add_writer_inputs(Json& out, const std::optional<fs::path>& root, const std::optional<std::string>& user) {
    Json compat_tools = Json::array();
    Json tool_sources = Json::object();  // internal name → where Steam found it
    Json valve_mapping = Json::object();  // app id → the tool Valve forces on it
    Json compat_mapping = Json::object();
    Json launch_options = Json::object();
    Json play_stats = Json::object();
    Json shortcut_list = Json::array();
    if (root) {
        for (const auto& tool : steam::list_compat_tools(*root)) {
            // `Json::array` fixes the form as a three-item list: internal name, display name,
            // vendor text. Readers have to go by position, as the items carry no keys.
            compat_tools.push_back(Json::array({tool.internal, tool.display, kestrune::launch::proton::vendor_text(tool.vendor)}));
            // Two tools with the same internal name would both stay in `compat_tools`, but here
            // the later one replaces the earlier.
            tool_sources[tool.internal] = Json{{"source", steam::tool_source_text(tool.source)}, {"path", tool.path}};
        }
        for (const auto& [key, tool] : steam::get_compat_mapping(*root)) compat_mapping[key] = tool;
        for (const auto& [app, tool] : steam::appinfo::read_valve_mapping(*root).tools) valve_mapping[app] = tool;
    }
    // These three belong to one account, so they need its id as well as the root. With a root but
    // no active account they stay empty, while the installation-wide values above are still
    // filled.
    if (root && user) {
        for (const auto& [app_id, text] : steam::get_all_launch_options(*root, *user)) launch_options[app_id] = text;
        for (const auto& [app_id, stats] : steam::get_play_stats(*root, *user))
            play_stats[app_id] = Json{{"last", stats.last}, {"minutes", stats.minutes}, {"recent", stats.recent}};
        for (const auto& s : kestrune::steam::shortcuts::list_shortcuts(*root, *user)) shortcut_list.push_back(shortcut_json(s));
    }
    out["compat_tools"] = std::move(compat_tools);
    out["compat_mapping"] = std::move(compat_mapping);
    out["launch_options"] = std::move(launch_options);
    out["play_stats"] = std::move(play_stats);
    out["shortcuts"] = std::move(shortcut_list);
    out["compat_tool_sources"] = std::move(tool_sources);
    out["valve_tool_mapping"] = std::move(valve_mapping);
}

}  // namespace

int cmd_steam(const Args& args) {
    const Parsed parsed = parse_args(args, {});
    if (!parsed.positional.empty()) throw UsageError("steam takes no arguments");

    const auto root = steam::find_steam_root();
    Json out = Json::object();
    // Both branches are spelled as Json because the conditional operator needs one common type; a
    // missing root is printed as null.
    out["root"] = root ? Json(root->string()) : Json(nullptr);
    out["flavour"] = steam::steam_flavour(root);
    // This has to come before `active_user` is read below, since it is what puts that key into
    // `out`.
    add_installation(out, root);
    std::optional<std::string> user;
    // The id is copied out rather than kept as a reference: add_writer_inputs adds keys to `out`,
    // and an ordered_json object stores its entries in a vector, which may move them as it grows.
    // A null leaves `user` empty.
    if (const Json& active = out["active_user"]; active.is_string()) user = active.get<std::string>();
    add_writer_inputs(out, root, user);
    print_json(out);
    return 0;
}

}  // namespace kestrunectl
