// The window as assistive technology meets it: the whole accessibility tree read at once after
// every change of page, as a screen reader does the moment it hears of the change, while every
// accessibility event is resolved the way the desktop's bridge resolves it; and the tabs,
// switches and drop-downs named and operable through their accessible interfaces alone.

#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_page.h"
#include "ui/support.h"

#include "support/service_home.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <set>

namespace test_accessibility {

using namespace kestrune::ui;
using testing_support::TempDir;
namespace fs = std::filesystem;

// What one reading of the tree found.
struct TreeReading {
    int nodes = 0;
    QStringList problems;
};

// Reads everything a screen reader reads of one node and its children: role, texts, state,
// geometry, actions, value, and the way back up through the parent.
void read_node(QAccessibleInterface* node, int depth, TreeReading& reading) {
    if (!node || !node->isValid()) return;
    ++reading.nodes;
    (void)node->role();
    (void)node->text(QAccessible::Name);
    (void)node->text(QAccessible::Description);
    (void)node->text(QAccessible::Value);
    (void)node->state();
    (void)node->rect();
    (void)node->relations();
    if (QAccessibleActionInterface* actions = node->actionInterface()) (void)actions->actionNames();
    if (QAccessibleValueInterface* value = node->valueInterface()) (void)value->currentValue();
    if (depth > 60) {
        reading.problems << QStringLiteral("the tree is deeper than 60 at %1").arg(node->text(QAccessible::Name));
        return;
    }
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child) continue;
        if (QAccessibleInterface* parent = child->parent(); parent && parent->object() != node->object()) {
            // The bridge walks back up; a child whose parent is another node is still read.
            (void)parent->text(QAccessible::Name);
        }
        // Outside a desktop with a bridge Qt keeps no account of the item views' rows, so their
        // cells may be left over from an earlier model; on a desktop they never are.
        if (!child->isValid() && (QAccessible::isActive() || !node->tableInterface())) {
            const QObject* owner = node->object();
            reading.problems << QStringLiteral("child %1 of %2 \"%3\" is invalid")
                                    .arg(i)
                                    .arg(QString::fromLatin1(owner ? owner->metaObject()->className() : "?"), node->text(QAccessible::Name));
            continue;
        }
        if (child->isValid()) read_node(child, depth + 1, reading);
    }
}

TreeReading read_tree() {
    TreeReading reading;
    read_node(QAccessible::queryAccessibleInterface(qApp), 0, reading);
    return reading;
}

// Every accessibility event is resolved as the bridge does it: the event's interface, its
// texts and state, and its parent's, at once and while the widgets are still changing.
int events_resolved = 0;
void resolve_event(QAccessibleEvent* event) {
    ++events_resolved;
    QAccessibleInterface* node = event->accessibleInterface();
    if (!node || !node->isValid()) return;
    (void)node->text(QAccessible::Name);
    (void)node->role();
    (void)node->state();
    if (QAccessibleInterface* parent = node->parent()) (void)parent->childCount();
}

QList<QAccessibleInterface*> find_nodes(QAccessibleInterface* node, const std::function<bool(QAccessibleInterface*)>& wanted) {
    QList<QAccessibleInterface*> found;
    if (!node || !node->isValid()) return found;
    if (wanted(node)) found << node;
    for (int i = 0; i < node->childCount(); ++i) found << find_nodes(node->child(i), wanted);
    return found;
}

QAccessibleInterface* node_of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::ServiceHome> home_;
    std::unique_ptr<TempDir> quiet_;
    std::unique_ptr<MainWindow> window_;

    MainWindow& open_window() {
        WindowSetup setup;
        testing_support::read_no_sensors(setup, quiet_->path());
        window_ = std::make_unique<MainWindow>(home_->service(), std::move(setup));
        window_->findChild<pages::LibraryPage*>()->set_art_downloads(false);
        window_->resize(1280, 800);
        window_->show();
        window_->activateWindow();
        (void)QTest::qWaitForWindowExposed(window_.get());
        QApplication::setActiveWindow(window_.get());
        return *window_;
    }

    pages::LibraryPage* library() const { return window_->findChild<pages::LibraryPage*>(); }

    // The tree read at once, before anything else runs, and again once the events queued by
    // the change have been handled.
    void read_now_and_after(const char* step) {
        const TreeReading now = read_tree();
        QVERIFY2(now.problems.isEmpty(), qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + now.problems.mid(0, 3).join(QStringLiteral("; "))));
        QVERIFY2(now.nodes > 50, step);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const TreeReading after = read_tree();
        QVERIFY2(after.problems.isEmpty(), qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + after.problems.mid(0, 3).join(QStringLiteral("; "))));
    }

    QPushButton* back_button() const {
        for (auto* button : library()->game_page()->findChildren<QPushButton*>()) {
            if (button->text().contains(QStringLiteral("All games"))) return button;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        quiet_ = std::make_unique<TempDir>();
        // As on a desktop with a screen reader running: events are raised and handed on.
        QAccessible::installUpdateHandler(resolve_event);
        QAccessible::setActive(true);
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

    void cleanupTestCase() {
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }

    // In and out of game pages of every launcher, by the back button, by Escape and by the
    // Games tab; through every tab; with the Expert list rebuilt by a rescan.
    void whole_tree_after_every_page_change() {
        MainWindow& window = open_window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        read_now_and_after("the library");
        if (QTest::currentTestFailed()) return;
        const int events_before = events_resolved;

        for (const QString key : {QStringLiteral("570"), QStringLiteral("1091500"), QStringLiteral("heroic:legendary:Fortnite"),
                                  QStringLiteral("lutris:8")}) {
            library()->open_game(key);
            read_now_and_after("a game page opened");
            if (QTest::currentTestFailed()) return;
            QTest::mouseClick(back_button(), Qt::LeftButton);
            QVERIFY(!library()->showing_game());
            read_now_and_after("back to the grid");
            if (QTest::currentTestFailed()) return;

            library()->open_game(key);
            library()->reload();
            read_now_and_after("the library scanned again under a game page");
            if (QTest::currentTestFailed()) return;
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(!library()->showing_game());
            read_now_and_after("Escape to the grid");
            if (QTest::currentTestFailed()) return;
        }

        library()->open_game(QStringLiteral("570"));
        for (const auto& tab : TABS) {
            window.show_page(QString::fromLatin1(tab.key));
            read_now_and_after(tab.key);
            if (QTest::currentTestFailed()) return;
        }
        window.show_page(QStringLiteral("settings"));
        read_now_and_after("settings");
        if (QTest::currentTestFailed()) return;
        window.show_page(QStringLiteral("games"));
        window.show_page(QStringLiteral("games"));
        read_now_and_after("the Games tab twice");
        if (QTest::currentTestFailed()) return;
        // Only a platform with a bridge (the desktop's, not the test screen) raises events.
        if (QAccessible::isActive()) QVERIFY(events_resolved > events_before);
    }

    // A question box over the window, and the window again once it has gone.
    void whole_tree_with_a_dialog_open_and_closed() {
        MainWindow& window = open_window();
        library()->open_game(QStringLiteral("570"));
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Unsaved changes"), QStringLiteral("Save changes?"),
                                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        read_now_and_after("a question over the game page");
        if (QTest::currentTestFailed()) return;
        box->close();
        read_now_and_after("the question gone");
        if (QTest::currentTestFailed()) return;
        QTest::mouseClick(back_button(), Qt::LeftButton);
        read_now_and_after("back to the grid after the question");
    }

    // A game opened with Enter on its tile takes the keyboard's focus into its page.
    void game_opened_by_keyboard_takes_the_focus() {
        MainWindow& window = open_window();
        QListView* grid = library()->grid();
        grid->setFocus(Qt::TabFocusReason);
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(library()->showing_game());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && library()->game_page()->isAncestorOf(focus));
        QCOMPARE(focus, static_cast<QWidget*>(back_button()));
        (void)window;
    }

    // The tab row is a tab list of page tabs; pressing one through its action shows its page.
    void tabs_are_page_tabs_that_switch() {
        MainWindow& window = open_window();
        QAccessibleInterface* root = node_of(&window);
        const auto lists = find_nodes(root, [](QAccessibleInterface* node) { return node->role() == QAccessible::PageTabList; });
        QCOMPARE(lists.size(), 1);
        QStringList names;
        for (int i = 0; i < lists[0]->childCount(); ++i) {
            QAccessibleInterface* tab = lists[0]->child(i);
            QCOMPARE(tab->role(), QAccessible::PageTab);
            names << tab->text(QAccessible::Name);
        }
        QCOMPARE(names, (QStringList{"Games", "Graphics", "Performance", "Tuning"}));

        for (const auto& [index, key] : std::vector<std::pair<int, QString>>{{2, "performance"}, {1, "graphics"}, {0, "games"}}) {
            QAccessibleInterface* tab = lists[0]->child(index);
            QVERIFY(tab->actionInterface());
            QVERIFY(tab->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(window.current_page(), key);
            QVERIFY(tab->state().selected);
            QVERIFY(!tab->state().checkable);
        }

        // The arrow keys move along the row and switch with it, as in a tab bar.
        const auto tab_button = [&](int index) { return qobject_cast<QPushButton*>(lists[0]->child(index)->object()); };
        QTest::keyClick(tab_button(0), Qt::Key_Right);
        QCOMPARE(window.current_page(), QStringLiteral("graphics"));
        QTest::keyClick(tab_button(1), Qt::Key_End);
        QCOMPARE(window.current_page(), QStringLiteral("tuning"));
        QTest::keyClick(tab_button(3), Qt::Key_Right);
        QCOMPARE(window.current_page(), QStringLiteral("games"));
        QTest::keyClick(tab_button(0), Qt::Key_Left);
        QCOMPARE(window.current_page(), QStringLiteral("tuning"));

        // Ctrl+1 to Ctrl+5: the tabs, then the settings.
        for (const auto& [digit, key] : std::vector<std::pair<Qt::Key, QString>>{
                 {Qt::Key_2, "graphics"}, {Qt::Key_5, "settings"}, {Qt::Key_4, "tuning"}, {Qt::Key_1, "games"}}) {
            QTest::keyClick(&window, digit, Qt::ControlModifier);
            QCOMPARE(window.current_page(), key);
        }
    }

    // On a game page every switch, drop-down and slider carries its row's title, not its value,
    // and a switch flips through its accessible action.
    void game_page_controls_are_named_and_operable() {
        MainWindow& window = open_window();
        library()->open_game(QStringLiteral("570"));
        pages::GamePage* page = library()->game_page();
        QStringList unnamed;
        for (auto* toggle : page->findChildren<kit::widgets::ToggleSwitch*>()) {
            if (node_of(toggle)->text(QAccessible::Name).isEmpty()) unnamed << QStringLiteral("a switch");
        }
        for (auto* combo : page->findChildren<QComboBox*>()) {
            // On Linux a drop-down's name is its entry; what it is for comes from its label.
            const auto labels = node_of(combo)->relations(QAccessible::Label);
            const QString label = labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
            if (node_of(combo)->text(QAccessible::Name).isEmpty() || label.isEmpty() || label == combo->currentText()) {
                unnamed << QStringLiteral("drop-down showing ") + combo->currentText();
            }
        }
        for (auto* slider : page->findChildren<QSlider*>()) {
            if (node_of(slider)->text(QAccessible::Name).isEmpty()) unnamed << QStringLiteral("a slider");
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

        // A visible, enabled switch flipped by its action changes the setting like a click.
        kit::widgets::ToggleSwitch* flipped = nullptr;
        for (auto* toggle : page->findChildren<kit::widgets::ToggleSwitch*>()) {
            if (toggle->isVisible() && toggle->isEnabled() && !toggle->isChecked()) {
                flipped = toggle;
                break;
            }
        }
        QVERIFY(flipped);
        QAccessibleActionInterface* actions = node_of(flipped)->actionInterface();
        QVERIFY(actions);
        const QStringList names = actions->actionNames();
        const QString action = names.contains(QAccessibleActionInterface::toggleAction()) ? QAccessibleActionInterface::toggleAction()
                                                                                           : QAccessibleActionInterface::pressAction();
        actions->doAction(action);
        QVERIFY(flipped->isChecked());
        QVERIFY(page->is_dirty());

        // The help dots are reached with Tab and carry their explanation.
        QStringList dots;
        for (auto* label : page->findChildren<QLabel*>(QStringLiteral("help"))) {
            if (label->toolTip().isEmpty()) continue;
            QVERIFY(label->focusPolicy() & Qt::TabFocus);
            dots << node_of(label)->text(QAccessible::Name);
            QVERIFY(!node_of(label)->text(QAccessible::Description).isEmpty());
        }
        QVERIFY(!dots.isEmpty());
        QVERIFY(dots.first().startsWith(QStringLiteral("Help: ")));
    }
};

KESTRUNE_QTEST(TestAccessibility)

}  // namespace test_accessibility

#include "test_accessibility.moc"
