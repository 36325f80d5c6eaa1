// The game editor: one game's page of the service, for as long as the game is in the library.

#include "kestrune/service/proton_choice.h"
#include "kestrune/service/service.h"
#include "kestrune/base/error.h"
#include "support/home_fixtures.h"

#include <gtest/gtest.h>

namespace test_editor {

namespace {

using namespace testing_support;
using kestrune::service::GameEditor;
using kestrune::launch::GameState;
using kestrune::launch::ToolVendor;

// Compares a game editor with the service that made it: for the same game both must give the same
// answers. Each test lays out a home with the three launchers, creates a service on it and asks
// that service for an editor by key. The editor keeps working on the live service and not on a
// copy, so what is set through it reaches the settings file, and a rescan decides whether its game
// still exists.
const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);

TEST(GameEditor, AnUnknownKeyHasNoEditor) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    try {
        // A try block is used because the message is checked too, which EXPECT_THROW cannot do. If
        // the call returns, FAIL ends the test.
        service->editor("no-such-game");
        FAIL() << "expected an error";
    } catch (const kestrune::Error& error) {
        EXPECT_STREQ(error.what(), "There is no game no-such-game in the library.");
    }
}

// An editor kept across a rescan and a Proton change of its game answers for the game as it is
// now, exactly as an editor made afresh does: it takes its game from the current library.
TEST(GameEditor, AKeptEditorAnswersAsAFreshOne) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    const std::vector<std::string> keys = {"570", "1091500", WINDOWS_APP, "heroic:gog:1207664663", "lutris:1"};
    std::vector<GameEditor> kept;
    for (const auto& key : keys) kept.push_back(service->editor(key));
    service->scan_games();
    service->editor(WINDOWS_APP).set_proton(std::nullopt);  // a non-Steam game's entry changes with its tool
    for (const GameEditor& editor : kept) {
        const std::string& key = editor.key();
        const GameEditor fresh = service->editor(key);
        EXPECT_EQ(editor.game().name, fresh.game().name) << key;
        EXPECT_EQ(editor.game().runtime, fresh.game().runtime) << key;
        const GameState state = editor.read_game();
        EXPECT_EQ(state, fresh.read_game()) << key;
        EXPECT_EQ(editor.read(), fresh.read()) << key;
        EXPECT_EQ(editor.preview(state), fresh.preview(state)) << key;
        EXPECT_EQ(editor.current_string(), fresh.current_string()) << key;
        EXPECT_EQ(editor.proton_for(), fresh.proton_for()) << key;
        EXPECT_EQ(editor.can_change_proton(), fresh.can_change_proton()) << key;
        EXPECT_EQ(editor.native_capable(), fresh.native_capable()) << key;
        EXPECT_EQ(editor.needs_closing(), fresh.needs_closing()) << key;
        EXPECT_EQ(editor.launch_url(), fresh.launch_url()) << key;
        EXPECT_EQ(editor.play_stats(), fresh.play_stats()) << key;
        EXPECT_EQ(editor.game_folder(), fresh.game_folder()) << key;
        EXPECT_EQ(editor.recommended(), fresh.recommended()) << key;
        EXPECT_EQ(editor.has_recommendation(), fresh.has_recommendation()) << key;
        EXPECT_EQ(editor.profile().has_value(), service->library_view().has_profile(key)) << key;
        EXPECT_EQ(editor.layer(), fresh.layer()) << key;
        for (const char* id : {"anti_lag", "proton_log", "mangohud", "no_such_option"}) {
            EXPECT_EQ(editor.fits_game(id), fresh.fits_game(id)) << key << " " << id;
            EXPECT_EQ(editor.tool_ok(id), fresh.tool_ok(id)) << key << " " << id;
            EXPECT_EQ(editor.usable_for(id), fresh.usable_for(id)) << key << " " << id;
            EXPECT_EQ(editor.why_not(id), fresh.why_not(id)) << key << " " << id;
        }
    }
    EXPECT_EQ(kept[2].proton_for(), (kestrune::service::ProtonChoice{std::nullopt, ToolVendor::none}));  // sees the change
    const GameEditor valve = service->editor("1091500");
    GameState state;
    state.options = {"fsr4_upgrade"};
    EXPECT_EQ(valve.proton_warnings(state), kestrune::service::proton_warnings(*quiet_core(env), state, ToolVendor::valve));
    EXPECT_TRUE(service->editor("570").proton_warnings(state).empty());  // GE-Proton carries it
    EXPECT_EQ(&valve.options(), &service->options());
    EXPECT_EQ(valve.simple_groups(), service->simple_groups());
}

TEST(GameEditor, OptingOutOfTheGlobalFeatures) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    GameEditor editor = service->editor("570");
    EXPECT_TRUE(editor.uses_global());
    editor.set_uses_global(false);
    EXPECT_FALSE(editor.uses_global());
    EXPECT_FALSE(editor.layer());
    // Stored at once, under the game's key.
    EXPECT_EQ(kestrune::service::settings::Settings(env.data_dir() / "settings.json").global_excluded(), std::vector<std::string>{"570"});
    editor.set_uses_global(true);
    EXPECT_TRUE(editor.layer());
}

// A page may keep its editor across a rescan: it follows the game while the game is there, and
// every call about the game fails with the usual error once a rescan dropped it.
TEST(GameEditor, AGameThatVanishedAfterARescan) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    GameEditor editor = service->editor("620");
    EXPECT_EQ(editor.game().name, "Portal 2");
    service->scan_games();
    EXPECT_EQ(editor.read_game(), GameState{});  // still there

    fs::remove(home.second_library / "appmanifest_620.acf");
    service->scan_games();
    ASSERT_FALSE(service->library()->find("620"));
    const GameEditor& gone = editor;
    EXPECT_THROW(gone.game(), kestrune::Error);
    EXPECT_THROW(gone.read_game(), kestrune::Error);
    EXPECT_THROW(gone.preview(GameState{}), kestrune::Error);
    EXPECT_THROW(gone.current_string(), kestrune::Error);
    EXPECT_THROW(editor.save_game(GameState{}), kestrune::Error);
    EXPECT_THROW(gone.why_not("mangohud"), kestrune::Error);
    EXPECT_THROW(gone.usable_for("mangohud"), kestrune::Error);
    EXPECT_THROW(gone.recommended_state(), kestrune::Error);
    EXPECT_THROW(gone.proton_for(), kestrune::Error);
    EXPECT_THROW(editor.set_proton("GE-Proton9-20"), kestrune::Error);
    EXPECT_THROW(gone.needs_closing(), kestrune::Error);
    EXPECT_THROW(gone.launch_url(), kestrune::Error);
    EXPECT_THROW(gone.play_stats(), kestrune::Error);
    EXPECT_THROW(gone.uses_global(), kestrune::Error);
    EXPECT_THROW(editor.set_uses_global(false), kestrune::Error);
    EXPECT_THROW(gone.layer(), kestrune::Error);
    EXPECT_THROW(gone.proton_warnings(GameState{}), kestrune::Error);
    EXPECT_THROW(gone.game_folder(), kestrune::Error);
    // What does not concern the game still answers.
    EXPECT_FALSE(gone.options().empty());
    EXPECT_TRUE(gone.known_wrapper("gamemoderun"));
    EXPECT_FALSE(gone.compat_tools().empty());

    // Nothing was written for it.
    EXPECT_TRUE(kestrune::service::settings::Settings(env.data_dir() / "settings.json").global_excluded().empty());
}

}  // namespace

}  // namespace test_editor
