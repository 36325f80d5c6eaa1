// Edits on a game's page are never lost without a question: going back to the grid (the back
// button, Escape, the Games tab), opening another game and closing the window all ask to save,
// discard or stay; a page without edits of the user's is left without one.

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_page.h"
#include "ui/support.h"

#include "support/service_home.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QtTest>

namespace test_unsaved_edits {

using namespace kestrune::ui;
using testing_support::TempDir;
namespace fs = std::filesystem;

enum Answer { save = 0, discard = 1, cancel = 2 };

class TestUnsavedEdits : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::ServiceHome> home_;
    std::unique_ptr<TempDir> quiet_;
    std::unique_ptr<MainWindow> window_;

    MainWindow& open_window() {
        WindowSetup setup;
        testing_support::read_no_sensors(setup, quiet_->path());
        window_ = std::make_unique<MainWindow>(home_->service(), std::move(setup));
        library()->set_art_downloads(false);
        window_->resize(1280, 800);
        window_->show();
        window_->activateWindow();
        (void)QTest::qWaitForWindowExposed(window_.get());
        QApplication::setActiveWindow(window_.get());
        return *window_;
    }

    pages::LibraryPage* library() const { return window_->findChild<pages::LibraryPage*>(); }
    pages::GamePage* page() const { return library()->game_page(); }

    QPushButton* button(QWidget* root, const QString& text) const {
        for (auto* found : root->findChildren<QPushButton*>()) {
            if (found->text().contains(text)) return found;
        }
        return nullptr;
    }

    // Opens the game and switches on the first setting that can be switched on.
    void open_and_edit(const QString& key) {
        library()->open_game(key);
        QVERIFY(library()->showing_game());
        QVERIFY(!page()->has_unsaved_edits());
        for (auto* toggle : page()->findChildren<kit::widgets::ToggleSwitch*>()) {
            if (toggle->isVisible() && toggle->isEnabled() && !toggle->isChecked()) {
                QTest::mouseClick(toggle, Qt::LeftButton);
                break;
            }
        }
        QVERIFY(page()->has_unsaved_edits());
    }

    // The one question asked since the last look, with the game's name in it.
    void expect_question(const QString& name) {
        const auto shown = dialogs::take_shown();
        QCOMPARE(static_cast<int>(shown.size()), 1);
        QCOMPARE(shown[0].kind, QStringLiteral("choose"));
        QVERIFY2(shown[0].text.contains(QStringLiteral("Save changes to <b>%1</b>?").arg(name)), qPrintable(shown[0].text));
        QCOMPARE(shown[0].buttons, (QStringList{"Save", "Discard", "Cancel"}));
    }

private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        quiet_ = std::make_unique<TempDir>();
        // Steam is not running: a save writes at once.
        testing_support::launchers_not_running();
    }

    void init() {
        dialogs::reset();
        window_.reset();
        home_.reset();
        home_ = std::make_unique<testing_support::ServiceHome>();
    }

    void cleanup() {
        window_.reset();
        home_.reset();
    }

    void cleanupTestCase() { desktop::set_launcher_hooks({}); }

    void back_button_asks_and_cancel_stays() {
        open_window();
        open_and_edit(QStringLiteral("570"));
        const QString name = page()->findChild<QLabel*>(QStringLiteral("title2"))->text();
        dialogs::answer_next_choice(cancel);
        QTest::mouseClick(button(page(), QStringLiteral("All games")), Qt::LeftButton);
        expect_question(name);
        QVERIFY(library()->showing_game());
        QVERIFY(page()->has_unsaved_edits());

        // Discard: back on the grid, and the game opens as its launcher has it.
        dialogs::answer_next_choice(discard);
        QTest::mouseClick(button(page(), QStringLiteral("All games")), Qt::LeftButton);
        expect_question(name);
        QVERIFY(!library()->showing_game());
        library()->open_game(QStringLiteral("570"));
        QVERIFY(!page()->is_dirty());
    }

    void escape_and_games_tab_ask_and_save_writes() {
        MainWindow& window = open_window();
        const std::string before = home_->service().library_view().editor("570").current_string();
        open_and_edit(QStringLiteral("570"));
        dialogs::answer_next_choice(cancel);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(static_cast<int>(dialogs::take_shown().size()), 1);
        QVERIFY(library()->showing_game());

        // The Games tab goes back to the grid too, and Save writes before it goes.
        dialogs::answer_next_choice(save);
        QTest::mouseClick(button(window.findChild<QFrame*>(QStringLiteral("topbar")), QStringLiteral("Games")), Qt::LeftButton);
        QCOMPARE(static_cast<int>(dialogs::take_shown().size()), 1);
        QVERIFY(!library()->showing_game());
        QVERIFY(home_->service().library_view().editor("570").current_string() != before);
    }

    void another_game_asks_first() {
        open_window();
        open_and_edit(QStringLiteral("570"));
        dialogs::answer_next_choice(cancel);
        library()->open_game(QStringLiteral("1091500"));
        QCOMPARE(static_cast<int>(dialogs::take_shown().size()), 1);
        QCOMPARE(page()->app_id(), QStringLiteral("570"));
        dialogs::answer_next_choice(discard);
        library()->open_game(QStringLiteral("1091500"));
        QCOMPARE(page()->app_id(), QStringLiteral("1091500"));
    }

    // Also from behind another tab: the edits are still there, and still the user's.
    void closing_the_window_asks() {
        MainWindow& window = open_window();
        open_and_edit(QStringLiteral("570"));
        window.show_page(QStringLiteral("tuning"));
        dialogs::answer_next_choice(cancel);
        QVERIFY(!window.close());
        QCOMPARE(static_cast<int>(dialogs::take_shown().size()), 1);
        QVERIFY(window.isVisible());
        dialogs::answer_next_choice(discard);
        QVERIFY(window.close());
    }

    void nothing_edited_nothing_asked() {
        MainWindow& window = open_window();
        library()->open_game(QStringLiteral("570"));
        QTest::mouseClick(button(page(), QStringLiteral("All games")), Qt::LeftButton);
        QVERIFY(!library()->showing_game());
        library()->open_game(QStringLiteral("1091500"));
        library()->open_game(QStringLiteral("570"));
        QVERIFY(window.close());
        QVERIFY(dialogs::take_shown().empty());
    }

    // The window remembers where it was and how large, and comes back there within the screen.
    void window_place_is_remembered() {
        MainWindow& window = open_window();
        QVERIFY(!home_->service().preferences().window_geometry());
        window.resize(window.minimumSize());
        window.move(window.screen()->availableGeometry().topLeft() + QPoint(3, 40));
        const QRect place = window.geometry();
        QVERIFY(window.close());
        QVERIFY(home_->service().preferences().window_geometry());
        window_.reset();

        WindowSetup setup;
        testing_support::read_no_sensors(setup, quiet_->path());
        MainWindow kept(home_->service(), std::move(setup));
        kept.show();
        QVERIFY(QTest::qWaitForWindowExposed(&kept));
        QCOMPARE(kept.geometry(), place);
        QVERIFY(kept.screen()->availableGeometry().contains(kept.frameGeometry()));
    }
};

KESTRUNE_QTEST(TestUnsavedEdits)

}  // namespace test_unsaved_edits

#include "test_unsaved_edits.moc"
