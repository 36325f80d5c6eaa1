// The game page's History: the backups of the game listed with what changed since each, one put
// back after a confirmation and past a running Steam, the page then showing what was restored;
// cancelling at any step writes nothing.

#include "ui/pages/test_game_page_support.h"
#include "ui/support.h"

#include <QSignalSpy>

#include <ctime>
#include <thread>

namespace test_game_page_history {

using namespace test_game_page_support;
using namespace kestrune;
using namespace kestrune::ui;

namespace {

void wait_for_next_second() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Types the game arguments and saves past the stand-in Steam.
void save_arguments(PageFixture& fx, const QString& arguments) {
    PageFixture::type(fx.field(QStringLiteral("Game arguments")), arguments);
    dialogs::answer_next(true);  // close Steam
    fx.click(fx.button(QStringLiteral("Save to Steam")));
    QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
}

}  // namespace

class TestGamePageHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { dialogs::reset(); }

    void lists_and_restores_after_confirmation() {
        PageFixture fx;
        StandInSteam steam;
        steam.install();
        fx.open("570");
        QPushButton* history = fx.button(QStringLiteral("History"));
        QVERIFY(history);
        QVERIFY(!history->isEnabled());
        QVERIFY(history->toolTip().startsWith(QStringLiteral("No backups yet")));
        fx.open_expanders();

        save_arguments(fx, QStringLiteral("-first"));
        QVERIFY(history->isEnabled());
        wait_for_next_second();
        steam.running = true;
        save_arguments(fx, QStringLiteral("-second"));
        const fs::path localconfig = fx.launchers().user_config / "localconfig.vdf";
        // A backup that cannot be read is listed, greyed, and cannot be picked.
        testing_support::write_file(fx.launchers().user_config / "localconfig_backup_20200101_120000.vdf", "\"broken");
        dialogs::take_shown();

        // Cancelled in the list, then at the question: nothing is written either time.
        const auto before = testing_support::tree_digest(fx.launchers().steam_root);
        dialogs::answer_next_choice(-1);
        fx.click(history);
        dialogs::answer_next_choice(0);
        dialogs::answer_next(false);
        fx.click(history);
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), size_t(3));
        QCOMPARE(shown[0].kind, QStringLiteral("pick"));
        QCOMPARE(shown[0].title, QStringLiteral("History"));
        QCOMPARE(shown[0].buttons.size(), 3);
        QVERIFY(shown[0].buttons[0].endsWith(QStringLiteral("launch options\n•  extra arguments “-first” removed\n"
                                                            "•  extra arguments “-second” added")));
        QVERIFY(shown[0].buttons[2].startsWith(QStringLiteral("2020-01-01 12:00:00")));
        QCOMPARE(shown[0].disabled, QStringList{shown[0].buttons[2]});
        QCOMPARE(shown[2].kind, QStringLiteral("ask"));
        QCOMPARE(shown[2].title, QStringLiteral("Restore earlier settings?"));
        QCOMPARE(testing_support::tree_digest(fx.launchers().steam_root), before);
        QCOMPARE(fx.preview(), QStringLiteral("%command% -novid -second"));

        // Picking the greyed one does nothing either.
        dialogs::answer_next_choice(2);
        fx.click(history);
        QCOMPARE(dialogs::take_shown().size(), size_t(1));
        QCOMPARE(testing_support::tree_digest(fx.launchers().steam_root), before);

        // Restored past the running Steam: the page shows the first save again, saved.
        QSignalSpy saved(fx.page.get(), &GamePage::saved);
        steam.running = true;
        dialogs::answer_next_choice(0);
        dialogs::answer_next(true);  // restore
        dialogs::answer_next(true);  // close Steam
        fx.click(history);
        QCOMPARE(steam.close_requests, 3);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(fx.preview(), QStringLiteral("%command% -novid -first"));
        QCOMPARE(fx.field(QStringLiteral("Game arguments"))->text(), QStringLiteral("-first"));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Steam"));
        QVERIFY(fx.statuses.last().startsWith(QStringLiteral("✓  Restored Dota 2 as it was on ")));
        QCOMPARE(fresh_service(fx)->editor("570").current_string(), std::string("%command% -novid -first"));
        QVERIFY(read_file(localconfig).find("-first") != std::string::npos);
    }

    // A Heroic game without a file of its own: its first save is an entry that puts back
    // nothing of its own.
    void the_first_save_of_a_game_without_a_file_is_an_entry() {
        PageFixture fx;
        const std::string key = "heroic:gog:1207664663";
        const fs::path file = fx.launchers().heroic_root / "GamesConfig" / "1207664663.json";
        QVERIFY(!fs::exists(file));
        fx.open(key);
        QPushButton* history = fx.button(QStringLiteral("History"));
        QVERIFY(!history->isEnabled());
        QCOMPARE(history->toolTip(), QStringLiteral("No backups yet: each save keeps a copy of the settings it replaces."));
        fx.open_expanders();
        const QString preview = fx.preview();
        PageFixture::type(fx.field(QStringLiteral("Game arguments")), QStringLiteral("-first"));
        fx.click(fx.button(QStringLiteral("Save to Heroic")));
        QCOMPARE(fx.footer_state(), QStringLiteral("✓  Saved to Heroic"));
        QVERIFY(fs::exists(file));
        QVERIFY(history->isEnabled());
        dialogs::take_shown();

        wait_for_next_second();
        dialogs::answer_next_choice(0);
        dialogs::answer_next(true);  // restore
        fx.click(history);
        const auto shown = dialogs::take_shown();
        QVERIFY(!shown.empty());
        QCOMPARE(shown[0].kind, QStringLiteral("pick"));
        QCOMPARE(shown[0].buttons.size(), 1);
        QVERIFY2(shown[0].buttons[0].endsWith(QStringLiteral("game settings\n•  extra arguments “-first” added")),
                 qPrintable(shown[0].buttons[0]));
        QCOMPARE(fx.field(QStringLiteral("Game arguments"))->text(), QString());
        QCOMPARE(fx.preview(), preview);
        QVERIFY(fresh_service(fx)->editor(key).read_game().extra_post.empty());
        QVERIFY(!fresh_service(fx)->library_view().tuned_ids().count(key));
    }

    // A backup that holds this game as it is now (left by saving another game in the same
    // file) is not offered; with nothing else, the list does not open.
    void backups_that_change_nothing_are_not_offered() {
        PageFixture fx;
        StandInSteam steam;
        steam.install();
        fx.open("1091500");
        fx.open_expanders();
        save_arguments(fx, QStringLiteral("-other"));
        fx.open("570");
        dialogs::take_shown();
        fx.click(fx.button(QStringLiteral("History")));
        QVERIFY(dialogs::take_shown().empty());
        QCOMPARE(fx.statuses.last(), QStringLiteral("Every backup holds Dota 2's settings as they are now."));

        fx.open_expanders();
        wait_for_next_second();
        save_arguments(fx, QStringLiteral("-first"));
        wait_for_next_second();
        fx.open("1091500");
        fx.open_expanders();
        save_arguments(fx, QStringLiteral("-again"));
        fx.open("570");
        dialogs::take_shown();
        dialogs::answer_next_choice(-1);
        fx.click(fx.button(QStringLiteral("History")));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), size_t(1));
        // The backups from before "-first" (the other game's first save and this game's own),
        // not the one the other game's second save left.
        QCOMPARE(shown[0].buttons.size(), 2);
        for (const QString& entry : shown[0].buttons) {
            QVERIFY(entry.endsWith(QStringLiteral("launch options\n•  extra arguments “-first” added")));
        }
    }

    void refusing_to_close_steam_restores_nothing() {
        PageFixture fx;
        StandInSteam steam;
        steam.install();
        fx.open("570");
        fx.open_expanders();
        save_arguments(fx, QStringLiteral("-first"));
        steam.running = true;
        const auto before = testing_support::tree_digest(fx.launchers().steam_root);
        dialogs::answer_next_choice(0);
        dialogs::answer_next(true);   // restore
        dialogs::answer_next(false);  // but do not close Steam
        fx.click(fx.button(QStringLiteral("History")));
        QCOMPARE(testing_support::tree_digest(fx.launchers().steam_root), before);
        QCOMPARE(fx.preview(), QStringLiteral("%command% -novid -first"));
    }
};

KESTRUNE_QTEST(TestGamePageHistory)

}  // namespace test_game_page_history

#include "test_game_page_history.moc"
