/*
 * Generates a home directory with Steam, Heroic and Lutris libraries, points the process's
 * environment at it and deletes it at exit. The first call of big_home constructs the one BigHome,
 * which fixes its paths, has write_big_home fill the tree through the three make_ functions, then
 * sets the environment and silences diagnostics. The contents are derived from loop indexes, so
 * runs differ only in the root path, which carries the process id. big_localconfig stands apart:
 * it returns text and writes nothing.
 */
#include "big_home.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/paths.h"
#include "kestrune/steam/keyvalues.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {

namespace {

namespace kv = kestrune::steam::keyvalues;

// Binary mode passes the bytes through unchanged, which the binary shortcuts.vdf relies on; the
// text files share the same path.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void make_steam(const fs::path& home) {
    const fs::path root = home / ".local/share/Steam";
    const fs::path second = home / "Games/SteamLibrary";
    // The library paths are absolute, so the generated home can't be moved to another place
    // afterwards.
    write(root / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() +
                                                     "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second.string() + "\"\n\t}\n}\n");
    // Both strings collect one block per game in the loop and are placed inside their enclosing
    // sections once it ends.
    std::string apps;
    std::string mapping;
    for (int i = 0; i < STEAM_GAMES; ++i) {
        const std::string id = app_id(i);
        // Even indexes go to the main library and odd ones to the second, 1500 games each.
        const fs::path library = (i % 2 ? second : root) / "steamapps";
        // Names count down while ids count up: index 0 is app 1000 with the name Game 3000, index
        // 2999 is app 30990 with the name Game 1. Order by id is thus not order by name.
        write(library / ("appmanifest_" + id + ".acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"Game " + std::to_string(STEAM_GAMES - i) +
                  "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Game" + id + "\"\n\t\"SizeOnDisk\"\t\t\"1048576\"\n}\n");
        apps += "\t\t\t\t\t\"" + id + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n\t\t\t\t\t\t\"Playtime\"\t\t\"" +
                std::to_string(i) + "\"\n";
        if (i % 3 == 0) apps += "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"gamemoderun %command% -novid\"\n";
        if (i % 5 == 0) apps += "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"DXVK_HUD=fps MY_VAR=1 %command%\"\n";
        apps += "\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"quota_bytes\"\t\t\"1073741824\"\n\t\t\t\t\t\t}\n\t\t\t\t\t}\n";
        // Every seventh game, 429 of the 3000, is mapped to a Proton build. The name must stay the
        // same as that of the tool written to compatibilitytools.d below, or the mapping points at
        // a tool that isn't installed.
        if (i % 7 == 0) mapping += "\t\t\t\t\t\"" + id + "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"GE-Proton9-20\"\n\t\t\t\t\t}\n";
    }
    write(root / "config/config.vdf", "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
                                      "\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n" +
                                          mapping + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
    write(root / "compatibilitytools.d/GE-Proton9-20/compatibilitytool.vdf",
          "\"compatibilitytools\"\n{\n\t\"compat_tools\"\n\t{\n\t\t\"GE-Proton9-20\"\n\t\t{\n\t\t\t\"display_name\"\t\t\"GE-Proton9-20\"\n\t\t}\n\t}\n}\n");
    // The 64-bit id belongs to the same account as USER: 76561197972611406 minus the base
    // 76561197960265728 is 12345678, the folder name under userdata. Change one and the other must
    // follow.
    write(root / "config/loginusers.vdf", "\"users\"\n{\n\t\"76561197972611406\"\n\t{\n\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n");
    const fs::path config = root / "userdata" / USER / "config";
    write(config / "localconfig.vdf", "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
                                      "\t\t\t\t\"apps\"\n\t\t\t\t{\n" +
                                          apps + "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");

    kv::Block entries;
    for (int i = 0; i < SHORTCUTS; ++i) {
        kv::Block entry;
        // The quotes are part of the stored value, as Steam keeps them around a shortcut's path.
        // Odd indexes are .exe files and even ones .sh scripts.
        const std::string exe = "\"/opt/tools/tool" + std::to_string(i) + (i % 2 ? ".exe\"" : ".sh\"");
        // The sum is made in unsigned arithmetic and then cast, because ids with the top bit set
        // are stored as negative 32-bit numbers: index 0 gives -2147483648 and index 1 gives
        // -2147475729.
        entry.append("appid", static_cast<std::int32_t>(0x80000000u + static_cast<std::uint32_t>(i) * 7919u));
        entry.append("AppName", "Tool " + std::to_string(i));
        entry.append("Exe", exe);
        entry.append("StartDir", "\"/opt/tools\"");
        // Every fourth shortcut, 75 of 300, has the key with an empty value, so the key is present
        // in all of them.
        entry.append("LaunchOptions", i % 4 ? std::string("%command% --windowed") : std::string());
        entry.append("IsHidden", std::int32_t{0});
        entry.append("LastPlayTime", std::int32_t{1700000000});
        entry.append("tags", kv::Block{});
        // Entries are keyed by their position written as text, "0", "1" and so on. The entry is
        // moved from, which is fine as each pass starts a new one.
        entries.append(std::to_string(i), std::move(entry));
    }
    kv::Block tree;
    tree.append("shortcuts", std::move(entries));
    write(config / "shortcuts.vdf", kv::write_binary(tree));
}

void make_heroic(const fs::path& home) {
    const fs::path root = home / ".config/heroic";
    // Both documents are left open here and closed only when written after the loop: installed is
    // an object keyed by app name, library an object holding an array.
    std::string installed = "{";
    std::string library = "{\"library\": [";
    for (int i = 0; i < HEROIC_GAMES; ++i) {
        const std::string app = "EpicGame" + std::to_string(i);
        // The comma goes before every element but the first, since JSON allows none after the
        // last.
        if (i) {
            installed += ",";
            library += ",";
        }
        // The title here is "Epic 5" for index 5, while the library cache says "Epic Game 5", so
        // the title shown tells which file it was read from.
        installed += "\"" + app + "\": {\"app_name\": \"" + app + "\", \"install_path\": \"/games/" + app +
                     "\", \"is_dlc\": false, \"platform\": \"Windows\", \"title\": \"Epic " + std::to_string(i) + "\"}";
        library += "{\"app_name\": \"" + app + "\", \"title\": \"Epic Game " + std::to_string(i) +
                   "\", \"art_square\": \"https://cdn.example/" + app + ".jpg\"}";
        // Only even indexes get a settings file of their own, 150 of 300; for the others there is
        // just the shared config.json.
        if (i % 2 == 0) {
            // The spelling enviromentOptions is Heroic's own key, so it must not be corrected.
            write(root / "GamesConfig" / (app + ".json"),
                  "{\n  \"" + app + "\": {\n    \"enviromentOptions\": [{\"key\": \"MY_VAR\", \"value\": \"1\"}],\n"
                  "    \"launcherArgs\": \"-windowed\"\n  },\n  \"version\": \"v0\",\n  \"explicit\": true\n}");
        }
    }
    write(root / "legendaryConfig/legendary/installed.json", installed + "}");
    write(root / "store_cache/legendary_library.json", library + "]}");
    write(root / "config.json", "{\"defaultSettings\": {\"useGameMode\": false, \"wineVersion\": {\"name\": \"GE-Proton9-20\", \"type\": \"proton\"}}}");
}

// Done and row are normal results in SQLite, not errors. The message is the connection's latest
// one, so call this straight after the SQLite call it checks.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void make_lutris(const fs::path& home) {
    const fs::path config = home / ".config/lutris";
    const fs::path data = home / ".local/share/lutris";
    // SQLite creates the database file but not its directory, so this must come before the open.
    fs::create_directories(data);
    write(config / "system.yml", "system:\n  disable_screen_saver: true\n");
    write(config / "runners/wine.yml", "wine:\n  dxvk: true\n");
    write(data / "runners/wine/lutris-GE-Proton8-26-x86_64/proton", "#!/bin/sh\n");
    sqlite3* db = nullptr;
    check(sqlite3_open((data / "pga.db").c_str(), &db), db);
    // BEGIN puts all the inserts into one transaction; without it SQLite would commit, and sync to
    // disk, once for each of the 300 rows. CREATE TABLE fails if the table exists, so the home
    // must be a fresh one.
    check(sqlite3_exec(db,
                       "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, runner TEXT, directory TEXT, "
                       "installed INTEGER, configpath TEXT, service TEXT, platform TEXT, lastplayed INTEGER, playtime REAL);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db);
    for (int i = 0; i < LUTRIS_GAMES; ++i) {
        const std::string slug = "lutris-game-" + std::to_string(i);
        const std::string configpath = slug + "-1700000000";
        // Values are pasted into the SQL unescaped, which works only because the generated names
        // contain no quotes. Every third game, starting with index 0, uses the linux runner and
        // the rest use wine.
        const std::string sql = "INSERT INTO games VALUES (" + std::to_string(i + 1) + ", 'Lutris Game " + std::to_string(i) +
                                "', '" + slug + "', '" + (i % 3 ? "wine" : "linux") + "', '/games/" + slug + "', 1, '" +
                                configpath + "', 'gog', 'Windows', 1700000000, 2.5);";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
        // The file name must be the row's configpath plus .yml, because that column is what ties a
        // game to its settings.
        write(config / "games" / (configpath + ".yml"),
              "game:\n  exe: /games/" + slug + "/game.exe\n  args: -windowed\nsystem:\n  env:\n    MY_VAR: '1'\n"
              "wine:\n  version: lutris-GE-Proton8-26-x86_64\n");
    }
    // Closing with the transaction still open would roll back every insert.
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

}  // namespace

// A localconfig.vdf of a long-lived account: `games` app blocks with the keys Steam keeps for
// each, and a friends section around them; 10,000 games make about 5.1 MB.
std::string big_localconfig(int games) {
    std::string apps;
    for (int i = 0; i < games; ++i) {
        const std::string id = std::to_string(10 + i * 10);
        apps += "\t\t\t\t\"" + id + "\"\n\t\t\t\t{\n";
        // Joins text rather than adding: index 0 gives 1700010000 and index 10499 gives
        // 1700020499. The result keeps its ten digits as long as the index stays below 90000.
        apps += "\t\t\t\t\t\"LastPlayed\"\t\t\"17000" + std::to_string(10000 + i) + "\"\n";
        apps += "\t\t\t\t\t\"Playtime\"\t\t\"" + std::to_string(i * 7) + "\"\n";
        apps += "\t\t\t\t\t\"Playtime2wks\"\t\t\"" + std::to_string(i % 13) + "\"\n";
        // The file holds \"x\" with its backslashes, so a reader has to unescape the quotes and a
        // writer has to put the escapes back.
        if (i % 3 == 0) apps += "\t\t\t\t\t\"LaunchOptions\"\t\t\"PROTON_LOG=1 \\\"x\\\" %command%\"\n";
        apps += "\t\t\t\t\t\"cloud\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n"
                "\t\t\t\t\t\t\"quota_bytes\"\t\t\"1073741824\"\n\t\t\t\t\t\t\"quota_files\"\t\t\"10000\"\n"
                "\t\t\t\t\t\t\"used_bytes\"\t\t\"123456\"\n\t\t\t\t\t\t\"used_files\"\t\t\"12\"\n\t\t\t\t\t}\n";
        apps += "\t\t\t\t\t\"autocloud\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"lastlaunch\"\t\t\"1690000000\"\n"
                "\t\t\t\t\t\t\"lastexit\"\t\t\"1690003600\"\n\t\t\t\t\t}\n";
        // The filler is 64 copies of one letter that cycles through the alphabet, so index 27 gets
        // b again.
        apps += "\t\t\t\t\t\"BadgeData\"\t\t\"" + std::string(64, static_cast<char>('a' + i % 26)) + "\"\n";
        apps += "\t\t\t\t}\n";
    }
    // One tab deeper than written above, as Steam indents the apps block's children, so the
    // file is in Steam's own form and a rewrite of it is byte-identical.
    std::string indented;
    // The extra sixteenth is an estimate for the added tabs; too small a guess would only cost a
    // reallocation.
    indented.reserve(apps.size() + apps.size() / 16);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // A line starts at the first character or after a newline. The test reads the unchanged
        // source text, and the loop ends with the final newline, so no stray tab follows it.
        if (i == 0 || apps[i - 1] == '\n') indented.push_back('\t');
        indented.push_back(apps[i]);
    }
    apps = std::move(indented);
    std::string friends;
    for (int i = 0; i < 2300; ++i)
        friends += "\t\t\"" + std::to_string(100000 + i) + "\"\n\t\t{\n\t\t\t\"name\"\t\t\"Friend " + std::to_string(i) +
                   "\"\n\t\t\t\"avatar\"\t\t\"" + std::string(40, 'f') + "\"\n\t\t}\n";
    // Friends come before Software, so a reader has to get through 2300 friend blocks before it
    // reaches the apps.
    return "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n" + friends +
           "\t}\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"apps\"\n\t\t\t\t{\n" + apps +
           "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

std::string app_id(int i) { return std::to_string(1000 + i * 10); }

kestrune::service::Environment no_outside_programs() {
    kestrune::service::Environment env;
    // Points at a path that doesn't exist, so no card or screen of the host is found through it;
    // ntsync works the same way.
    env.drm = "/nonexistent/drm";
    env.pci_ids = {};
    // An empty optional means not found, whatever name is asked for.
    env.which = [](std::string_view) { return std::optional<fs::path>(); };
    env.layer_dirs = {};
    env.ntsync = "/nonexistent/ntsync";
    return env;
}

// Needs a root without an earlier home in it, since make_lutris can't create its table twice.
void write_big_home(const fs::path& root) {
    const fs::path home = root / "home";
    make_steam(home);
    make_heroic(home);
    make_lutris(home);
    const fs::path data_dir = root / "data";
    // Also creates the data folder itself, which the copies below need.
    fs::create_directories(data_dir / "profiles");
    const fs::path shipped = kestrune::base::paths::bundled_data_dir();
    for (const char* name : {"launch_options.json", "exclusions.json"}) {
        // Throws if a shipped file is missing, so the benchmark stops instead of running on an
        // incomplete database.
        fs::copy_file(shipped / name, data_dir / name, fs::copy_options::overwrite_existing);
    }
}

void point_environment_at(const fs::path& root) {
    const fs::path home = root / "home";
    ::setenv("HOME", home.c_str(), 1);
    // setenv copies the value, so the temporary path may go away. Changing the environment while
    // other threads read it isn't safe, so do this before any are started.
    for (const auto& [name, sub] : HOME_FOLDERS) ::setenv(name, (home / sub).c_str(), 1);
    ::setenv("KESTRUNE_DATA_DIR", (root / "data").c_str(), 1);
}

BigHome::BigHome() {
    // The process id keeps benchmark programs running at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("kestrune_bench_home_" + std::to_string(::getpid()));
    home = root / "home";
    // Must stay the same path that make_steam writes to.
    steam_root = home / ".local/share/Steam";
    data_dir = root / "data";
    write_big_home(root);
    point_environment_at(root);
    // Static, so the file outlives this constructor: the diagnostic stream keeps pointing at it,
    // and the destructor doesn't reset it.
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    kestrune::set_diag_stream(quiet);
}

BigHome::~BigHome() {
    // Errors are collected instead of thrown, as an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(root, ec);
}

BigHome& big_home() {
    // Constructed on the first call, so a run that never asks for the home doesn't pay for writing
    // it.
    static BigHome home;
    return home;
}

}  // namespace bench
