// Which Heroic and Lutris games count as tuned: those whose own file in the launcher sets something
// that differs from what the launcher gives every game, whoever set it (the launcher itself or
// Kestrune), and not those that only carry what the global layer added.

#include "kestrune/service/library_view.h"
#include "kestrune/service/service.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/service_home.h"
#include "support/sysfs_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace test_tuned {

namespace {

using namespace testing_support;
using namespace std::string_literals;

const std::string FORTNITE = "heroic:legendary:Fortnite";
const std::string WITCHER_LUTRIS = "lutris:1";
const std::string CELESTE = "lutris:2";
const std::string PLAIN_WINE = "lutris:8";

void heroic_own(const ThreeLaunchers& home, const std::string& own) { write_heroic_game_config(home.heroic_root, "Fortnite", own); }

// Plain Wine's file as the fixture writes it, with `system` (YAML lines under "system:") and the
// game's arguments added as Lutris writes them.
void plain_wine(const ThreeLaunchers& home, const std::string& system, const std::string& args = {}) {
    std::string text = "game:\n  exe: game.exe\n";
    if (!args.empty()) text += "  args: " + args + "\n";
    if (!system.empty()) text += "system:\n" + system;
    text += "wine:\n  version: wine-8.0-staging-amd64\n";
    write_file(home.lutris_config / "games" / "plain-wine-1700000008.yml", text);
}

bool tuned(Service& service, const std::string& key) { return service.library_view().tuned_ids().count(key) > 0; }

}  // namespace

TEST(ServiceTuned, SettingsMadeInTheLauncherItselfCount) {
    struct Case {
        const char* name;
        std::string key;
        std::function<void(const ThreeLaunchers&)> write;
        bool tuned;
    };
    // Heroic's global defaults in the fixture turn GameMode on for every game.
    const std::vector<Case> cases = {
        {"Heroic game without a file of its own", FORTNITE, [](const ThreeLaunchers&) {}, false},
        {"Heroic game with its own variable", FORTNITE,
         [](const ThreeLaunchers& h) { heroic_own(h, R"({"enviromentOptions": [{"key": "DXVK_HUD", "value": "fps"}]})"); }, true},
        {"Heroic game with its own wrapper", FORTNITE,
         [](const ThreeLaunchers& h) { heroic_own(h, R"({"wrapperOptions": [{"exe": "obs-gamecapture", "args": ""}]})"); }, true},
        {"Heroic game with its own arguments", FORTNITE, [](const ThreeLaunchers& h) { heroic_own(h, R"({"launcherArgs": "-dx11"})"); }, true},
        {"Heroic game with gamescope", FORTNITE,
         [](const ThreeLaunchers& h) { heroic_own(h, R"({"gamescope": {"enableLimiter": true, "fpsLimiter": "60"}})"); }, true},
        {"Heroic game with MangoHud switched on", FORTNITE, [](const ThreeLaunchers& h) { heroic_own(h, R"({"showMangohud": true})"); }, true},
        {"Heroic game with GameMode switched off", FORTNITE, [](const ThreeLaunchers& h) { heroic_own(h, R"({"useGameMode": false})"); }, true},
        {"Heroic game whose own values are Heroic's defaults", FORTNITE,
         [](const ThreeLaunchers& h) {
             heroic_own(h, R"({"useGameMode": true, "showMangohud": false, "launcherArgs": "", "enviromentOptions": [],
                               "wrapperOptions": [], "gamescope": {"enableLimiter": false}, "language": "en"})");
         },
         false},
        {"Lutris game with nothing of its own", PLAIN_WINE, [](const ThreeLaunchers& h) { plain_wine(h, ""); }, false},
        {"Lutris game with its own variable", PLAIN_WINE, [](const ThreeLaunchers& h) { plain_wine(h, "  env:\n    DXVK_HUD: fps\n"); }, true},
        {"Lutris game with its own command before the game", PLAIN_WINE,
         [](const ThreeLaunchers& h) { plain_wine(h, "  prefix_command: obs-gamecapture\n"); }, true},
        {"Lutris game with MangoHud switched on", PLAIN_WINE, [](const ThreeLaunchers& h) { plain_wine(h, "  mangohud: true\n"); }, true},
        {"Lutris game with gamescope", PLAIN_WINE,
         [](const ThreeLaunchers& h) { plain_wine(h, "  gamescope: true\n  gamescope_fps_limiter: '60'\n"); }, true},
        {"Lutris game with its own arguments", PLAIN_WINE, [](const ThreeLaunchers& h) { plain_wine(h, "", "-windowed"); }, true},
        {"Lutris game with GameMode for every game from system.yml", PLAIN_WINE,
         [](const ThreeLaunchers& h) {
             plain_wine(h, "");
             write_file(h.lutris_config / "system.yml", "system:\n  gamemode: true\n  mangohud: true\n");
         },
         false},
        {"Lutris game set up in Lutris", WITCHER_LUTRIS, [](const ThreeLaunchers&) {}, true},
        {"native Lutris game with nothing of its own", CELESTE, [](const ThreeLaunchers&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        c.write(home.launchers());
        EXPECT_EQ(tuned(home.service(), c.key), c.tuned);
    }
}

TEST(ServiceTuned, WhatTheGlobalLayerAddedDoesNotCount) {
    ServiceHome home;
    heroic_own(home.launchers(), R"({"launcherArgs": "-dx11"})");
    auto& service = home.service();
    service.global_features().set_choice("frame_limit", "60"s);
    service.editor("lutris:9").set_uses_global(false);  // its file lies outside Lutris's folder
    service.global_features().apply_global_to_all();

    // The layer's variables are in the files now...
    const std::string plain = read_file(home.launchers().lutris_config / "games" / "plain-wine-1700000008.yml");
    EXPECT_NE(plain.find("VKD3D_FRAME_RATE"), std::string::npos);
    EXPECT_NE(read_file(home.launchers().heroic_root / "GamesConfig" / "1207664663.json").find("VKD3D_FRAME_RATE"), std::string::npos);
    // ...and make no game tuned that had nothing of its own; those with their own stay tuned.
    const auto ids = service.library_view().tuned_ids();
    for (const std::string key : {"heroic:gog:1207664663", PLAIN_WINE.c_str(), CELESTE.c_str()}) EXPECT_FALSE(ids.count(key)) << key;
    for (const std::string key : {FORTNITE.c_str(), WITCHER_LUTRIS.c_str()}) EXPECT_TRUE(ids.count(key)) << key;

    // Settings saved through Kestrune count like those made in the launcher, until they go.
    {
        kestrune::launch::GameState mine = service.editor(PLAIN_WINE).read_game();
        mine.values.fps_limit = 90;
        service.editor(PLAIN_WINE).save_game(mine);
        EXPECT_TRUE(tuned(service, PLAIN_WINE));
        mine.values.fps_limit.reset();
        service.editor(PLAIN_WINE).save_game(mine);
        EXPECT_FALSE(tuned(service, PLAIN_WINE));
    }
}

// Lutris turns GameMode on for every game when it is installed: a game saved through Kestrune
// with that, and only the global layer's frame cap, has nothing of its own.
TEST(ServiceTuned, WhatLutrisGivesEveryGameDoesNotCount) {
    ServiceHome home({.program_folder = true});
    fake_tool(home.bin(), "gamemoderun");
    auto& service = home.service();
    service.global_features().set_choice("frame_limit", "60"s);
    const auto state = service.editor(PLAIN_WINE).read_game();
    ASSERT_TRUE(std::count(state.options.begin(), state.options.end(), "gamemode"));
    service.editor(PLAIN_WINE).save_game(state);
    EXPECT_NE(read_file(home.launchers().lutris_config / "games" / "plain-wine-1700000008.yml").find("VKD3D_FRAME_RATE"), std::string::npos);
    EXPECT_FALSE(tuned(service, PLAIN_WINE));
}

}  // namespace test_tuned
