// The game page's edit model on its own, over the three-launcher home: what counts as an edit,
// when a save would change something, Undo, saving, and the re-save offer of an older Steam
// text, which Heroic and Lutris games never get.

#include "kestrune/ui/pages/game_edit.h"

#include "kestrune/service/service.h"
#include "ui/support.h"

#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/temp_dir.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_game_edit {

using namespace kestrune;
using kestrune::ui::pages::game::GameEdit;
using kestrune::ui::pages::game::SaveCopy;

// A service over a fresh three-launcher home, the editor of one game, and its edit model.
struct Fixture {
    testing_support::FixtureEnvironment env;
    testing_support::ThreeLaunchers home = testing_support::make_three_launcher_home(env.home());
    std::unique_ptr<service::Service> service;
    std::optional<service::GameEditor> editor;
    GameEdit edit;

    // The overlay's program is installed, so the global overlay reaches the games.
    void open(const std::string& key) {
        service::Environment environment = testing_support::quiet_environment();
        environment.which = [](std::string_view name) -> std::optional<std::filesystem::path> {
            if (name != "mangohud") return std::nullopt;
            return std::filesystem::path("/usr/bin") / std::string(name);
        };
        service = std::make_unique<service::Service>(env.data_dir(), environment);
        editor.emplace(service->editor(key));
    }
    void read() {
        edit.start();
        edit.read(*editor);
    }
};

// ---- the steps a case takes

void switch_on(Fixture& fx, const std::string& id) {
    fx.edit.change([&](launch::GameState& state) { state.options.push_back(id); });
}

void switch_off(Fixture& fx, const std::string& id) {
    fx.edit.change([&](launch::GameState& state) { std::erase(state.options, id); });
}

void type_arguments(Fixture& fx, std::vector<std::string> arguments) {
    fx.edit.change([&](launch::GameState& state) { state.extra_post = arguments; });
}

void undo(Fixture& fx) { fx.edit.undo(*fx.editor); }

void write(Fixture& fx, const SaveCopy& copy) {
    service::SaveOutcome outcome = fx.editor->save(copy.state, copy.stored);
    QVERIFY(outcome.written);
    fx.edit.saved(copy, std::move(outcome.now));
}

void save(Fixture& fx) { write(fx, fx.edit.save_copy()); }

void take_global(Fixture& fx, bool on) {
    fx.editor->set_uses_global(on);
    fx.edit.follow_layer(*fx.editor);
}

void steam_launch(Fixture& fx, const std::string& text) {
    testing_support::write_localconfig(fx.home.user_config, {{"1091500", text}, {"570", "-novid"}});
}

// ---- the cases

struct Case {
    const char* name;
    std::string key;
    // Runs before the game is read.
    std::function<void(Fixture&)> prepare;
    // Runs after it was read.
    std::function<void(Fixture&)> steps;
    bool edited;
    bool dirty;
    bool resave;
};

const std::vector<Case>& cases() {
    const auto none = [](Fixture&) {};
    const auto older_text = [](Fixture& fx) { steam_launch(fx, "PROTON_LOG=1 %command%"); };
    const auto global_overlay = [](Fixture& fx) {
        fx.service->global_features().set_choice("overlay", service::settings::FeatureChoice(std::string("fps")));
    };
    static const std::vector<Case> table = {
        {"Steam game as read", "1091500", none, none, false, false, false},
        {"option switched on", "1091500", none, [](Fixture& fx) { switch_on(fx, "dxvk_hud_fps"); }, true, true, false},
        {"option switched on and off again", "1091500", none,
         [](Fixture& fx) {
             switch_on(fx, "dxvk_hud_fps");
             switch_off(fx, "dxvk_hud_fps");
         },
         false, false, false},
        // The options are what is on, not the order they were switched on in.
        {"switched off and on again, now last", "1091500", none,
         [](Fixture& fx) {
             switch_on(fx, "mangohud");
             save(fx);
             switch_off(fx, "gamemode");
             switch_on(fx, "gamemode");
         },
         false, false, false},
        {"edited, then undone", "1091500", none,
         [](Fixture& fx) {
             switch_on(fx, "dxvk_hud_fps");
             type_arguments(fx, {"-skipStartScreen"});
             undo(fx);
         },
         false, false, false},
        {"edited, then saved", "1091500", none,
         [](Fixture& fx) {
             switch_on(fx, "dxvk_hud_fps");
             save(fx);
         },
         false, false, false},
        // The save took the settings as they were when it started; what came after is an edit.
        {"edited while a save waited", "1091500", none,
         [](Fixture& fx) {
             switch_on(fx, "dxvk_hud_fps");
             const SaveCopy copy = fx.edit.save_copy();
             type_arguments(fx, {"-skipStartScreen"});
             write(fx, copy);
         },
         true, true, false},
        // Offered a re-save, but not dirty: nothing of the user's is unsaved.
        {"older Steam text", "1091500", older_text, none, false, false, true},
        {"older Steam text, undone", "1091500", older_text, undo, false, false, true},
        {"older Steam text, saved", "1091500", older_text, save, false, false, false},
        {"Steam text with every variable", "1091500",
         [](Fixture& fx) {
             steam_launch(fx, "PROTON_LOG=1 %command%");
             const auto editor = fx.service->editor("1091500");
             steam_launch(fx, editor.preview(editor.read_game()));
         },
         none, false, false, false},
        {"global features on, as read", "570", global_overlay, none, false, false, false},
        {"global features no longer taken", "570", global_overlay, [](Fixture& fx) { take_global(fx, false); }, false,
         true, false},
        {"global features taken again", "570", global_overlay,
         [](Fixture& fx) {
             take_global(fx, false);
             take_global(fx, true);
         },
         false, false, false},
        {"Heroic game as read", "heroic:legendary:Fortnite", none, none, false, false, false},
        {"Heroic game edited", "heroic:legendary:Fortnite", none, [](Fixture& fx) { switch_on(fx, "dxvk_hud_fps"); },
         true, true, false},
        {"Heroic game edited, then undone", "heroic:legendary:Fortnite", none,
         [](Fixture& fx) {
             switch_on(fx, "dxvk_hud_fps");
             undo(fx);
         },
         false, false, false},
        // Heroic keeps the variables themselves: there is no older text to catch up with.
        {"Heroic game with an older logging setting", "heroic:legendary:Fortnite",
         [](Fixture& fx) {
             testing_support::write_heroic_game_config(fx.home.heroic_root, "Fortnite",
                                                       R"({"enviromentOptions": [{"key": "PROTON_LOG", "value": "1"}]})");
         },
         none, false, false, false},
        {"Lutris game as read", "lutris:8", none, none, false, false, false},
        {"Lutris game edited, then saved", "lutris:8", none,
         [](Fixture& fx) {
             switch_on(fx, "dxvk_hud_fps");
             save(fx);
         },
         false, false, false},
    };
    return table;
}

class TestGameEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cases_of_edits_undo_save_and_resave() {
        for (const Case& test : cases()) {
            Fixture fx;
            fx.open(test.key);
            test.prepare(fx);
            fx.read();
            test.steps(fx);
            if (QTest::currentTestFailed()) QFAIL(test.name);
            const auto message = [&](const char* what) { return QByteArray(test.name) + ": " + what; };
            QVERIFY2(fx.edit.edited() == test.edited, message("edited").constData());
            QVERIFY2(fx.edit.dirty() == test.dirty, message("dirty").constData());
            QVERIFY2(fx.edit.resave_offered() == test.resave, message("re-save offered").constData());
            QVERIFY2(fx.edit.settled(), message("settled").constData());
        }
    }

    // After a save the model holds what the launcher now has, exactly as a new read gives it.
    void save_takes_what_the_launcher_holds_now() {
        Fixture fx;
        fx.open("1091500");
        fx.read();
        switch_on(fx, "dxvk_hud_fps");
        save(fx);
        QCOMPARE(fx.edit.stored(), fx.service->editor("1091500").read());
        // The read names the options in the order of the text, which is no edit.
        QVERIFY(fx.edit.state().options != fx.edit.stored().state.options);
        fx.edit.read_again(*fx.editor);
        QVERIFY(!fx.edit.edited());
    }

    // A rescan keeps the edits and compares them with what the launcher holds now.
    void read_again_keeps_the_edits() {
        Fixture fx;
        fx.open("1091500");
        fx.read();
        switch_on(fx, "dxvk_hud_fps");
        steam_launch(fx, "mangohud %command%");
        fx.edit.read_again(*fx.editor);
        QCOMPARE(fx.edit.stored().launch, std::string("mangohud %command%"));
        QCOMPARE(fx.edit.state().options, (std::vector<std::string>{"gamemode", "dxvk_hud_fps"}));
        QVERIFY(fx.edit.dirty());
        // Taking the launcher's settings as they are now is no edit.
        fx.edit.change([&](launch::GameState& state) { state = fx.edit.stored().state; });
        QVERIFY(!fx.edit.edited());
        QVERIFY(!fx.edit.dirty());
    }

    // Each game shown is a generation of its own, so a save that waited for its launcher can
    // tell whether the page still shows its game; the settings start empty.
    void start_counts_the_games_shown() {
        Fixture fx;
        fx.open("1091500");
        fx.read();
        switch_on(fx, "dxvk_hud_fps");
        const SaveCopy copy = fx.edit.save_copy();
        QVERIFY(fx.edit.same_game(copy.generation));
        fx.edit.start();
        QVERIFY(!fx.edit.same_game(copy.generation));
        QCOMPARE(fx.edit.generation(), copy.generation + 1);
        QCOMPARE(fx.edit.state(), launch::GameState{});
        QVERIFY(!fx.edit.dirty());
    }
};

KESTRUNE_QTEST(TestGameEdit)

}  // namespace test_game_edit

#include "test_game_edit.moc"
