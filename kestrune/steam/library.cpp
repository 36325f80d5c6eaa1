// Steam: library folders, installed games, install paths and accounts.

#include "kestrune/steam/steam.h"

#include "kestrune/base/text.h"
#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"
#include "kestrune/steam/folders.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

// The 64-bit id of account 0: individual account type, public universe.
constexpr std::int64_t STEAM_ID_BASE = 76561197960265728;

void warn(const std::string& what, const std::string& error) {
    diag("[steam_utils] Warning: could not parse " + what + ": " + error);
}

// One found manifest file. `library` picks both the open folder it is read through and the library
// path its install folder is joined to, so it must index the same list in both places.
struct Manifest {
    std::string app_id;
    std::string file_name;
    std::size_t library;  // index into the scanned libraries
};

std::vector<Manifest> manifests_in(const std::string& library, std::size_t index) {
    static constexpr std::string_view PREFIX = "appmanifest_";
    static constexpr std::string_view SUFFIX = ".acf";
    std::vector<Manifest> out;
    for (auto& entry : base::files::sorted_entries(library)) {
        const std::string& name = entry.name;
        if (!entry.regular || name.size() < PREFIX.size() + SUFFIX.size() || name.compare(0, PREFIX.size(), PREFIX) != 0 ||
            name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
            continue;
        }
        std::string app_id = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
        out.push_back({std::move(app_id), std::move(entry.name), index});
    }
    return out;
}

// What one manifest says, read on any thread; diagnostics wait for the merge.
struct ManifestRead {
    std::optional<std::string> error;  // unreadable or not KeyValues
    std::string flags_text;
    std::string name;
    std::string installdir;  // empty unless a plain folder name
    bool tool = false;       // its install folder holds a toolmanifest.vdf
};

ManifestRead read_manifest(const base::files::OpenFolder& library, const std::string& file_name) {
    ManifestRead read;
    std::string why;
    const auto bytes = library.read_listed(file_name, &why);
    if (!bytes) {
        read.error = why;
        return read;
    }
    try {
        const kv::Block tree = kv::read_text(*bytes);
        const kv::Value* state = ci_get(tree, "AppState");
        read.flags_text = ci_get_text(state, "StateFlags", "0");
        read.name = ci_get_text(state, "name");
        // Older manifests keep the name only among the user's settings.
        if (read.name.empty()) read.name = ci_get_text(ci_get(state, "UserConfig"), "name");
        read.installdir = ci_get_text(state, "installdir");
    } catch (const kv::ReadError& error) {
        read.error = error.what();
    }
    // The folder name comes from a file: it must not lead out of the library.
    if (!base::files::is_plain_file_name(read.installdir)) read.installdir.clear();
    if (!read.installdir.empty()) read.tool = library.has("common/" + read.installdir + "/toolmanifest.vdf");
    return read;
}

// Below this many manifests a second thread costs more than it saves.
constexpr std::size_t THREADED_FROM = 64;

std::vector<ManifestRead> read_manifests(const std::vector<std::string>& libraries, const std::vector<Manifest>& manifests,
                                         unsigned threads) {
    std::vector<std::unique_ptr<base::files::OpenFolder>> folders;
    for (const auto& library : libraries) folders.push_back(std::make_unique<base::files::OpenFolder>(library));
    std::vector<ManifestRead> reads(manifests.size());
    const auto read_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            reads[i] = read_manifest(*folders[manifests[i].library], manifests[i].file_name);
        }
    };
    const std::size_t parts = manifests.size() < THREADED_FROM ? 1 : std::max(1u, threads);
    std::vector<std::thread> helpers;
    const std::size_t share = (manifests.size() + parts - 1) / parts;
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t begin = std::min(manifests.size(), part * share);
        const std::size_t end = std::min(manifests.size(), begin + share);
        if (begin < end) helpers.emplace_back(read_range, begin, end);
    }
    read_range(0, std::min(manifests.size(), share));
    for (auto& helper : helpers) helper.join();
    return reads;
}

// Game names sort ignoring letter case, in every script ("Émile" with "émile"), not only ASCII.
std::string sort_key(const std::string& name) { return QString::fromStdString(name).toLower().toStdString(); }

}  // namespace

std::vector<std::string> find_library_folders(const fs::path& root) {
    const fs::path own = steamapps_of(root).value_or(root / "steamapps");
    std::vector<std::string> libraries{own.string()};
    // Folders are told apart by what they are: the root reached through ~/.steam/steam and the
    // entry naming ~/.local/share/Steam are one library, read once.
    std::vector<FolderId> seen;
    if (const auto id = folder_id(own)) seen.push_back(*id);
    const fs::path file = own / "libraryfolders.vdf";
    if (!base::files::exists(file)) return libraries;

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
        if (!base::text::all_digits(key)) continue;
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
        const auto candidate = steamapps_of(with_disk_case(path));
        if (!candidate) continue;
        const auto id = folder_id(*candidate);
        if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
        seen.push_back(*id);
        libraries.push_back(candidate->string());
    }
    return libraries;
}

namespace {

// `report`: whether a manifest that cannot be used gets its warning line.
ManifestScan scan_libraries(const std::vector<std::string>& libraries, unsigned threads, bool report) {
    ManifestScan scan;
    std::vector<Manifest> manifests;
    for (std::size_t l = 0; l < libraries.size(); ++l) {
        for (auto& manifest : manifests_in(libraries[l], l)) manifests.push_back(std::move(manifest));
    }
    const std::vector<ManifestRead> reads = read_manifests(libraries, manifests, threads);

    std::vector<InstalledGame>& games = scan.games;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const Manifest& manifest = manifests[i];
        const ManifestRead& read = reads[i];
        const std::string& file_name = manifest.file_name;
        if (read.error) {
            if (report) warn(file_name, *read.error);
            continue;
        }
        if (!read.installdir.empty()) {
            scan.install_paths[manifest.app_id] = (fs::path(libraries[manifest.library]) / "common" / read.installdir).string();
            if (read.tool) {
                scan.tools.insert(manifest.app_id);
            } else {
                scan.tools.erase(manifest.app_id);
            }
        }
        const auto flags = base::text::integer(base::text::trim(read.flags_text));
        if (!flags) {
            if (report) warn(file_name, "StateFlags \"" + read.flags_text + "\" is not a number");
            continue;
        }
        if (!(*flags & 4)) continue;  // bit 2: fully installed
        std::string name = read.name.empty() ? "Unknown (" + manifest.app_id + ")" : read.name;

        // A later manifest for the same app renames it but keeps its first place.
        const auto [slot, added] = index.try_emplace(manifest.app_id, games.size());
        if (added) {
            games.push_back({manifest.app_id, std::move(name)});
        } else {
            games[slot->second].name = std::move(name);
        }
    }
    std::vector<std::pair<std::string, InstalledGame>> keyed;
    keyed.reserve(games.size());
    for (auto& game : games) keyed.emplace_back(sort_key(game.name), std::move(game));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    games.clear();
    for (auto& [key, game] : keyed) games.push_back(std::move(game));
    return scan;
}

}  // namespace

ManifestScan scan_manifests(const std::vector<std::string>& libraries, unsigned threads) {
    return scan_libraries(libraries, threads, true);
}

std::vector<InstalledGame> get_installed_games(const std::vector<std::string>& libraries) {
    return scan_libraries(libraries, 1, true).games;
}

std::map<std::string, std::string> get_install_paths(const std::vector<std::string>& libraries) {
    // Quiet: get_installed_games reports the manifests it cannot use.
    return scan_libraries(libraries, 1, false).install_paths;
}

std::vector<std::string> find_user_ids(const fs::path& root) {
    std::vector<std::string> ids;
    const fs::path userdata = root / "userdata";
    for (auto& name : base::files::sorted_names(userdata)) {
        if (base::text::all_digits(name) && name != "0" && base::files::is_dir(userdata / name)) ids.push_back(std::move(name));
    }
    return ids;
}

std::optional<std::string> find_active_user_id(const fs::path& root) {
    const fs::path loginusers = root / "config" / "loginusers.vdf";
    if (base::files::exists(loginusers)) {
        try {
            const kv::Block tree = kv::load_text(loginusers);
            const kv::Value* users = ci_get(tree, "users");
            if (const kv::Block* list = users ? users->as_block() : nullptr) {
                for (const auto& [steam_id, user] : *list) {
                    if (!user.is_block() || ci_get_text(&user, "mostrecent") != "1") continue;
                    const auto id = base::text::integer(base::text::trim(steam_id));
                    if (!id) throw kv::ReadError("the Steam id \"" + steam_id + "\" is not a number");
                    const std::int64_t account = *id - STEAM_ID_BASE;
                    if (account > 0 && base::files::is_dir(root / "userdata" / std::to_string(account))) {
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
