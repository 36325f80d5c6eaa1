// Whole journeys on the game page, one per launcher: open a game, switch an option and a
// group, save past a running launcher, find exactly the preview in the launcher's file, Undo,
// Optimize, Super Resolution, launching, and changing the Proton.

#include "ui/pages/test_game_page_support.h"
#include "ui/support.h"

#include "kestrune/ui/url_handlers.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QUrl>

namespace test_game_page_journey {

using namespace test_game_page_support;
using namespace kestrune;
using namespace kestrune::ui;

// Receives the launch addresses the page hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // `desktop_knows`: what the desktop's table of link programs says of the schemes.
    explicit UrlCatcher(std::optional<bool> desktop_knows = true) {
        // From here QDesktopServices::openUrl() passes these schemes to this object's slot instead
        // of a desktop program. The slot is found by its name, so renaming open() means changing
        // this string too.
        for (const char* scheme : {"steam", "heroic", "lutris"}) QDesktopServices::setUrlHandler(scheme, this, "open");
        // The same answer is given for each scheme: true for a known program, false for none,
        // nullopt for no answer either way.
        kestrune::ui::url_handlers::set_check([desktop_knows](const QString&) { return desktop_knows; });
    }
    // Both registrations are global to the process and would outlive the test that made this
    // object. Setting an empty function takes the replaced check away again.
    ~UrlCatcher() override {
        for (const char* scheme : {"steam", "heroic", "lutris"}) QDesktopServices::unsetUrlHandler(scheme);
        kestrune::ui::url_handlers::set_check({});
    }
    // Addresses in the order they arrived; tests use the size to tell whether a click launched
    // anything.
    QStringList opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

// The edits every journey makes: an option from the Expert list and a group row.
void switch_option_and_group(PageFixture& fx, const QString& option, const QString& group) {
    // The expanders are opened before the search field is used. A failed check in this helper
    // returns from the helper alone: the test is marked as failed, but its caller carries on.
    fx.open_expanders();
    PageFixture::type(fx.field(QStringLiteral("Search every setting")), option);
    fx.click_switch(fx.option_row(option));
    // The search is cleared before the group row is used, so the page is no longer narrowed to the
    // one option.
    PageFixture::type(fx.field(QStringLiteral("Search every setting")), QString());
    fx.click_switch(fx.group_row(group));
    QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
    QVERIFY(fx.button(QStringLiteral("Undo"))->isEnabled());
}

// What the launcher's files hold, read by a service that never saw the page, is the preview.
void stored_matches_preview(PageFixture& fx, const std::string& key) {
    // Reading the files through a new service proves that the save reached the disk; the page's
    // own service could answer from what it already holds.
    auto fresh = fresh_service(fx);
    // The settings read back are rendered with the same preview() call for every launcher, so one
    // comparison serves files of different formats.
    QCOMPARE(QString::fromStdString(fresh->editor(key).preview(fresh->editor(key).read_game())), fx.preview());
    // The launcher's name comes from the game itself, so a non-Steam game in Steam expects "Saved
    // to Steam" as well.
    QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to ") + QString::fromStdString(fresh->editor(key).game().launcher()));
}

// Switches a Super Resolution preset on and off and expects the exact line from before. The caller
// must come with Gamescope off: Disabled keeps a Gamescope that has settings of its own, and the
// last comparison would then mean something else.
void presets_and_back(PageFixture& fx) {
    const QString before = fx.preview();
    Row* upscale = fx.row(QStringLiteral("Super Resolution"));
    QVERIFY(PageFixture::choose(upscale, QStringLiteral("Balanced")));
    QVERIFY(fx.preview().contains(QStringLiteral("-w 1128 -h 634")));
    QVERIFY(fx.preview().contains(QStringLiteral("-F fsr")));
    QVERIFY(PageFixture::choose(upscale, QStringLiteral("Disabled")));
    QCOMPARE(fx.preview(), before);
}

// Follows a game of each launcher from opening through editing and saving to launching. The tests
// queue answers for the coming dialogs first and then click, because the dialogs take their
// answers while the click is handled. After a save or a change of Proton they read the launcher's
// files again through a fresh service or directly, so that what the page shows is held against
// what was written. StandInSteam plays the running launcher and counts requests to close it, and
// UrlCatcher collects launch addresses.
class TestGamePageJourney : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Clears queued answers and recorded dialogs, so a leftover answer cannot confirm a question
    // in the next test.
    void init() { dialogs::reset(); }

    void steam_game() {
        PageFixture fx;
        StandInSteam steam;
        steam.install();
        // The spy has to exist before the save, since it records only signals sent after it was
        // made.
        QSignalSpy saved(fx.page.get(), &GamePage::saved);
        fx.open("1091500");
        switch_option_and_group(fx, QStringLiteral("dxvk_hud_fps"), QStringLiteral("overlay"));
        // The order matters and is compared exactly: variables first, then the wrappers, then
        // %command%. gamemoderun comes from the stored line, the other two from the clicks.
        QCOMPARE(fx.preview(), QStringLiteral("DXVK_HUD=fps gamemoderun mangohud %command%"));

        dialogs::answer_next(true);  // "Close Steam and save"
        fx.click(fx.button(QStringLiteral("Save to Steam")));
        // One save makes one request to close Steam and sends one saved signal, which carries the
        // game's key.
        QCOMPARE(steam.close_requests, 1);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), QStringLiteral("1091500"));
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Saved Cyberpunk 2077. Press Launch Game or start it from Steam."));
        // This compares the raw stored string; the helper on the next line compares the settings
        // parsed from it.
        QCOMPARE(QString::fromStdString(fresh_service(fx)->editor("1091500").current_string()), fx.preview());
        stored_matches_preview(fx, "1091500");

        // Undo after another change goes back to what was saved.
        fx.click_switch(fx.group_row(QStringLiteral("overlay")));
        // The group was switched off after the save, so Undo has to bring mangohud back from the
        // saved line, not return to the line the test started with.
        fx.click(fx.button(QStringLiteral("Undo")));
        QCOMPARE(fx.preview(), QStringLiteral("DXVK_HUD=fps gamemoderun mangohud %command%"));

        fx.click(fx.button(QStringLiteral("✦  Optimize")));
        const QString optimized = fx.preview();
        fx.click(fx.button(QStringLiteral("✦  Optimize")));
        // Pressing Optimize again must change nothing.
        QCOMPARE(fx.preview(), optimized);
        // Starts from the optimized, unsaved line, so the preset has to come off without
        // disturbing other edits.
        presets_and_back(fx);
    }

    // Without a program for the launch address nothing starts, and the page says so.
    void launch_without_a_handler_says_so_data() {
        // Qt Test calls the function with the _data suffix first and then runs the test once per
        // row. QFETCH finds a column by its name, so the names here and there must match.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("steam") << "1091500" << "No program is set to open steam:// links — start the game from Steam.";
        QTest::newRow("heroic") << "heroic:legendary:Fortnite" << "No program is set to open heroic:// links — start the game from Heroic.";
        QTest::newRow("lutris") << "lutris:8" << "No program is set to open lutris: links — start the game from Lutris.";
    }
    // Covers two ways of finding no program, both ending in the same message: a check that gives
    // no answer, and one that says no.
    void launch_without_a_handler_says_so() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        PageFixture fx;
        fx.open(key.toStdString());
        {
            // Nothing takes the address.
            kestrune::ui::url_handlers::set_check([](const QString&) { return std::nullopt; });
            fx.click(fx.button(QStringLiteral("▶  Launch Game")));
            // The replaced check is global, so it is taken away before the comparison below, which
            // would leave the function on a failure.
            kestrune::ui::url_handlers::set_check({});
            QCOMPARE(fx.statuses.last(), text);
        }
        // The desktop's table has no program for it: the address is not even handed on.
        UrlCatcher urls(false);
        // This catcher would accept the address if it were handed on, so an empty list proves that
        // the page stopped at the check's answer.
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));
        QCOMPARE(fx.statuses.last(), text);
        QVERIFY(urls.opened.isEmpty());
    }

    // Goes through the answers to the question before launching. The number of caught addresses is
    // the measure: 1 after the first launch, still 1 after Cancel, 2 after playing without saving,
    // still 2 when Steam may not be closed, and 3 after a completed save.
    void steam_game_launch_choices() {
        PageFixture fx;
        UrlCatcher urls;
        StandInSteam steam;
        steam.install();
        fx.open("1091500");
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));  // nothing changed: no question
        QCOMPARE(urls.opened, QStringList{QStringLiteral("steam://rungameid/1091500")});
        QCOMPARE(fx.statuses.last(), QStringLiteral("Starting Cyberpunk 2077 through Steam…"));

        fx.click_switch(fx.group_row(QStringLiteral("overlay")));
        // The answer is the button's position in the list checked below: 0 saves and plays, 1
        // plays without saving, 2 cancels.
        dialogs::answer_next_choice(2);  // Cancel
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));
        QCOMPARE(urls.opened.size(), 1);
        const auto asked = dialogs::take_shown();
        // One dialog in total, so the first launch, made without edits, asked nothing.
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].title, QStringLiteral("Save before playing?"));
        QCOMPARE(asked[0].text, QStringLiteral("You changed settings for <b>Cyberpunk 2077</b>. Save them first?"));
        QCOMPARE(asked[0].buttons, (QStringList{QStringLiteral("Save and play"), QStringLiteral("Play without saving"),
                                                QStringLiteral("Cancel")}));

        dialogs::answer_next_choice(1);  // Play without saving: the edits stay
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));
        QCOMPARE(urls.opened.size(), 2);
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
        // The file still holds the line from before the edits, although the game was launched.
        QCOMPARE(fresh_service(fx)->editor("1091500").current_string(), std::string("gamemoderun %command%"));

        // Two dialogs follow each other here, the choice first and then closing Steam. Refusing
        // the second stops the save, and the launch must stop with it, or the game would start
        // with old settings.
        dialogs::answer_next_choice(0);  // Save and play, but Steam is not closed: no launch
        dialogs::answer_next(false);
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));
        QCOMPARE(urls.opened.size(), 2);

        dialogs::answer_next_choice(0);
        dialogs::answer_next(true);
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));
        QCOMPARE(urls.opened.size(), 3);
        // The launch counted above came with a finished save: the file now equals the preview.
        QCOMPARE(fresh_service(fx)->editor("1091500").current_string(), fx.preview().toStdString());
    }

    void steam_game_proton_change() {
        PageFixture fx;
        StandInSteam steam;
        steam.install();
        fx.open("1091500");
        QComboBox* proton = fx.proton_combo();
        QVERIFY(fx.shown(proton));
        QCOMPARE(proton->currentText(), QStringLiteral("Steam default (Proton 9.0)"));
        // The entry already chosen does nothing.
        PageFixture::choose(proton, QStringLiteral("Steam default (Proton 9.0)"));
        // No request to close Steam means the page did not start a write for the entry already
        // chosen.
        QCOMPARE(steam.close_requests, 0);

        // Unlike the switches on the page, a new Proton is written as soon as it is chosen, so the
        // question about Steam comes without pressing Save.
        dialogs::answer_next(true);
        QVERIFY(PageFixture::choose(proton, QStringLiteral("GE-Proton9-20")));
        QCOMPARE(steam.close_requests, 1);
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Cyberpunk 2077 now uses GE-Proton9-20."));
        QCOMPARE(fresh_service(fx)->editor("1091500").proton_for().tool, std::optional<std::string>("GE-Proton9-20"));
        QCOMPARE(proton->currentText(), QStringLiteral("GE-Proton9-20"));
        // GE-Proton carries vkBasalt: sharpening can now be switched on.
        QVERIFY(fx.row(QStringLiteral("Image Sharpening"))->toggle()->isEnabled());

        // Refusing to close Steam leaves the choice as it was.
        steam.running = true;
        dialogs::answer_next(false);
        // Either spelling of the entry will do: if the first cannot be chosen, the second is
        // tried.
        QVERIFY(PageFixture::choose(proton, QStringLiteral("Proton - Experimental")) ||
                PageFixture::choose(proton, QStringLiteral("Proton Experimental")));
        // The box has to go back to the stored build, or it would show a choice that was never
        // written.
        QCOMPARE(proton->currentText(), QStringLiteral("GE-Proton9-20"));
    }

    void non_steam_windows_game_without_proton() {
        MachineSetup setup;
        // Removes the game's block from config.vdf before the fixture is built, which leaves it
        // without a Proton. The cut runs from the quoted id through the next closing brace, so the
        // block may not contain another block. The id has to be in the file: with no match,
        // erase() would throw.
        setup.prepare_home = [](const testing_support::ThreeLaunchers& home) {
            const fs::path config = home.steam_root / "config" / "config.vdf";
            std::string text = read_file(config);
            const std::string id = std::to_string(testing_support::ThreeLaunchers::WINDOWS_APP);
            const auto at = text.find("\"" + id + "\"");
            const auto end = text.find('}', at);
            text.erase(at, end + 1 - at);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // when the hook returns.
            std::ofstream(config, std::ios::trunc) << text;
        };
        PageFixture fx(setup);
        StandInSteam steam;
        steam.install();
        const std::string key = "shortcut:" + std::to_string(testing_support::ThreeLaunchers::WINDOWS_APP);
        fx.open(key);
        QVERIFY(fx.label_with(QStringLiteral("Steam (non-Steam game)")));
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("Proton not set"));
        QLabel* box = fx.label_with(QStringLiteral("is a Windows game, but Steam isn't set to run it with Proton"));
        QVERIFY(fx.shown(box));
        QCOMPARE(box->text(), QStringLiteral("⚠  <b>Windows App</b> is a Windows game, but Steam isn't set to run it with "
                                             "Proton, so it won't start."));
        // The warning comes with its own remedy, a button that names the build it will set.
        QPushButton* use = fx.button(QStringLiteral("Use GE-Proton9-20"));
        QVERIFY(fx.shown(use));

        dialogs::answer_next(true);
        fx.click(use);
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Windows App now uses GE-Proton9-20."));
        // The box is hidden once a Proton is set and has to return below when it is taken away, so
        // it follows the stored state.
        QVERIFY(!fx.shown(box));
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("GE-Proton9-20"));
        QCOMPARE(fresh_service(fx)->editor(key).proton_for().tool, std::optional<std::string>("GE-Proton9-20"));

        // Back to no Proton through the drop-down's first entry.
        steam.running = true;
        dialogs::answer_next(true);
        QVERIFY(PageFixture::choose(fx.proton_combo(), QStringLiteral("Not set (Linux program)")));
        // The closed box reads "Proton not set", not the text of the entry just picked.
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("Proton not set"));
        QVERIFY(fx.shown(box));

        // A save of a shortcut goes into shortcuts.vdf.
        switch_option_and_group(fx, QStringLiteral("dxvk_hud_fps"), QStringLiteral("overlay"));
        // Steam counts as closed after the previous write, so it is set running again to make this
        // save ask as well.
        steam.running = true;
        dialogs::answer_next(true);
        fx.click(fx.button(QStringLiteral("Save to Steam")));
        QCOMPARE(QString::fromStdString(fresh_service(fx)->editor(key).current_string()), fx.preview());
        stored_matches_preview(fx, key);
    }

    void heroic_game() {
        PageFixture fx;
        StandInSteam launchers;
        // Heroic has to be running for the save to ask; the flag turning false afterwards shows
        // that the page had it closed.
        launchers.heroic_running = true;
        launchers.install();
        UrlCatcher urls;
        const std::string key = "heroic:legendary:Fortnite";
        fx.open(key);
        QVERIFY(fx.label_with(QStringLiteral("Epic · Heroic")) || fx.label_with(QStringLiteral("Heroic")));
        switch_option_and_group(fx, QStringLiteral("dxvk_hud_fps"), QStringLiteral("overlay"));
        // Kept for the comparison after Undo, because Optimize will change the line in between.
        const QString preview = fx.preview();
        QVERIFY(preview.contains(QStringLiteral("DXVK_HUD=fps")));

        dialogs::answer_next(true);  // "Close Heroic and save"
        fx.click(fx.button(QStringLiteral("Save to Heroic")));
        QVERIFY(!launchers.heroic_running);
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Saved Fortnite Battle Royale. Press Launch Game or start it from Heroic."));
        const std::string file = read_file(fx.launchers().heroic_root / "GamesConfig" / "Fortnite.json");
        QVERIFY(file.find("DXVK_HUD") != std::string::npos);
        stored_matches_preview(fx, key);

        fx.click(fx.button(QStringLiteral("✦  Optimize")));
        fx.click(fx.button(QStringLiteral("Undo")));
        QCOMPARE(fx.preview(), preview);
        presets_and_back(fx);
        // No answer is queued here: the edits are saved and the preset was taken back, so
        // launching has nothing to ask.
        fx.click(fx.button(QStringLiteral("▶  Launch Game")));
        QCOMPARE(urls.opened.size(), 1);
        QVERIFY(urls.opened[0].startsWith(QStringLiteral("heroic://launch")));
    }

    void lutris_game() {
        PageFixture fx;
        StandInSteam steam;
        steam.install();
        const std::string key = "lutris:8";
        fx.open(key);
        switch_option_and_group(fx, QStringLiteral("dxvk_hud_fps"), QStringLiteral("overlay"));
        fx.click(fx.button(QStringLiteral("Save to Lutris")));  // Lutris may stay open: no question
        // No dialog shown and no request to close anything: the Lutris file is written directly.
        QVERIFY(dialogs::take_shown().empty());
        QCOMPARE(steam.close_requests, 0);
        const std::string file = read_file(fx.launchers().lutris_config / "games" / "plain-wine-1700000008.yml");
        QVERIFY(file.find("DXVK_HUD") != std::string::npos);
        QVERIFY(file.find("wine-8.0-staging-amd64") != std::string::npos);  // the rest of the file stays
        stored_matches_preview(fx, key);
        presets_and_back(fx);
        fx.click(fx.button(QStringLiteral("✦  Optimize")));
        // Optimize must leave the build chosen for the game alone.
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("wine-8.0-staging-amd64"));

        // Another build, chosen on the page, is written into the game's file at once (after a
        // backup) without a question, and the header shows it.
        QVERIFY(PageFixture::choose(fx.proton_combo(), QStringLiteral("GE-Proton (latest)")));
        QVERIFY(dialogs::take_shown().empty());
        QCOMPARE(fx.statuses.last(), QStringLiteral("✓  Plain Wine now uses GE-Proton (latest)."));
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("GE-Proton (latest)"));
        const fs::path game_file = fx.launchers().lutris_config / "games" / "plain-wine-1700000008.yml";
        // The file holds the word ge-proton, while the page and the service call the same choice
        // "GE-Proton (latest)".
        QVERIFY(read_file(game_file).find("version: ge-proton") != std::string::npos);
        QVERIFY(fs::exists(game_file.string() + ".bak"));
        QCOMPARE(fresh_service(fx)->editor(key).proton_for().tool, std::optional<std::string>("GE-Proton (latest)"));
        // Back through the first entry: Lutris's default for the game.
        QVERIFY(PageFixture::choose(fx.proton_combo(), fx.proton_combo()->itemText(0)));
        QVERIFY(read_file(game_file).find("ge-proton") == std::string::npos);
    }

    void heroic_game_wine_change() {
        MachineSetup setup;
        setup.prepare_home = [](const testing_support::ThreeLaunchers& home) {
            // Puts a build into Heroic's own tools folder before the fixture is made, so the
            // drop-down has a second build to offer.
            testing_support::write_file(home.heroic_root / "tools/proton/GE-Proton9-20/proton", "#!/usr/bin/env python3\n");
        };
        PageFixture fx(setup);
        const std::string key = "heroic:legendary:Fortnite";
        fx.open(key);
        QComboBox* proton = fx.proton_combo();
        QVERIFY(fx.shown(proton));
        QVERIFY(proton->isEnabled());
        // Without a build of its own the game shows Heroic's default, named.
        QCOMPARE(proton->currentIndex(), 0);
        QCOMPARE(proton->currentText(), QStringLiteral("Heroic default (Wine Default)"));
        // Heroic is not running here, so nothing is asked before the write.
        QVERIFY(PageFixture::choose(proton, QStringLiteral("Proton - GE-Proton9-20")));
        QCOMPARE(proton->currentText(), QStringLiteral("Proton - GE-Proton9-20"));
        // The game's file keeps its settings under the game's id, so they are read from the
        // "Fortnite" entry.
        const auto own = nlohmann::json::parse(read_file(fx.launchers().heroic_root / "GamesConfig" / "Fortnite.json"))["Fortnite"];
        QCOMPARE(QString::fromStdString(own["wineVersion"]["name"].get<std::string>()), QStringLiteral("Proton - GE-Proton9-20"));
        // Name and type are checked together: the entry has to be stored as a Proton build and not
        // as plain Wine.
        QCOMPARE(QString::fromStdString(own["wineVersion"]["type"].get<std::string>()), QStringLiteral("proton"));
        QCOMPARE(fresh_service(fx)->editor(key).proton_for().vendor, launch::ToolVendor::ge);
    }
};

// As this file declares two Q_OBJECT classes itself, the moc output included at its end covers
// both and must come after them.
KESTRUNE_QTEST(TestGamePageJourney)

}  // namespace test_game_page_journey

#include "test_game_page_journey.moc"
