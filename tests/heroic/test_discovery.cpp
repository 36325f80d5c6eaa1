// Where Heroic and Lutris keep their files today, and the Heroic stores whose games are listed.
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "support/lutris_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_discovery {

namespace heroic = kestrune::heroic;
namespace lutris = kestrune::lutris;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// Both launchers follow XDG_CONFIG_HOME and XDG_DATA_HOME: a copy left in ~/.config is one the
// launcher never reads, so it is neither read nor written.
TEST(LauncherFolders, FoundUnderXdgFoldersElsewhere) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    const fs::path config = home / "elsewhere/config";
    const fs::path data = home / "elsewhere/data";
    ScopedEnv config_home("XDG_CONFIG_HOME", config.c_str());
    ScopedEnv data_home("XDG_DATA_HOME", data.c_str());

    write_file(home / ".config/heroic/config.json", "{}");  // stale
    EXPECT_FALSE(heroic::find_root());
    write_file(config / "heroic/config.json", "{}");
    EXPECT_EQ(heroic::find_root(), config / "heroic");

    // A stale Lutris under the home folder, the real one under the XDG folders.
    testing_support::make_lutris_home(home.path());
    EXPECT_FALSE(lutris::find_install());
    testing_support::write_pga_db(data / "lutris/pga.db", {{1, "Game", "game", "wine", "game-1", 1, ""}});
    fs::create_directories(config / "lutris/games");
    const auto inst = lutris::find_install();
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->config_dir, config / "lutris");
    EXPECT_EQ(inst->data_dir, data / "lutris");
    EXPECT_EQ(lutris::list_games(*inst).size(), 1u);

    // Lutris's older cover art lies in its cache folder.
    const fs::path cache = home / "elsewhere/cache";
    ScopedEnv cache_home("XDG_CACHE_HOME", cache.c_str());
    write_file(cache / "lutris/coverart/game.jpg", "JPEG");
    EXPECT_EQ(lutris::cover_art(*inst, "game", "cover"), cache / "lutris/coverart/game.jpg");

    // Without a configuration folder of its own, the data folder serves (older Lutris).
    fs::remove_all(config / "lutris");
    EXPECT_EQ(lutris::find_install()->config_dir, data / "lutris");

    // A relative value counts as unset, as for the launchers themselves.
    ScopedEnv relative_config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(heroic::find_root(), home / ".config/heroic");
}

TEST(HeroicList, ZoomAndThirdPartyGamesAreListed) {
    TempDir home;
    const fs::path root = home / "heroic";
    write_file(root / "legendaryConfig/legendary/installed.json",
               R"J({"Fortnite": {"title": "Fortnite", "platform": "Windows", "install_path": "/g/Fortnite"}})J");
    // Installed through a third-party store: same shape, listed after legendary's own.
    write_file(root / "legendaryConfig/legendary/third-party-installed.json",
               R"J({"Origin1": {"title": "Star Game", "platform": "Windows", "install_path": "/g/Star"},
                    "Fortnite": {"title": "Duplicate", "install_path": "/x"},
                    "DLC1": {"title": "A DLC", "is_dlc": true}})J");
    write_file(root / "zoom_store/installed.json",
               R"J({"installed": [{"appName": "zoom-42", "platform": "windows", "install_path": "/g/ZOOM/Bloodrayne"},
                                  {"appName": "zoom-43", "platform": "linux", "install_path": "/g/ZOOM/Other", "is_dlc": true}]})J");
    write_file(root / "store_cache/zoom_library.json",
               R"J({"games": [{"app_name": "zoom-42", "title": "BloodRayne", "art_square": "https://zoom/cover.jpg"}]})J");
    const auto games = heroic::list_games(root);
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].app_name, "Fortnite");
    EXPECT_EQ(games[0].title, "Fortnite");
    EXPECT_EQ(games[1].app_name, "Origin1");
    EXPECT_EQ(games[1].runner, "legendary");
    EXPECT_EQ(games[1].title, "Star Game");
    EXPECT_EQ(games[2].app_name, "zoom-42");
    EXPECT_EQ(games[2].runner, "zoom");
    EXPECT_EQ(games[2].title, "BloodRayne");
    EXPECT_EQ(games[2].platform, "windows");
    EXPECT_EQ(games[2].install_path, "/g/ZOOM/Bloodrayne");
    EXPECT_EQ(games[2].art.at("cover"), "https://zoom/cover.jpg");
    EXPECT_EQ(heroic::STORE_NAMES.at(games[2].runner), "ZOOM");
    EXPECT_EQ(heroic::launch_url("zoom", "zoom-42"), "heroic://launch?appName=zoom-42&runner=zoom");
}

}  // namespace test_discovery
