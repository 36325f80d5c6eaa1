// The context menu of a game in the library (right-click, the Menu key, Shift+F10): play it,
// open its page or folder, copy its launch options, mark it as a favourite or hide it, and
// remove a non-Steam game this program added from Steam again.

#include "kestrune/ui/pages/library_page.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/pages/library_model.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QListView>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTreeView>

namespace kestrune::ui::pages {

namespace {

using service::settings::Mark;

QString menu_text(const std::string& text) { return QString::fromStdString(text); }

// Turns every way of asking for a context menu on a view into one call with the game asked
// about: a right-click names the item under the mouse, the Menu key and Shift+F10 the current
// item (shown just under it).
class MenuRequests : public QObject {
public:
    using Request = std::function<void(const QModelIndex&, const QPoint&)>;

    // The view becomes the parent, so the filter lives exactly as long as the view it watches.
    // Both widgets need it: key presses arrive at the view, mouse requests at its viewport.
    MenuRequests(QAbstractItemView* view, Request request) : QObject(view), view_(view), request_(std::move(request)) {
        view->setContextMenuPolicy(Qt::DefaultContextMenu);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

protected:
    // Returning true ends the event here; false passes it on to the watched widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == view_) {
            // Taken here, so the key does not also reach the view (F10 moves nothing there, and
            // the Menu key would come back as a second request).
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift has to be the only modifier, so Ctrl+Shift+F10 is left to the view.
            const bool shift_f10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
            if (key->key() != Qt::Key_Menu && !shift_f10) return false;
            from_keyboard();
            return true;
        }
        if (event->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, event);
        const auto* asked = static_cast<QContextMenuEvent*>(event);
        // The position of a viewport event is in viewport coordinates, which is what indexAt()
        // expects, so the test on the watched widget is needed along with the one on the reason.
        if (asked->reason() == QContextMenuEvent::Mouse && watched == view_->viewport()) {
            const QModelIndex index = view_->indexAt(asked->pos());
            if (index.isValid()) {
                // The game under the mouse becomes the current one first, so the highlighted tile
                // and the game the menu acts on are the same.
                view_->setCurrentIndex(index);
                request_(index, asked->globalPos());
            }
        } else {
            // Requests without a mouse position of use go to the current item instead.
            from_keyboard();
        }
        // Consumed even when the click hit empty space, where no menu opens.
        return true;
    }

private:
    void from_keyboard() {
        const QModelIndex index = view_->currentIndex();
        // With no current item the request is dropped, though the key still counts as handled.
        if (!index.isValid()) return;
        const QRect place = view_->visualRect(index);
        // The menu opens 12 pixels in from the item's left edge and at most 40 below its top. A
        // list row 24 high has it at its lower edge; a grid cell 219 high has it at 40, still near
        // the top of the tile.
        request_(index, view_->viewport()->mapToGlobal(QPoint(place.left() + 12, place.top() + std::min(place.height(), 40))));
    }

    QAbstractItemView* view_;
    Request request_;
};

}  // namespace

void LibraryPage::take_menu_requests(QAbstractItemView* view) {
    // No pointer is kept because the view owns the object. Each view needs this call once; a
    // second one would install a second filter on it.
    new MenuRequests(view, [this](const QModelIndex& index, const QPoint& global_pos) { menu_requested(index, global_pos); });
}

void LibraryPage::menu_requested(const QModelIndex& index, const QPoint& global_pos) {
    // Going through the key role means the grid, the recently played row and the list can all use
    // this method, whatever row or column was hit.
    const QString key = index.data(LibraryModel::KeyRole).toString();
    if (!key.isEmpty()) show_menu(key, global_pos);
}

void LibraryPage::show_menu(const QString& key, const QPoint& global_pos) {
    // The pointer is used only while the menu is being built. The actions carry the key instead
    // and look the game up again when they run.
    const service::games::Game* game = model_->library()->find(key.toStdString());
    if (!game) return;
    // An earlier menu still open is closed first, so two games never have their menus up together.
    if (menu_) menu_->close();
    const QString name = menu_text(game->name);
    // Read once as the menu opens; the ticks and the two toggles below all work from this value,
    // so what a click does matches what the menu shows.
    const Mark mark = model_->mark(game->key);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tile_menu"));
    menu->setAccessibleName(name);
    // The menu is shown without waiting for it, so nobody is left here to delete it; closing it
    // does that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Adds one action and ties it to its handler. The handler and key are captured by value,
    // because this method has returned by the time the user clicks.
    const auto add = [&](const QString& id, const QString& text, auto&& on_click) {
        QAction* action = menu->addAction(text);
        action->setObjectName(id);
        connect(action, &QAction::triggered, this, [on_click, key] { on_click(key); });
        return action;
    };
    add(QStringLiteral("play"), QStringLiteral("Play"), [this](const QString& k) { play(k); });
    add(QStringLiteral("settings"), QStringLiteral("Settings"), [this](const QString& k) { open_game(k); });
    QAction* folder = add(QStringLiteral("folder"), QStringLiteral("Open game folder"), [this](const QString& k) { open_folder(k); });
    add(QStringLiteral("copy"), QStringLiteral("Copy launch options"), [this](const QString& k) { copy_launch_options(k); });
    // Opening the editor can throw for a game. That costs only the folder entry, which is greyed
    // out, and the rest of the menu still opens.
    try {
        const service::GameEditor editor = games_.editor(game->key);
        folder->setEnabled(editor.game_folder().has_value());
    } catch (const std::exception&) {
        folder->setEnabled(false);
    }
    if (!folder->isEnabled()) folder->setToolTip(QStringLiteral("Its launcher does not say where the game is installed."));
    menu->addSeparator();
    QAction* favourite = add(QStringLiteral("favourite"), QStringLiteral("Favourite"), [this, mark](const QString& k) {
        // Choosing a ticked entry takes the mark away. A game has a single mark, so choosing
        // Favourite on a hidden game replaces hidden with favourite and does not keep both.
        mark_game(k, mark == Mark::favourite ? Mark::plain : Mark::favourite);
    });
    favourite->setCheckable(true);
    favourite->setChecked(mark == Mark::favourite);
    QAction* hide = add(QStringLiteral("hide"), QStringLiteral("Hide"), [this, mark](const QString& k) {
        mark_game(k, mark == Mark::hidden ? Mark::plain : Mark::hidden);
    });
    hide->setCheckable(true);
    hide->setChecked(mark == Mark::hidden);
    // Offered only for entries this program made itself; remove_from_steam() tests this again
    // before it acts.
    if (games_.added_here(game->key)) {
        menu->addSeparator();
        add(QStringLiteral("remove"), QStringLiteral("Remove from Steam…"), [this](const QString& k) { remove_from_steam(k); });
    }
    menu_ = menu;
    // Returns at once, unlike exec(), so the page keeps running while the menu is open.
    menu->popup(global_pos);
}

// ---- the actions ------------------------------------------------------------------------------

void LibraryPage::play(const QString& key) {
    const service::games::Game* game = model_->library()->find(key.toStdString());
    if (!game) return;
    // Reading the launch address can fail with an exception. The reason then goes to the status
    // line and the method leaves, so the "Starting" message does not follow an error.
    try {
        const service::GameEditor editor = games_.editor(game->key);
        desktop::open_url(menu_text(editor.launch_url()));
    } catch (const std::exception& error) {
        if (status_) status_(QString::fromUtf8(error.what()));
        return;
    }
    if (status_) status_(QStringLiteral("Starting %1 through %2…").arg(menu_text(game->name), menu_text(game->launcher())));
}

void LibraryPage::open_folder(const QString& key) {
    try {
        const auto folder = games_.editor(key.toStdString()).game_folder();
        // A game whose folder is unknown does nothing here; the menu greys the entry out for that
        // case.
        if (folder) desktop::open_path(*folder);
    } catch (const std::exception& error) {
        if (status_) status_(QString::fromUtf8(error.what()));
    }
}

void LibraryPage::copy_launch_options(const QString& key) {
    const service::games::Game* game = model_->library()->find(key.toStdString());
    if (!game) return;
    QString text;
    try {
        const service::GameEditor editor = games_.editor(game->key);
        // Steam's own string for a game in Steam; for the others, what a Steam launch string of
        // their settings would be, to paste into Steam or a bug report.
        text = menu_text(service::games::in_steam(game->source) ? editor.current_string() : editor.preview(editor.read_game()));
    } catch (const std::exception& error) {
        if (status_) status_(QString::fromUtf8(error.what()));
        return;
    }
    // Reached only once the text has been built, so a failure leaves the old contents of the
    // clipboard alone. An empty text does replace them, and the message then says so.
    QGuiApplication::clipboard()->setText(text);
    if (status_) {
        status_(text.trimmed().isEmpty() ? QStringLiteral("%1 has no launch options; the clipboard is empty now.").arg(menu_text(game->name))
                                         : QStringLiteral("✓  Copied the launch options of %1.").arg(menu_text(game->name)));
    }
}

// Works like the menu's Favourite entry but reads the mark at the moment of the click. A game that
// is plain or hidden becomes a favourite; a favourite becomes plain.
void LibraryPage::star_clicked(const QString& key) {
    const Mark mark = model_->mark(key.toStdString());
    mark_game(key, mark == Mark::favourite ? Mark::plain : Mark::favourite);
}

void LibraryPage::mark_game(const QString& key, Mark mark) {
    // Needed for the message at the end: the new mark plain can mean that a game was unhidden or
    // that it stopped being a favourite, and after saving only this copy tells which.
    const Mark before = model_->mark(key.toStdString());
    try {
        // Saved before anything on the page changes, so a failed save leaves the view and its
        // marks as they were.
        games_.set_mark(key.toStdString(), mark);
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not mark the game"),
                          QStringLiteral("Kestrune's settings could not be saved:\n\n") + QString::fromUtf8(error.what()));
        return;
    }
    QAbstractItemView* view = games_view();
    // Noted before populate() refills the view, which can move the scroll position.
    const int scrolled = view->verticalScrollBar() ? view->verticalScrollBar()->value() : 0;
    refresh_marks();
    populate();
    // The grid stays where it was; the game marked stays the current one while it is shown.
    if (view->verticalScrollBar()) view->verticalScrollBar()->setValue(scrolled);
    // The row is looked up afresh since a new mark can move the game, for example to the front as
    // a favourite. A negative row means the current filter no longer shows it, and then no item is
    // made current.
    if (const int row = model_->row_of(key.toStdString()); row >= 0) view->setCurrentIndex(view->model()->index(row, 0));
    const service::games::Game* game = model_->library()->find(key.toStdString());
    // Falls back to the key if the library no longer has the game, so the message still names
    // something.
    const QString name = game ? menu_text(game->name) : key;
    if (!status_) return;
    switch (mark) {
        case Mark::favourite: status_(QStringLiteral("✓  %1 is a favourite now.").arg(name)); break;
        case Mark::hidden: status_(QStringLiteral("✓  %1 is hidden; it is listed under Hidden.").arg(name)); break;
        case Mark::plain:
            status_(before == Mark::hidden ? QStringLiteral("✓  %1 is back in the library.").arg(name)
                                           : QStringLiteral("✓  %1 is no longer a favourite.").arg(name));
            break;
    }
}

void LibraryPage::remove_from_steam(const QString& key) {
    const service::games::Game* game = model_->library()->find(key.toStdString());
    // Checked again here rather than relying on the menu, so an entry the user added to Steam by
    // hand is not removed through this method.
    if (!game || !games_.added_here(game->key)) return;
    // Copied because the last message needs it after reload(), when the game is gone from Steam
    // and the pointer may no longer hold.
    const QString name = menu_text(game->name);
    if (!dialogs::ask(this, QMessageBox::Warning, QStringLiteral("Remove from Steam"),
                      QStringLiteral("Remove %1 from Steam? Only its entry in Steam's list of non-Steam games goes; "
                                     "the program's files stay where they are.")
                          .arg(name),
                      QStringLiteral("Remove"), QStringLiteral("Cancel"))) {
        return;
    }
    // Steam has to be closed first, as a running Steam can write its own copy of the list back
    // over the change. If it is not closed, nothing is removed. This comes after the question, so
    // a user who cancels is not asked to close Steam.
    if (!desktop::ensure_closed(this, {service::Launcher::steam}, games_.launcher_homes().steam_root)) return;
    try {
        games_.remove_from_steam(game->key);
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not remove the game"),
                          QStringLiteral("Steam's list of games could not be updated:\n\n") + QString::fromUtf8(error.what()));
        return;
    }
    // Reads the library again only after a successful removal, so the page no longer offers the
    // removed entry.
    reload();
    if (status_) status_(QStringLiteral("✓  Removed %1 from Steam.").arg(name));
}

}  // namespace kestrune::ui::pages
