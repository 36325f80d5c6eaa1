// A game's backups as the service lists and restores them: what differs from now in words, the
// global layer's tokens kept apart from the game's own, Proton from config.vdf's copies, and the
// listing never failing on what it cannot read.

#include "kestrune/service/service.h"
#include "kestrune/base/error.h"
#include "kestrune/launch/launch.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/launch_options.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace test_history {

namespace {

using namespace testing_support;
using kestrune::service::Backup;
using kestrune::launch::GameState;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

void wait_for_next_second() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

GameState with_post(std::vector<std::string> post) {
    GameState state;
    state.extra_post = std::move(post);
    return state;
}

const Backup& newest_of(const std::vector<Backup>& list, const std::string& file) {
    for (const auto& backup : list) {
        if (backup.file == file) return backup;
    }
    throw std::runtime_error("no backup of " + file);
}

}  // namespace

TEST(HistoryDifferences, LinesSayWhatChangedSinceTheBackup) {
    FixtureEnvironment env;
    auto service = quiet_service(env);
    const auto& defs = service->options();
    const std::string gamemode = defs.find("gamemode")->label;
    GameState capped;
    capped.values.fps_limit = 60;
    GameState sharp;
    sharp.values.sharpness = 50;
    sharp.values.present_mode = "fifo";
    GameState with_gamemode;
    with_gamemode.options = {"gamemode"};
    GameState scoped;
    scoped.gamescope = kestrune::launch::Gamescope{};
    scoped.gamescope->output_w = 1920;
    scoped.gamescope->output_h = 1080;
    const struct {
        const char* name;
        GameState then;
        GameState now;
        Lines lines;
    } cases[] = {
        {"nothing", capped, capped, {}},
        {"frame cap", capped, GameState{}, {"Frame cap 60 → off"}},
        {"sharpening and sync", GameState{}, sharp, {"Sharpening off → 50%", "Vertical sync application setting → always on"}},
        {"an option", with_gamemode, GameState{}, {gamemode + " on → off"}},
        {"an option switched on since", GameState{}, with_gamemode, {gamemode + " off → on"}},
        {"gamescope", scoped, GameState{}, {"Gamescope `-W 1920 -H 1080` → off"}},
        {"arguments", with_post({"-dx11", "-novid"}), with_post({"-novid", "-windowed"}),
         {"extra arguments `-dx11` removed", "extra arguments `-windowed` added"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kestrune::service::state_differences(c.then, c.now, defs), c.lines);
    }
    EXPECT_EQ(kestrune::service::proton_difference("GE-Proton9-20"s, std::nullopt, "default"), "Proton: GE-Proton9-20 → default");
    EXPECT_EQ(kestrune::service::proton_difference(std::nullopt, std::nullopt, "default"), std::nullopt);
}

// A backup's launch string holds the global layer's tokens of its day; they are read as the
// layer's, not as the game's own extras, and the restore writes them once, as a save does.
TEST(HistoryRestore, TheGlobalLayerDoesNotComeBackAsTheGamesOwnSettings) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    service->global_features().set_choice("frame_limit", "60"s);
    auto editor = service->editor("570");
    editor.save_game(with_post({"-first"}));
    const std::string first_string = service->editor("570").current_string();
    ASSERT_NE(first_string.find("VKD3D_FRAME_RATE=60"), std::string::npos);
    wait_for_next_second();
    editor.save_game(with_post({"-second"}));

    const auto backups = editor.backups();
    const Backup& backup = newest_of(backups, "localconfig.vdf");
    EXPECT_TRUE(backup.usable);
    EXPECT_EQ(backup.differs, (Lines{"extra arguments `-first` removed", "extra arguments `-second` added"}));
    editor.restore(backup.path);
    EXPECT_EQ(editor.read_game(), with_post({"-first"}));
    EXPECT_EQ(service->editor("570").current_string(), first_string);

    // Also when the settings no longer remember what the layer injected (a new settings file):
    // the layer's tokens are still told apart, so the frame cap stays the layer's.
    service.reset();
    std::filesystem::remove(env.data_dir() / "settings.json");
    auto fresh = quiet_service(env);
    fresh->global_features().set_choice("frame_limit", "60"s);
    const auto list = fresh->editor("570").backups();
    const auto holding_first = std::find_if(list.begin(), list.end(), [](const Backup& b) {
        return b.file == "localconfig.vdf" && read_file(b.path).find("-first") != std::string::npos;
    });
    ASSERT_NE(holding_first, list.end());
    fresh->editor("570").restore(holding_first->path);
    EXPECT_EQ(fresh->editor("570").read_game(), with_post({"-first"}));
    EXPECT_EQ(fresh->editor("570").current_string(), first_string);
}

// Steam's config.vdf copies give a game's Proton back; nothing else of the game changes.
TEST(HistoryRestore, ProtonComesBackFromConfigVdf) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    auto editor = service->editor("570");
    const std::string launch_before = service->editor("570").current_string();
    editor.set_proton(std::nullopt);
    const auto list = editor.backups();
    const Backup& backup = newest_of(list, "config.vdf");
    EXPECT_EQ(backup.differs, Lines{"Proton: GE-Proton9-20 → default"});
    editor.restore(backup.path);
    EXPECT_EQ(editor.proton_for().tool, "GE-Proton9-20");
    EXPECT_EQ(kestrune::steam::get_proton_tool_name(home.steam_root, "570"), "GE-Proton9-20");
    EXPECT_EQ(service->editor("570").current_string(), launch_before);
}

// A Heroic or Lutris game's build lives in its own settings file: its backups say when it
// differs, and restoring one brings it back with the rest.
TEST(HistoryRestore, WineBuildComesBackFromTheGamesFile) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    write_file(home.heroic_root / "tools/proton/GE-Proton9-20/proton", "#!/usr/bin/env python3\n");
    write_heroic_game_config(home.heroic_root, "1207664663",
                             R"J({"wineVersion": {"bin": "/opt/wine/bin/wine", "name": "Wine - Wine-GE-8", "type": "wine"}})J");
    auto service = quiet_service(env);
    struct Case {
        std::string key;
        std::string file;
        std::string other;  // the build chosen after the backup
        std::string line;   // what the backup says differs
    };
    const Case cases[] = {
        {"lutris:1", "the-witcher-3-1700000000.yml", "wine-8.0-staging-amd64",
         "Wine/Proton: lutris-GE-Proton8-26-x86_64 → wine-8.0-staging-amd64"},
        {"heroic:gog:1207664663", "1207664663.json", "Proton - GE-Proton9-20", "Wine/Proton: Wine - Wine-GE-8 → Proton - GE-Proton9-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto editor = service->editor(c.key);
        const auto before = editor.proton_for();
        editor.set_proton(c.other);
        EXPECT_EQ(editor.proton_for().tool, c.other);
        const auto list = editor.backups();
        const Backup& backup = newest_of(list, c.file);
        EXPECT_EQ(backup.differs, Lines{c.line});
        editor.restore(backup.path);
        EXPECT_EQ(editor.proton_for(), before);
    }
}

// Listing never throws: no backups, a game not in the library, a copy that is a folder.
TEST(HistoryList, NothingToReadListsNothingOrUnusable) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    EXPECT_TRUE(service->editor("570").backups().empty());
    EXPECT_FALSE(service->editor("570").has_backups());
    EXPECT_THROW(service->editor("no-such-game"), kestrune::Error);  // no editor, so no backups
    std::filesystem::create_directories(home.user_config / "localconfig_backup_20200101_120000.vdf");
    EXPECT_TRUE(service->editor("570").has_backups());
    const auto list = service->editor("570").backups();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].usable);
    EXPECT_EQ(list[0].time, "2020-01-01 12:00:00");
    EXPECT_THROW(service->editor("570").restore(list[0].path), kestrune::Error);
}

}  // namespace test_history
