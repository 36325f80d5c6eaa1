// Steam: library folders, installed games, install paths and accounts.

#include "kestrune/steam/steam.h"

#include "kestrune/base/text.h"
#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

// The 64-bit id of account 0: individual account type, public universe.
constexpr std::int64_t STEAM_ID_BASE = 76561197960265728;

void warn(const std::string& what, const std::string& error) {
    diag("[steam_utils] Warning: could not parse " + what + ": " + error);
}

struct Manifest {
    std::string app_id;
    fs::path path;
};

std::vector<Manifest> manifests_in(const std::string& library) {
    static constexpr std::string_view PREFIX = "appmanifest_";
    static constexpr std::string_view SUFFIX = ".acf";
    std::vector<Manifest> out;
    for (const auto& name : files::sorted_names(library)) {
        if (name.size() < PREFIX.size() + SUFFIX.size() || name.compare(0, PREFIX.size(), PREFIX) != 0 ||
            name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
            continue;
        }
        const fs::path path = fs::path(library) / name;
        if (!files::is_regular(path)) continue;
        out.push_back({name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size()), path});
    }
    return out;
}

// Game names sort ignoring letter case, in every script ("Émile" with "émile"), not only ASCII.
std::string sort_key(const std::string& name) { return QString::fromStdString(name).toLower().toStdString(); }

}  // namespace

std::vector<std::string> find_library_folders(const fs::path& root) {
    std::vector<std::string> libraries{(root / "steamapps").string()};
    const fs::path file = root / "steamapps" / "libraryfolders.vdf";
    if (!files::exists(file)) return libraries;

    kv::Block tree;
    try {
        tree = kv::load_text(file);
    } catch (const kv::ReadError& error) {
        warn("libraryfolders.vdf", error.what());
        return libraries;
    }
    const kv::Value* folders = ci_get(tree, "libraryfolders");
    if (!folders || !folders->is_block()) return libraries;

    for (const auto& [key, value] : *folders->as_block()) {
        if (!text::all_digits(key)) continue;
        std::string path;
        if (const kv::Block* entry = value.as_block()) {
            // Steam has always written this key in lower case.
            const kv::Value* found = entry->find("path");
            if (found && found->as_text()) path = *found->as_text();
        } else if (const std::string* text = value.as_text()) {
            path = *text;  // the older layout: "1" "/mnt/games/SteamLibrary"
        }
        // An entry without a path names no folder (joined as it is, it would be a folder
        // under whatever the current folder happens to be).
        if (path.empty()) continue;
        std::string candidate = (fs::path(path) / "steamapps").string();
        if (!files::is_dir(candidate)) continue;
        if (std::find(libraries.begin(), libraries.end(), candidate) != libraries.end()) continue;
        libraries.push_back(std::move(candidate));
    }
    return libraries;
}

std::vector<InstalledGame> get_installed_games(const std::vector<std::string>& libraries) {
    std::vector<InstalledGame> games;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& library : libraries) {
        for (const auto& manifest : manifests_in(library)) {
            const std::string file_name = manifest.path.filename().string();
            kv::Block tree;
            try {
                tree = kv::load_text(manifest.path);
            } catch (const kv::ReadError& error) {
                warn(file_name, error.what());
                continue;
            }
            const kv::Value* state = ci_get(tree, "AppState");
            const std::string flags_text = ci_get_text(state, "StateFlags", "0");
            const auto flags = text::integer(text::trim(flags_text));
            if (!flags) {
                warn(file_name, "StateFlags \"" + flags_text + "\" is not a number");
                continue;
            }
            if (!(*flags & 4)) continue;  // bit 2: fully installed
            std::string name = ci_get_text(state, "name");
            if (name.empty()) name = "Unknown (" + manifest.app_id + ")";

            // A later manifest for the same app renames it but keeps its first place.
            const auto [slot, added] = index.try_emplace(manifest.app_id, games.size());
            if (added) {
                games.push_back({manifest.app_id, std::move(name)});
            } else {
                games[slot->second].name = std::move(name);
            }
        }
    }
    std::vector<std::pair<std::string, InstalledGame>> keyed;
    keyed.reserve(games.size());
    for (auto& game : games) keyed.emplace_back(sort_key(game.name), std::move(game));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    games.clear();
    for (auto& [key, game] : keyed) games.push_back(std::move(game));
    return games;
}

std::map<std::string, std::string> get_install_paths(const std::vector<std::string>& libraries) {
    std::map<std::string, std::string> paths;
    for (const auto& library : libraries) {
        for (const auto& manifest : manifests_in(library)) {
            kv::Block tree;
            try {
                tree = kv::load_text(manifest.path);
            } catch (const kv::ReadError&) {
                continue;
            }
            const std::string installdir = ci_get_text(ci_get(tree, "AppState"), "installdir");
            // The folder name comes from a file: it must not lead out of the library.
            if (installdir.empty() || !files::is_plain_file_name(installdir)) continue;
            paths[manifest.app_id] = (fs::path(library) / "common" / installdir).string();
        }
    }
    return paths;
}

std::vector<std::string> find_user_ids(const fs::path& root) {
    std::vector<std::string> ids;
    const fs::path userdata = root / "userdata";
    for (auto& name : files::sorted_names(userdata)) {
        if (text::all_digits(name) && name != "0" && files::is_dir(userdata / name)) ids.push_back(std::move(name));
    }
    return ids;
}

std::optional<std::string> find_active_user_id(const fs::path& root) {
    const fs::path loginusers = root / "config" / "loginusers.vdf";
    if (files::exists(loginusers)) {
        try {
            const kv::Block tree = kv::load_text(loginusers);
            const kv::Value* users = ci_get(tree, "users");
            if (const kv::Block* list = users ? users->as_block() : nullptr) {
                for (const auto& [steam_id, user] : *list) {
                    if (!user.is_block() || ci_get_text(&user, "mostrecent") != "1") continue;
                    const auto id = text::integer(text::trim(steam_id));
                    if (!id) throw kv::ReadError("the Steam id \"" + steam_id + "\" is not a number");
                    const std::int64_t account = *id - STEAM_ID_BASE;
                    if (account > 0 && files::is_dir(root / "userdata" / std::to_string(account))) {
                        return std::to_string(account);
                    }
                }
            }
        } catch (const kv::ReadError& error) {
            warn("loginusers.vdf", error.what());
        }
    }

    const auto ids = find_user_ids(root);
    if (ids.empty()) return std::nullopt;
    std::optional<std::string> newest;
    fs::file_time_type newest_time;
    for (const auto& id : ids) {
        std::error_code ec;
        auto time = fs::last_write_time(root / "userdata" / id, ec);
        if (ec) time = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{});  // unreadable: time 0
        if (!newest || time > newest_time) {
            newest = id;
            newest_time = time;
        }
    }
    return newest;
}

}  // namespace kestrune::steam
