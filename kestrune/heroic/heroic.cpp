/*
 * Turns the JSON files below a Heroic configuration folder into game records, play statistics and
 * effective settings, and derives runtimes, tool choices, image paths and launch addresses.
 * find_root() picks the folder that the root parameters expect, and no state is kept between
 * calls, so a later call reads its files afresh. A missing or broken file arrives as null from
 * load_json_or_null and leads to an empty result instead of an error. Listing uses one helper per
 * file layout, all feeding one vector, with store titles and artwork looked up in an index by app
 * name. Settings are merged in layers, the later layer winning.
 */
#include "kestrune/heroic/heroic.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"
#include "kestrune/heroic/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/launch/proton_class.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cmath>
#include <set>

namespace kestrune::heroic {

namespace {

// roots() builds the Flatpak path from this id and is_flatpak_root() recognises the path by it, so
// both must keep using the same text.
constexpr const char* FLATPAK_ID = "com.heroicgameslauncher.hgl";

// The last component of a path, ignoring trailing slashes ("/games/Foo/" gives "Foo").
std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // A path without a slash comes back whole, which lets callers pass a bare app name. The loop
    // above keeps a lone "/", for which the result is empty.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Store-cache entries indexed by "app_name"; entries without one are ignored.
std::map<std::string, Json> store_index(const fs::path& file, std::string_view list_key) {
    std::map<std::string, Json> index;
    const Json doc = load_json_or_null(file);
    if (!doc.is_object()) return index;
    const auto list = doc.find(std::string(list_key));
    if (list == doc.end() || !list->is_array()) return index;
    // value() throws on anything but an object, hence the type check before it. text_of also
    // accepts numeric ids, so 123 is indexed as "123". emplace leaves an existing key alone: of
    // two entries with the same name the first one counts.
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        const std::string name = text_of(entry.value("app_name", Json()));
        if (!name.empty()) index.emplace(name, entry);
    }
    return index;
}

// The pointer refers into `index` and is valid as long as that map lives and keeps the entry; null
// means the store cache knows nothing about the app.
const Json* find_info(const std::map<std::string, Json>& index, const std::string& app) {
    const auto it = index.find(app);
    return it == index.end() ? nullptr : &it->second;
}

// The title under "overrides" goes before the store's own. An empty title counts as absent, so
// {"title": "Foo", "overrides": {"title": ""}} gives "Foo". With neither, the caller picks its own
// fallback.
std::optional<std::string> override_title(const Json* info) {
    if (!info) return std::nullopt;
    const auto overrides = info->find("overrides");
    if (overrides != info->end()) {
        if (auto title = string_member(*overrides, "title")) return title;
    }
    return string_member(*info, "title");
}

// The result holds both keys even without store data, with empty text for artwork that was not
// found.
std::map<std::string, std::string> art_of(const Json* info) {
    std::map<std::string, std::string> art{{"cover", ""}, {"hero", ""}};
    if (!info || !info->is_object()) return art;
    Json overrides = Json::object();
    if (const auto it = info->find("overrides"); it != info->end() && it->is_object()) overrides = *it;
    // For the cover, the override goes before the store's square picture.
    if (auto v = string_member(overrides, "art_square")) {
        art["cover"] = *v;
    } else if (auto w = string_member(*info, "art_square")) {
        art["cover"] = *w;
    }
    // For the hero the order differs: the store's background wins even over an overridden
    // "art_cover", which in turn goes before the store's "art_cover".
    if (auto v = string_member(*info, "art_background")) {
        art["hero"] = *v;
    } else if (auto w = string_member(overrides, "art_cover")) {
        art["hero"] = *w;
    } else if (auto x = string_member(*info, "art_cover")) {
        art["hero"] = *x;
    }
    return art;
}

// A missing platform reaches this as null, becomes empty text and is taken as Windows. Lower case
// is what the Game record promises and what the "browser" comparison for sideloaded games relies
// on.
std::string platform_of(const Json& value) {
    const std::string text = lower(text_of(value));
    return text.empty() ? "windows" : text;
}

// legendary keeps the games it installed itself in installed.json and the ones a third-party
// store installed through it in third-party-installed.json, both shaped alike.
void list_legendary_file(const fs::path& file, const std::map<std::string, Json>& store, std::vector<Game>& out) {
    const Json installed = load_json_or_null(file);
    if (!installed.is_object()) return;
    // The file is an object keyed by app name, so the key itself is the id. DLC entries are left
    // out because they are not games of their own.
    for (const auto& [app, entry] : installed.items()) {
        if (!entry.is_object() || is_true(entry, "is_dlc")) continue;
        const Json* info = find_info(store, app);
        Game game;
        game.app_name = app;
        game.runner = "legendary";
        // The title falls back from the store cache to the install record and at last to the app
        // name, so it is missing from none of the records.
        if (auto t = override_title(info)) {
            game.title = *t;
        } else if (auto u = string_member(entry, "title")) {
            game.title = *u;
        } else {
            game.title = app;
        }
        game.platform = platform_of(entry.value("platform", Json()));
        game.install_path = text_of(entry.value("install_path", Json()));
        game.art = art_of(info);
        out.push_back(std::move(game));
    }
}

void list_epic(const fs::path& root, std::vector<Game>& out) {
    const auto store = store_index(root / "store_cache" / "legendary_library.json", "library");
    const fs::path folder = root / "legendaryConfig" / "legendary";
    // `out` may already hold games of other stores; remembering its size limits the duplicate
    // check below to the Epic entries added here.
    const size_t first = out.size();
    list_legendary_file(folder / "installed.json", store, out);
    std::set<std::string> seen;
    for (size_t i = first; i < out.size(); ++i) seen.insert(out[i].app_name);
    std::vector<Game> third_party;
    // The third-party games are collected apart so that each can be checked before it joins `out`.
    // insert().second is false for an app name already seen, so legendary's own install wins over
    // a third-party record of the same game.
    list_legendary_file(folder / "third-party-installed.json", store, third_party);
    for (auto& game : third_party) {
        if (seen.insert(game.app_name).second) out.push_back(std::move(game));
    }
}

// GOG and ZOOM keep their installs alike: an object whose "installed" list holds
// {"appName", "platform", "install_path", "is_dlc"}; ZOOM's may also be that list itself.
void list_gog_like(const fs::path& installed_file, const fs::path& store_file, const char* runner, std::vector<Game>& out) {
    const auto store = store_index(store_file, "games");
    const Json doc = load_json_or_null(installed_file);
    // `list` points either at `doc` itself or at a member inside it, so `doc` must stay alive and
    // unchanged until the loop ends. It stays null when neither layout fits.
    const Json* list = nullptr;
    if (doc.is_array()) {
        list = &doc;
    } else if (doc.is_object()) {
        const auto found = doc.find("installed");
        if (found != doc.end() && found->is_array()) list = &*found;
    }
    if (!list) return;
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        const std::string app = text_of(entry.value("appName", Json()));
        if (app.empty() || is_true(entry, "is_dlc")) continue;
        const Json* info = find_info(store, app);
        Game game;
        game.app_name = app;
        game.runner = runner;
        game.install_path = text_of(entry.value("install_path", Json()));
        if (auto t = override_title(info)) {
            game.title = *t;
        } else {
            // Without a store title the install folder names the game: "/games/Foo" gives "Foo".
            // With no install path the app name is used.
            game.title = last_component(game.install_path.empty() ? app : game.install_path);
        }
        game.platform = platform_of(entry.value("platform", Json()));
        game.art = art_of(info);
        out.push_back(std::move(game));
    }
}

// nile's list is a bare array with its own key names, "id" and "path", so list_gog_like cannot
// read it.
void list_amazon(const fs::path& root, std::vector<Game>& out) {
    const auto store = store_index(root / "store_cache" / "nile_library.json", "library");
    const Json list = load_json_or_null(root / "nile_config" / "nile" / "installed.json");
    if (!list.is_array()) return;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        const std::string app = text_of(entry.value("id", Json()));
        if (app.empty()) continue;
        const Json* info = find_info(store, app);
        Game game;
        game.app_name = app;
        game.runner = "nile";
        game.install_path = text_of(entry.value("path", Json()));
        // Unlike the Epic and GOG listings, this one takes the title from the store entry itself
        // and does not look at "overrides".
        if (auto t = info ? string_member(*info, "title") : std::nullopt) {
            game.title = *t;
        } else {
            game.title = last_component(game.install_path.empty() ? app : game.install_path);
        }
        game.platform = "windows";
        game.art = art_of(info);
        out.push_back(std::move(game));
    }
}

// One file serves as both store data and install list here. Entries remain in it without being
// installed, hence the "is_installed" test, and the entry itself is handed to art_of.
void list_sideloaded(const fs::path& root, std::vector<Game>& out) {
    const Json doc = load_json_or_null(root / "sideload_apps" / "library.json");
    if (!doc.is_object()) return;
    const auto list = doc.find("games");
    if (list == doc.end() || !list->is_array()) return;
    for (const auto& entry : *list) {
        if (!entry.is_object() || !is_true(entry, "is_installed")) continue;
        const std::string app = text_of(entry.value("app_name", Json()));
        if (app.empty()) continue;
        // The default covers a missing "install" member but not one that is null or of another
        // type, for which the value() calls below would throw.
        Json install = entry.value("install", Json::object());
        if (!install.is_object()) install = Json::object();
        const std::string platform = platform_of(install.value("platform", Json()));
        // Browser entries have no program to run through a runtime, so they are not listed as
        // games.
        if (platform == "browser") continue;
        Game game;
        game.app_name = app;
        game.runner = "sideload";
        game.title = string_member(entry, "title").value_or(app);
        game.platform = platform;
        game.install_path = text_of(install.value("executable", Json()));
        game.art = art_of(&entry);
        out.push_back(std::move(game));
    }
}

// ISO 8601 to Unix seconds: "Z" means UTC, no zone means local time; 0 when unparsable.
std::int64_t iso_to_unix(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    // Fractions of a second are accepted but dropped from the result: "1970-01-01T00:01:00.500Z"
    // gives 60.
    QDateTime when = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(value, Qt::ISODate);
    return when.isValid() ? when.toSecsSinceEpoch() : 0;
}

// A fraction is cut off, not rounded, so 12.9 gives 12. Text, null and a missing member count as 0
// minutes.
std::int64_t whole_minutes(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double minutes = value.get<double>();
        return std::isfinite(minutes) ? static_cast<std::int64_t>(minutes) : 0;
    }
    return 0;
}

// The game's own object from its GamesConfig file, or an empty object.
Json own_settings(const fs::path& root, std::string_view app) {
    // An app name that cannot be a file name ends here, before any path is built from it. The file
    // wraps the settings in an object keyed by the app name, so that member is returned and not
    // the whole document.
    const auto path = config_path(root, app);
    if (!path) return Json::object();
    const Json doc = load_json_or_null(*path);
    if (doc.is_object()) {
        const auto it = doc.find(std::string(app));
        if (it != doc.end() && it->is_object()) return *it;
    }
    return Json::object();
}

}  // namespace

std::vector<fs::path> roots() {
    const fs::path home = base::paths::home_dir();
    return {base::paths::xdg_config_home() / "heroic", home / ".var" / "app" / FLATPAK_ID / "config" / "heroic"};
}

bool is_flatpak_root(const fs::path& root) {
    // Whole path components are compared, so a folder whose name merely begins with the id does
    // not match, while the id may stand at any depth.
    for (const auto& part : root) {
        if (part == FLATPAK_ID) return true;
    }
    return false;
}

Json builtin_defaults(const fs::path& root) {
    // This is a copy, since DEFAULTS is shared by the whole program. The two switches below
    // replace the false that DEFAULTS gives for them.
    Json builtin = DEFAULTS;
    builtin["autoInstallDxvkNvapi"] = true;
    builtin["useGameMode"] = is_flatpak_root(root);
    return builtin;
}

std::optional<fs::path> find_root() {
    for (const auto& root : roots()) {
        // One of the three marks is enough, and the order of roots() decides: a native folder
        // holding just store_cache is chosen over a complete Flatpak folder.
        if (base::files::is_dir(root / "GamesConfig") || base::files::is_regular(root / "config.json") || base::files::is_dir(root / "store_cache")) return root;
    }
    return std::nullopt;
}

std::vector<Game> list_games(const fs::path& root) {
    std::vector<Game> games;
    list_epic(root, games);
    list_gog_like(root / "gog_store" / "installed.json", root / "store_cache" / "gog_library.json", "gog", games);
    list_amazon(root, games);
    list_gog_like(root / "zoom_store" / "installed.json", root / "store_cache" / "zoom_library.json", "zoom", games);
    list_sideloaded(root, games);
    // The check runs after all the listings so that it covers every runner. The game stays in the
    // list. dump() quotes and escapes the app name, which keeps a line break inside it from
    // splitting the diagnostic.
    for (const auto& game : games) {
        if (!config_path(root, game.app_name)) {
            diag("[heroic] " + base::text::one_line(game.title) + ": its app name " + Json(game.app_name).dump() +
                 " is not a usable file name, so its settings are not read or saved.");
        }
    }
    return games;
}

std::map<std::string, PlayStat> play_stats(const fs::path& root) {
    std::map<std::string, PlayStat> stats;
    const Json doc = load_json_or_null(root / "store" / "timestamp.json");
    if (!doc.is_object()) return stats;
    // The statistics come from the file alone, so they may name games that are no longer
    // installed. A missing or unparsable "lastPlayed" leaves 0, meaning unknown.
    for (const auto& [app, entry] : doc.items()) {
        if (!entry.is_object()) continue;
        PlayStat stat;
        if (auto last = string_member(entry, "lastPlayed")) stat.last = iso_to_unix(*last);
        stat.minutes = whole_minutes(entry.value("totalPlayed", Json()));
        stats[app] = stat;
    }
    return stats;
}

// Code that turns an app name into a settings path has to come through here, as this check is what
// keeps the name inside GamesConfig. ".json" is appended, not swapped in, so "a.b" becomes
// "a.b.json".
std::optional<fs::path> config_path(const fs::path& root, std::string_view app) {
    if (!base::files::is_plain_file_name(app)) return std::nullopt;
    return root / "GamesConfig" / (std::string(app) + ".json");
}

Json default_settings(const fs::path& root) {
    const Json doc = load_json_or_null(root / "config.json");
    if (doc.is_object()) {
        const auto it = doc.find("defaultSettings");
        if (it != doc.end() && it->is_object()) return *it;
    }
    return Json::object();
}

// Unlike own_settings, this tells an absent object from an empty one, so a caller can distinguish
// a copy without this game from a game with no settings of its own.
std::optional<Json> own_settings_in(const fs::path& file, std::string_view app) {
    const Json doc = load_json_or_null(file);
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find(std::string(app));
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    return *it;
}

// This form reads config.json on each call; a loop over many games should read the defaults once
// and use the overload below.
Json effective_settings(const fs::path& root, std::string_view app) { return effective_settings(root, app, default_settings(root)); }

Json effective_settings(const fs::path& root, std::string_view app, const Json& defaults) {
    return layered_settings(builtin_defaults(root), defaults, own_settings(root, app));
}

Json effective_settings_with(const fs::path& root, const Json& own) {
    return layered_settings(builtin_defaults(root), default_settings(root), own);
}

Json layered_settings(const Json& defaults, const Json& own) { return layered_settings(DEFAULTS, defaults, own); }

Json layered_settings(const Json& builtin, const Json& defaults, const Json& own) {
    Json settings = builtin;
    const auto overlay = [&settings](const Json& layer) {
        if (!layer.is_object()) return;
        for (const auto& [key, value] : layer.items()) {
            // A null leaves the lower layer's value in place, whereas false, "" and [] are real
            // values and replace it.
            if (!value.is_null()) settings[key] = value;
        }
    };
    overlay(defaults);
    overlay(own);
    // Gamescope is completed from DEFAULTS, not from the lower layer. With global
    // {"enableLimiter": true} and the game's own {"windowType": "borderless"}, the overlay has
    // already replaced the whole object, so enableLimiter ends as false. The key must exist in
    // DEFAULTS, because operator[] on a const object cannot add it.
    Json gamescope = DEFAULTS["gamescope"];
    // A "gamescope" that is not an object is ignored here and gives way to the plain defaults.
    if (const Json& layered = settings["gamescope"]; layered.is_object()) {
        for (const auto& [key, value] : layered.items()) gamescope[key] = value;
    }
    settings["gamescope"] = std::move(gamescope);
    return settings;
}

Runtime runtime_of(std::string_view platform, const Json& settings) {
    using launch::ToolVendor;
    // A Linux platform decides alone: a "wineVersion" left in the settings plays no part. The
    // prefix test also accepts longer names that begin with "linux".
    if (lower(platform).starts_with("linux")) return {launch::Runtime::native, std::nullopt, ToolVendor::native};
    Json wine = Json::object();
    if (settings.is_object()) {
        const auto it = settings.find("wineVersion");
        if (it != settings.end() && it->is_object()) wine = *it;
    }
    std::optional<std::string> name;
    if (std::string text = text_of(wine.value("name", Json())); !text.empty()) name = std::move(text);
    // Anything but "proton", including a missing type, falls through to Wine at the end.
    if (lower(text_of(wine.value("type", Json()))) == "proton") {
        launch::proton::Vendor vendor = name ? launch::proton::classify_proton(*name).vendor : launch::proton::Vendor::unknown;
        // A name the classifier cannot place but that contains "proton" in any case is counted as
        // Valve's. A build without a name stays unknown.
        if (vendor == launch::proton::Vendor::unknown && name && lower(*name).find("proton") != std::string::npos) {
            vendor = launch::proton::Vendor::valve;
        }
        return {launch::Runtime::proton, name, launch::tool_vendor_of(vendor)};
    }
    return {launch::Runtime::wine, name, ToolVendor::wine};
}

namespace {

// The build folders in `folder` whose `program` is there, in name order.
std::vector<std::pair<std::string, fs::path>> builds_in(const fs::path& folder, const fs::path& program) {
    std::vector<std::pair<std::string, fs::path>> out;
    for (const auto& name : base::files::sorted_names(folder)) {
        // Testing for the program also drops stray files and half-empty folders, since neither has
        // it at the expected place.
        if (base::files::is_regular(folder / name / program)) out.emplace_back(name, folder / name);
    }
    return out;
}

}  // namespace

std::vector<Json> wine_builds(const fs::path& root, const std::optional<fs::path>& system_wine,
                              const std::optional<fs::path>& steam_root) {
    std::vector<Json> builds;
    std::set<std::string> names;
    // The first build with a name wins, so the order of the add() calls is a ranking: system Wine,
    // Heroic's downloads, then Steam's folders. `build` must have a string "name", as get throws
    // otherwise.
    const auto add = [&](Json build) {
        if (names.insert(build["name"].get<std::string>()).second) builds.push_back(std::move(build));
    };
    if (system_wine) add(Json{{"bin", system_wine->string()}, {"name", "Wine Default"}, {"type", "wine"}});
    for (const auto& [name, folder] : builds_in(root / "tools" / "wine", fs::path("bin") / "wine")) {
        Json build{{"bin", (folder / "bin" / "wine").string()}, {"name", "Wine - " + name}, {"type", "wine"}};
        if (base::files::is_regular(folder / "bin" / "wineserver")) build["wineserver"] = (folder / "bin" / "wineserver").string();
        add(std::move(build));
    }
    std::vector<fs::path> proton_folders = {root / "tools" / "proton"};
    if (steam_root) {
        proton_folders.push_back(*steam_root / "compatibilitytools.d");
        proton_folders.push_back(*steam_root / "steamapps" / "common");
    }
    // The folders share the "Proton - " label, so a build named GE-Proton9-1 in both tools/proton
    // and compatibilitytools.d is offered once, with the path from tools/proton.
    for (const auto& folder : proton_folders) {
        for (const auto& [name, build] : builds_in(folder, "proton")) {
            add(Json{{"bin", (build / "proton").string()}, {"name", "Proton - " + name}, {"type", "proton"}});
        }
    }
    return builds;
}

std::optional<fs::path> cached_image(const fs::path& root, std::string_view address) {
    if (address.empty()) return std::nullopt;
    std::string_view rest = address;
    if (rest.starts_with("file://")) rest.remove_prefix(7);
    if (rest.starts_with("/")) {
        const fs::path local{std::string(rest)};
        if (base::files::is_regular(local)) return local;
        return std::nullopt;
    }
    // The cache name is the hash of the address exactly as given, so `address` is hashed and not
    // `rest`. A zero-length copy counts as no image.
    const fs::path cached = root / "images-cache" / base::files::sha256_hex(address);
    if (base::files::is_nonempty_file(cached)) return cached;
    return std::nullopt;
}

std::string launch_url(std::string_view runner, std::string_view app) {
    // The slash is exempt from encoding, while characters that would end the parameter are not: "a
    // b/c&d" becomes "a%20b/c%26d". The runner is inserted as it is, so it must already be fit for
    // an address.
    const QByteArray encoded = QUrl::toPercentEncoding(
        QString::fromUtf8(app.data(), static_cast<qsizetype>(app.size())), QByteArrayLiteral("/"));
    return "heroic://launch?appName=" + encoded.toStdString() + "&runner=" + std::string(runner);
}

}  // namespace kestrune::heroic
