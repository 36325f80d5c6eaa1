// steam: what Steam holds on this computer, found exactly as the desktop program finds it.

#include "kestrunectl/common.h"

#include "kestrune/steam.h"

namespace kestrunectl {

namespace steam = kestrune::steam;

int cmd_steam(const Args& args) {
    const Parsed parsed = parse_args(args, {});
    if (!parsed.positional.empty()) throw UsageError("steam takes no arguments");

    const auto root = steam::find_steam_root();
    Json out = Json::object();
    out["root"] = root ? Json(root->string()) : Json(nullptr);
    out["flavour"] = steam::steam_flavour(root);

    Json libraries = Json::array();
    Json installed = Json::object();
    Json install_paths = Json::object();
    Json users = Json::array();
    Json active_user = nullptr;
    if (root) {
        const auto folders = steam::find_library_folders(*root);
        for (const auto& folder : folders) libraries.push_back(folder);
        for (const auto& game : steam::get_installed_games(folders)) installed[game.app_id] = game.name;
        for (const auto& [app_id, path] : steam::get_install_paths(folders)) install_paths[app_id] = path;
        for (const auto& id : steam::find_user_ids(*root)) users.push_back(id);
        if (const auto active = steam::find_active_user_id(*root)) active_user = *active;
    }
    out["libraries"] = std::move(libraries);
    out["installed"] = std::move(installed);
    out["install_paths"] = std::move(install_paths);
    out["users"] = std::move(users);
    out["active_user"] = std::move(active_user);
    print_json(out);
    return 0;
}

}  // namespace kestrunectl
