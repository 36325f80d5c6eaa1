/*
 * Drives the library page with simulated clicks, keys and menu triggers, then checks the result in
 * the model, in the widgets and in what the service or its files have stored. Each test builds its
 * own Library fixture, which puts a page over a service on a home of its own, and a test that
 * checks for remembered state restarts the service and builds a new page on the same files.
 * Actions go in through the page and results are mostly read back as lists of game keys in row
 * order. Dialog answers and launcher hooks are global, so they are set before the action that uses
 * them and put back before each test.
 */
#include "kestrune/service/settings.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_columns.h"
#include "kestrune/ui/pages/library_delegate.h"
#include "kestrune/ui/pages/library_model.h"
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/pages/library_page.h"
#include "ui/support.h"

#include "support/service_home.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

// Sorting, favourites and hidden games, the context menu, tile sizes, the list view and the
// recently played row of the library page, on the three-launcher home.
namespace test_library_organise {

namespace fs = std::filesystem;
using namespace kestrune::ui;
using kestrune::service::settings::Mark;
using kestrune::ui::pages::LibraryColumns;
using kestrune::ui::pages::LibraryModel;
using kestrune::ui::pages::LibraryPage;
using testing_support::ThreeLaunchers;

// Library keys of the two fixture shortcuts: the word shortcut, a colon and the shortcut's id. The
// tests compare these with what KeyRole returns.
const QString NATIVE_TOOL = QStringLiteral("shortcut:%1").arg(ThreeLaunchers::NATIVE_TOOL);
const QString WINDOWS_APP = QStringLiteral("shortcut:%1").arg(ThreeLaunchers::WINDOWS_APP);

// The service belongs to the base class, so it outlives the page, which is destroyed first. Keep
// statuses declared above page for the same reason: the page's callback appends to it.
struct Library : testing_support::ServiceHome {
    QStringList statuses;
    std::unique_ptr<LibraryPage> page;

    // prepare runs before the page is built, so games it writes to the launcher folders are
    // already on disk when the page is made.
    explicit Library(const std::function<void(const ThreeLaunchers&)>& prepare = {}) {
        if (prepare) prepare(launchers());
        make_page();
    }
    void make_page() {
        // The old page goes before its replacement is made, so two pages never work on the same
        // service at once.
        page.reset();
        auto view = service().library_view();
        // Both pages report through this one callback, so statuses.last() is the newest message
        // from either of them. It captures the fixture's address, so the fixture must stay where
        // it is while a page exists.
        const auto say = [this](const QString& text) { statuses << text; };
        page = std::make_unique<LibraryPage>(view, new pages::GamePage(view, say), say);
        // Switched off before a test can show the page, so that no result hangs on the network.
        page->set_art_downloads(false);
    }
    // The program started again on the same files and settings.
    void restart_program() {
        // The page was built on a view of the running service, so it has to be gone before that
        // service is restarted.
        page.reset();
        restart();
        make_page();
    }

    LibraryModel& model() const { return *page->model(); }
    // Takes the model as an argument so that the recently played row can be read in the same way
    // as the main grid. The order of the list is the row order, which is what the sorting checks
    // rely on.
    QStringList keys(const QAbstractItemModel& shown) const {
        QStringList out;
        for (int row = 0; row < shown.rowCount(); ++row) out << shown.index(row, 0).data(LibraryModel::KeyRole).toString();
        return out;
    }
    QStringList keys() const { return keys(model()); }
    void choose_sort(const QString& key) const {
        // Picks the entry by its stored key and not by its label. A key that isn't in the box
        // gives index -1, which clears the choice.
        page->sort_choice()->setCurrentIndex(page->sort_choice()->findData(key));
    }
    void click_filter(const QString& key) const { QTest::mouseClick(page->filter()->buttons.value(key), Qt::LeftButton); }
    // Needed by tests that use geometry, focus or visibility. The fixed size keeps the number of
    // columns and rows steady, and activating the window lets the keyboard tests get focus. The
    // QVERIFY returns from this function only, so the calling test carries on after a failure
    // here.
    void show() const {
        page->resize(1280, 800);
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QApplication::setActiveWindow(page.get());
        // Gives the event loop a moment to deal with pending layout and focus events before a test
        // asks for rectangles.
        QTest::qWait(20);
    }
    // Object names in menu order with the separators left out, so comparing the list checks the
    // order too. The list is empty when no menu is open.
    QStringList menu_actions() const {
        QStringList out;
        if (!page->open_menu()) return out;
        for (QAction* action : page->open_menu()->actions()) {
            if (!action->isSeparator()) out << action->objectName();
        }
        return out;
    }
    // Asks the page for its open menu on each call, so the action belongs to the menu opened last.
    // Gives null when no menu is open or no action has this id.
    QAction* menu_action(const QString& id) const {
        if (!page->open_menu()) return nullptr;
        for (QAction* action : page->open_menu()->actions()) {
            if (action->objectName() == id) return action;
        }
        return nullptr;
    }
    // Reads settings.json with a fresh Settings object and not through the running service, so a
    // match shows that the layout has reached the disk.
    kestrune::service::settings::LibraryLayout stored_layout() const {
        return kestrune::service::settings::Settings(data_dir() / "settings.json").library_layout();
    }
};


// A Steam library of `count` made-up games with play figures for every other one, beside the
// fixture's games.
void add_many_steam_games(const ThreeLaunchers& home, int count) {
    const fs::path apps = home.steam_root / "steamapps";
    for (int i = 0; i < count; ++i) {
        // Ids count up from 5000000, so game 299 gets the file appmanifest_5000299.acf and the
        // name "Made Up 299". The search in the test with three thousand games counts on these
        // names.
        const std::string id = std::to_string(5000000 + i);
        // The stream is a temporary, so each manifest is flushed and closed at the end of this
        // statement, before any page is built.
        std::ofstream(apps / ("appmanifest_" + id + ".acf"))
            << "\"AppState\"\n{\n\t\"appid\"\t\t\"" << id << "\"\n\t\"name\"\t\t\"Made Up " << i
            << "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"made up " << i << "\"\n}\n";
    }
}

// QTest runs the private slots as tests, with init before each one and cleanupTestCase once at the
// end. Marks and layouts can't leak from one test to the next because each makes its own Library.
// The class sits in a source file, which is why the moc output is included at the bottom.
class TestLibraryOrganise : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Resets what is shared by the whole process. A test may leave dialog answers or launcher
    // hooks behind, as removing_waits_for_steam_to_close does with its hooks, and the next one
    // must not inherit them.
    void init() {
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::unknown);
        dialogs::reset();
        testing_support::launchers_not_running();
    }
    // Empties the hooks so that none set by these tests outlives the class.
    void cleanupTestCase() { desktop::set_launcher_hooks({}); }

    // ---- sorting --------------------------------------------------------------------------------

    void sort_orders_the_grid_across_launchers_and_is_remembered() {
        Library lib;
        // Taken before any sort is chosen. The next check confirms that this is name order, which
        // makes it the reference for games without a figure.
        const QStringList by_name = lib.keys();
        QCOMPARE(lib.page->sort_choice()->currentData().toString(), QStringLiteral("name"));
        // Steam's shortcut (1710000000), Heroic's Fortnite (March 2024), then the games played
        // at 1700000000 (Cyberpunk in Steam, the Lutris games) in name order, then the rest.
        lib.choose_sort(QStringLiteral("last-played"));
        const QStringList by_last = lib.keys();
        QCOMPARE(by_last.mid(0, 2), (QStringList{NATIVE_TOOL, QStringLiteral("heroic:legendary:Fortnite")}));
        // Cyberpunk has been played and 620 has no last played time, so the first must come
        // earlier whatever lies between them.
        QVERIFY(by_last.indexOf(QStringLiteral("1091500")) < by_last.indexOf(QStringLiteral("620")));
        // Games without the figure keep name order among themselves.
        QStringList never;
        // Picks two games without a figure out of the name order, then the same two out of the new
        // order. Other games may stand between them, so only their relative order is compared.
        for (const QString& key : by_name) {
            if (key == QStringLiteral("620") || key == QStringLiteral("570")) never << key;
        }
        QStringList tail;
        for (const QString& key : by_last) {
            if (never.contains(key)) tail << key;
        }
        QCOMPARE(tail, never);
        // Play time: Cyberpunk's 600 minutes, Fortnite's 125, the Lutris games' 90, the
        // shortcut's 42.
        lib.choose_sort(QStringLiteral("playtime"));
        QCOMPARE(lib.keys().mid(0, 2), (QStringList{QStringLiteral("1091500"), QStringLiteral("heroic:legendary:Fortnite")}));
        // 90 minutes against 42: a later index means less play time.
        QVERIFY(lib.keys().indexOf(NATIVE_TOOL) > lib.keys().indexOf(QStringLiteral("lutris:1")));
        QCOMPARE(lib.stored_layout().sort, std::string("playtime"));

        // The choice has to come back in the box and also be applied to the rows, so both are
        // checked on the new page.
        lib.restart_program();
        QCOMPARE(lib.page->sort_choice()->currentData().toString(), QStringLiteral("playtime"));
        QCOMPARE(lib.keys().front(), QStringLiteral("1091500"));
    }

    // ---- favourites and hidden games --------------------------------------------------------------

    void star_click_makes_a_favourite_that_comes_first() {
        Library lib;
        lib.show();
        const int row = lib.model().row_of("620");
        // The game must not be first already, or its move to the front would prove nothing.
        QVERIFY(row > 0);
        QListView* grid = lib.page->grid();
        // visualRect is relative to the viewport, so the tile has to be scrolled into view before
        // its rectangle can be clicked.
        grid->scrollTo(lib.model().index(row));
        auto* delegate = qobject_cast<pages::LibraryTileDelegate*>(grid->itemDelegate());
        // The delegate itself says where the star is within the tile, so the click follows any
        // change to its layout.
        const QRect star = delegate->star_rect(grid->visualRect(lib.model().index(row)));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, star.center());
        // Marked, not opened.
        QVERIFY(!lib.page->showing_game());
        QCOMPARE(lib.keys().front(), QStringLiteral("620"));
        QVERIFY(lib.model().index(0).data(LibraryModel::FavouriteRole).toBool());
        QVERIFY(lib.model().index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("favourite")));
        lib.click_filter(QStringLiteral("favourites"));
        QCOMPARE(lib.keys(), QStringList{QStringLiteral("620")});
        // The total stays that of the whole library while the filter narrows the first number to
        // 1.
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("1 of %1").arg(lib.service().library()->list.size()));
        // A second click takes the mark away again.
        lib.click_filter(QStringLiteral("all"));
        // As the only favourite, the game now sits in row 0, so its star is looked up there and
        // not at the old row.
        grid->scrollTo(lib.model().index(0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, delegate->star_rect(grid->visualRect(lib.model().index(0))).center());
        // Taking the mark away removes the entry from the map; it doesn't leave one with an empty
        // mark.
        QVERIFY(!lib.service().library_view().marks().count("620"));
        lib.click_filter(QStringLiteral("favourites"));
        QVERIFY(lib.keys().isEmpty());
        QVERIFY(lib.page->empty_label()->text().startsWith(QStringLiteral("No favourites yet")));
    }

    void hidden_games_leave_the_grid_until_shown_again() {
        Library lib;
        // The count with nothing hidden. Later checks expect one less, and then the same number
        // again once the game is back.
        const int total = lib.model().rowCount();
        lib.page->show_menu(QStringLiteral("1091500"), {});
        lib.menu_action(QStringLiteral("hide"))->trigger();
        QCOMPARE(lib.model().rowCount(), total - 1);
        QCOMPARE(lib.model().row_of("1091500"), -1);
        // A hidden game still counts towards the total: of 20 games the label would read "19 of
        // 20".
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("%1 of %2").arg(total - 1).arg(total));
        // Hidden everywhere but under "Hidden", the recently played row included.
        QVERIFY(!lib.keys(*lib.page->recent_model()).contains(QStringLiteral("1091500")));
        // Cyberpunk counts as tuned, so this filter would show it if hiding didn't take
        // precedence.
        lib.click_filter(QStringLiteral("tuned"));
        QVERIFY(!lib.keys().contains(QStringLiteral("1091500")));
        lib.click_filter(QStringLiteral("hidden"));
        QCOMPARE(lib.keys(), QStringList{QStringLiteral("1091500")});
        // Kept over a rescan and a new start.
        lib.page->reload();
        QCOMPARE(lib.keys(), QStringList{QStringLiteral("1091500")});
        lib.restart_program();
        QCOMPARE(lib.model().row_of("1091500"), -1);
        // The new page starts without the earlier filter choice, so "Hidden" has to be clicked
        // again to reach the game.
        lib.click_filter(QStringLiteral("hidden"));
        lib.page->show_menu(QStringLiteral("1091500"), {});
        // Hiding and showing again are one checkable action, so triggering it while checked brings
        // the game back.
        QVERIFY(lib.menu_action(QStringLiteral("hide"))->isChecked());
        lib.menu_action(QStringLiteral("hide"))->trigger();
        QVERIFY(lib.keys().isEmpty());
        QCOMPARE(lib.statuses.last(), QStringLiteral("✓  Cyberpunk 2077 is back in the library."));
        lib.click_filter(QStringLiteral("all"));
        QCOMPARE(lib.model().rowCount(), total);
    }

    // ---- the context menu -------------------------------------------------------------------------

    void right_click_menu_key_and_shift_f10_open_the_menu() {
        Library lib;
        lib.show();
        QListView* grid = lib.page->grid();
        const QModelIndex portal = lib.model().index(lib.model().row_of("620"));
        grid->scrollTo(portal);
        const QPoint centre = grid->visualRect(portal).center();
        // The event carries the same point twice, in viewport coordinates for finding the tile and
        // in global ones for placing the menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, centre, grid->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(grid->viewport(), &click);
        const QStringList all = {QStringLiteral("play"), QStringLiteral("settings"), QStringLiteral("folder"),
                                 QStringLiteral("copy"), QStringLiteral("favourite"), QStringLiteral("hide")};
        // The whole list is compared, so this also shows that a game from Steam's own library gets
        // no "remove".
        QCOMPARE(lib.menu_actions(), all);
        QCOMPARE(lib.page->open_menu()->accessibleName(), QStringLiteral("Portal 2"));
        // The right click also moves the current tile, so a menu opened from the keyboard
        // afterwards would act on the same game.
        QCOMPARE(grid->currentIndex(), portal);
        // Closed before the keyboard part, so that the next check can't be met by this menu.
        lib.page->open_menu()->close();

        // The keyboard: the current tile's menu, by the Menu key and by Shift+F10.
        grid->setFocus();
        grid->setCurrentIndex(lib.model().index(lib.model().row_of("1091500")));
        QTest::keyClick(grid, Qt::Key_Menu);
        // The test retries here because the menu need not be up as soon as the key event returns.
        // Its accessible name then tells which game it was opened for.
        QTRY_VERIFY(lib.page->open_menu() && lib.page->open_menu()->isVisible());
        QCOMPARE(lib.page->open_menu()->accessibleName(), QStringLiteral("Cyberpunk 2077"));
        QTest::keyClick(lib.page->open_menu(), Qt::Key_Escape);
        // Waits until the page no longer reports a menu. Otherwise the check after Shift+F10 could
        // pass on the one opened by the Menu key.
        QTRY_VERIFY(!lib.page->open_menu());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(lib.page->open_menu() && lib.page->open_menu()->isVisible());
        QCOMPARE(lib.page->open_menu()->accessibleName(), QStringLiteral("Cyberpunk 2077"));
        // The menu is worked with the keyboard too: Up from the top comes to "Hide", the last.
        QTest::keyClick(lib.page->open_menu(), Qt::Key_Up);
        QCOMPARE(lib.page->open_menu()->activeAction(), lib.menu_action(QStringLiteral("hide")));
        QTest::keyClick(lib.page->open_menu(), Qt::Key_Return);
        QTRY_COMPARE(lib.model().row_of("1091500"), -1);
        // Leaving the grid could be the work of a filter, so the mark held by the service is
        // checked as well.
        QCOMPARE(lib.service().library_view().marks().at("1091500"), Mark::hidden);
        // "Settings" opens the game's page.
        lib.page->show_menu(QStringLiteral("620"), {});
        lib.menu_action(QStringLiteral("settings"))->trigger();
        QVERIFY(lib.page->showing_game());
        QCOMPARE(lib.page->game_page()->app_id(), QStringLiteral("620"));
    }

    void copy_launch_options_takes_the_launchers_string() {
        Library lib;
        lib.page->show_menu(QStringLiteral("1091500"), {});
        lib.menu_action(QStringLiteral("copy"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gamemoderun %command%"));
        QCOMPARE(lib.statuses.last(), QStringLiteral("✓  Copied the launch options of Cyberpunk 2077."));
        // "Open game folder" only where the launcher says where the game is.
        for (const char* key : {"1091500", "620", "heroic:legendary:Fortnite", "lutris:2"}) {
            lib.page->show_menu(QString::fromLatin1(key), {});
            // Compares the action with the editor's own answer for each game, so the test holds
            // whichever of the four have a known folder.
            QCOMPARE(lib.menu_action(QStringLiteral("folder"))->isEnabled(),
                     lib.service().library_view().editor(key).game_folder().has_value());
        }
    }

    void an_added_game_can_be_removed_from_steam_and_nothing_else_changes() {
        Library lib;
        const fs::path file = kestrune::steam::shortcuts::shortcuts_path(lib.launchers().steam_root, ThreeLaunchers::USER);
        // The bytes before anything is added, kept for the comparison at the end.
        const std::string before = testing_support::read_file(file);
        // Shortcuts another program made offer no removal.
        lib.page->show_menu(WINDOWS_APP, {});
        QVERIFY(!lib.menu_actions().contains(QStringLiteral("remove")));

        const auto added = lib.service().library_view().add_game("Test Game", lib.home() / "games" / "test" / "game.sh");
        // The game was added through the service behind the page's back, so the page has to read
        // the library again before it can open a menu for it.
        lib.page->reload();
        const QString key = QString::fromStdString(added.key);
        lib.page->show_menu(key, {});
        QVERIFY(lib.menu_actions().contains(QStringLiteral("remove")));
        // Cancelled at the question: nothing written.
        dialogs::answer_next(false);
        lib.menu_action(QStringLiteral("remove"))->trigger();
        // Still in the model after the cancelled question, and the file must still differ from its
        // first state. That difference also proves that adding wrote to it, without which the
        // final comparison would mean nothing.
        QVERIFY(lib.model().row_of(added.key) >= 0);
        const std::string with_game = testing_support::read_file(file);
        QVERIFY(with_game != before);

        lib.page->show_menu(key, {});
        // Answers are queued before the trigger, since the question is asked and answered while
        // the action runs.
        dialogs::answer_next(true);
        lib.menu_action(QStringLiteral("remove"))->trigger();
        const auto shown = dialogs::take_shown();
        // Two questions in all, the cancelled one and this one; the last entry is the one just
        // accepted.
        QCOMPARE(shown.size(), size_t{2});
        QCOMPARE(shown.back().title, QStringLiteral("Remove from Steam"));
        QVERIFY(shown.back().text.contains(QStringLiteral("Test Game")));
        QCOMPARE(lib.model().row_of(added.key), -1);
        QVERIFY(!lib.service().library()->find(added.key));
        QCOMPARE(lib.statuses.last(), QStringLiteral("✓  Removed Test Game from Steam."));
        // Every other shortcut is as it was, byte for byte.
        QCOMPARE(testing_support::read_file(file), before);
    }

    void removing_waits_for_steam_to_close() {
        Library lib;
        const auto added = lib.service().library_view().add_game("Test Game", lib.home() / "games" / "test" / "game.sh");
        lib.page->reload();
        // Steam counts as running only from here on, after the game has been added. close_steam
        // would report success, so it is the refused question and not a failed close that keeps
        // the game.
        desktop::LauncherHooks hooks;
        hooks.steam_running = [] { return true; };
        hooks.close_steam = [] { return true; };
        desktop::set_launcher_hooks(hooks);
        lib.page->show_menu(QString::fromStdString(added.key), {});
        // Answers are used in the order they were queued, so swapping these two lines would refuse
        // the removal itself and never reach the question about Steam.
        dialogs::answer_next(true);   // remove it
        dialogs::answer_next(false);  // but do not close Steam
        lib.menu_action(QStringLiteral("remove"))->trigger();
        // Refusing must leave both the shortcut and the record that it was added here.
        QVERIFY(lib.service().library()->find(added.key));
        QVERIFY(lib.service().library_view().added_here(added.key));
    }

    // ---- tile sizes, the list view, the recently played row ---------------------------------------

    // Each tile size is painted with the pixels it is drawn with, so painting a tile on screen
    // is a copy; the painted tiles kept are about what the grid shows and a few rows more.
    void tiles_are_painted_at_the_size_they_are_shown() {
        Library lib;
        lib.show();
        const qreal screen = lib.page->grid()->devicePixelRatioF();
        // Widths are in logical pixels. On a screen with a ratio of 2 the small tile has to be 220
        // pixels wide.
        for (const auto& [view, width] : {std::pair{"small", 110}, std::pair{"medium", 150}, std::pair{"large", 190}}) {
            lib.page->view_action(QString::fromLatin1(view))->trigger();
            const QPixmap tile = lib.model().index(0).data(Qt::DecorationRole).value<QPixmap>();
            QCOMPARE(tile.width(), qRound(kit::graphics::TILE_W * screen * width / kit::graphics::TILE_W));
            // Divided by its own ratio, the picture is TILE_W wide at each size. The ratio alone
            // carries the difference between small, medium and large.
            QCOMPARE(qRound(tile.width() / tile.devicePixelRatio()), kit::graphics::TILE_W);
        }
        // The loop ended on "large", so the cells and the cache limit below are those of the large
        // tiles.
        const QSize cell = lib.page->grid()->gridSize();
        const QSize room = lib.page->grid()->viewport()->size();
        // Full columns times full rows, plus one row for the tiles cut off at the edge. A viewport
        // of 1100 by 700 with cells of 216 by 343 gives 5 columns and 2 + 1 rows, so 15 tiles.
        const int shown = std::max(1, room.width() / cell.width()) * (room.height() / cell.height() + 1);
        // Four bytes a pixel, in kilobytes: a tile of 190 by 285 pixels takes 211.
        const int tile_kb = qRound(kit::graphics::TILE_W * lib.model().tile_pixel_ratio()) *
                            qRound(kit::graphics::TILE_H * lib.model().tile_pixel_ratio()) * 4 / 1024;
        // The capacity must hold what is shown, less a tenth for rounding, and at most eight more
        // rows, plus a tenth. With 15 tiles of 211 kB in 5 columns, that is from 2848 to 12765.
        QVERIFY(lib.model().tile_cache_capacity() >= shown * tile_kb * 9 / 10);
        QVERIFY(lib.model().tile_cache_capacity() <= (shown + 8 * std::max(1, room.width() / cell.width())) * tile_kb * 11 / 10);
    }

    // The rows a scroll heads into are painted on the painter's thread: once it has caught up,
    // showing them paints nothing on the GUI thread.
    void rows_below_the_view_are_painted_ahead() {
        // The fixture's own games are too few for this test, which needs several rows below the
        // visible ones.
        Library lib([](const ThreeLaunchers& home) { add_many_steam_games(home, 300); });
        lib.show();
        QListView* grid = lib.page->grid();
        // repaint() paints at once, so the visible tiles are done before the rows below them are
        // looked at.
        grid->viewport()->repaint();
        const QSize cell = grid->gridSize();
        const int columns = std::max(1, grid->viewport()->width() / cell.width());
        const int shown = columns * (grid->viewport()->height() / cell.height() + 1);
        // The next two rows after the visible tiles: with 15 shown in 5 columns, model rows 15 to
        // 24. Retrying keeps the event loop turning while the other thread works.
        QTRY_VERIFY(lib.model().unpainted(shown, shown + 2 * columns - 1).empty());
        const long painted = lib.model().painted_tiles();
        // One cell height is one row, so only tiles from the range just waited for come into view.
        grid->verticalScrollBar()->setValue(cell.height());
        grid->viewport()->repaint();
        QCOMPARE(lib.model().painted_tiles(), painted);
    }

    void tile_sizes_and_list_view_are_remembered() {
        Library lib;
        lib.show();
        lib.page->view_action(QStringLiteral("large"))->trigger();
        // A cell is the picture plus 26 across and 58 down: 190 + 26 = 216 and 285 + 58 = 343. The
        // small size keeps the same margins around 110 by 165, which gives 136 by 223.
        QCOMPARE(lib.page->grid()->gridSize(), QSize(216, 343));
        QCOMPARE(lib.page->grid()->iconSize(), QSize(190, 285));
        lib.page->view_action(QStringLiteral("small"))->trigger();
        QCOMPARE(lib.page->grid()->gridSize(), QSize(136, 223));
        QCOMPARE(lib.stored_layout().view, std::string("small"));

        lib.page->view_action(QStringLiteral("list"))->trigger();
        QTreeView* list = lib.page->list();
        QVERIFY(list->isVisible());
        QVERIFY(!lib.page->grid()->isVisible());
        // The list is sorted by its header, so the sort box goes away with the grid.
        QVERIFY(!lib.page->sort_choice()->isVisible());
        QCOMPARE(lib.page->games_view(), list);
        QCOMPARE(list->model()->columnCount(), 6);
        QCOMPARE(list->model()->headerData(LibraryColumns::playtime, Qt::Horizontal).toString(), QStringLiteral("Play time"));
        // The list shows the same rows in the same order as the library model, so a row found in
        // one is valid in the other.
        const int cyberpunk = lib.model().row_of("1091500");
        // 600 minutes divided by 60.
        QCOMPARE(list->model()->index(cyberpunk, LibraryColumns::playtime).data().toString(), QStringLiteral("10 h"));
        QCOMPARE(list->model()->index(cyberpunk, LibraryColumns::launcher).data().toString(), QStringLiteral("Steam"));
        QCOMPARE(list->model()->index(cyberpunk, LibraryColumns::tuned).data().toString(), QStringLiteral("✓"));
        QCOMPARE(list->model()->index(lib.model().row_of("620"), LibraryColumns::last_played).data().toString(), QStringLiteral("—"));
        // No tile is painted for the list.
        const long painted = lib.model().painted_tiles();
        list->viewport()->repaint();
        QCOMPARE(lib.model().painted_tiles(), painted);

        // Header clicks: most played first, then the other way round, games without a figure last.
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionViewportPosition(LibraryColumns::playtime) + 10, 5));
        // The click lands 10 pixels into the section, clear of the border that would resize the
        // column. The first click on play time sorts downwards.
        QCOMPARE(lib.keys().front(), QStringLiteral("1091500"));
        QCOMPARE(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(list->header()->sortIndicatorSection(), int(LibraryColumns::playtime));
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionViewportPosition(LibraryColumns::playtime) + 10, 5));
        const QString least = lib.keys().front();
        QVERIFY(least != QStringLiteral("1091500"));
        // The first row now has the smallest figure and not a missing one. Together with the next
        // check this shows that games without a figure stay last in both directions.
        QVERIFY(list->model()->index(0, LibraryColumns::playtime).data().toString() != QStringLiteral("—"));
        QCOMPARE(list->model()->index(lib.model().rowCount() - 1, LibraryColumns::playtime).data().toString(), QStringLiteral("—"));
        // Down in the search goes into the list; the context menu works on a row too.
        lib.page->search()->setFocus();
        QTest::keyClick(lib.page->search(), Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 0);
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Menu);
        QTRY_VERIFY(lib.page->open_menu() && lib.page->open_menu()->isVisible());
        lib.page->open_menu()->close();

        lib.restart_program();
        lib.show();
        QVERIFY(lib.page->list()->isVisible());
        QCOMPARE(lib.page->list()->header()->sortIndicatorSection(), int(LibraryColumns::playtime));
        // The second click left the order ascending, so a restart that only fell back to the
        // column's first direction would fail here.
        QCOMPARE(lib.page->list()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(lib.keys().front(), least);
    }

    void recently_played_row_shows_the_last_six_and_can_be_switched_off() {
        Library lib;
        lib.show();
        QVERIFY(lib.page->recent_box()->isVisible());
        const QStringList recent = lib.keys(*lib.page->recent_model());
        QCOMPARE(recent.size(), 6);
        // The third place is shared by games with the same last played time, so it depends on the
        // tie being settled the same way on each run.
        QCOMPARE(recent.mid(0, 3), (QStringList{NATIVE_TOOL, QStringLiteral("heroic:legendary:Fortnite"), QStringLiteral("lutris:2")}));
        // Only on the whole library: a search or another view leaves it out.
        QTest::keyClicks(lib.page->search(), QStringLiteral("port"));
        QVERIFY(!lib.page->recent_box()->isVisible());
        lib.page->search()->clear();
        QVERIFY(lib.page->recent_box()->isVisible());
        lib.click_filter(QStringLiteral("tuned"));
        QVERIFY(!lib.page->recent_box()->isVisible());
        lib.click_filter(QStringLiteral("all"));
        // A click on a recent game opens it.
        QListView* row = lib.page->recent_row();
        // Index 1 is Fortnite, as the order checked above shows.
        QTest::mouseClick(row->viewport(), Qt::LeftButton, {}, row->visualRect(row->model()->index(1, 0)).center());
        QVERIFY(lib.page->showing_game());
        QCOMPARE(lib.page->game_page()->app_id(), QStringLiteral("heroic:legendary:Fortnite"));
        // Back from the game's page, since the button clicked next is on the grid side.
        lib.page->show_grid();

        QTest::mouseClick(lib.page->findChild<QPushButton*>(QStringLiteral("hide_recent")), Qt::LeftButton);
        QVERIFY(!lib.page->recent_box()->isVisible());
        QVERIFY(!lib.stored_layout().recent_row);
        // The button and the menu entry are two ways to the same setting, so the entry has to
        // follow the button.
        QVERIFY(!lib.page->view_action(QStringLiteral("recent"))->isChecked());
        lib.restart_program();
        lib.show();
        QVERIFY(!lib.page->recent_box()->isVisible());
        // The entry toggles, and it was off after the restart, so one trigger brings the row back.
        lib.page->view_action(QStringLiteral("recent"))->trigger();
        QVERIFY(lib.page->recent_box()->isVisible());
    }

    void three_thousand_games_in_the_list() {
        Library lib([](const ThreeLaunchers& home) { add_many_steam_games(home, 3000); });
        lib.show();
        const int total = static_cast<int>(lib.service().library()->list.size());
        // Strictly more than 3000, because the fixture's own games are still there beside the
        // added ones.
        QVERIFY(total > 3000);
        lib.page->view_action(QStringLiteral("list"))->trigger();
        QTreeView* list = lib.page->list();
        QCOMPARE(list->model()->rowCount(), total);
        // Counted after the switch to the list, so tiles painted earlier for the grid don't
        // matter. Scrolling through the whole list must not add to it.
        const long painted = lib.model().painted_tiles();
        list->scrollToBottom();
        list->viewport()->repaint();
        QCOMPARE(lib.model().painted_tiles(), painted);
        // Sorting by a column and searching stay whole.
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionViewportPosition(LibraryColumns::last_played) + 10, 5));
        // The first click on this column puts the latest game first, the same one that leads the
        // grid's "last-played" order.
        QCOMPARE(lib.keys().front(), NATIVE_TOOL);
        QCOMPARE(list->model()->rowCount(), total);
        QTest::keyClicks(lib.page->search(), QStringLiteral("made up 299"));
        QCOMPARE(list->model()->rowCount(), 11);  // 299 and 2990 … 2999
        lib.page->search()->clear();
        // Back to the grid with the search cleared: the rows taken out by the search must all
        // return.
        lib.page->view_action(QStringLiteral("medium"))->trigger();
        QCOMPARE(lib.model().rowCount(), total);
        QVERIFY(lib.page->grid()->isVisible());
    }
};

KESTRUNE_QTEST(TestLibraryOrganise)

}  // namespace test_library_organise

#include "test_library_organise.moc"
