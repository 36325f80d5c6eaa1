// The game page as it opens a game and shows it: header, stats, sections, notes on what cannot
// be switched, the Expert list and its search, the save state.

#include "ui/pages/test_game_page_support.h"
#include "ui/support.h"
#include <QScrollBar>

#include "kestrune/steam/appinfo.h"
#include "support/appinfo_writer.h"

#include <QDateTime>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>

namespace test_game_page {

using namespace test_game_page_support;
using namespace kestrune;
using namespace kestrune::ui;

class TestGamePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test slot. The dialogs state is reached through a free
    // function and not through the fixture, so a new fixture alone would not reset it.
    void init() { dialogs::reset(); }

    void steam_game_header_and_stats() {
        PageFixture fx;
        fx.open("1091500");
        QCOMPARE(fx.page->app_id(), QStringLiteral("1091500"));
        QVERIFY(fx.label_with(QStringLiteral("Cyberpunk 2077")));
        QCOMPARE(fx.page->findChild<QLabel*>(QStringLiteral("title2"))->text(), QStringLiteral("Cyberpunk 2077"));
        QVERIFY(fx.shown(fx.button(QStringLiteral("‹  All games"))));
        QVERIFY(fx.shown(fx.button(QStringLiteral("▶  Launch Game"))));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        // A freshly opened game has nothing to save or take back, so both buttons start disabled.
        QVERIFY(!fx.button(QStringLiteral("Save to Steam"))->isEnabled());
        QVERIFY(!fx.button(QStringLiteral("Undo"))->isEnabled());
        // The stored "gamemoderun %command%" is read as the CPU Priority group.
        QVERIFY(fx.group_row(QStringLiteral("perf"))->toggle()->isChecked());
        QCOMPARE(fx.preview(), QStringLiteral("gamemoderun %command%"));
        // Steam's default for it is proton_9, whose display name is "Proton 9.0".
        QVERIFY(fx.shown(fx.proton_combo()));
        QVERIFY(fx.proton_combo()->currentText().startsWith(QStringLiteral("Steam default")));
        // The page shows a local date, so the expected text goes through the same conversion and
        // locale. 1700000000 is 22:13:20 UTC on 14 November 2023, which is already the 15th two
        // hours east of UTC; a fixed string would fail there.
        const QDate played = QDateTime::fromSecsSinceEpoch(1700000000).date();
        QVERIFY(fx.label_with(QStringLiteral("%1 %2, %3")
                                  .arg(QLocale::system().monthName(played.month(), QLocale::ShortFormat))
                                  .arg(played.day())
                                  .arg(played.year())));
        QVERIFY(fx.label_with(QStringLiteral("10 hours")));  // 600 minutes
    }

    // Valve's Steam Play manifest forces a tool on 1091500: the first entry names it, and the
    // Proton advice follows its vendor. Portal 2, without an entry, keeps Steam's default.
    void steam_default_chosen_by_valve() {
        MachineSetup setup;
        setup.prepare_home = [](const testing_support::ThreeLaunchers& home) {
            testing_support::write_appinfo(
                home.steam_root, 29,
                {{kestrune::steam::appinfo::STEAM_PLAY_MANIFEST,
                  testing_support::steam_play_manifest({{"1091500", "proton_experimental"}}, {{"proton_experimental", "Proton Experimental"}})}});
        };
        PageFixture fx(setup);
        fx.open("1091500");
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("Steam default (Proton - Experimental, chosen by Valve)"));
        QCOMPARE(fx.proton_combo()->itemData(0, Qt::ToolTipRole).toString(),
                 QStringLiteral("Valve's Steam Play settings run this game with Proton - Experimental unless you choose another build."));
        fx.open("620");
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("Steam default (Proton 9.0)"));
    }

    // In a narrow window the stats card goes under the title instead of pushing the page past
    // the window's edge, and comes back beside it when there is room again.
    void stats_card_moves_under_the_title_when_the_page_is_narrow() {
        PageFixture fx;
        fx.open("1091500");
        auto* scroll = fx.page->findChild<QScrollArea*>();
        QPushButton* launch = fx.button(QStringLiteral("▶  Launch Game"));
        // The stats card (which holds the Proton drop-down) starts below the title block's
        // last line, the Launch button, only when it was moved under it.
        const auto card_under_title = [&] {
            // The drop-down and the button can have different parents, so both positions are
            // mapped to the page before they are compared.
            const auto top_of = [&](QWidget* widget) { return widget->mapTo(fx.page.get(), QPoint()).y(); };
            return top_of(fx.proton_combo()) > top_of(launch) + launch->height();
        };
        const auto settle = [&](int width) {
            fx.page->resize(width, 900);
            // The first pass delivers the resize; the second catches layout work that the first
            // one leaves queued, such as placing the card after its move.
            QApplication::processEvents();
            QApplication::processEvents();
        };
        settle(1400);
        QVERIFY(!card_under_title());
        settle(1000);
        QVERIFY(card_under_title());
        // Content no wider than the viewport means nothing is cut off at the side. The check is
        // retried because the final width may arrive a few events later.
        QTRY_VERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        settle(1400);
        QVERIFY(!card_under_title());
    }

    void unknown_vendor_uses_amd_texts_and_vsync() {
        PageFixture fx;
        fx.open("570");
        QVERIFY(fx.row(QStringLiteral("FSR 4 Upgrade")));
        QVERIFY(fx.row(QStringLiteral("FSR Frame Generation")));
        QVERIFY(fx.row(QStringLiteral("Anti-Lag")));
        QVERIFY(fx.row(QStringLiteral("Frame Rate Target Control")));
        QVERIFY(fx.shown(fx.row(QStringLiteral("Wait for Vertical Refresh"))));
        QCOMPARE(fx.row(QStringLiteral("Anti-Lag"))->subtitle->text(), QStringLiteral("low_latency_layer"));
        QVERIFY(!fx.shown(fx.row(QStringLiteral("Graphics Card"))));  // one card: no choice
    }

    void nvidia_titles_and_mirrored_frame_generation() {
        PageFixture fx(with_gpus("nvidia"));
        fx.open("570");
        QVERIFY(fx.row(QStringLiteral("Max Frame Rate")));
        Row* reflex = fx.row(QStringLiteral("NVIDIA Reflex"));
        QVERIFY(reflex);
        QVERIFY(!fx.shown(fx.row(QStringLiteral("Wait for Vertical Refresh"))));
        // The state agrees with the switch; what DirectX games do on their own is said apart.
        QVERIFY(!reflex->toggle()->isChecked());
        QCOMPARE(reflex->value->text(), QStringLiteral("Disabled"));
        QCOMPARE(reflex->subtitle->text(), QStringLiteral("DirectX games have it already: turn it on in the game"));
        QVERIFY(!reflex->subtitle->isHidden());
        fx.click_switch(reflex);
        QCOMPARE(reflex->value->text(), QStringLiteral("Enabled"));
        QVERIFY(reflex->subtitle->isHidden());
        fx.click_switch(reflex);
        Row* framegen = fx.row(QStringLiteral("DLSS Frame Generation"));
        QVERIFY(!framegen->toggle()->isEnabled());
        QCOMPARE(framegen->value->text(), QStringLiteral("Turns on with DLSS Override"));
        fx.click_switch(fx.row(QStringLiteral("DLSS Override")));
        QVERIFY(fx.row(QStringLiteral("DLSS Override"))->toggle()->isChecked());
        QVERIFY(framegen->toggle()->isChecked());
        QCOMPARE(framegen->value->text(), QStringLiteral("Included in DLSS Override"));
        QVERIFY(framegen->note->isHidden());
    }

    // Every game of a home with all four kinds opens clean: nothing the page reads from the
    // stored settings differs from what a save would keep, so no page claims unsaved changes.
    void every_game_opens_clean() {
        PageFixture fx;
        const auto library = fx.service().library();
        QVERIFY(library->list.size() > 5);
        for (const auto& game : library->list) {
            fx.open(game.key);
            QVERIFY2(fx.footer_state().startsWith(QStringLiteral("✓  Saved to")),
                     qPrintable(QString::fromStdString(game.key) + QStringLiteral(": ") + fx.footer_state()));
        }
    }

    // Heroic and Lutris games never take the re-save test and open clean.
    void other_launchers_open_clean_with_their_texts() {
        PageFixture fx;
        fx.open("heroic:legendary:Fortnite");
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Heroic"));
        QVERIFY(fx.button(QStringLiteral("Save to Heroic")));
        QVERIFY(fx.label_with(QStringLiteral("LAUNCH SETTINGS (AS HEROIC WILL USE THEM)")));
        QCOMPARE(fx.preview_box()->placeholderText(), QStringLiteral("(nothing — Heroic starts the game normally)"));
        QVERIFY(fx.label_with(QStringLiteral("Anything set in Heroic that this app doesn't recognise is kept here")));
        // Their Wine or Proton build is chosen in the header, as a Steam game's Proton is.
        QVERIFY(fx.shown(fx.proton_combo()));
        QVERIFY(fx.proton_combo()->toolTip().contains(QStringLiteral("Heroic runs this game with")));
        fx.open_expanders();
        QVERIFY(!fx.shown(fx.row(QStringLiteral("Runs With"))));

        fx.open("lutris:8");
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Lutris"));
        QVERIFY(fx.label_with(QStringLiteral("Lutris")));
        QCOMPARE(fx.proton_combo()->currentText(), QStringLiteral("wine-8.0-staging-amd64"));
    }

    // A stored text that lacks a variable its settings now set opens clean, saying in one line
    // what a save would add, and Save can write it; one holding every variable opens clean and
    // says nothing more.
    void resave_test_on_steam_games() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"1091500", "PROTON_LOG=1 %command%"}, {"570", "-novid"}});
        fx.open("1091500");
        QVERIFY(fx.preview().contains(QStringLiteral("PROTON_LOG_DIR=")));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam  ·  Steam's text lacks PROTON_LOG_DIR, which these settings "
                                                   "set; a save adds it."));
        QVERIFY(!fx.page->is_dirty());
        QVERIFY(!fx.button(QStringLiteral("Undo"))->isEnabled());
        QVERIFY(fx.button(QStringLiteral("Save to Steam"))->isEnabled());

        const std::string full = fx.preview().toStdString();
        testing_support::write_localconfig(fx.launchers().user_config, {{"1091500", full}, {"570", "-novid"}});
        fx.open("1091500");
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
    }

    // A game's own overlay wins over the global one, and the page says which global features
    // do not reach the game.
    void game_overlay_wins_over_the_global_one() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "mangohud %command%"}});
        fx.service().global_features().set_choice("overlay", kestrune::service::settings::FeatureChoice(std::string("fps")));
        fx.open("620");
        QVERIFY(fx.preview().startsWith(QStringLiteral("mangohud")));
        QVERIFY(!fx.preview().contains(QStringLiteral("MANGOHUD_CONFIG")));
        QVERIFY(!fx.page->is_dirty());
        const QString said = fx.row(QStringLiteral("Use Global Graphics"))->subtitle->text();
        QVERIFY2(said.endsWith(QStringLiteral(" — this game's own settings win for MANGOHUD, MANGOHUD_CONFIG")), qPrintable(said));
        fx.open("1091500");  // no overlay of its own: the global one reaches it
        QVERIFY(fx.preview().contains(QStringLiteral("MANGOHUD_CONFIG=")));
        QVERIFY(!fx.row(QStringLiteral("Use Global Graphics"))->subtitle->text().contains(QStringLiteral("win for")));
    }

    // Switching on a setting that needs another Proton shows the warning in its row, without
    // moving the row under the pointer; switching it off again takes the warning away.
    void proton_warning_keeps_the_row_in_place() {
        PageFixture fx;
        fx.open("1091500");
        Row* fsr = fx.row(QStringLiteral("FSR 4 Upgrade"));
        QVERIFY(fsr && fsr->toggle()->isEnabled());
        QScrollArea* scroll = fx.page->findChild<QScrollArea*>();
        fx.page->resize(1280, 480);  // a short window, where the page scrolls
        QApplication::processEvents();
        QVERIFY(scroll->verticalScrollBar()->maximum() >= 80);
        scroll->verticalScrollBar()->setValue(80);
        // Where the switch the user clicks is in the view.
        const auto place = [&] { return fsr->toggle()->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
        const int before = place();
        fx.click_switch(fsr);
        // Said in the row itself, once, also after the page is shown again.
        QVERIFY(fx.shown(fsr->note));
        QVERIFY(fsr->note->text().contains(QStringLiteral("<b>FSR 4 upgrade</b> needs GE-Proton or Proton-CachyOS")));
        QCOMPARE(fsr->note->text().count(QStringLiteral("choose another Proton")), 1);
        QCOMPARE(place(), before);
        const QString said = fsr->note->text();
        fx.page->sync();
        QCOMPARE(fsr->note->text(), said);
        fx.click_switch(fsr);
        QVERIFY(!fx.shown(fsr->note));
        QCOMPARE(place(), before);
    }

    void profile_texts_and_optimize_state() {
        PageFixture fx;
        fx.open("1091500");  // the shipped Cyberpunk 2077 profile
        QVERIFY(fx.button(QStringLiteral("✦  Optimize"))->isEnabled());
        QVERIFY(fx.label_with(QStringLiteral("✦ Recommended uses the community profile for Cyberpunk 2077 (default settings).")));
        fx.open("620");  // no profile
        QVERIFY(!fx.button(QStringLiteral("✦  Optimize"))->isEnabled());
        // The tooltip tells a missing profile apart from one that exists but cannot be used, which
        // the next test covers.
        QCOMPARE(fx.button(QStringLiteral("✦  Optimize"))->toolTip(), QStringLiteral("No community profile for this game yet."));
        QVERIFY(fx.label_with(QStringLiteral("No community profile for this game yet — pick what you like.")));
        // "✦ Recommended" cannot be picked without a recommendation.
        QVERIFY(!PageFixture::choose(fx.row(QStringLiteral("Graphics Profile")), QStringLiteral("✦ Recommended")));
    }

    // A profile none of whose settings can be used here: Optimize and the entry are disabled.
    void profile_without_usable_settings() {
        PageFixture fx(without_programs());
        const fs::path profile = fx.data_dir() / "profiles" / "portal_2.json";
        std::ofstream(profile) << R"({"app_id": "620", "name": "Portal 2", "recommended": ["gamemode", "mangohud"]})";
        fx.service().reload_profiles();
        fx.open("620");
        QVERIFY(!fx.button(QStringLiteral("✦  Optimize"))->isEnabled());
        QCOMPARE(fx.button(QStringLiteral("✦  Optimize"))->toolTip(),
                 QStringLiteral("None of this game's community settings can be used on this system."));
        QVERIFY(fx.label_with(QStringLiteral("There's a community profile for Portal 2, but none of its settings can be used")));
        QVERIFY(!PageFixture::choose(fx.row(QStringLiteral("Graphics Profile")), QStringLiteral("✦ Recommended")));
    }

    // A group whose members cannot be used here but one is on: shows on, can be switched off,
    // and says why.
    void unusable_group_that_is_on_can_be_switched_off() {
        PageFixture fx(without_programs());
        fx.open("1091500");  // gamemoderun stored, GameMode not installed
        Row* perf = fx.group_row(QStringLiteral("perf"));
        QVERIFY(perf->toggle()->isChecked());
        // A group that cannot be used stays clickable while it is on, or the user could not get
        // rid of the stored wrapper.
        QVERIFY(perf->toggle()->isEnabled());
        QVERIFY(!perf->note->text().isEmpty());
        fx.open_expanders();
        fx.click_switch(perf);
        QVERIFY(!perf->toggle()->isChecked());
        // Once off, there is nothing usable to switch on, so the same row now locks.
        QVERIFY(!perf->toggle()->isEnabled());
        // With no setting left the preview is empty, not a bare %command%.
        QCOMPARE(fx.preview(), QString());
    }

    // A database whose groups leave one of the page's groups out: its row says so.
    void missing_group_is_reported() {
        MachineSetup setup;
        // The hook edits the database in the fixture's data folder, so it has to be part of the
        // setup passed to the constructor.
        setup.prepare_data = [](const fs::path& data) {
            const fs::path db = data / "launch_options.json";
            std::string text = read_file(db);
            const std::string named = "\"simple_group\": \"single_queue\"";
            const auto at = text.find(named);
            // The guard matters because replace() throws when given npos. One match is renamed,
            // the first, so the test relies on the group having no further member in the file.
            if (at != std::string::npos) text.replace(at, named.size(), "\"simple_group\": \"elsewhere\"");
            std::ofstream(db, std::ios::trunc) << text;
        };
        PageFixture fx(setup);
        fx.open("570");
        Row* queue = fx.group_row(QStringLiteral("single_queue"));
        QVERIFY(!queue->toggle()->isEnabled());
        QCOMPARE(queue->note->text(), QStringLiteral("Missing from the settings list (data/launch_options.json)."));
    }

    void super_resolution_and_gamescope_rows() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config,
                                           {{"1091500", "gamescope -W 2560 -H 1440 -w 1706 -h 960 -F fsr -f -- %command%"}});
        fx.open("1091500");
        QCOMPARE(fx.row(QStringLiteral("Super Resolution"))->combo()->currentText(), QStringLiteral("Quality"));
        QVERIFY(fx.shown(fx.row(QStringLiteral("Screen Resolution"))));
        QCOMPARE(fx.row(QStringLiteral("Screen Resolution"))->combo()->currentText(), QStringLiteral("2560 × 1440"));
        QCOMPARE(fx.row(QStringLiteral("Game Resolution"))->combo()->currentText(), QStringLiteral("1706 × 960"));
        QVERIFY(fx.row(QStringLiteral("Gamescope FSR"))->toggle()->isChecked());

        testing_support::write_localconfig(fx.launchers().user_config,
                                           {{"1091500", "gamescope -W 2560 -H 1440 -w 1706 -h 960 -f -- %command%"}});
        fx.open("1091500");
        QCOMPARE(fx.row(QStringLiteral("Super Resolution"))->combo()->currentText(), QStringLiteral("Custom (see Gamescope)"));
    }

    void gamescope_needs_the_program() {
        PageFixture fx(without_programs());
        fx.open("570");
        Row* gamescope = fx.row(QStringLiteral("Gamescope"));
        QVERIFY(!gamescope->toggle()->isEnabled());
        QCOMPARE(gamescope->note->text(), QStringLiteral("Needs Gamescope — see Settings → Optional tools."));
        // Super Resolution works through Gamescope, so it is locked along with it.
        QVERIFY(!fx.row(QStringLiteral("Super Resolution"))->combo()->isEnabled());
    }

    void sharpening_needs_vkbasalt_or_a_proton_carrying_it() {
        PageFixture fx;
        fx.open("1091500");  // Valve's Proton, no vkBasalt
        // The pointer is used again after the next open(): these rows are updated for the new
        // game, not built anew.
        Row* sharpen = fx.row(QStringLiteral("Image Sharpening"));
        QVERIFY(!sharpen->toggle()->isEnabled());
        QVERIFY(sharpen->note->text().startsWith(QStringLiteral("Needs vkBasalt")));
        fx.open("570");  // GE-Proton carries it
        QVERIFY(sharpen->toggle()->isEnabled());
        QVERIFY(sharpen->note->isHidden());
    }

    void stored_card_that_is_gone_stays_selected() {
        PageFixture fx(with_gpus("amd_hybrid"));
        testing_support::write_localconfig(fx.launchers().user_config, {{"570", "DRI_PRIME=1002:abcd! %command%"}});
        fx.open("570");
        Row* card = fx.row(QStringLiteral("Graphics Card"));
        QVERIFY(fx.shown(card));
        QCOMPARE(card->combo()->currentText(), QStringLiteral("Card 1002:abcd (not found now)"));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
    }

    void expert_list_hides_owned_options_until_searched() {
        PageFixture fx;
        fx.open("570");
        fx.open_expanders();
        Row* mangohud = fx.option_row(QStringLiteral("mangohud"));
        QVERIFY(mangohud);
        // Performance Overlay further up already controls this option, so the list leaves it out
        // to avoid showing one setting twice.
        QVERIFY(!fx.shown(mangohud));
        QLineEdit* search = fx.field(QStringLiteral("Search every setting"));
        // The capitals show that the search ignores case when matching the option. A search also
        // brings up options controlled elsewhere, with a note naming the row that does it.
        PageFixture::type(search, QStringLiteral("MANGOHUD"));
        QVERIFY(fx.shown(mangohud));
        QVERIFY(mangohud->note->text().endsWith(QStringLiteral("Same as “Performance Overlay” above.")));
        // The headings go away during a search, when results are shown without their sections.
        for (QLabel* label : fx.page->findChildren<QLabel*>(QStringLiteral("h2"))) QVERIFY(!fx.shown(label));

        // The search stays when another game is opened and filters its list at once.
        fx.open("1091500");
        fx.open_expanders();
        QCOMPARE(search->text(), QStringLiteral("MANGOHUD"));
        // The row is looked up afresh after opening another game, so the test does not depend on
        // the list keeping its old rows.
        QVERIFY(fx.shown(fx.option_row(QStringLiteral("mangohud"))));
        PageFixture::type(search, QString());
        QVERIFY(!fx.shown(fx.option_row(QStringLiteral("mangohud"))));
    }

    void typing_in_extra_arguments_is_not_overwritten() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "%command% -console"}});
        fx.open("620");
        fx.open_expanders();
        QLineEdit* args = fx.field(QStringLiteral("Game arguments"));
        QCOMPARE(args->text(), QStringLiteral("-console"));
        PageFixture::type(args, QStringLiteral(" -high  "), false);
        QCOMPARE(args->text(), QStringLiteral("-console -high  "));  // the spaces the user typed stay
        QCOMPARE(fx.preview(), QStringLiteral("%command% -console -high"));
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
        QLineEdit* before = fx.field(QStringLiteral("Before the game"));
        PageFixture::type(before, QStringLiteral("MY_VAR=1"));
        QCOMPARE(fx.preview(), QStringLiteral("MY_VAR=1 %command% -console -high"));
        QCOMPARE(args->text(), QStringLiteral("-console -high"));  // no longer focused: shown from the state
    }

    // Steam hands the text to sh, which cannot run a quote left open or a backslash that
    // swallows the game: the field says so and Save waits.
    void extra_text_sh_cannot_read_keeps_save_disabled() {
        PageFixture fx;
        testing_support::write_localconfig(fx.launchers().user_config, {{"620", "%command% -console"}});
        fx.open("620");
        fx.open_expanders();
        QLineEdit* before = fx.field(QStringLiteral("Before the game"));
        QPushButton* save = fx.button(QStringLiteral("Save to Steam"));
        QVERIFY(save);
        const QString open_quote = QStringLiteral("This text has a quote that is not closed");
        const QString backslash = QStringLiteral("This text ends in a backslash");
        const struct {
            QString typed;
            QString message;
        } cases[] = {
            {QStringLiteral("FOO=\"x"), open_quote},
            {QStringLiteral("FOO=it's"), open_quote},
            {QStringLiteral("FOO=\\"), backslash},
            {QStringLiteral("FOO=\"x y\""), QString()},
        };
        for (const auto& c : cases) {
            PageFixture::type(before, c.typed);
            QLabel* message = fx.label_with(QStringLiteral("so the game would not start"));
            if (!message) message = fx.label_with(QStringLiteral("swallow the game's own command"));
            if (c.message.isEmpty()) {
                QVERIFY2(!message || !fx.shown(message), qPrintable(c.typed));
                QVERIFY2(save->isEnabled(), qPrintable(c.typed));
            } else {
                QVERIFY2(message && fx.shown(message) && message->text().startsWith(c.message), qPrintable(c.typed));
                QVERIFY2(!save->isEnabled(), qPrintable(c.typed));
            }
        }
    }

    void troubleshooting_rows() {
        PageFixture fx;
        fx.open("1091500");
        Row* log = fx.row(QStringLiteral("Proton Log"));
        QCOMPARE(log->value->text(), QStringLiteral("Not written yet"));
        const auto log_buttons = log->findChildren<QPushButton*>();
        QCOMPARE(log_buttons.size(), 2);
        QVERIFY(!log_buttons[0]->isEnabled());  // Open: nothing to open yet
        QVERIFY(log_buttons[1]->isEnabled());   // Show in folder: the log folder
        Row* folder = fx.row(QStringLiteral("Game Folder"));
        QVERIFY(folder->value->text().startsWith(QStringLiteral("~/")) || folder->value->text().startsWith(QStringLiteral("…")));
        const fs::path logs = fx.home() / ".local" / "state" / "kestrune" / "proton-logs";
        fs::create_directories(logs);
        std::ofstream(logs / "steam-1091500.log") << "log";
        std::ofstream(logs / "steam-99.log") << "other";
        fx.page->sync();
        QVERIFY(log->value->text().startsWith(QStringLiteral("steam-1091500.log · ")));
        QVERIFY(log_buttons[0]->isEnabled());
        fx.open("620");
        QVERIFY(log->value->text().endsWith(QStringLiteral("(newest in the log folder)")));
        fx.open("heroic:legendary:Fortnite");
        QVERIFY(log->help->toolTip().contains(QStringLiteral("Heroic also shows the game's own log")));
        QVERIFY(log->help->toolTip().contains(QStringLiteral("steam-&lt;id&gt;.log")));
    }

    // Only a save with Proton Logging makes the log folder; asking to see it before that makes
    // it and opens it, rather than opening nothing.
    void show_in_folder_makes_the_log_folder() {
        PageFixture fx;
        const fs::path bin = fx.root() / "bin";
        fs::create_directories(bin);
        const fs::path opened = fx.root() / "opened.log";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$*\" >> '" << opened.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const testing_support::ScopedEnv path("PATH", bin.c_str());
        const fs::path logs = fx.home() / ".local" / "state" / "kestrune" / "proton-logs";
        QVERIFY(!fs::exists(logs));
        fx.open("1091500");
        fx.open_expanders();
        fx.click(fx.button(QStringLiteral("Show in folder")));
        QVERIFY(fs::is_directory(logs));
        QTRY_COMPARE(QString::fromStdString(read_file(opened)), QString::fromStdString(logs.string()) + u'\n');
    }

    void use_global_graphics_is_stored_at_once() {
        PageFixture fx;
        fx.service().global_features().set_choice("overlay", service::settings::FeatureChoice(std::string("fps")));
        fx.open("570");
        Row* global = fx.row(QStringLiteral("Use Global Graphics"));
        QVERIFY(global->subtitle->text().startsWith(QStringLiteral("Adds: ")));
        QVERIFY(fx.preview().contains(QStringLiteral("MANGOHUD=1")));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        fx.open_expanders();
        fx.click_switch(global);
        QVERIFY(!fx.service().editor("570").uses_global());
        QVERIFY(!fx.preview().contains(QStringLiteral("MANGOHUD")));
        QCOMPARE(fx.footer_state(), QStringLiteral("●  Changes not saved yet"));
    }
};

KESTRUNE_QTEST(TestGamePage)

}  // namespace test_game_page

#include "test_game_page.moc"
