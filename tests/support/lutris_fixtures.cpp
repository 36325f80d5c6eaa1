/*
 * Builds a Lutris installation on disk: an SQLite game table plus YAML settings, runner folders
 * and cover art. make_lutris_home first fills the table through write_pga_db, then writes files
 * under the config, data and cache folders. A row and its settings meet through configpath, which
 * has to equal the file's name under games without ".yml". One flag picks the table layout, and
 * the rows stay the same in both.
 */
#include "support/lutris_fixtures.h"

#include "support/temp_dir.h"

#include <sqlite3.h>

#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Has the columns service, platform, lastplayed and playtime, which the longer INSERT in
// write_pga_db fills and OLD_SCHEMA lacks. Renaming a column here means changing that statement
// too.
constexpr const char* CURRENT_SCHEMA =
    "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, sortname TEXT, slug TEXT, installer_slug TEXT, "
    "parent_slug TEXT, platform TEXT, runner TEXT, executable TEXT, directory TEXT, updated DATETIME, "
    "lastplayed INTEGER, installed INTEGER, installed_at INTEGER, year INTEGER, configpath TEXT, "
    "has_custom_banner INTEGER, has_custom_icon INTEGER, has_custom_coverart_big INTEGER, playtime REAL, "
    "hidden INTEGER, service TEXT, service_id TEXT, discord_id TEXT)";

constexpr const char* OLD_SCHEMA =
    "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, installer_slug TEXT, parent_slug TEXT, "
    "runner TEXT, executable TEXT, directory TEXT, updated DATETIME, installed INTEGER, installed_at INTEGER, "
    "year INTEGER, steamid INTEGER, gogid INTEGER, configpath TEXT, has_custom_banner INTEGER, "
    "has_custom_icon INTEGER)";

// Accepts the three codes that are not errors, so one helper serves exec, prepare and step: a
// finished INSERT yields SQLITE_DONE, not SQLITE_OK. The message comes from the connection, so
// check before another call on `db` replaces it.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

}  // namespace

void write_pga_db(const fs::path& db_file, const std::vector<LutrisRow>& rows, bool old_schema) {
    // SQLite creates a missing database file, but not the folder it belongs in.
    fs::create_directories(db_file.parent_path());
    sqlite3* db = nullptr;
    check(sqlite3_open(db_file.c_str(), &db), db);
    // Fixtures need no durability; without syncing a test home takes milliseconds.
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; BEGIN", nullptr, nullptr, nullptr), db);
    // Throws when the file already has a "games" table, so each call needs a path without an
    // earlier database.
    check(sqlite3_exec(db, old_schema ? OLD_SCHEMA : CURRENT_SCHEMA, nullptr, nullptr, nullptr), db);
    // Only the longer statement has ?8; its platform, lastplayed and playtime are the same for
    // every row.
    const char* sql = old_schema
                          ? "INSERT INTO games (id, name, slug, runner, directory, installed, configpath) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                          : "INSERT INTO games (id, name, slug, runner, directory, installed, configpath, service, "
                            "platform, lastplayed, playtime) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'Windows', "
                            "1700000000, 1.5)";
    for (const auto& row : rows) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db);
        sqlite3_bind_int(stmt, 1, row.id);
        // With -1 SQLite measures the text up to its terminator, and SQLITE_TRANSIENT makes it
        // take its own copy.
        sqlite3_bind_text(stmt, 2, row.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, row.slug.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, row.runner.c_str(), -1, SQLITE_TRANSIENT);
        // Slug "the-witcher-3" gives /home/user/Games/the-witcher-3, the prefix its YAML file
        // names. The path is only stored; no such folder is created.
        const std::string directory = "/home/user/Games/" + row.slug;
        sqlite3_bind_text(stmt, 5, directory.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 6, row.installed);
        // An empty configpath goes to the other branch and is stored as empty text, so games 5 and
        // 6 give readers two distinct cases.
        if (row.configpath == "\x01") {
            sqlite3_bind_null(stmt, 7);
        } else {
            sqlite3_bind_text(stmt, 7, row.configpath.c_str(), -1, SQLITE_TRANSIENT);
        }
        if (!old_schema) sqlite3_bind_text(stmt, 8, row.service.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        // Finalized before the result is checked, so that a failed step does not leave the
        // statement behind when check throws.
        sqlite3_finalize(stmt);
        check(rc, db);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

fs::path make_lutris_home(const fs::path& home, bool old_schema) {
    const fs::path config = home / ".config" / "lutris";
    const fs::path data = home / ".local" / "share" / "lutris";
    write_pga_db(data / "pga.db",
                 {{1, "The Witcher 3", "the-witcher-3", "wine", "the-witcher-3-1700000000", 1, "gog"},
                  {2, "Celeste", "celeste", "linux", "celeste-1700000001", 1, "humblebundle"},
                  {3, "DOS Game", "dos-game", "dosbox", "dos-game-1700000003", 1, ""},
                  {4, "Gone", "gone", "wine", "gone-1700000004", 0, ""},
                  {5, "No Config", "no-config", "wine", "", 1, ""},
                  {6, "Null Config", "null-config", "wine", "\x01", 1, ""},
                  {7, "Epic Thing", "epic-thing", "wine", "epic-thing-1700000007", 1, "EGS"},
                  {8, "Plain Wine", "plain-wine", "wine", "plain-wine-1700000008", 1, "itchio"},
                  {9, "Escaper", "escaper", "wine", "../../escape", 1, ""}},
                 old_schema);

    write_file(config / "system.yml", "system:\n  disable_screen_saver: true\n  mangohud: false\n");
    write_file(config / "runners" / "wine.yml", "wine:\n  dxvk: true\n  esync: true\nsystem:\n  mangohud: false\n");
    // Holds awkward cases on purpose: the width appears as 2560 in gamescope_output_res and as
    // 3840 in the raw flags, one env value is quoted and the other a bare number, and
    // prefix_command chains two wrappers.
    write_file(config / "games" / "the-witcher-3-1700000000.yml",
               "game:\n"
               "  args: --launcher-skip -dx11\n"
               "  exe: /home/user/Games/the-witcher-3/bin/x64/witcher3.exe\n"
               "  prefix: /home/user/Games/the-witcher-3\n"
               "game_slug: the-witcher-3\n"
               "name: The Witcher 3\n"
               "requires: null\n"
               "script: {}\n"
               "slug: the-witcher-3-1700000000\n"
               "system:\n"
               "  env:\n"
               "    DXVK_ASYNC: '1'\n"
               "    __GL_SHADER_DISK_CACHE: 1\n"
               "  prefix_command: obs-gamecapture strangle 60\n"
               "  gamescope: true\n"
               "  gamescope_output_res: 2560x1440\n"
               "  gamescope_game_res: 1920x1080\n"
               "  gamescope_fps_limiter: '60'\n"
               "  gamescope_fsr_sharpness: '5'\n"
               "  gamescope_flags: --adaptive-sync -W 3840\n"
               "wine:\n"
               "  version: lutris-GE-Proton8-26-x86_64\n"
               "version: Installer\n"
               "year: 2015\n");
    write_file(config / "games" / "celeste-1700000001.yml",
               "game:\n  exe: /home/user/Games/celeste/Celeste\nname: Celeste\nslug: celeste-1700000001\n");
    // This exe is relative; joined to the prefix it becomes
    // /home/user/Games/epic-thing/drive_c/Epic/thing.exe.
    write_file(config / "games" / "epic-thing-1700000007.yml",
               "game:\n  exe: drive_c/Epic/thing.exe\n  prefix: /home/user/Games/epic-thing\nsystem:\n  gamemode: false\n");
    write_file(config / "games" / "plain-wine-1700000008.yml",
               "game:\n  exe: game.exe\nwine:\n  version: wine-8.0-staging-amd64\n");
    // Game 9's path ends here: games/../../escape.yml climbs out of games and lutris into
    // ~/.config. This is the one file that turns mangohud on, so a reader reporting it on has left
    // the Lutris folder.
    write_file(home / ".config" / "escape.yml", "system:\n  mangohud: true\n");

    // The folder names repeat the `version` values of games 1 and 8. Their content tells them
    // apart: one holds a proton script, the other bin/wine.
    write_file(data / "runners" / "wine" / "lutris-GE-Proton8-26-x86_64" / "proton", "#!/usr/bin/env python3\n");
    write_file(data / "runners" / "wine" / "wine-8.0-staging-amd64" / "bin" / "wine", "");
    write_file(data / "coverart" / "the-witcher-3.jpg", "JPEG");
    // An empty picture here and a filled one in the cache: a reader that only tests for existence
    // would settle on the empty file.
    write_file(data / "coverart" / "celeste.jpg", "");
    write_file(home / ".cache" / "lutris" / "coverart" / "celeste.png", "PNG");
    return config;
}

}  // namespace testing_support
