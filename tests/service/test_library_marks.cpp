#include "kestrune/base/error.h"
#include "kestrune/service/library_view.h"
#include "kestrune/service/service.h"
#include "kestrune/steam/shortcuts.h"
#include "support/home_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_library_marks {

namespace fs = std::filesystem;
namespace sc = kestrune::steam::shortcuts;
using kestrune::service::Service;
using kestrune::service::settings::Mark;
using kestrune::service::settings::Settings;
using namespace testing_support;

namespace {

struct Home {
    FixtureEnvironment env;
    ThreeLaunchers launchers = make_three_launcher_home(env.home());
    std::unique_ptr<Service> service = std::make_unique<Service>(env.data_dir(), quiet_environment());

    kestrune::service::LibraryView view() { return service->library_view(); }
    // The marks as a new start of the program reads them from the settings file.
    std::vector<std::pair<std::string, Mark>> stored() const { return Settings(env.data_dir() / "settings.json").marks(); }
    Service& restart() {
        service = std::make_unique<Service>(env.data_dir(), quiet_environment());
        return *service;
    }
};

const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);

}  // namespace

TEST(LibraryMarks, KeptInTheSettingsAcrossRescansAndRestarts) {
    Home home;
    const auto before = tree_digest(home.env.home());
    home.view().set_mark("1091500", Mark::favourite);
    home.view().set_mark("lutris:2", Mark::hidden);
    home.view().set_mark(WINDOWS_APP, Mark::favourite);
    home.view().set_mark(WINDOWS_APP, Mark::plain);
    const std::vector<std::pair<std::string, Mark>> expected = {{"1091500", Mark::favourite}, {"lutris:2", Mark::hidden}};
    EXPECT_EQ(home.stored(), expected);
    // Never in a launcher's file.
    EXPECT_EQ(tree_digest(home.env.home()), before);
    home.view().scan_games();
    EXPECT_EQ(home.view().marks().size(), 2u);
    EXPECT_EQ(home.restart().library_view().marks().at("lutris:2"), Mark::hidden);
    EXPECT_THROW(home.view().set_mark("999999", Mark::favourite), kestrune::Error);
}

TEST(LibraryMarks, GoWithTheirGameButNotWithAFailedScan) {
    Home home;
    home.view().set_mark("620", Mark::favourite);
    home.view().set_mark("lutris:1", Mark::hidden);
    home.view().set_mark("1091500", Mark::favourite);
    // Portal 2 is uninstalled: its mark goes with the rescan, and with the next save for good.
    fs::remove(home.launchers.second_library / "appmanifest_620.acf");
    home.view().scan_games();
    EXPECT_FALSE(home.view().marks().count("620"));
    home.view().set_mark("1091500", Mark::plain);
    EXPECT_EQ(home.stored(), (std::vector<std::pair<std::string, Mark>>{{"lutris:1", Mark::hidden}}));
    // Lutris cannot be read for now (a broken database): its games are missing, not gone.
    const fs::path db = home.launchers.lutris_data / "pga.db";
    const std::string bytes = read_file(db);
    write_file(db, "not a database");
    home.restart();
    home.view().set_mark("1091500", Mark::favourite);
    write_file(db, bytes);
    home.view().scan_games();
    EXPECT_EQ(home.view().marks().count("lutris:1"), 1u);
}

TEST(LibraryMarks, OnlyAGameAddedHereCanBeRemovedFromSteam) {
    Home home;
    // The fixture's shortcuts were made by somebody else.
    EXPECT_FALSE(home.view().added_here(WINDOWS_APP));
    EXPECT_THROW(home.view().remove_from_steam(WINDOWS_APP), kestrune::Error);
    EXPECT_THROW(home.view().remove_from_steam("1091500"), kestrune::Error);

    const fs::path file = sc::shortcuts_path(home.launchers.steam_root, ThreeLaunchers::USER);
    const std::string before = read_file(file);
    const auto added = home.view().add_game("My Game", home.env.home() / "games" / "my game" / "run.sh");
    ASSERT_TRUE(home.view().library()->find(added.key));
    EXPECT_TRUE(home.view().added_here(added.key));
    // The record survives a restart; the game can be marked like any other.
    EXPECT_TRUE(home.restart().library_view().added_here(added.key));
    home.view().set_mark(added.key, Mark::favourite);

    home.view().remove_from_steam(added.key);
    EXPECT_FALSE(home.view().library()->find(added.key));
    EXPECT_FALSE(home.view().added_here(added.key));
    EXPECT_FALSE(home.view().marks().count(added.key));
    // The file is back to what it was, byte for byte, with a backup of each write beside it.
    EXPECT_EQ(read_file(file), before);
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        backups += entry.path().filename().string().starts_with("shortcuts_backup_");
    }
    EXPECT_GE(backups, 1);
    EXPECT_THROW(home.view().remove_from_steam(added.key), kestrune::Error);
}

}  // namespace test_library_marks
