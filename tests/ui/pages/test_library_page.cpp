/*
 * Drives the library page through its widgets, signals and keys over a fixture home, then checks
 * the grid, labels, dialogs, status texts and the launchers' own files. Most tests build a
 * Library, which prepares the home, takes a library view from the service and puts a page with its
 * game page on top. Files changed in the prepare callback are there for the first scan, while
 * later changes need a reload() or a saved signal before the page can show them. Dialog answers
 * are queued before the action that asks for them, and the boxes shown are read back afterwards.
 * Hooks, dialog answers and theme vendor are shared by the tests, so init() sets them anew each
 * time.
 */
#include "kestrune/ui/pages/library_page.h"

#include "kestrune/steam/compat.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_art.h"
#include "kestrune/ui/pages/library_delegate.h"
#include "kestrune/ui/pages/library_model.h"
#include "ui/support.h"

#include "support/service_home.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <optional>

namespace test_library_page {

namespace fs = std::filesystem;
using namespace kestrune::ui;
using kestrune::ui::pages::LibraryModel;
using kestrune::ui::pages::LibraryPage;
using testing_support::HomeParts;
using testing_support::ThreeLaunchers;

// A page over a fixture home: the three-launcher home (or parts of it, or nothing at all), the
// service built on it, and the page with its own game page. Art downloads are off, so only the
// pictures in the home are found.
struct Library : testing_support::ServiceHome {
    // Messages from the library page and from its game page land in this one list, in the order
    // they were reported, because both are given the same callback.
    QStringList statuses;
    // Declared after statuses, so it is destroyed first and the callback still has its list while
    // the page goes. As a member of the derived struct it also goes before the ServiceHome base
    // that it was built on.
    std::unique_ptr<LibraryPage> page;

    // With std::nullopt there is no launcher home, and prepare is not called even if one is given.
    explicit Library(std::optional<HomeParts> parts = HomeParts{},
                     const std::function<void(const ThreeLaunchers&)>& prepare = {})
        : ServiceHome({.launchers = parts}) {
        // Has to come before the view is taken and the page built, so that the first list already
        // reflects the edited files. no_games_with_a_launcher_found deletes manifests here and
        // then expects a total of 0 without any reload.
        if (has_launchers() && prepare) prepare(launchers());
        auto view = service().library_view();
        // Captures this, so a Library has to stay where it was constructed for as long as its page
        // lives.
        const auto say = [this](const QString& text) { statuses << text; };
        // The fixture keeps no pointer to the game page. Tests reach it through page->game_page().
        page = std::make_unique<LibraryPage>(view, new pages::GamePage(view, say), say);
        page->set_art_downloads(false);
    }

    LibraryModel& model() const { return *page->model(); }

    // Lists the rows the model holds now, in grid order, so games narrowed out by a filter or the
    // search are absent.
    QStringList names() const {
        QStringList out;
        for (int row = 0; row < model().rowCount(); ++row) out << model().index(row).data().toString();
        return out;
    }
    // Looks among the current rows and returns the first with this name. The index is invalid when
    // the game is gone or filtered out, which tests use to prove absence. It is a plain
    // QModelIndex, so look it up again after a model reset.
    QModelIndex tile(const QString& name) const {
        for (int row = 0; row < model().rowCount(); ++row) {
            if (model().index(row).data().toString() == name) return model().index(row);
        }
        return {};
    }
    // Counts the whole library whatever the filters show, and asks the service each time, so after
    // a reload it follows the new scan. The cast gives QCOMPARE the same type as rowCount().
    int total() { return static_cast<int>(service().library()->list.size()); }

    // The launcher filter entries a user can pick, by text.
    QStringList launcher_choices() const {
        QStringList out;
        // Both casts rely on the combo box using a QStandardItemModel and a QListView. An entry
        // can be withheld in either place, disabled in the model or hidden in the popup list, so
        // the loop checks both.
        auto* items = qobject_cast<QStandardItemModel*>(page->launcher_filter()->model());
        auto* list = qobject_cast<QListView*>(page->launcher_filter()->view());
        for (int row = 0; row < items->rowCount(); ++row) {
            if (items->item(row)->isEnabled() && !list->isRowHidden(row)) out << items->item(row)->text();
        }
        return out;
    }
    // The text has to match an entry exactly. findText() gives -1 for an unknown one, and setting
    // that index leaves the combo box with nothing chosen.
    void choose_launcher(const QString& text) const {
        page->launcher_filter()->setCurrentIndex(page->launcher_filter()->findText(text));
    }
    // Sends a real mouse click instead of setting the value, so the button's own signals do the
    // filtering.
    void click_filter(const QString& key) const {
        QTest::mouseClick(page->filter()->buttons.value(key), Qt::LeftButton);
    }
    // keyClicks() adds to what is already in the field, so it is emptied first. The text then
    // changes once per character, and the page sees each step as it would with a user typing.
    void type_search(const QString& text) const {
        page->search()->clear();
        QTest::keyClicks(page->search(), text);
    }

    // Shown in a window of its own, laid out and active, as a user would have it.
    void show(QSize size = {1280, 800}) const {
        page->resize(size);
        page->show();
        page->activateWindow();
        // A failing QVERIFY returns from show() alone. The test is marked as failed, but its body
        // goes on after the call.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Focus checks such as hasFocus() hold only in the active window, so it is set here
        // without waiting for the window system.
        QApplication::setActiveWindow(page.get());
        // Gives pending layout and paint events time to run before a test asks for tile positions.
        QTest::qWait(20);
    }
};

// Brings a decoration to the same pixel format as expected_tile(), so that comparing the two
// images compares their pixels and not how they are stored.
QImage pixels(const QVariant& decoration) {
    return decoration.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The grid's medium tiles are painted at the screen's pixel ratio.
QImage expected_tile(const QString& cover, const QString& name, bool profile, bool tuned, const QString& store = {}) {
    return kit::graphics::render_tile(cover, name, profile, tuned, store, qApp->devicePixelRatio())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Writes a plain red picture of 60 x 90, the same 2:3 shape as the grid's 150 x 225 icons, and
// makes the folders above it. The format is named because callers pass paths ending in .jpg, and
// Qt would otherwise choose it by the suffix.
void write_cover(const fs::path& path) {
    fs::create_directories(path.parent_path());
    QImage image(60, 90, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QVERIFY(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Saves settings of their own for a game (or none, with an empty state) as its page would.
void save(testing_support::Service& service, const std::string& key, std::vector<std::string> arguments) {
    auto editor = service.library_view().editor(key);
    auto state = editor.read_game();
    state.extra_post = std::move(arguments);
    editor.save_game(state);
}

// Reads the shortcuts from Steam's folder for the fixture user instead of asking the service, so
// it proves what was really written.
size_t shortcut_count(const ThreeLaunchers& home) {
    return kestrune::steam::shortcuts::list_shortcuts(home.steam_root, ThreeLaunchers::USER).size();
}

// Each private slot is a test run by Qt Test. A slot ending in _data fills the table for the slot
// of the same name, which then runs once per row.
class TestLibraryPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. This is what undoes the running Steam that
    // the "steam stays open" row sets up.
    void init() {
        // A fixed vendor keeps the theme the same whatever graphics card the machine has.
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::unknown);
        dialogs::reset();
        // Steam is never running in these tests unless a test says so.
        testing_support::launchers_not_running();
    }
    // Runs once after the last test and replaces the fake hooks with empty ones, so they do not
    // outlive this class.
    void cleanupTestCase() { desktop::set_launcher_hooks({}); }

    // ---- what the page shows -------------------------------------------------------------------

    void head_row_and_grid_as_described() {
        Library lib;
        LibraryPage& page = *lib.page;
        auto* grid = page.findChild<QListView*>(QStringLiteral("grid"));
        // The object name and the accessor have to lead to the same widget.
        QCOMPARE(grid, page.grid());
        QCOMPARE(grid->viewMode(), QListView::IconMode);
        QCOMPARE(grid->iconSize(), QSize(150, 225));
        QCOMPARE(grid->gridSize(), QSize(176, 283));
        QCOMPARE(grid->resizeMode(), QListView::Adjust);
        QCOMPARE(grid->movement(), QListView::Static);
        QVERIFY(grid->uniformItemSizes());
        QVERIFY(grid->wordWrap());
        QCOMPARE(grid->spacing(), 4);
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(page.search()->placeholderText(), QStringLiteral("Search games"));
        QCOMPARE(page.search()->width(), 220);
        QCOMPARE(page.filter()->value(), QStringLiteral("all"));
        QCOMPARE(page.filter()->buttons.value(QStringLiteral("profile"))->text(), QStringLiteral("✦ Profile"));
        QCOMPARE(page.add_button()->text(), QStringLiteral("+  Add a game"));
        QVERIFY(page.add_button()->toolTip().startsWith(QStringLiteral("Add a game that isn't in Steam")));
        // Tests that do not call show() ask isHidden(), not isVisible(). In a page that is not on
        // screen isVisible() is false for every child, while isHidden() still tells whether the
        // page put this one away.
        QVERIFY(!page.add_button()->isHidden());
        QVERIFY(page.no_launcher_banner() == nullptr);
        QVERIFY(page.empty_label()->isHidden());
        QCOMPARE(page.count_label()->text(), QStringLiteral("%1 installed").arg(lib.total()));
        QCOMPARE(lib.model().rowCount(), lib.total());
        QVERIFY(!page.showing_game());
    }

    void tile_inputs_text_tooltip_and_key() {
        Library lib;
        // The library order is the service's: by name, then key.
        const auto& list = lib.service().library()->list;
        // The model is compared with the service's list row by row, which is only possible while
        // no filter is set.
        for (int row = 0; row < lib.model().rowCount(); ++row) {
            QCOMPARE(lib.model().index(row).data(LibraryModel::KeyRole).toString(), QString::fromStdString(list[row].key));
        }
        const QModelIndex portal = lib.tile(QStringLiteral("Portal 2"));
        QVERIFY(portal.isValid());
        QCOMPARE(portal.data(LibraryModel::KeyRole).toString(), QStringLiteral("620"));
        QCOMPARE(portal.data(Qt::ToolTipRole).toString(), QStringLiteral("Portal 2"));
        QCOMPARE(portal.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignHCenter | Qt::AlignTop);
        QCOMPARE(pixels(portal.data(Qt::DecorationRole)), expected_tile({}, QStringLiteral("Portal 2"), false, false));

        // A game that is not Steam's own gets its store after the name, while Portal 2 above shows
        // the bare name.
        const QModelIndex windows_app = lib.tile(QStringLiteral("Windows App"));
        QCOMPARE(windows_app.data(Qt::ToolTipRole).toString(), QStringLiteral("Windows App  ·  Non-Steam"));
        const QModelIndex cyberpunk = lib.tile(QStringLiteral("Cyberpunk 2077"));
        // The accessible text has to say in words what the two marks in the picture show, since a
        // screen reader cannot read them off the tile.
        QVERIFY(cyberpunk.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("has a community profile")));
        QVERIFY(cyberpunk.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("tuned")));
        QCOMPARE(pixels(cyberpunk.data(Qt::DecorationRole)), expected_tile({}, QStringLiteral("Cyberpunk 2077"), true, true));
        for (const auto& game : lib.service().library()->list) {
            if (game.source != kestrune::service::games::Source::heroic) continue;
            // Goes from key to row with row_of(), so the check does not depend on names being
            // different between launchers.
            const QModelIndex heroic = lib.model().index(lib.model().row_of(game.key));
            QCOMPARE(heroic.data(Qt::ToolTipRole).toString(),
                     QString::fromStdString(game.name) + QStringLiteral("  ·  ") + QString::fromStdString(game.store));
        }
    }

    void filters_narrow_the_grid() {
        Library lib;
        QCOMPARE(lib.launcher_choices(),
                 (QStringList{"All launchers", "Steam", "Non-Steam games", "Heroic", "Lutris"}));
        QVERIFY(!lib.page->launcher_filter()->isHidden());

        // Narrowing also changes the count label, from "N installed" to "shown of N", where N
        // stays the size of the whole library.
        lib.choose_launcher(QStringLiteral("Non-Steam games"));
        QCOMPARE(lib.names(), (QStringList{"Native Tool", "Windows App"}));
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("2 of %1").arg(lib.total()));

        // The launcher choice stays in force while the buttons and the search change, so the
        // conditions add up: Steam with a profile leaves two games, Steam and tuned the same two,
        // and the search then leaves one.
        lib.choose_launcher(QStringLiteral("Steam"));
        lib.click_filter(QStringLiteral("profile"));
        QCOMPARE(lib.page->filter()->value(), QStringLiteral("profile"));
        QCOMPARE(lib.names(), (QStringList{"Cyberpunk 2077", "Dota 2"}));
        lib.click_filter(QStringLiteral("tuned"));
        QCOMPARE(lib.names(), (QStringList{"Cyberpunk 2077", "Dota 2"}));
        // Spaces around the text and its case must not matter: "  DOTA " has to find "Dota 2".
        lib.type_search(QStringLiteral("  DOTA "));
        QCOMPARE(lib.names(), QStringList{"Dota 2"});
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("1 of %1").arg(lib.total()));

        // All three conditions have to be lifted before the label goes back to the "installed"
        // wording.
        lib.page->search()->clear();
        lib.click_filter(QStringLiteral("all"));
        lib.choose_launcher(QStringLiteral("All launchers"));
        QCOMPARE(lib.model().rowCount(), lib.total());
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("%1 installed").arg(lib.total()));
    }

    void launcher_filter_offers_only_sources_present_data() {
        QTest::addColumn<bool>("steam_user");
        QTest::addColumn<bool>("heroic");
        QTest::addColumn<bool>("lutris");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<bool>("visible");
        QTest::newRow("steam and lutris") << false << false << true << QStringList{"All launchers", "Steam", "Lutris"} << true;
        // With one launcher the filter is hidden, as "All launchers" and "Steam" would show the
        // same games. The two entries still exist in its model, which is why choices is not empty
        // here.
        QTest::newRow("steam only") << false << false << false << QStringList{"All launchers", "Steam"} << false;
        QTest::newRow("steam with shortcuts and heroic")
            << true << true << false << QStringList{"All launchers", "Steam", "Non-Steam games", "Heroic"} << true;
    }
    void launcher_filter_offers_only_sources_present() {
        QFETCH(bool, steam_user);
        QFETCH(bool, heroic);
        QFETCH(bool, lutris);
        QFETCH(QStringList, choices);
        QFETCH(bool, visible);
        // The first part is true in each row, so Steam is present throughout and just the other
        // three vary.
        Library lib(HomeParts{true, steam_user, heroic, lutris});
        QCOMPARE(lib.launcher_choices(), choices);
        QCOMPARE(!lib.page->launcher_filter()->isHidden(), visible);
    }

    void launcher_filter_falls_back_when_its_games_are_gone() {
        Library lib;
        lib.choose_launcher(QStringLiteral("Lutris"));
        QVERIFY(!lib.names().isEmpty());
        const int lutris_games = lib.model().rowCount();
        // Every Lutris game is uninstalled between two scans.
        fs::remove(lib.launchers().lutris_data / "pga.db");
        // Reloads while the vanished launcher is still the chosen one. Keeping that choice would
        // leave an empty grid with no entry to explain it, so the page has to return to "All
        // launchers".
        lib.page->reload();
        QCOMPARE(lib.page->launcher_filter()->currentText(), QStringLiteral("All launchers"));
        QVERIFY(!lib.launcher_choices().contains(QStringLiteral("Lutris")));
        QCOMPARE(lib.model().rowCount(), lib.total());
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("%1 installed").arg(lib.total()));
        QVERIFY(lutris_games > 0);
    }

    void search_without_match_says_so() {
        Library lib;
        // The library itself is not empty here, so the text differs from the one for a home
        // without games.
        lib.type_search(QStringLiteral("no such game"));
        QCOMPARE(lib.model().rowCount(), 0);
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("0 of %1").arg(lib.total()));
        QVERIFY(!lib.page->empty_label()->isHidden());
        QCOMPARE(lib.page->empty_label()->text(), QStringLiteral("No games match."));
        QVERIFY(lib.page->grid()->isHidden());  // the text takes the grid's place
        lib.page->search()->clear();
        QVERIFY(lib.page->empty_label()->isHidden());
        QVERIFY(!lib.page->grid()->isHidden());
    }

    void no_games_with_a_launcher_found() {
        Library lib(HomeParts{true, true, false, false}, [](const ThreeLaunchers& home) {
            // Steam's manifests lie in two folders. second_library already names the folder that
            // holds them, so nothing is appended to it.
            for (const auto& library : {home.steam_root / "steamapps", home.second_library}) {
                for (const auto& entry : fs::directory_iterator(library)) {
                    if (entry.path().filename().string().starts_with("appmanifest_")) fs::remove(entry.path());
                }
            }
            // Shortcuts count as games too. Left in place, they would keep "Native Tool" and
            // "Windows App" in the list.
            fs::remove(home.user_config / "shortcuts.vdf");
        });
        QCOMPARE(lib.total(), 0);
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("0 installed"));
        QVERIFY(!lib.page->empty_label()->isHidden());
        QCOMPARE(lib.page->empty_label()->text(), QStringLiteral("No installed games found."));
        // Steam is still found, so the page says that there are no games and does not ask for a
        // launcher to be installed.
        QVERIFY(lib.page->no_launcher_banner() == nullptr);
    }

    // Without any launcher the banner replaces the "no games" text, and the add button goes as
    // well, since adding a game writes to Steam's files.
    void no_launcher_shows_the_banner_only() {
        Library lib(std::nullopt);
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("0 installed"));
        QVERIFY(lib.page->empty_label()->isHidden());
        QVERIFY(lib.page->no_launcher_banner() != nullptr);
        QVERIFY(!lib.page->no_launcher_banner()->isHidden());
        QCOMPARE(lib.page->no_launcher_banner()->text(),
                 QStringLiteral("No game launcher was found. Install Steam, Heroic or Lutris and open it once, then "
                                "restart Kestrune."));
        QVERIFY(lib.page->add_button()->isHidden());
    }

    // ---- tuned marks ----------------------------------------------------------------------------

    void saving_updates_the_tuned_mark_without_a_rebuild() {
        Library lib;
        // A reset would drop the grid's selection and scroll position, so a save has to arrive as
        // dataChanged on the tile and leave this spy at 0.
        QSignalSpy resets(&lib.model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(&lib.model(), &QAbstractItemModel::dataChanged);
        // This index is kept across both saves, which works because the model is not reset in
        // between.
        const QModelIndex portal = lib.tile(QStringLiteral("Portal 2"));
        QCOMPARE(pixels(portal.data(Qt::DecorationRole)), expected_tile({}, QStringLiteral("Portal 2"), false, false));

        save(lib.service(), "620", {"-windowed"});
        // Emitted by hand because save() went past the game page. The signal is what makes the
        // library page read the tuned state again.
        Q_EMIT lib.page->game_page()->saved(QStringLiteral("620"));
        QCOMPARE(resets.count(), 0);
        QVERIFY(changes.count() >= 1);
        // The first argument of dataChanged is the top left index, so the change has to be
        // reported for Portal 2 itself.
        QCOMPARE(changes.first().at(0).toModelIndex(), portal);
        QCOMPARE(pixels(portal.data(Qt::DecorationRole)), expected_tile({}, QStringLiteral("Portal 2"), false, true));

        save(lib.service(), "620", {});
        Q_EMIT lib.page->game_page()->saved(QStringLiteral("620"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(pixels(portal.data(Qt::DecorationRole)), expected_tile({}, QStringLiteral("Portal 2"), false, false));
    }

    void tuned_filter_drops_a_game_saved_back_to_default() {
        Library lib;
        save(lib.service(), "620", {"-windowed"});
        // The save above emitted no signal, so without this call the tuned filter would still work
        // from the old state.
        lib.page->refresh_tuned();
        lib.click_filter(QStringLiteral("tuned"));
        QVERIFY(lib.names().contains(QStringLiteral("Portal 2")));
        lib.page->open_game(QStringLiteral("620"));
        save(lib.service(), "620", {});
        // The filter is applied again although the grid is behind the game page, so the list is
        // already right when the user goes back.
        Q_EMIT lib.page->game_page()->saved(QStringLiteral("620"));
        QVERIFY(!lib.names().contains(QStringLiteral("Portal 2")));
        QCOMPARE(lib.page->count_label()->text(), QStringLiteral("%1 of %2").arg(lib.model().rowCount()).arg(lib.total()));
    }

    // ---- art --------------------------------------------------------------------------------------

    void covers_arrive_in_the_background() {
        // The fixture home keeps Steam's grid picture for one non-Steam game.
        Library lib;
        const QString key = QStringLiteral("shortcut:%1").arg(ThreeLaunchers::WINDOWS_APP);
        // The picture is found by a background worker, so the check repeats with the event loop
        // running, for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!lib.page->art()->path(key.toStdString(), "cover").isEmpty(), 5000);
        const QString cover = lib.page->art()->path(key.toStdString(), "cover");
        // Rendering with the path the art store reports proves that the tile was painted again
        // with the cover that arrived late.
        QCOMPARE(pixels(lib.tile(QStringLiteral("Windows App")).data(Qt::DecorationRole)),
                 expected_tile(cover, QStringLiteral("Windows App"), false, false, QStringLiteral("Non-Steam")));
        // The workers have to end by themselves once the queue is done, without stop_workers().
        QTRY_COMPARE_WITH_TIMEOUT(lib.page->art()->running_workers(), 0, 5000);
    }

    void art_for_a_filtered_out_tile_is_kept() {
        const auto cover_of = [](const ThreeLaunchers& home) {
            return home.steam_root / "appcache" / "librarycache" / "620_library_600x900.jpg";
        };
        // The picture is written in the prepare step, so it is there before the page first looks
        // for art.
        Library lib(HomeParts{}, [&](const ThreeLaunchers& home) { write_cover(cover_of(home)); });
        lib.type_search(QStringLiteral("witcher"));
        // Makes sure the tile has no row while its cover is being looked for. Art is kept by game
        // key, so it must not be lost for want of a row to paint.
        QVERIFY(!lib.tile(QStringLiteral("Portal 2")).isValid());
        QTRY_VERIFY_WITH_TIMEOUT(!lib.page->art()->path("620", "cover").isEmpty(), 5000);
        const QString cover = QString::fromStdString(cover_of(lib.launchers()).string());
        // The path is that of the file in Steam's cache folder, not of a copy.
        QCOMPARE(lib.page->art()->path("620", "cover"), cover);
        lib.page->search()->clear();
        QCOMPARE(pixels(lib.tile(QStringLiteral("Portal 2")).data(Qt::DecorationRole)),
                 expected_tile(cover, QStringLiteral("Portal 2"), false, false));
    }

    void opening_a_game_hands_its_art_over() {
        const auto hero_of = [](const ThreeLaunchers& home) {
            return home.steam_root / "appcache" / "librarycache" / "620_library_hero.jpg";
        };
        Library lib(HomeParts{}, [&](const ThreeLaunchers& home) { write_cover(hero_of(home)); });
        lib.page->open_game(QStringLiteral("620"));
        QVERIFY(lib.page->showing_game());
        QCOMPARE(lib.page->game_page()->app_id(), QStringLiteral("620"));
        // The hero picture is looked up in the background as well, so the game page is open before
        // it arrives.
        QTRY_COMPARE_WITH_TIMEOUT(lib.page->art()->path("620", "hero"), QString::fromStdString(hero_of(lib.launchers()).string()),
                                  5000);
        // A key that is not in the library is ignored, and the game opened before stays.
        lib.page->open_game(QStringLiteral("no such game"));
        QCOMPARE(lib.page->game_page()->app_id(), QStringLiteral("620"));
    }

    void stopping_leaves_no_worker() {
        Library lib;
        // Lets events already queued run once, so that work the page put off to the event loop can
        // have begun before it is stopped.
        QTest::qWait(0);
        lib.page->stop_workers();
        QCOMPARE(lib.page->art()->running_workers(), 0);
        QCOMPARE(lib.page->art()->queued_covers(), size_t(0));
    }

    void filtering_paints_nothing_off_screen() {
        Library lib;
        // The page is not shown in this test, so no view asks for pictures. Any rise of the
        // counter would come from the filtering itself.
        const long painted = lib.model().painted_tiles();
        lib.type_search(QStringLiteral("o"));
        lib.page->search()->clear();
        lib.click_filter(QStringLiteral("tuned"));
        lib.click_filter(QStringLiteral("all"));
        QCOMPARE(lib.model().painted_tiles(), painted);
        QVERIFY(lib.model().tile_cache_capacity() > 0);
    }

    // ---- the game page in the stack -------------------------------------------------------------------

    void clicking_a_tile_opens_its_game_and_back_returns() {
        Library lib;
        lib.show();
        QListView* grid = lib.page->grid();
        const QModelIndex portal = lib.tile(QStringLiteral("Portal 2"));
        // A tile below the visible part could not be clicked, so it is brought into view first.
        grid->scrollTo(portal);
        // Set by hand so that the check after the click shows that using the mouse turns the
        // keyboard's focus ring off.
        grid->setProperty(pages::KEYBOARD_PLACE, true);
        // Item views take mouse events on their viewport, and visualRect() is in the viewport's
        // coordinates too.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(portal).center());
        QVERIFY(!grid->property(pages::KEYBOARD_PLACE).toBool());
        QVERIFY(lib.page->showing_game());
        QCOMPARE(lib.page->game_page()->app_id(), QStringLiteral("620"));
        QVERIFY(!grid->isVisible());

        Q_EMIT lib.page->game_page()->back();
        QVERIFY(!lib.page->showing_game());
        QVERIFY(grid->isVisible());
        // After returning by mouse no tile may stay highlighted.
        QVERIFY(grid->selectionModel()->selectedIndexes().isEmpty());

        QSignalSpy graphics(lib.page.get(), &LibraryPage::go_graphics);
        // The game page's request has to be passed on by the library page, once, for whoever
        // listens to the page as a whole.
        Q_EMIT lib.page->game_page()->go_graphics();
        QCOMPARE(graphics.count(), 1);
    }

    void cells_line_up_in_rows() {
        Library lib;
        lib.show({1280, 800});
        QListView* grid = lib.page->grid();
        const QRect first = grid->visualRect(lib.model().index(0));
        const QRect second = grid->visualRect(lib.model().index(1));
        // Each way 4 px less than the grid cell of 176 x 283, so the next tile starts 176 px to
        // the right and not 172.
        QCOMPARE(first.size(), QSize(172, 279));
        QCOMPARE(second.top(), first.top());
        QCOMPARE(second.left() - first.left(), 176);
        // As many columns as fit, then the next row starts under the first.
        const int columns = grid->viewport()->width() / 176;
        // Six columns take 6 x 176 = 1056 px, which leaves the rest of the 1280 px for margins and
        // a scroll bar.
        QVERIFY(columns >= 6);
        if (lib.model().rowCount() > columns) {
            // Rows are filled from left to right, so the index equal to the number of columns is
            // the first tile of the second row.
            const QRect below = grid->visualRect(lib.model().index(columns));
            QCOMPARE(below.left(), first.left());
            QCOMPARE(below.top() - first.top(), 283);
        }
        // The columns sit in the middle: as much room left of the first as right of the last.
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080), QSize(1000, 660)}) {
            lib.page->resize(size);
            // The grid arranges its tiles again in the event loop, so positions read right after
            // resize() would be the old ones.
            QTest::qWait(20);
            const QRect left_tile = grid->visualRect(lib.model().index(0));
            const int in_row = grid->viewport()->width() / 176;
            // The last column can only be measured if the first row is full. At 1920 px up to ten
            // columns fit, so the fixture needs at least that many games.
            QVERIFY(lib.model().rowCount() >= in_row);
            const QRect right_tile = grid->visualRect(lib.model().index(in_row - 1));
            QCOMPARE(right_tile.top(), left_tile.top());
            // Where the viewport begins inside the grid. Adding it measures both gaps from the
            // grid's outer edges, so margins around the viewport count as room.
            const QPoint origin = grid->viewport()->mapTo(grid, QPoint(0, 0));
            const int before = origin.x() + left_tile.left();
            // QRect::right() is the last pixel inside the tile, so this is one more than the
            // number of free pixels. The tolerance below covers it.
            const int after = grid->width() - (origin.x() + right_tile.right());
            // A vertical scroll bar takes room on the right side alone, so its width is allowed as
            // a difference, with 12 px more for small ones such as rounding.
            QVERIFY2(std::abs(before - after) <= grid->verticalScrollBar()->sizeHint().width() + 12,
                     qPrintable(QStringLiteral("%1 px left, %2 px right").arg(before).arg(after)));
        }
    }

    void reload_reopens_the_game_shown() {
        Library lib;
        lib.page->open_game(QStringLiteral("570"));
        // Made after opening the game, so it counts resets from the reload alone.
        QSignalSpy resets(&lib.model(), &QAbstractItemModel::modelReset);
        lib.page->reload();
        QVERIFY(resets.count() >= 1);
        QVERIFY(lib.page->showing_game());
        QCOMPARE(lib.page->game_page()->app_id(), QStringLiteral("570"));
    }

    // A rescan (after apply-to-all or a profile download) keeps what the user changed on the
    // shown game but has not saved; a game that is gone takes the view back to the grid.
    void reload_keeps_unsaved_edits_and_leaves_a_game_that_is_gone() {
        Library lib;
        lib.show();
        lib.page->open_game(QStringLiteral("570"));
        auto* game_page = lib.page->game_page();
        // The first group switch this machine can turn on.
        kestrune::ui::kit::rows::Row* group = nullptr;
        for (auto* row : game_page->findChildren<kestrune::ui::kit::rows::Row*>()) {
            // Which switches are enabled depends on the machine, so the test takes the first
            // usable one that is still off instead of naming it. Clicking one that is on would
            // test the opposite change.
            if (!group && !row->property("group").toString().isEmpty() && row->toggle() && row->toggle()->isEnabled() &&
                !row->toggle()->isChecked()) {
                group = row;
            }
        }
        QVERIFY(group);
        group->toggle()->click();
        QVERIFY(game_page->is_dirty());

        lib.page->reload();
        QVERIFY(lib.page->showing_game());
        QCOMPARE(game_page->app_id(), QStringLiteral("570"));
        // The Row found before the reload is used again here, so a reload has to leave the game
        // page's rows in place. Building them anew would lose the edit and leave this pointer
        // dangling.
        QVERIFY(group->toggle()->isChecked());
        QVERIFY(game_page->is_dirty());

        // fs::remove() merely returns false for a missing file, so both folders can be tried
        // without knowing which one holds the game.
        for (const auto& library : {lib.launchers().steam_root / "steamapps", lib.launchers().second_library}) {
            fs::remove(library / "appmanifest_570.acf");
        }
        lib.page->reload();
        QVERIFY(!lib.page->showing_game());
        QVERIFY(lib.page->grid()->isVisible());
        // The name has to be remembered from before the rescan, as the game is no longer in the
        // list by then.
        QCOMPARE(lib.statuses.last(), QStringLiteral("Dota 2 is no longer installed."));
        QVERIFY(!lib.tile(QStringLiteral("Dota 2")).isValid());
    }

    // ---- keyboard -------------------------------------------------------------------------------------

    void keyboard_finds_moves_opens_and_returns() {
        Library lib;
        lib.show();
        QListView* grid = lib.page->grid();
        // Starts with the focus on the grid, so that Ctrl+F really has to move it.
        grid->setFocus();
        QTest::keyClick(lib.page.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(lib.page->search()->hasFocus());

        QTest::keyClicks(lib.page->search(), QStringLiteral("o"));
        // Moving right from the first tile needs a second one among the matches.
        QVERIFY(lib.model().rowCount() >= 2);
        // The focus ring around a tile shows only once the keyboard works the grid.
        QVERIFY(!grid->property(pages::KEYBOARD_PLACE).toBool());
        // Down in the search field hands the focus to the grid and starts at its first tile.
        QTest::keyClick(lib.page->search(), Qt::Key_Down);
        QVERIFY(grid->hasFocus());
        QVERIFY(grid->property(pages::KEYBOARD_PLACE).toBool());
        QCOMPARE(grid->currentIndex().row(), 0);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex().row(), 1);
        // The game is remembered by key, since that names the same game wherever its row is.
        const QString key = grid->currentIndex().data(LibraryModel::KeyRole).toString();

        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(lib.page->showing_game());
        QCOMPARE(lib.page->game_page()->app_id(), key);

        QTest::keyClick(lib.page->game_page(), Qt::Key_Escape);
        QVERIFY(!lib.page->showing_game());
        QVERIFY(grid->hasFocus());
        // Unlike a return by mouse, the keyboard user finds the tile they left, so the arrows go
        // on from there.
        QCOMPARE(grid->currentIndex().data(LibraryModel::KeyRole).toString(), key);

        // Escape on the grid goes nowhere.
        QTest::keyClick(grid, Qt::Key_Escape);
        QVERIFY(!lib.page->showing_game());
    }

    void controls_carry_accessible_names() {
        Library lib;
        QCOMPARE(lib.page->search()->accessibleName(), QStringLiteral("Search games"));
        QCOMPARE(lib.page->launcher_filter()->accessibleName(), QStringLiteral("Launcher"));
        QCOMPARE(lib.page->grid()->accessibleName(), QStringLiteral("Games"));
        QCOMPARE(lib.page->add_button()->accessibleName(), QStringLiteral("Add a game"));
        QVERIFY(!lib.page->filter()->buttons.value(QStringLiteral("tuned"))->accessibleName().isEmpty());
        const QModelIndex windows_app = lib.tile(QStringLiteral("Windows App"));
        // Windows App has no marks, so its text ends after the store. Cyberpunk 2077 above adds
        // words for both of its marks.
        QCOMPARE(windows_app.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Windows App, Non-Steam"));
    }

    // ---- adding a game ------------------------------------------------------------------------------

    void add_a_game_asks_adds_and_opens_it() {
        Library lib;
        const size_t before = shortcut_count(lib.launchers());
        const QString program = QString::fromStdString((lib.home() / "Games/Cool Game/cool_game.exe").string());
        // Answers are used in the order the page asks, first the program file and then the name,
        // and have to be queued before the click that opens the dialogs.
        dialogs::answer_next(std::optional<QString>(program));
        dialogs::answer_next(std::optional<QString>(QStringLiteral("  Cool Game ")));
        QTest::mouseClick(lib.page->add_button(), Qt::LeftButton);

        const auto shown = dialogs::take_shown();
        // Exactly two boxes also means that no question about closing Steam came up, as the hooks
        // report it not running.
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[0].kind, QStringLiteral("open_file"));
        QCOMPARE(shown[0].title, QStringLiteral("Add a game — pick the game's program file"));
        QCOMPARE(shown[0].text, QDir::homePath());
        QCOMPARE(shown[1].kind, QStringLiteral("get_text"));
        QCOMPARE(shown[1].title, QStringLiteral("Add a game"));
        QCOMPARE(shown[1].text, QStringLiteral("Name in your library:"));

        // Checked on disk, then in the grid, then on the game page: the shortcut has to be
        // written, the library scanned again and the new game opened.
        QCOMPARE(shortcut_count(lib.launchers()), before + 1);
        QVERIFY(lib.tile(QStringLiteral("Cool Game")).isValid());
        QVERIFY(lib.page->showing_game());
        const QString key = lib.page->game_page()->app_id();
        QVERIFY(key.startsWith(QStringLiteral("shortcut:")));
        QCOMPARE(lib.tile(QStringLiteral("Cool Game")).data(LibraryModel::KeyRole).toString(), key);
        // The spaces typed around the name are gone here and in the tile. The tool is named
        // because the program is a Windows one.
        QCOMPARE(lib.statuses,
                 QStringList{"✓  Added Cool Game to Steam. It runs with GE-Proton9-20. Start Steam to see it there."});
    }

    void add_a_native_program_names_no_tool() {
        Library lib;
        // A shell script runs without Proton, so the message leaves out the sentence about the
        // tool.
        dialogs::answer_next(std::optional<QString>(QStringLiteral("/opt/mygame/start.sh")));
        dialogs::answer_next(std::optional<QString>(QStringLiteral("Mygame")));
        lib.page->add_game();
        QCOMPARE(lib.statuses, QStringList{"✓  Added Mygame to Steam. Start Steam to see it there."});
    }

    void add_a_game_ends_quietly_when_refused_data() {
        QTest::addColumn<QString>("refusal");
        // The value names the step at which the user gives up, and the test queues answers up to
        // that step.
        QTest::newRow("no file") << "file";
        QTest::newRow("blank name") << "name";
        QTest::newRow("name cancelled") << "cancel";
        QTest::newRow("steam stays open") << "steam";
    }
    void add_a_game_ends_quietly_when_refused() {
        QFETCH(QString, refusal);
        Library lib;
        // A digest of the whole Steam folder, compared at the end, catches any file written before
        // the refusal, not just a changed shortcut list.
        const auto files_before = testing_support::tree_digest(lib.launchers().steam_root);
        if (refusal == QLatin1String("file")) {
            // An empty optional stands for a cancelled dialog. No name is queued, since the page
            // must stop before asking for one.
            dialogs::answer_next(std::optional<QString>());
        } else {
            dialogs::answer_next(std::optional<QString>(QStringLiteral("/opt/tool/tool.exe")));
            // Spaces alone count as no name, because the text is trimmed before it is used.
            if (refusal == QLatin1String("name")) dialogs::answer_next(std::optional<QString>(QStringLiteral("   ")));
            if (refusal == QLatin1String("cancel")) dialogs::answer_next(std::optional<QString>());
            if (refusal == QLatin1String("steam")) {
                dialogs::answer_next(std::optional<QString>(QStringLiteral("Tool")));
                desktop::LauncherHooks hooks;
                hooks.steam_running = [] { return true; };
                // Closing would succeed if it were tried, so it is the refused question below that
                // ends the attempt.
                hooks.close_steam = [] { return true; };
                desktop::set_launcher_hooks(hooks);
                dialogs::answer_next(false);  // "Cancel" in "Steam needs to close"
            }
        }
        lib.page->add_game();
        QCOMPARE(testing_support::tree_digest(lib.launchers().steam_root), files_before);
        QVERIFY(lib.statuses.isEmpty());
        QVERIFY(!lib.page->showing_game());
        const auto shown = dialogs::take_shown();
        // The question about closing Steam may be among the boxes, so this rules out error boxes
        // and not boxes as such.
        for (const auto& box : shown) QVERIFY(box.kind != QLatin1String("critical"));
    }

    void add_a_game_that_steam_refuses_says_so() {
        Library lib;
        const fs::path shortcuts = lib.launchers().user_config / "shortcuts.vdf";
        // The file has to go first, as a folder cannot be made where a file of that name exists.
        fs::remove(shortcuts);
        fs::create_directories(shortcuts);  // a folder where the file should be
        dialogs::answer_next(std::optional<QString>(QStringLiteral("/opt/tool/tool.exe")));
        dialogs::answer_next(std::optional<QString>(QStringLiteral("Tool")));
        QSignalSpy resets(&lib.model(), &QAbstractItemModel::modelReset);
        lib.page->add_game();
        const auto shown = dialogs::take_shown();
        // The file and name dialogs come first in the list, so the message about the failure is
        // the last one.
        QCOMPARE(shown.back().kind, QStringLiteral("critical"));
        QCOMPARE(shown.back().title, QStringLiteral("Could not add the game"));
        QVERIFY(shown.back().text.startsWith(QStringLiteral("Steam's list of games could not be updated:\n\n")));
        // Nothing was added, so the page must not scan and rebuild its grid.
        QCOMPARE(resets.count(), 0);
        QVERIFY(!lib.page->showing_game());
    }

    void add_a_game_whose_proton_cannot_be_set() {
        Library lib;
        const fs::path config = lib.launchers().steam_root / "config" / "config.vdf";
        const fs::path aside = lib.launchers().steam_root / "config" / "config.vdf.aside";
        // The shortcut list is a separate file and stays writable, so the first add succeeds
        // halfway: the game is written but its tool is not.
        fs::rename(config, aside);
        const size_t before = shortcut_count(lib.launchers());
        const auto add = [&] {
            dialogs::answer_next(std::optional<QString>(QStringLiteral("/opt/tool/tool.exe")));
            dialogs::answer_next(std::optional<QString>(QStringLiteral("Tool")));
            lib.page->add_game();
        };
        add();
        auto shown = dialogs::take_shown();
        // A warning and not the error box, because the game was added. It is therefore also
        // opened, and the status says what is still to be done.
        QCOMPARE(shown.back().kind, QStringLiteral("warning"));
        QCOMPARE(shown.back().title, QStringLiteral("Proton was not set"));
        QVERIFY(shown.back().text.startsWith(QStringLiteral("Tool was added to Steam, but its Proton version could not be set:")));
        QCOMPARE(lib.statuses, QStringList{"Added Tool to Steam, but its Proton version was not set."});
        QVERIFY(lib.page->showing_game());
        const QString key = lib.page->game_page()->app_id();
        QCOMPARE(lib.tile(QStringLiteral("Tool")).data(LibraryModel::KeyRole).toString(), key);
        QCOMPARE(shortcut_count(lib.launchers()), before + 1);

        // Trying again once Steam's file is back sets Proton on the same game.
        fs::rename(aside, config);
        // Emptied so that the comparison below sees the message of the second attempt alone.
        lib.statuses.clear();
        add();
        // The same program and name lead to the shortcut that is already there, so the count and
        // the key stay as they were after the first attempt.
        QCOMPARE(shortcut_count(lib.launchers()), before + 1);
        QCOMPARE(lib.page->game_page()->app_id(), key);
        QCOMPARE(lib.statuses, QStringList{"✓  Added Tool to Steam. It runs with GE-Proton9-20. Start Steam to see it there."});
        QCOMPARE(lib.names().count(QStringLiteral("Tool")), 1);
    }

    // ---- suggested names ----------------------------------------------------------------------------

    void suggest_name_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("extension and separators") << "/games/Hollow Knight/hollow_knight.x86_64" << "Hollow Knight";
        // "game" tells nothing, so the folders are searched upwards. "bin" is passed over too, and
        // "Some Game" is taken.
        QTest::newRow("generic program name") << "/games/Some Game/bin/game.exe" << "Some Game";
        QTest::newRow("generic script, lower-case folder") << "/opt/mygame/start.sh" << "Mygame";
        // The separators split the name into Foo, Win64 and Shipping, and the last two are dropped
        // as build words.
        QTest::newRow("build words removed") << "/games/Foo/Binaries/Win64/Foo-Win64-Shipping.exe" << "Foo";
        // Dropping "Shipping" leaves nothing, and the folders Win64 and Binaries are passed over
        // in the same way, which leads up to "Foo".
        QTest::newRow("nothing left, generic folders") << "/games/Foo/Binaries/Win64/Shipping.exe" << "Foo";
        // "x64" sits inside a longer word here, and just whole words are dropped. Capitals already
        // in the name stay.
        QTest::newRow("mixed case kept") << "/games/x/DOOMEternalx64vk.exe" << "DOOMEternalx64vk";
        // The underscore splits x86_64 into "x86" and "64", so both have to be recognised as build
        // words.
        QTest::newRow("x86 64 as words") << "/games/celeste/Celeste-x86_64.AppImage" << "Celeste";
        QTest::newRow("runs of separators") << "/g/super__mega--game.sh" << "Super Mega Game";
        // A letter that follows a digit gets a capital as well as the first one: 2fast4you becomes
        // 2Fast4You.
        QTest::newRow("letters after digits") << "/g/2fast4you.exe" << "2Fast4You";
        // Neither the program nor its folder tells anything, so the program's own name is used
        // after all.
        QTest::newRow("no telling folder") << "/bin/run.sh" << "Run";
        QTest::newRow("no extension") << "/g/Stardew/StardewValley" << "StardewValley";
        // Separators become spaces first, giving "my x64 game". Dropping the middle word leaves
        // the spaces on both of its sides, hence two in the result.
        QTest::newRow("inner spaces kept") << "/g/a/my_x64_game.exe" << "My  Game";
    }
    void suggest_name() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(pages::suggest_name(path), name);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included below it.
// Without that the test slots would have no meta-object code.
KESTRUNE_QTEST(TestLibraryPage)

}  // namespace test_library_page

#include "test_library_page.moc"
