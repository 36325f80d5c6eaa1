/*
 * Builds a complete fake home on disk and the surroundings a service needs to run against it.
 * FixtureEnvironment comes first: it points the environment variables into a temp folder and seeds
 * the data folder. make_three_launcher_home then fills a home with the launchers asked for and
 * returns their paths, and quiet_service or quiet_core starts the code under test on that data
 * folder with a machine that offers nothing. tree_digest, taken before and after, shows which
 * files a test changed.
 */
#include "support/home_fixtures.h"

#include "kestrune/base/files.h"
#include "support/heroic_fixtures.h"
#include "support/lutris_fixtures.h"
#include "support/steam_fixtures.h"
#include "support/steam_writer_fixtures.h"

#include <cstdlib>

namespace testing_support {

namespace {

// The binary shortcuts file holds ids as signed 32-bit numbers. The fixture's shortcut ids all lie
// above 2147483647, so they turn negative there: 3123456789 is written as -1171510507.
std::int32_t as_signed(std::uint32_t id) { return static_cast<std::int32_t>(id); }

// One shortcut as a block keyed by its position in the list. Exe and StartDir carry their own
// quotes inside the value, and StartDir is the program's folder: "/opt/hidden/run" gives
// "/opt/hidden" in quotes.
std::string shortcut_entry(const std::string& index, std::uint32_t id, const std::string& name, const std::string& exe,
                           const std::string& launch, std::int32_t last_played, bool hidden) {
    return bin_block(index, bin_int("appid", as_signed(id)) + bin_text("AppName", name) + bin_text("Exe", "\"" + exe + "\"") +
                                bin_text("StartDir", "\"" + fs::path(exe).parent_path().string() + "\"") +
                                bin_text("icon", "") + bin_text("LaunchOptions", launch) +
                                bin_int("IsHidden", hidden ? 1 : 0) + bin_int("LastPlayTime", last_played) +
                                bin_block("tags", bin_text("0", "favorite")));
}

// Key and tool go in unescaped, so neither may hold a quote or a backslash. The tabs fit the depth
// of CompatToolMapping in config.vdf.
std::string mapping_entry(const std::string& key, const std::string& tool) {
    return "\t\t\t\t\t\"" + key + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" + tool +
           "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n\t\t\t\t\t}\n";
}

// Needs out.home and out.steam_root, which write_steam has set by the time it calls this as its
// last step.
void write_steam_account(ThreeLaunchers& out);

void write_steam(ThreeLaunchers& out, bool with_user) {
    const fs::path root = out.home / ".local" / "share" / "Steam";
    out.steam_root = root;
    make_steam_root(root);
    const fs::path first = root / "steamapps";
    out.second_library = out.home / "Games" / "SteamLibrary" / "steamapps";
    fs::create_directories(out.second_library);
    write_library_folders(root, {root.string(), (out.home / "Games" / "SteamLibrary").string()});

    write_manifest(first, "1091500", "Cyberpunk 2077", "4", "Cyberpunk 2077");
    write_manifest(first, "570", "Dota 2", "4", "dota 2 beta");
    write_manifest(first, "292030", "The Witcher 3: Wild Hunt", "4", "The Witcher 3");
    write_manifest(first, "1493710", "Proton Experimental", "4", "Proton - Experimental");
    write_manifest(first, "228980", "Steamworks Common Redistributables", "4", "Steamworks Shared");
    write_manifest(out.second_library, "620", "Portal 2", "4", "Portal 2");
    fs::create_directories(first / "common" / "Cyberpunk 2077");
    fs::create_directories(first / "common" / "Proton - Experimental");
    // This Proton has a folder with its script but gets no manifest, while Proton - Experimental
    // gets a manifest and a folder without a script, so both shapes are covered.
    fs::create_directories(first / "common" / "Proton 9.0");
    write_file(first / "common" / "Proton 9.0" / "proton", "#!/bin/sh\n");

    write_file(root / "compatibilitytools.d" / "GE-Proton9-20" / "compatibilitytool.vdf",
               "\"compatibilitytools\"\n{\n\t\"compat_tools\"\n\t{\n\t\t\"GE-Proton9-20\"\n\t\t{\n\t\t\t\"install_path\"\t\t\".\"\n"
               "\t\t\t\"display_name\"\t\t\"GE-Proton9-20\"\n\t\t\t\"from_oslist\"\t\t\"windows\"\n\t\t\t\"to_oslist\"\t\t\"linux\"\n"
               "\t\t}\n\t}\n}\n");
    // The Windows shortcut is keyed by its unsigned id, "3123456789", unlike the negative number
    // that shortcuts.vdf holds for the same shortcut.
    write_file(root / "config" / "config.vdf",
               "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
               "\t\t\t\t\"AutoUpdateWindowEnabled\"\t\t\"0\"\n\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n" +
                   mapping_entry("0", "proton_9") + mapping_entry("570", "GE-Proton9-20") +
                   mapping_entry(std::to_string(ThreeLaunchers::WINDOWS_APP), "GE-Proton9-20") +
                   "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");

    // Without an account out.user_config stays empty and no shortcuts are written, yet the tool
    // mapping above still names the Windows shortcut.
    if (with_user) write_steam_account(out);
}

// The active account: its launch strings and play times, its shortcuts and their grid art.
void write_steam_account(ThreeLaunchers& out) {
    const fs::path& root = out.steam_root;
    out.user_config = add_user(root, ThreeLaunchers::USER) / "config";
    write_loginusers(root, {{steam_id64(std::stoull(ThreeLaunchers::USER)), true}});
    write_localconfig(out.user_config, {{"1091500", "gamemoderun %command%"}, {"570", "-novid"}});

    // The keys "0" to "4" give the list order. Two entries start games of the other launchers
    // through a heroic: or lutris: address, which is how a duplicate of a Heroic or Lutris game
    // looks from Steam's side.
    const std::string entries =
        shortcut_entry("0", ThreeLaunchers::WINDOWS_APP, "Windows App", (out.home / "Games/app/setup.exe").string(), "",
                       1690000000, false) +
        shortcut_entry("1", ThreeLaunchers::NATIVE_TOOL, "Native Tool", (out.home / "Tools/run.sh").string(),
                       "%command% --windowed", 0, false) +
        shortcut_entry("2", ThreeLaunchers::HEROIC_LINK, "Fortnite via Heroic", "/usr/bin/xdg-open",
                       "heroic://launch?appName=Fortnite&runner=legendary", 0, false) +
        shortcut_entry("3", ThreeLaunchers::LUTRIS_LINK, "Celeste via Lutris", "/usr/bin/lutris", "lutris:rungameid/2", 0,
                       false) +
        shortcut_entry("4", ThreeLaunchers::HIDDEN_ONE, "Hidden Thing", "/opt/hidden/run", "", 0, true);
    write_file(out.user_config / "shortcuts.vdf", bin_shortcuts_file(entries));
    // Grid art is named by the unsigned id, here "3123456789p.png".
    write_file(out.user_config / "grid" / (std::to_string(ThreeLaunchers::WINDOWS_APP) + "p.png"), "PNG picture");
    // Only these two shortcuts get a program on disk; the other three point at paths outside the
    // fixture home.
    write_file(out.home / "Games" / "app" / "setup.exe", "MZ");
    write_file(out.home / "Tools" / "run.sh", "#!/bin/sh\n");
}

}  // namespace

// Builds the whole file from the given list without reading what is there, so a caller passes
// every launch string it wants kept.
void write_localconfig(const fs::path& user_config, const std::vector<std::pair<std::string, std::string>>& launch) {
    std::string apps;
    for (const auto& [id, text] : launch) {
        std::string escaped;
        for (char c : text) {
            // A quote or backslash would end or alter the quoted value, so each gets a backslash
            // in front: a"b becomes a\"b.
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        apps += "\t\t\t\t\t\"" + id + "\"\n\t\t\t\t\t{\n";
        // An empty text still leaves the app its block, only without a LaunchOptions key.
        if (!text.empty()) apps += "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"" + escaped + "\"\n";
        // These play stats appear only when 1091500 is in the list, whereas the native shortcut's
        // below are written for any list, even an empty one.
        if (id == "1091500") apps += "\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n\t\t\t\t\t\t\"Playtime\"\t\t\"600\"\n";
        apps += "\t\t\t\t\t}\n";
    }
    apps += "\t\t\t\t\t\"" + std::to_string(ThreeLaunchers::NATIVE_TOOL) +
            "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1710000000\"\n\t\t\t\t\t\t\"Playtime\"\t\t\"42\"\n\t\t\t\t\t}\n";
    write_file(user_config / "localconfig.vdf",
               "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
               "\t\t\t\t\"apps\"\n\t\t\t\t{\n" +
                   apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n\t\"friends\"\n\t{\n\t\t\"PersonaName\"\t\t\"Player\"\n\t}\n}\n");
}

// The path of a launcher that is left out stays empty in the result. steam_user matters only when
// steam is set.
ThreeLaunchers make_three_launcher_home(const fs::path& home, const HomeParts& parts) {
    ThreeLaunchers out;
    out.home = home;
    fs::create_directories(home);
    if (parts.steam) write_steam(out, parts.steam_user);
    if (parts.heroic) out.heroic_root = make_heroic_home(home);
    if (parts.lutris) {
        out.lutris_config = make_lutris_home(home);
        out.lutris_data = home / ".local" / "share" / "lutris";
    }
    return out;
}

namespace {

// The shipped data: the source tree's when it is known, else the copy the build puts beside
// the programs (found from this test program's own folder upwards).
fs::path shipped_data() {
    if (std::getenv("KESTRUNE_SOURCE_DIR")) return source_dir() / "data";
    std::error_code ec;
    // If the link cannot be read the path is empty, the loop does not run and the source tree is
    // used. For /b/tests/run it tries /b/tests/data, /b/data and then /data.
    for (fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "data" / "launch_options.json", ec)) return dir / "data";
        // The parent of "/" is "/" itself, so without this stop the loop would never end.
        if (dir == dir.root_path()) break;
    }
    return source_dir() / "data";
}

}  // namespace

// copy_file throws when the target exists, so a folder can be seeded only once.
fs::path make_data_dir(const fs::path& folder) {
    const fs::path shipped = shipped_data();
    fs::create_directories(folder / "profiles");
    for (const char* name : {"launch_options.json", "exclusions.json", "profile_variables.json"}) fs::copy_file(shipped / name, folder / name);
    for (const auto& entry : fs::directory_iterator(shipped / "profiles")) {
        if (entry.path().extension() == ".json") fs::copy_file(entry.path(), folder / "profiles" / entry.path().filename());
    }
    return folder;
}

kestrune::service::Environment quiet_environment(const fs::path& drm) {
    kestrune::service::Environment env;
    env.drm = drm;
    env.pci_ids = {};
    env.which = [](std::string_view) { return std::optional<fs::path>(); };
    env.layer_dirs = {};
    env.mesa_dirs = {};  // no Mesa found: a card choice is written as its ids
    env.ntsync = "/nonexistent/ntsync";
    return env;
}

std::unique_ptr<kestrune::service::Service> quiet_service(const FixtureEnvironment& env, const fs::path& drm) {
    return std::make_unique<kestrune::service::Service>(env.data_dir(), quiet_environment(drm));
}

std::unique_ptr<kestrune::service::Core> quiet_core(const FixtureEnvironment& env, const fs::path& drm) {
    return std::make_unique<kestrune::service::Core>(env.data_dir(), quiet_environment(drm));
}

std::vector<std::pair<std::string, std::string>> game_list(const kestrune::service::Service& service) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& game : service.library()->list) out.emplace_back(game.key, game.name);
    return out;
}

// KESTRUNE_SOURCE_DIR is left as it is, because make_data_dir looks there for the shipped data.
// Since env_ is declared after temp_, the variables are released before the temp folder object is
// destroyed.
FixtureEnvironment::FixtureEnvironment() {
    fs::create_directories(home());
    const auto set = [&](const char* name, const fs::path& value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    };
    set("HOME", home());
    set("XDG_CONFIG_HOME", home() / ".config");
    set("XDG_DATA_HOME", home() / ".local" / "share");
    set("XDG_STATE_HOME", home() / ".local" / "state");
    set("XDG_CACHE_HOME", home() / ".cache");
    set("KESTRUNE_DATA_DIR", data_dir());
    // Nothing of the machine's own Steam tool folders or Flatpak installation either.
    set("KESTRUNE_STEAM_SYSTEM_TOOL_DIRS", temp_ / "system" / "compatibilitytools.d");
    set("FLATPAK_SYSTEM_DIR", temp_ / "system" / "flatpak");
    env_.push_back(std::make_unique<ScopedEnv>("STEAM_EXTRA_COMPAT_TOOLS_PATHS", nullptr));
    make_data_dir(data_dir());
}

// A folder that cannot be opened gives an empty map. Only files count, so an added or removed
// empty folder does not show.
std::map<std::string, std::string> tree_digest(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // A file that cannot be hashed stays in the map as "?", so it is not mistaken for a
        // deleted one.
        out[fs::relative(it->path(), folder).string()] = kestrune::base::files::sha256_file(it->path()).value_or("?");
    }
    return out;
}

}  // namespace testing_support
