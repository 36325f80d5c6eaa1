// The game editor: one game's page of the service, for as long as the game is in the library.

#include "kestrune/service/app.h"
#include "kestrune/base/error.h"
#include "support/home_fixtures.h"

#include <gtest/gtest.h>

namespace test_editor {

namespace {

using namespace testing_support;
using kestrune::app::GameEditor;
using kestrune::launch::GameState;

const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);

TEST(GameEditor, AnUnknownKeyHasNoEditor) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    try {
        service->editor("no-such-game");
        FAIL() << "expected an error";
    } catch (const kestrune::Error& error) {
        EXPECT_STREQ(error.what(), "There is no game no-such-game in the library.");
    }
}

// The editor answers for its game what the service answers for the game's key.
TEST(GameEditor, AnswersForItsGame) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    for (const std::string& key : std::vector<std::string>{"570", "1091500", WINDOWS_APP, "heroic:gog:1207664663", "lutris:1"}) {
        const GameEditor editor = service->editor(key);
        EXPECT_EQ(editor.key(), key);
        EXPECT_EQ(editor.game().name, service->game(key).name) << key;
        const GameState state = editor.read_game();
        EXPECT_EQ(state, service->read_game(key)) << key;
        EXPECT_EQ(editor.preview(state), service->preview(key, state)) << key;
        EXPECT_EQ(editor.current_string(), service->current_string(key)) << key;
        EXPECT_EQ(editor.proton_for(), service->proton_for(key)) << key;
        EXPECT_EQ(editor.can_change_proton(), service->can_change_proton(key)) << key;
        EXPECT_EQ(editor.native_capable(), service->native_capable(key)) << key;
        EXPECT_EQ(editor.needs_closing(), service->needs_closing(std::vector<std::string>{key})) << key;
        EXPECT_EQ(editor.launch_url(), service->launch_url(key)) << key;
        EXPECT_EQ(editor.play_stats(), service->play_stats(key)) << key;
        EXPECT_EQ(editor.game_folder(), service->game_folder(key)) << key;
        EXPECT_EQ(editor.recommended(), service->recommended(key)) << key;
        EXPECT_EQ(editor.has_recommendation(), service->has_recommendation(key)) << key;
        EXPECT_EQ(editor.profile().has_value(), service->has_profile(key)) << key;
        EXPECT_EQ(editor.layer(), service->layer_for(key)) << key;
        for (const char* id : {"anti_lag", "proton_log", "mangohud", "no_such_option"}) {
            EXPECT_EQ(editor.fits_game(id), service->fits_game(id, key)) << key << " " << id;
            EXPECT_EQ(editor.tool_ok(id), service->tool_ok(id, key)) << key << " " << id;
            EXPECT_EQ(editor.usable_for(id), service->usable_for(id, key)) << key << " " << id;
            EXPECT_EQ(editor.why_not(id), service->why_not(id, key)) << key << " " << id;
        }
    }
    const GameEditor valve = service->editor("1091500");
    GameState state;
    state.options = {"fsr4_upgrade"};
    EXPECT_EQ(valve.proton_warnings(state), service->proton_warnings(state, "valve"));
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
    EXPECT_EQ(kestrune::settings::Settings(env.data_dir() / "settings.json").global_excluded(), std::vector<std::string>{"570"});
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
    ASSERT_FALSE(service->has_game("620"));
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
    EXPECT_TRUE(kestrune::settings::Settings(env.data_dir() / "settings.json").global_excluded().empty());
}

}  // namespace

}  // namespace test_editor
