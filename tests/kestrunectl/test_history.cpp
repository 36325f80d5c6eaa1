// `kestrunectl backups` and `restore` on a home with every launcher: a game saved twice gets its
// first saved settings back from a backup, read back from the launcher's file in its own format,
// while every other game in the file keeps what it has now; backups that cannot be used are
// listed as such and refused with nothing written; a running Steam refuses the restore as it
// refuses a save.

#include "kestrune/lutris/lutris.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/steam.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/programs.h"
#include "support/sysfs_fixtures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

namespace test_history {

using namespace testing_support;
using Json = nlohmann::ordered_json;
using Entries = std::map<std::string, std::string>;  // a game's id in the file → its settings as text

namespace {

const std::string WINDOWS_APP = std::to_string(ThreeLaunchers::WINDOWS_APP);

// Every game's launch options in localconfig.vdf, read as KeyValues text.
Entries steam_entries(const ThreeLaunchers& home) {
    Entries out;
    const auto tree = kestrune::steam::keyvalues::load_text(home.user_config / "localconfig.vdf");
    const auto [apps, why] = kestrune::steam::find_apps_node(tree);
    if (!apps) return out;
    for (const auto& entry : *apps) out[entry.key] = kestrune::steam::ci_get_text(&entry.value, "LaunchOptions");
    return out;
}

// Every shortcut's launch options in shortcuts.vdf, read as binary KeyValues.
Entries shortcut_entries(const ThreeLaunchers& home) {
    Entries out;
    const auto tree = kestrune::steam::keyvalues::load_binary(home.user_config / "shortcuts.vdf");
    for (const auto& entry : *kestrune::steam::ci_get(tree, "shortcuts")->as_block()) {
        out[std::to_string(kestrune::steam::shortcuts::entry_appid(*entry.value.as_block()))] =
            kestrune::steam::ci_get_text(&entry.value, "LaunchOptions");
    }
    return out;
}

// Every file of a folder whose name ends in `extension`, parsed by `parse` and written out again
// with its keys sorted: what the launcher reads, whatever order the keys were written in.
Entries files_in(const fs::path& folder, const std::string& extension, const std::function<Json(const fs::path&)>& parse) {
    Entries out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(extension)) out[name] = nlohmann::json::parse(parse(entry.path()).dump()).dump();
    }
    return out;
}

Entries heroic_entries(const ThreeLaunchers& home) {
    return files_in(home.heroic_root / "GamesConfig", ".json", [](const fs::path& path) { return Json::parse(read_file(path)); });
}

Entries lutris_entries(const ThreeLaunchers& home) {
    return files_in(home.lutris_config / "games", ".yml", [](const fs::path& path) { return kestrune::lutris::read_yaml(path); });
}

struct Launcher {
    const char* name;
    std::string key;
    std::string entry;  // the game's id in `entries`
    std::string file;   // the launcher file whose backups hold the game's launch settings
    Entries (*entries)(const ThreeLaunchers&);
    fs::path (*folder)(const ThreeLaunchers&);  // where that file and its backups are
};

const std::vector<Launcher>& launchers() {
    static const std::vector<Launcher> table = {
        {"Steam game", "570", "570", "localconfig.vdf", steam_entries, [](const ThreeLaunchers& h) { return h.user_config; }},
        {"non-Steam game", "shortcut:" + WINDOWS_APP, WINDOWS_APP, "shortcuts.vdf", shortcut_entries,
         [](const ThreeLaunchers& h) { return h.user_config; }},
        {"Heroic game", "heroic:legendary:Fortnite", "Fortnite.json", "Fortnite.json", heroic_entries,
         [](const ThreeLaunchers& h) { return h.heroic_root / "GamesConfig"; }},
        {"Lutris game", "lutris:1", "the-witcher-3-1700000000.yml", "the-witcher-3-1700000000.yml", lutris_entries,
         [](const ThreeLaunchers& h) { return h.lutris_config / "games"; }},
    };
    return table;
}

// The home of every launcher, with a Heroic game file of its own for Fortnite and one for
// another game, so a save has something to back up and something to leave alone.
ThreeLaunchers make_home(const FixtureEnvironment& env) {
    auto home = make_three_launcher_home(env.home());
    write_heroic_game_config(home.heroic_root, "Fortnite", R"({"launcherArgs": "-own"})");
    write_heroic_game_config(home.heroic_root, "Sugar", R"({"launcherArgs": "-sugar"})");
    return home;
}

kestrune::base::process::Result save(const FixtureEnvironment& env, const std::string& key, const std::string& state) {
    const fs::path input = write_file(env.root() / "state.json", state);
    return run_kestrunectl({"save", key, input.string()});
}

// Backups of two saves within one second share a name; the second save needs its own.
void wait_for_next_second() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Json backups(const std::string& key) {
    const auto listed = run_kestrunectl({"backups", key});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    return Json::parse(listed.out, nullptr, false);
}

// The newest usable backup of `file`.
std::string newest_of(const Json& list, const std::string& file) {
    for (const auto& entry : list) {
        if (entry["file"] == file && entry["usable"] == true) return entry["path"].get<std::string>();
    }
    return {};
}

// The "tuned" of one game in the output of `kestrunectl games`, or null when it is not listed.
Json listed_tuned(const std::string& games_out, const std::string& key) {
    for (const auto& entry : Json::parse(games_out)) {
        if (entry["key"] == key) return entry["tuned"];
    }
    return nullptr;
}

// That output with the one game's "tuned" taken out.
Json without_tuned(const std::string& games_out, const std::string& key) {
    Json list = Json::parse(games_out);
    for (auto& entry : list) {
        if (entry["key"] == key) entry.erase("tuned");
    }
    return list;
}

const char* const FIRST = R"({"values": {"fps_limit": 60}, "extra_post": ["-first"]})";
const char* const SECOND = R"({"extra_post": ["-second"]})";

}  // namespace

TEST(KestrunectlHistory, RestoreBringsBackTheFirstSaveAndLeavesOtherGamesAsTheyAreNow) {
    for (const auto& launcher : launchers()) {
        SCOPED_TRACE(launcher.name);
        FixtureEnvironment env;
        const auto home = make_home(env);
        const size_t games_before = Json::parse(run_kestrunectl({"games"}).out).size();

        ASSERT_EQ(save(env, launcher.key, FIRST).exit_code, 0);
        const Entries first = launcher.entries(home);
        wait_for_next_second();
        ASSERT_EQ(save(env, launcher.key, SECOND).exit_code, 0);
        const Entries second = launcher.entries(home);
        ASSERT_NE(first.at(launcher.entry), second.at(launcher.entry));

        const Json list = backups(launcher.key);
        ASSERT_TRUE(list.is_array()) << list;
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ((std::vector<std::string>{list[0].begin().key(), std::next(list[0].begin()).key(),
                                            std::next(list[0].begin(), 2).key()}),
                  (std::vector<std::string>{"path", "time", "differs"}));
        for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1]["time"], list[i]["time"]) << list;
        const std::string backup = newest_of(list, launcher.file);
        ASSERT_FALSE(backup.empty()) << list.dump(2);
        const Json& newest = *std::find_if(list.begin(), list.end(), [&](const Json& e) { return e["path"] == backup; });
        EXPECT_EQ(newest["differs"], Json::array({"Frame cap 60 → off", "extra arguments `-first` removed",
                                                  "extra arguments `-second` added"}));

        wait_for_next_second();  // so the restore's own backup gets a name of its own
        const auto restored = run_kestrunectl({"restore", launcher.key, backup});
        ASSERT_EQ(restored.exit_code, 0) << restored.err;
        const Entries now = launcher.entries(home);
        EXPECT_EQ(now.at(launcher.entry), first.at(launcher.entry));
        Entries others_now = now, others_before = second;
        others_now.erase(launcher.entry);
        others_before.erase(launcher.entry);
        EXPECT_EQ(others_now, others_before);
        EXPECT_FALSE(others_now.empty());

        const Json shown = Json::parse(run_kestrunectl({"show", launcher.key}).out);
        EXPECT_EQ(shown["state"]["values"]["fps_limit"], 60);
        EXPECT_EQ(shown["state"]["extra_post"], Json::array({"-first"}));
        EXPECT_EQ(Json::parse(restored.out)["preview"], shown["preview"]);
        // The newest backup now holds the second save, and says what the restore changed.
        EXPECT_EQ(backups(launcher.key)[0]["differs"],
                  Json::array({"Frame cap off → 60", "extra arguments `-second` removed", "extra arguments `-first` added"}));
        EXPECT_EQ(Json::parse(run_kestrunectl({"games"}).out).size(), games_before);
    }
}

// Heroic and Lutris keep a dated copy per save beside the single .bak; none of them ends in
// the extension the launcher reads every file of, and no game is listed twice for them.
TEST(KestrunectlHistory, HeroicAndLutrisKeepADatedCopyOfEverySave) {
    for (const auto& launcher : std::vector<Launcher>(launchers().begin() + 2, launchers().end())) {
        SCOPED_TRACE(launcher.name);
        FixtureEnvironment env;
        const auto home = make_home(env);
        const std::string games_before = run_kestrunectl({"games"}).out;
        const fs::path folder = launcher.folder(home);
        const std::string base = fs::path(launcher.file).stem().string();
        const std::string extension = fs::path(launcher.file).extension().string();
        const std::string original = read_file(folder / launcher.file);

        for (const char* state : {FIRST, SECOND, "{}"}) {
            ASSERT_EQ(save(env, launcher.key, state).exit_code, 0);
            wait_for_next_second();
        }
        std::vector<std::string> dated;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(base + "_backup_")) continue;
            dated.push_back(name);
            EXPECT_TRUE(name.ends_with(extension + ".bak")) << name;
            EXPECT_EQ(name.size(), base.size() + std::string("_backup_YYYYMMDD_HHMMSS").size() + extension.size() + 4) << name;
        }
        std::sort(dated.begin(), dated.end());
        ASSERT_EQ(dated.size(), 3u);
        // The oldest copy is the file as the launcher had it before Kestrune's first save.
        EXPECT_EQ(read_file(folder / dated.front()), original);
        EXPECT_TRUE(fs::exists(folder / (launcher.file + ".bak")));
        // The list is the same but for the game's "tuned": the empty state saved last took away
        // what the launcher's file held of its own, and for Heroic, whose defaults in this home
        // turn GameMode on, switched GameMode off, which is a setting of its own.
        EXPECT_EQ(listed_tuned(games_before, launcher.key), true);
        EXPECT_EQ(listed_tuned(run_kestrunectl({"games"}).out, launcher.key), launcher.key.starts_with("heroic:"));
        EXPECT_EQ(without_tuned(run_kestrunectl({"games"}).out, launcher.key), without_tuned(games_before, launcher.key));
        // The single .bak is the newest dated copy, so it is not listed again.
        EXPECT_EQ(backups(launcher.key).size(), 3u);
    }
}

// A backup that cannot be read, or that holds no settings for this game, is listed as not
// usable with its reason; restoring it fails with that sentence and writes nothing.
TEST(KestrunectlHistory, UnusableBackupsAreRefusedWithNothingWritten) {
    const auto other_shortcuts = [] {
        kestrune::steam::keyvalues::Block entry;
        entry.set("appid", std::int32_t{12345});
        entry.set("AppName", "Someone Else's Game");
        entry.set("LaunchOptions", "-other");
        kestrune::steam::keyvalues::Block list;
        list.set("0", entry);
        kestrune::steam::keyvalues::Block tree;
        tree.set("shortcuts", list);
        return kestrune::steam::keyvalues::write_binary(tree);
    };
    const struct {
        size_t launcher;
        const char* name;  // of the copy, with the launcher's own base
        std::string contents;
        std::string reason;
    } cases[] = {
        {0, "localconfig_backup_20200101_120000.vdf", "\"UserLocalConfigStore\"\n{\n\t\"Software\" \"unclosed",
         "This copy of localconfig.vdf could not be read ("},
        {0, "localconfig_backup_20200101_120001.vdf", "\"InstallConfigStore\"\n{\n}\n",
         "This copy of localconfig.vdf holds no games' launch options."},
        {1, "shortcuts_backup_20200101_120000.vdf", std::string("\0shortcuts\0\x01" "0\0", 14),
         "This copy of shortcuts.vdf could not be read ("},
        {1, "shortcuts_backup_20200101_120001.vdf", other_shortcuts(), "This copy of shortcuts.vdf holds no entry for this game."},
        {2, "Fortnite_backup_20200101_120000.json.bak", "{ not json", "This copy of Fortnite.json could not be read as JSON."},
        {2, "Fortnite.json.bak", R"({"Sugar": {"launcherArgs": "-x"}})", "This copy of Fortnite.json holds no settings for this game."},
        {3, "the-witcher-3-1700000000_backup_20200101_120000.yml.bak", "system: [unclosed",
         "This copy of the-witcher-3-1700000000.yml could not be read as a Lutris game file."},
    };
    for (const auto& c : cases) {
        const Launcher& launcher = launchers()[c.launcher];
        SCOPED_TRACE(c.name);
        FixtureEnvironment env;
        const auto home = make_home(env);
        const fs::path copy = write_file(launcher.folder(home) / c.name, c.contents);
        const auto before = tree_digest(env.home());

        const Json list = backups(launcher.key);
        const auto found = std::find_if(list.begin(), list.end(), [&](const Json& e) { return e["path"] == copy.string(); });
        ASSERT_NE(found, list.end()) << list.dump(2);
        EXPECT_EQ((*found)["usable"], false);
        EXPECT_TRUE((*found)["reason"].get<std::string>().starts_with(c.reason)) << (*found)["reason"];
        EXPECT_EQ((*found)["differs"], Json::array());

        const auto refused = run_kestrunectl({"restore", launcher.key, copy.string()});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_TRUE(refused.err.ends_with("kestrunectl: " + (*found)["reason"].get<std::string>() + "\n")) << refused.err;
        EXPECT_EQ(tree_digest(env.home()), before);
    }
}

// Only a path `backups` lists is restored; a running Steam refuses the restore with status 3 as
// it refuses a save, and nothing is written.
TEST(KestrunectlHistory, RefusedRestoresWriteNothing) {
    FixtureEnvironment env;
    const auto home = make_home(env);
    ASSERT_EQ(save(env, "570", FIRST).exit_code, 0);
    const std::string backup = newest_of(backups("570"), "localconfig.vdf");
    ASSERT_FALSE(backup.empty());
    const std::string fortnite_copy = (home.heroic_root / "GamesConfig" / "Fortnite.json").string();
    const auto before = tree_digest(env.home());

    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {"a file that is no backup", {"restore", "570", "/etc/hostname"}, 1,
         "kestrunectl: /etc/hostname is not one of the backups of Dota 2's settings.\n"},
        {"another launcher's backup", {"restore", "lutris:1", backup}, 1,
         "kestrunectl: " + backup + " is not one of the backups of The Witcher 3's settings.\n"},
        {"the launcher file itself", {"restore", "heroic:legendary:Fortnite", fortnite_copy}, 1,
         "kestrunectl: " + fortnite_copy + " is not one of the backups of Fortnite Battle Royale's settings.\n"},
        {"a missing argument", {"restore", "570"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = run_kestrunectl(c.args);
        EXPECT_EQ(refused.exit_code, c.status) << refused.err;
        if (!c.error.empty()) {
            EXPECT_TRUE(refused.err.ends_with(c.error)) << refused.err;
        }
    }
    EXPECT_EQ(tree_digest(env.home()), before);

    const fs::path bin = env.root() / "bin";
    write_script(bin, "pgrep", "[ \"$1\" = -x ] && [ \"$2\" = steam ] && exit 0\nexit 1\n");
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const ScopedEnv steam_running("PATH", path.c_str());
    const auto refused = run_kestrunectl({"restore", "570", backup});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_TRUE(refused.err.ends_with("kestrunectl: Steam is running — close it first, then try again.\n")) << refused.err;
    EXPECT_EQ(tree_digest(env.home()), before);
}

}  // namespace test_history

namespace test_history {

// A game with no file of its own yet: its first save leaves a History entry too, and restoring it
// gives the game back nothing of its own. `games` calls a game tuned for what its own file sets,
// whoever set it, never for what the global layer added.
TEST(KestrunectlHistory, TheFirstSaveOfAGameWithoutAFileIsAnEntryToo) {
    struct Case {
        const char* name;
        std::string key;
        fs::path (*file)(const ThreeLaunchers&);
    };
    const std::vector<Case> cases = {
        {"Heroic game", "heroic:gog:1207664663", [](const ThreeLaunchers& h) { return h.heroic_root / "GamesConfig" / "1207664663.json"; }},
        {"Lutris game", "lutris:8", [](const ThreeLaunchers& h) { return h.lutris_config / "games" / "plain-wine-1700000008.yml"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureEnvironment env;
        const auto home = make_home(env);
        const fs::path file = c.file(home);
        fs::remove(file);
        ASSERT_EQ(run_kestrunectl({"global", "frame_limit", "\"60\""}).exit_code, 0);
        // Fortnite was set up in Heroic, The Witcher 3 in Lutris.
        const std::string games_before = run_kestrunectl({"games"}).out;
        EXPECT_EQ(listed_tuned(games_before, "heroic:legendary:Fortnite"), true);
        EXPECT_EQ(listed_tuned(games_before, "lutris:1"), true);
        EXPECT_EQ(listed_tuned(games_before, c.key), false);
        const Json shown_before = Json::parse(run_kestrunectl({"show", c.key}).out);
        EXPECT_TRUE(backups(c.key).empty());

        Json mine = shown_before["state"];
        mine["values"]["fps_limit"] = 60;
        mine["extra_post"] = Json::array({"-first"});
        ASSERT_EQ(save(env, c.key, mine.dump()).exit_code, 0);
        EXPECT_EQ(listed_tuned(run_kestrunectl({"games"}).out, c.key), true);
        const Json list = backups(c.key);
        ASSERT_EQ(list.size(), 1u) << list.dump(2);
        EXPECT_EQ(list[0]["file"], file.filename().string());
        EXPECT_EQ(list[0]["usable"], true);
        EXPECT_EQ(list[0]["differs"], Json::array({"Frame cap off → 60", "extra arguments `-first` added"}));

        wait_for_next_second();
        const auto restored = run_kestrunectl({"restore", c.key, list[0]["path"].get<std::string>()});
        ASSERT_EQ(restored.exit_code, 0) << restored.err;
        const Json shown = Json::parse(run_kestrunectl({"show", c.key}).out);
        EXPECT_EQ(shown["state"], shown_before["state"]);
        EXPECT_EQ(shown["preview"], shown_before["preview"]);
        // The file now holds the global layer's frame cap, which is not the game's own.
        EXPECT_NE(read_file(file).find("VKD3D_FRAME_RATE"), std::string::npos);
        EXPECT_EQ(run_kestrunectl({"games"}).out, games_before);
        EXPECT_EQ(backups(c.key).size(), 2u);
    }
}

}  // namespace test_history
