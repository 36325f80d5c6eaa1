/*
 * Runs the Lutris back end against a throwaway home folder with a small SQLite game list and YAML
 * files. find_install picks the data and configuration folders from HOME, list_games turns
 * database rows into JSON, and game_config reads the YAML that a row points to. cascaded,
 * runtime_of and default_gamemode then combine that with the runner and system files. Unreadable
 * input comes back as an empty result, and for the database also as a diagnostic line, which
 * DiagCapture collects. The tests that set HOME change it for the whole process, so they cannot
 * share one process at the same time.
 */
#include "kestrune/base/diag.h"
#include "kestrune/lutris/lutris.h"
#include "support/diag_capture.h"
#include "support/lutris_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace test_back_end {

namespace lutris = kestrune::lutris;
using kestrune::launch::Runtime;
using kestrune::launch::ToolVendor;
namespace fs = std::filesystem;
using testing_support::make_lutris_home;
using testing_support::DiagCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_pga_db;
using Json = nlohmann::ordered_json;

namespace {

// A filled Lutris home with HOME pointing at it. The order of the members matters: they are
// initialised as declared, and env reads dir.path(), so dir has to come first.
struct Home {
    TempDir dir;
    ScopedEnv env{"HOME", dir.path().c_str()};
    lutris::LutrisInstall inst;

    // The fixture has to be written before find_install runs, since that looks for the database on
    // disk. The result is dereferenced unchecked, so the fixture must always contain an install
    // that can be found.
    explicit Home(bool old_schema = false) {
        make_lutris_home(dir.path(), old_schema);
        inst = *lutris::find_install();
    }
};

// dump() gives the JSON text of the id, so the number 1 becomes 1 while a string would keep its
// quotes. Comparing with "1" therefore checks the type as well.
std::vector<std::string> ids(const std::vector<Json>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["id"].dump());
    return out;
}

}  // namespace

TEST(LutrisInstall, NativeFlatpakAndOldLayout) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    EXPECT_FALSE(lutris::find_install());

    // Only the Flatpak's database: found with its own configuration folder.
    const fs::path flatpak = home / ".var/app/net.lutris.Lutris";
    // The database has no games in it: the file being there is enough for an install to be found.
    write_pga_db(flatpak / "data/lutris/pga.db", {});
    fs::create_directories(flatpak / "config/lutris");
    auto inst = lutris::find_install();
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->data_dir, flatpak / "data/lutris");
    EXPECT_EQ(inst->config_dir, flatpak / "config/lutris");
    EXPECT_EQ(inst->db(), flatpak / "data/lutris/pga.db");

    // The native one wins; without ~/.config/lutris its data folder holds games/ too.
    write_pga_db(home / ".local/share/lutris/pga.db", {});
    // The Flatpak's database is still in place, so this checks which one is preferred and not just
    // that the native one is found.
    inst = lutris::find_install();
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->data_dir, home / ".local/share/lutris");
    EXPECT_EQ(inst->config_dir, home / ".local/share/lutris");
}

TEST(LutrisList, InstalledWineAndLinuxGamesWithAConfig) {
    // The older table lacks some columns. The same games must be listed from it, and the absent
    // columns are left out of the row instead of being filled with null.
    for (const bool old_schema : {false, true}) {
        Home home(old_schema);
        DiagCapture capture;
        const auto rows = lutris::list_games(home.inst);
        EXPECT_EQ(ids(rows), (std::vector<std::string>{"1", "2", "7", "8", "9"})) << old_schema;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0]["name"], "The Witcher 3");
        EXPECT_EQ(rows[0]["slug"], "the-witcher-3");
        EXPECT_EQ(rows[0]["configpath"], "the-witcher-3-1700000000");
        EXPECT_EQ(rows[0]["installed"], 1);
        EXPECT_EQ(rows[0]["directory"], "/home/user/Games/the-witcher-3");
        std::vector<std::string> keys;
        // ordered_json keeps the order of insertion, so the comparisons below check the order of
        // the keys as well as their names.
        for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
        if (old_schema) {
            EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "slug", "runner", "configpath", "installed",
                                                      "directory", "installed_at"}));
        } else {
            EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "slug", "runner", "configpath", "installed",
                                                      "service", "directory", "platform", "lastplayed", "playtime",
                                                      "installed_at"}));
            EXPECT_EQ(rows[0]["playtime"], 1.5);
            EXPECT_EQ(rows[0]["lastplayed"], 1700000000);
        }
        // The escaping configpath is listed, reported once, and never turned into a path.
        const std::string lines = capture.text();
        // Each diagnostic ends in a newline, so a count of one means that a single line was
        // reported for the whole list.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find("[lutris] Escaper: its configpath \"../../escape\""), std::string::npos) << lines;
        EXPECT_FALSE(lutris::config_file(home.inst, "../../escape"));
        // The last row, id 9, has no configuration that can be used and gets an empty object, so
        // callers can look up settings without a special case.
        EXPECT_EQ(lutris::game_config(home.inst, rows.back()), Json::object());
    }
}

TEST(LutrisList, DatabaseErrorsGiveAnEmptyListAndOneLine) {
    TempDir tmp;
    // Neither folder exists yet, so opening the database is what fails first.
    const lutris::LutrisInstall inst{tmp / "config", tmp / "data"};
    {
        DiagCapture capture;
        EXPECT_TRUE(lutris::list_games(inst).empty());
        // rfind with position 0 can match only at the start, which makes this a test for a prefix.
        // The rest of the line is SQLite's own wording and is left open.
        EXPECT_EQ(capture.text().rfind("[lutris] could not read the game list: ", 0), 0u) << capture.text();
    }
    // This time the file exists but is no database, and the outcome has to be the same: an empty
    // list and a line with the same start.
    write_file(tmp / "data/pga.db", "this is not a database");
    {
        DiagCapture capture;
        EXPECT_TRUE(lutris::list_games(inst).empty());
        EXPECT_EQ(capture.text().rfind("[lutris] could not read the game list: ", 0), 0u) << capture.text();
    }
    fs::remove(tmp / "data/pga.db");
    sqlite3* db = nullptr;
    // Opening creates a new file, which then becomes a valid database with some other table. The
    // failure comes from the query and not from opening, and the message can be compared in full.
    ASSERT_EQ(sqlite3_open((tmp / "data/pga.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE service_games (id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    {
        DiagCapture capture;
        EXPECT_TRUE(lutris::list_games(inst).empty());
        EXPECT_EQ(capture.text(), "[lutris] could not read the game list: no such table: games\n");
    }
}

TEST(LutrisList, DatabaseIsOnlyRead) {
    Home home;
    // With write permission gone, an attempt to write would fail for an ordinary user. Root is not
    // held back by it, so the time stamp and the absence of journal files are checked as well.
    fs::permissions(home.inst.db(), fs::perms::owner_read | fs::perms::group_read);
    const auto before = fs::last_write_time(home.inst.db());
    EXPECT_EQ(lutris::list_games(home.inst).size(), 5u);
    EXPECT_EQ(fs::last_write_time(home.inst.db()), before);
    EXPECT_FALSE(fs::exists(home.inst.data_dir / "pga.db-journal"));
    EXPECT_FALSE(fs::exists(home.inst.data_dir / "pga.db-wal"));
}

TEST(LutrisList, DatabaseLockedLongerThanTheTimeoutIsAnError) {
    Home home;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(home.inst.db().c_str(), &writer), SQLITE_OK);
    // An exclusive transaction keeps readers out too while the database uses a rollback journal.
    // It has to stay open until both reads below are done.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    DiagCapture capture;
    EXPECT_TRUE(lutris::list_games(home.inst).empty());
    EXPECT_EQ(capture.text(), "[lutris] could not read the game list: database is locked\n");
    // Said as such, so nobody takes the library for one without Lutris's games.
    const auto list = lutris::read_game_list(home.inst);
    EXPECT_TRUE(list.games.empty());
    // An empty list alone could also mean a library without games, so the lock is reported in a
    // field of its own, with a message that names the database file.
    EXPECT_EQ(list.locked, "Lutris's game list (" + home.inst.db().string() +
                               ") is locked by another program, so Lutris's games could not be listed; try again once Lutris is done.");
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // Once the lock is gone the same install reads normally, so the failure was not remembered.
    EXPECT_EQ(lutris::list_games(home.inst).size(), 5u);
    EXPECT_FALSE(lutris::read_game_list(home.inst).locked);
}

// A database Lutris keeps in write-ahead-log mode is read through a private copy of it and
// its log: opening it in place, even read-only, leaves "-wal" and "-shm" files in Lutris's
// folder. A change still in the log is seen.
TEST(LutrisList, AWalDatabaseIsReadThroughAPrivateCopy) {
    Home home;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(home.inst.db().c_str(), &writer), SQLITE_OK);
    // The mode is stored in the database file, so it still holds after this connection closes and
    // for every later one.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);  // the last connection: the log is folded in and removed
    // Lists Lutris's data folder as one string. Comparing it before and after a read shows a file
    // left behind under any name, not just the expected ones.
    const auto names = [&] { return testing_support::list_folder(home.inst.data_dir); };
    const std::string closed = names();
    EXPECT_EQ(closed.find("pga.db-wal"), std::string::npos);
    EXPECT_EQ(lutris::list_games(home.inst).size(), 5u);
    EXPECT_EQ(names(), closed);

    // Lutris running, with a change in the log not yet folded in.
    ASSERT_EQ(sqlite3_open(home.inst.db().c_str(), &writer), SQLITE_OK);
    // Automatic checkpoints are switched off so that the update below stays in the log. The writer
    // also stays open until the end, because closing the last connection would fold the log in.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "UPDATE games SET name='Renamed' WHERE id=1", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string open = names();
    const auto wal_before = testing_support::read_file(home.inst.data_dir / "pga.db-wal");
    const auto games = lutris::list_games(home.inst);
    ASSERT_EQ(games.size(), 5u);
    // The main file still holds the old name at this point, so the new one can be seen only if the
    // log is read along with it.
    EXPECT_TRUE(std::any_of(games.begin(), games.end(), [](const Json& row) { return row.value("name", "") == "Renamed"; }));
    EXPECT_EQ(names(), open);
    // The log must be the same byte for byte: a reader that folded it in would have changed
    // Lutris's own files.
    EXPECT_EQ(testing_support::read_file(home.inst.data_dir / "pga.db-wal"), wal_before);
    sqlite3_close(writer);
}

TEST(LutrisConfig, YamlFilesThatCannotBeUsedReadAsEmpty) {
    TempDir tmp;
    // A list, a bare word, broken YAML and two documents in one file all read as an empty object.
    // The last case fixes the types: yes is true, a quoted '60' stays text while a plain 60 is a
    // number, ~ is null, and 010 is octal and gives 8. 08 is not a valid octal number, so it stays
    // text.
    const struct {
        const char* text;
        Json expected;
    } cases[] = {
        {"", Json::object()},
        {"- a\n- b\n", Json::object()},
        {"system: [unclosed\n", Json::object()},
        {"a: 1\n---\nb: 2\n", Json::object()},
        {"just text", Json::object()},
        {"system:\n  gamemode: yes\n  fps: '60'\n  hz: 60\n  x: ~\n  f: 1.5\n  o: 010\n  s: 08\n",
         Json{{"system", {{"gamemode", true}, {"fps", "60"}, {"hz", 60}, {"x", nullptr}, {"f", 1.5}, {"o", 8},
                          {"s", "08"}}}}},
    };
    for (const auto& c : cases) {
        // Each round overwrites the same path, so a result kept under the file's name would show
        // up as a wrong answer in the next case.
        write_file(tmp / "f.yml", c.text);
        EXPECT_EQ(lutris::read_yaml(tmp / "f.yml"), c.expected) << c.text;
    }
    EXPECT_EQ(lutris::read_yaml(tmp / "missing.yml"), Json::object());
}

TEST(LutrisConfig, CascadeGameThenRunnerThenSystem) {
    Home home;
    // The game's own settings hold one usable value, one null and one section that is not a
    // mapping, which covers the ways a lookup can stop here or move on to the runner.
    const Json game = {{"system", {{"mangohud", true}, {"gpu", nullptr}}}, {"wine", "not a mapping"}};
    // The last argument is the default. In the first five calls it is the opposite of the expected
    // answer, so a lookup that ran through every level without finding the value would fail.
    EXPECT_EQ(lutris::cascaded(home.inst, "wine", game, "system", "mangohud", false), true);
    EXPECT_EQ(lutris::cascaded(home.inst, "wine", Json::object(), "system", "mangohud", true), false);  // runner
    EXPECT_EQ(lutris::cascaded(home.inst, "wine", Json::object(), "wine", "dxvk", false), true);
    EXPECT_EQ(lutris::cascaded(home.inst, "wine", game, "wine", "dxvk", false), true);  // game's section unusable
    EXPECT_EQ(lutris::cascaded(home.inst, "linux", game, "system", "disable_screen_saver", false), true);  // system
    EXPECT_EQ(lutris::cascaded(home.inst, "wine", game, "system", "gpu", "card0"), "card0");  // null is not a value
    // The runner's file says true for this key, as shown above. Getting the default back means
    // that a runner name with a path in it was not used to find that file.
    EXPECT_EQ(lutris::cascaded(home.inst, "../wine", Json::object(), "wine", "dxvk", "no"), "no");
}

TEST(LutrisRuntime, WineProtonAndNative) {
    Home home;
    // The cases below pick rows by position, so index 2 is the game with id 7. A change to the
    // fixture's games or to their order moves these indices.
    const auto rows = lutris::list_games(home.inst);
    struct Case {
        size_t index;
        Runtime runtime;
        std::optional<std::string> tool;
        ToolVendor vendor;
    };
    const Case cases[] = {
        {0, Runtime::proton, "lutris-GE-Proton8-26-x86_64", ToolVendor::ge},  // a runners/wine build with a proton file
        {1, Runtime::native, std::nullopt, ToolVendor::native},                // runner linux
        {2, Runtime::proton, "GE-Proton (latest)", ToolVendor::ge},            // no Wine version anywhere
        {3, Runtime::wine, "wine-8.0-staging-amd64", ToolVendor::wine},
    };
    // A library scan reads the runner and system files once for all its games, with the same
    // answers; twice over, so the second round comes from what it kept.
    lutris::RuntimeScan scan(home.inst, std::nullopt);
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            const Json& row = rows[c.index];
            const auto cfg = lutris::game_config(home.inst, row);
            const std::string runner = row["runner"].get<std::string>();
            // The direct call and the scan go through the same expectations. Both are given no
            // Steam root, as otherwise their answers could differ for a good reason.
            for (const auto& rt : {lutris::runtime_of(home.inst, runner, cfg, std::nullopt), scan.runtime_of(runner, cfg)}) {
                EXPECT_EQ(rt.runtime, c.runtime) << row["name"];
                EXPECT_EQ(rt.tool, c.tool) << row["name"];
                EXPECT_EQ(rt.vendor, c.vendor) << row["name"];
            }
        }
    }

    // Steam's folders count when a Steam root is given; an unknown vendor becomes Valve.
    TempDir steam;
    // An empty file is enough: a folder counts as a Proton build because it holds a file called
    // proton, whatever is in it.
    write_file(steam / "steamapps/common/Proton 9.0/proton", "");
    const Json cfg = {{"wine", {{"version", "Proton 9.0"}}}};
    // Without the Steam root the version is not found in any Proton folder, so the same settings
    // mean plain Wine.
    EXPECT_EQ(lutris::runtime_of(home.inst, "wine", cfg, std::nullopt).runtime, Runtime::wine);
    const auto rt = lutris::runtime_of(home.inst, "wine", cfg, steam.path());
    EXPECT_EQ(rt.runtime, Runtime::proton);
    EXPECT_EQ(rt.vendor, ToolVendor::valve);

    // A version that is not a plain folder name is never joined to a path.
    write_file(home.inst.data_dir / "evil/proton", "");
    const Json escaping = {{"wine", {{"version", "../../evil"}}}};
    EXPECT_EQ(lutris::runtime_of(home.inst, "wine", escaping, std::nullopt).runtime, Runtime::wine);

    // Lutris's own folders come before Steam's. compatibilitytools.d was not created here, so the
    // list gives the places to look in and does not promise that they exist.
    EXPECT_EQ(lutris::proton_dirs(home.inst, steam.path()),
              (std::vector<fs::path>{home.inst.data_dir / "runners/wine", home.inst.data_dir / "runners/proton",
                                     steam / "compatibilitytools.d", steam / "steamapps/common"}));
}

TEST(LutrisRuntime, GameModeDefault) {
    Home home;
    const Json none = Json::object();
    // The last argument is the answer for when neither the game, the runner nor the system file
    // sets gamemode, which is the case for this home as first created.
    EXPECT_TRUE(lutris::default_gamemode(home.inst, "wine", none, true));
    EXPECT_FALSE(lutris::default_gamemode(home.inst, "wine", none, false));
    const Json off = {{"system", {{"gamemode", false}}}};
    // An explicit false is a value like any other and beats a fallback of true.
    EXPECT_FALSE(lutris::default_gamemode(home.inst, "wine", off, true));
    write_file(home.inst.config_dir / "system.yml", "system:\n  gamemode: true\n");
    // The system file written just above is picked up by the next call and now beats a fallback of
    // false.
    EXPECT_TRUE(lutris::default_gamemode(home.inst, "wine", none, false));
}

TEST(LutrisArt, CoverArtFromDataThenCache) {
    Home home;
    EXPECT_EQ(lutris::cover_art(home.inst, "the-witcher-3", "cover"), home.inst.data_dir / "coverart/the-witcher-3.jpg");
    // An empty file does not count; the cache folder's PNG does.
    EXPECT_EQ(lutris::cover_art(home.inst, "celeste", "cover"), home.dir / ".cache/lutris/coverart/celeste.png");
    // The game has a cover, but a kind with no picture gives nothing and does not fall back to
    // that cover.
    EXPECT_FALSE(lutris::cover_art(home.inst, "the-witcher-3", "hero"));
    EXPECT_FALSE(lutris::cover_art(home.inst, "", "cover"));
    // Joined as it stands, this slug would lead back to the JPEG found in the first check. An
    // empty result shows that a slug with a path in it is refused before any file is looked up.
    EXPECT_FALSE(lutris::cover_art(home.inst, "../coverart/the-witcher-3", "cover"));
}

TEST(LutrisLabels, StoreLabelsAndLaunchAddress) {
    const struct {
        Json service;
        const char* label;
    } cases[] = {{"gog", "GOG"},           {"EGS", "Epic"},          {"steamwindows", "Steam"}, {"itchio", "itch.io"},
                 {"battlenet", "Battle.net"}, {"gamejolt", "Game Jolt"}, {"", "Lutris"},          {nullptr, "Lutris"},
                 {"lutris", "Lutris"}};
    // "EGS" in capitals still gives Epic, so case does not matter. An empty, null or "lutris"
    // service means that no store is behind the game, and the label is then Lutris itself.
    for (const auto& c : cases) EXPECT_EQ(lutris::store_label(Json{{"service", c.service}}), c.label) << c.service;
    // Rows from the older table have no service key at all, and that has to read the same as null.
    EXPECT_EQ(lutris::store_label(Json{{"id", 1}}), "Lutris");
    EXPECT_EQ(lutris::launch_url(12), "lutris:rungameid/12");
}

}  // namespace test_back_end
