// The first save of a Heroic or Lutris game that had no file of its own leaves a History entry
// like every later save, and restoring it gives the game back what it had before: nothing of its
// own, the launcher's defaults.

#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/library_view.h"
#include "kestrune/service/service.h"
#include "support/home_fixtures.h"
#include "support/service_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace test_first_save_history {

namespace {

using namespace testing_support;
using kestrune::launch::GameState;

struct Launcher {
    const char* name;
    std::string key;
    fs::path (*file)(const ThreeLaunchers&);  // the game's own file, not there at the start
    const char* suffix;                       // of its dated backups
};

const std::vector<Launcher>& launchers() {
    static const std::vector<Launcher> table = {
        {"Heroic game", "heroic:gog:1207664663",
         [](const ThreeLaunchers& h) { return h.heroic_root / "GamesConfig" / "1207664663.json"; }, ".json.bak"},
        {"Lutris game", "lutris:8",
         [](const ThreeLaunchers& h) { return h.lutris_config / "games" / "plain-wine-1700000008.yml"; }, ".yml.bak"},
    };
    return table;
}

// The dated backups beside `file`.
std::vector<fs::path> dated_backups(const fs::path& file, const std::string& suffix) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(file.stem().string() + "_backup_") && name.ends_with(suffix)) out.push_back(entry.path());
    }
    return out;
}

void wait_for_next_second() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

TEST(ServiceFirstSave, LeavesAHistoryEntryThatRestoresNothingOfItsOwn) {
    for (const auto& launcher : launchers()) {
        SCOPED_TRACE(launcher.name);
        ServiceHome home;
        const fs::path file = launcher.file(home.launchers());
        fs::remove(file);
        auto& service = home.service();
        auto editor = service.editor(launcher.key);
        const GameState before = editor.read_game();
        const std::string preview_before = editor.preview(before);
        ASSERT_FALSE(editor.has_backups());

        GameState mine = before;
        mine.values.fps_limit = 60;
        mine.extra_post = {"-mine"};
        editor.save_game(mine);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_TRUE(service.library_view().tuned_ids().count(launcher.key));

        // One entry, for the state before the save: nothing of the game's own.
        EXPECT_TRUE(editor.has_backups());
        const auto list = editor.backups();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(list[0].usable) << list[0].reason;
        EXPECT_EQ(list[0].file, file.filename().string());
        EXPECT_EQ(list[0].differs, (std::vector<std::string>{"Frame cap off → 60", "extra arguments `-mine` added"}));
        EXPECT_EQ(dated_backups(file, launcher.suffix), std::vector<fs::path>{list[0].path});
        EXPECT_EQ(read_file(list[0].path), "{}\n");

        wait_for_next_second();  // the restore's own backup gets a name of its own
        editor.restore(list[0].path);
        EXPECT_EQ(editor.read_game(), before);
        EXPECT_EQ(editor.preview(editor.read_game()), preview_before);
        EXPECT_FALSE(service.library_view().tuned_ids().count(launcher.key));
        // The restore is a save too: the settings it replaced are an entry now, and the state
        // before Kestrune stays one.
        const auto after = editor.backups();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].differs, (std::vector<std::string>{"Frame cap 60 → off", "extra arguments `-mine` removed"}));
        EXPECT_TRUE(after[1].differs.empty());
        EXPECT_EQ(after[1].path, list[0].path);
    }
}

// What the game runs with after the restore is what the launcher gave it before Kestrune
// wrote a file: Heroic's effective settings, Lutris's GameMode, MangoHud and arguments.
TEST(ServiceFirstSave, RestoringItGivesTheLaunchersDefaultsBack) {
    ServiceHome home;
    const ThreeLaunchers& h = home.launchers();
    const fs::path lutris_file = h.lutris_config / "games" / "plain-wine-1700000008.yml";
    fs::remove(lutris_file);
    const auto heroic_before = kestrune::heroic::effective_settings(h.heroic_root, "1207664663");
    auto& service = home.service();
    const auto install = kestrune::lutris::find_install().value();
    const auto row = *service.library_view().library()->find("lutris:8")->ref;
    const auto lutris_before = kestrune::lutris::read(install, row, {}, false);

    for (const std::string key : {"heroic:gog:1207664663", "lutris:8"}) {
        auto editor = service.editor(key);
        GameState mine = editor.read_game();
        mine.options.push_back("mangohud");
        mine.extra_post = {"-mine"};
        editor.save_game(mine);
        wait_for_next_second();
        editor.restore(editor.backups().at(0).path);
    }
    EXPECT_EQ(kestrune::heroic::effective_settings(h.heroic_root, "1207664663"), heroic_before);
    EXPECT_EQ(kestrune::lutris::read(install, row, {}, false), lutris_before);
}

}  // namespace test_first_save_history
