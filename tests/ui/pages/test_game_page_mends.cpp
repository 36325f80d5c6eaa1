// The game page never loses the user's settings, never reports a failure as success and
// never lets an error out of a slot. Each case names the fault it guards against.

#include "ui/pages/test_game_page_support.h"
#include "ui/support.h"

#include "kestrune/base/error.h"

#include <QSignalSpy>

namespace test_game_page_mends {

using namespace test_game_page_support;
using namespace kestrune;
using namespace kestrune::ui;

// Writes every game with the global features, as the graphics page does; the fixture's Lutris
// game whose file would lie outside Lutris's folder is reported and skipped.
void apply_to_all(PageFixture& fx) {
    try {
        fx.service().global_features().apply_global_to_all();
    } catch (const kestrune::Error& error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("Escaper")));
    }
}

class TestGamePageMends : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { dialogs::reset(); }

    // A gamescope drop-down that shows its first entry only because the settings had no value
    // there must not write that entry when another sub-row changes.
    void gamescope_sub_row_writes_only_its_own_setting() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "gamescope -W 2560 -H 1440 -f -- %command%"}});
        fx.open("620");
        QCOMPARE(fx.row(QStringLiteral("Refresh Rate"))->combo()->currentText(), QStringLiteral("30 Hz"));
        fx.click_switch(fx.row(QStringLiteral("HDR in Gamescope")));
        QCOMPARE(fx.preview(), QStringLiteral("gamescope -W 2560 -H 1440 -f --hdr-enabled -- %command%"));

        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "gamescope -r 90 -- %command%"}});
        fx.open("620");
        fx.click_switch(fx.row(QStringLiteral("Fullscreen")));
        QCOMPARE(fx.preview(), QStringLiteral("gamescope -r 90 -f -- %command%"));
    }

    // A Super Resolution preset on gamescope settings without a screen size takes the defaults'
    // size and writes it with the render size.
    void preset_without_screen_size() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "gamescope -r 90 -- %command%"}});
        fx.open("620");
        QVERIFY(PageFixture::choose(fx.row(QStringLiteral("Super Resolution")), QStringLiteral("Quality")));
        QVERIFY(fx.preview().contains(QStringLiteral("-W 1920 -H 1080")));
        QVERIFY(fx.preview().contains(QStringLiteral("-w 1280 -h 720")));
        QVERIFY(fx.preview().contains(QStringLiteral("-r 90")));
        QCOMPARE(fx.row(QStringLiteral("Super Resolution"))->combo()->currentText(), QStringLiteral("Quality"));
    }

    // The user edited the game in Steam while the page was open; Steam writes that when it
    // quits. The save must not overwrite it: the page shows Steam's settings and says so.
    void save_does_not_overwrite_a_change_made_in_the_launcher() {
        PageFixture fx;
        StandInSteam steam;
        steam.on_close = [&] {
            testing_support::write_localconfig(fx.launchers().user_config, {{"1091500", "mangohud %command% -skipStartScreen"}});
        };
        steam.install();
        QSignalSpy saved(fx.page.get(), &GamePage::saved);
        fx.open("1091500");
        fx.click_switch(fx.group_row(QStringLiteral("hdr")));
        dialogs::answer_next(true);
        QVERIFY(!fx.page->save());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(fresh_service(fx)->editor("1091500").current_string(), std::string("mangohud %command% -skipStartScreen"));
        QCOMPARE(fx.preview(), QStringLiteral("mangohud %command% -skipStartScreen"));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.back().title, QStringLiteral("Not saved"));
        QVERIFY(!fx.statuses.last().startsWith(QStringLiteral("✓")));
    }

    // While the save waits for Steam, the window moves on to another game: the save still
    // writes the game and the settings it started with, and the page keeps showing the other.
    void save_writes_what_it_started_with() {
        PageFixture fx;
        StandInSteam steam;
        steam.on_close = [&] { fx.open("620"); };
        steam.install();
        QSignalSpy saved(fx.page.get(), &GamePage::saved);
        fx.open("1091500");
        fx.click_switch(fx.group_row(QStringLiteral("overlay")));
        const QString edited = fx.preview();
        dialogs::answer_next(true);
        QVERIFY(fx.page->save());
        QCOMPARE(saved.at(0).at(0).toString(), QStringLiteral("1091500"));
        QCOMPARE(QString::fromStdString(fresh_service(fx)->editor("1091500").current_string()), edited);
        QCOMPARE(fresh_service(fx)->editor("620").current_string(), std::string());
        QCOMPARE(fx.page->app_id(), QStringLiteral("620"));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Saved Cyberpunk 2077. Press Launch Game or start it from Steam."));
    }

    void proton_change_applies_to_the_game_it_started_on() {
        PageFixture fx;
        StandInSteam steam;
        steam.on_close = [&] { fx.open("620"); };
        steam.install();
        fx.open("1091500");
        dialogs::answer_next(true);
        QVERIFY(PageFixture::choose(fx.proton_combo(), QStringLiteral("GE-Proton9-20")));
        auto fresh = fresh_service(fx);
        QCOMPARE(fresh->editor("1091500").proton_for().tool, std::optional<std::string>("GE-Proton9-20"));
        QCOMPARE(fresh->editor("620").proton_for().tool, std::optional<std::string>());
        QCOMPARE(fx.page->app_id(), QStringLiteral("620"));
        QVERIFY(fx.proton_combo()->currentText().startsWith(QStringLiteral("Steam default")));
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Cyberpunk 2077 now uses GE-Proton9-20."));
    }

    // A library reload (after applying the global features) keeps unsaved edits, compares them
    // with what the launcher holds now, and a save afterwards goes through.
    void library_reload_keeps_unsaved_edits() {
        PageFixture fx;
        fx.open("1091500");
        fx.click_switch(fx.group_row(QStringLiteral("hdr")));
        const QString edited_without_global = fx.preview();
        fx.service().global_features().set_choice("overlay", service::settings::FeatureChoice(std::string("fps")));
        apply_to_all(fx);
        fx.service().scan_games();
        QVERIFY(fx.page->library_reloaded());
        QVERIFY(fx.group_row(QStringLiteral("hdr"))->toggle()->isChecked());
        QVERIFY(fx.preview().contains(QStringLiteral("MANGOHUD=1")));
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
        QVERIFY(edited_without_global != fx.preview());
        QVERIFY(fx.page->save());
        QCOMPARE(QString::fromStdString(fresh_service(fx)->editor("1091500").current_string()), fx.preview());

        // Without edits a reload simply reads the game again.
        fx.service().global_features().set_choice("overlay", service::settings::FeatureChoice(std::string("off")));
        apply_to_all(fx);
        fx.service().scan_games();
        QVERIFY(fx.page->library_reloaded());
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        QVERIFY(!fx.preview().contains(QStringLiteral("MANGOHUD")));
    }

    // A configuration folder that cannot be made no longer stops the preview (working out the
    // launch writes nothing): only the save whose launch names a file there fails, says why in
    // its box, and leaves Steam's file and the page's unsaved state as they were.
    void unmakeable_configuration_folder_fails_only_the_save_that_needs_it() {
        MachineSetup setup;
        setup.layers = {"vkbasalt"};
        PageFixture fx(setup);
        fx.open("620");
        const fs::path config = fx.home() / ".config" / "kestrune";
        fs::remove_all(config);
        std::ofstream(config) << "not a folder";
        fx.click_switch(fx.row(QStringLiteral("Image Sharpening")));
        QVERIFY(fx.preview().contains(QStringLiteral("kestrune-cas-50.conf")));
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
        QVERIFY(fx.button(QStringLiteral("Save to Steam"))->isEnabled());

        const auto steam_before = testing_support::tree_digest(fx.launchers().user_config);
        QVERIFY(!fx.page->save());
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].kind, QStringLiteral("critical"));
        QVERIFY(shown[0].text.contains(QStringLiteral("Could not create the configuration folder ")));
        QVERIFY(testing_support::tree_digest(fx.launchers().user_config) == steam_before);
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));

        fs::remove(config);
        QVERIFY(fx.page->save());
        QCOMPARE(testing_support::read_file(config / "kestrune-cas-50.conf"),
                 std::string("effects = cas\ncasSharpness = 0.50\n"));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
    }

    // The shown game is gone after a rescan: back to the grid, and the status says why.
    void game_gone_after_rescan_goes_back() {
        PageFixture fx;
        QSignalSpy back(fx.page.get(), &GamePage::back);
        fx.open("620");
        fs::remove(fx.launchers().second_library / "appmanifest_620.acf");
        fx.service().scan_games();
        QVERIFY(!fx.page->library_reloaded());
        QCOMPARE(back.count(), 1);
        QCOMPARE(fx.statuses.last(), QStringLiteral("Portal 2 is no longer installed."));
        QCOMPARE(fx.page->app_id(), QString());
        fx.page->sync();  // nothing left to show, and nothing fails
    }
};

KESTRUNE_QTEST(TestGamePageMends)

}  // namespace test_game_page_mends

#include "test_game_page_mends.moc"
