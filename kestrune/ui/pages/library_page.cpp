/*
 * Runs the library page, a stack of the games view and one game's own page. A library snapshot
 * goes into two models that share its places, and populate walks the sorted places through the
 * filters to choose the rows of the main one. After a new snapshot, use_library, refresh_tuned,
 * update_launcher_filter and populate run in that sequence, because populate reads what the others
 * set. Covers that are found come back as signals that refresh single tiles. Small event filters
 * handle the keyboard and star clicks, and the last part adds a program to Steam under a suggested
 * name.
 */
#include "kestrune/ui/pages/library_page.h"

#include "kestrune/base/error.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_art.h"
#include "kestrune/ui/pages/library_columns.h"
#include "kestrune/ui/pages/library_delegate.h"
#include "kestrune/ui/pages/library_model.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <optional>

namespace kestrune::ui::pages {

namespace {

using service::games::Source;

// The launcher filter's entries: key, text, and the one source that passes (none: every one).
struct SourceFilter {
    const char* key;
    const char* text;
    std::optional<Source> source;
};
// The entry without a source has to stay first: update_launcher_filter starts at index 1, reads
// the source of each entry from there on, and falls back to index 0. The drop-down is filled in
// this order, so an index here is also its row there.
constexpr std::array<SourceFilter, 5> SOURCE_FILTERS = {{
    {"all", "All launchers", std::nullopt},
    {"steam", "Steam", Source::steam},
    {"shortcut", "Non-Steam games", Source::shortcut},
    {"heroic", "Heroic", Source::heroic},
    {"lutris", "Lutris", Source::lutris},
}};

// Program-file or folder names that say nothing about the game.
const QStringList GENERIC_EXE = {
    QStringLiteral("bin"),    QStringLiteral("run"),      QStringLiteral("x64"),      QStringLiteral("game"),
    QStringLiteral("main"),   QStringLiteral("play"),     QStringLiteral("setup"),    QStringLiteral("start"),
    QStringLiteral("win32"),  QStringLiteral("win64"),    QStringLiteral("binaries"), QStringLiteral("launcher"),
    QStringLiteral("shipping"),
};

// The grid cell: the tile with room around it and two lines of name below.
constexpr QSize GRID_CELL(kit::graphics::TILE_W + 26, kit::graphics::TILE_H + 58);

const QString ADD_TOOLTIP = QStringLiteral(
    "Add a game that isn't in Steam — pick its program file and it's added to Steam, with Proton for Windows games.");
const QString NO_LAUNCHER = QStringLiteral(
    "No game launcher was found. Install Steam, Heroic or Lutris and open it once, then restart Kestrune.");

QString page_text(const std::string& text) { return QString::fromStdString(text); }

// The state lives in a dynamic property of the grid, which reads as false until it is first set.
// The early return spares a repaint on every key press, as only a real change needs one.
void show_keyboard_place(QListView* grid, bool shown) {
    if (grid->property(KEYBOARD_PLACE).toBool() == shown) return;
    grid->setProperty(KEYBOARD_PLACE, shown);
    grid->viewport()->update();
}

// Moves from the search field into the grid on Down or Enter, so a search can be followed by
// the arrow keys without the mouse; the first tile becomes the current one.
class SearchKeys : public QObject {
public:
    // `view` gives the view the games are shown in now: the grid or the list.
    SearchKeys(QLineEdit* search, QListView* grid, std::function<QAbstractItemView*()> view)
        : QObject(search), grid_(grid), view_(std::move(view)) {
        // The search field is both the watched object and the parent, so the filter lives exactly
        // as long as the field it serves.
        search->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning false hands the key on to the search field, so typing and editing work as
        // usual.
        if (key != Qt::Key_Down && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        QAbstractItemView* view = view_();
        // With no game to move to, the focus stays in the field and the search can be corrected at
        // once.
        if (view->model()->rowCount() == 0) return false;
        // A current tile from before is kept; only a view without one starts at the first row.
        if (!view->currentIndex().isValid()) view->setCurrentIndex(view->model()->index(0, 0));
        view->setFocus(Qt::ShortcutFocusReason);
        if (view == grid_) show_keyboard_place(grid_, true);
        // The key is used up here, so Enter does not reach the search field as well.
        return true;
    }

private:
    QListView* grid_;
    std::function<QAbstractItemView*()> view_;
};

// Keys pressed in the grid show where the keyboard is; a click hides it again.
class GridKeys : public QObject {
public:
    // Two objects are watched because Qt sends key events to the grid itself but mouse presses to
    // its viewport.
    explicit GridKeys(QListView* grid) : QObject(grid), grid_(grid) {
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == grid_) show_keyboard_place(grid_, true);
        if (event->type() == QEvent::MouseButtonPress) show_keyboard_place(grid_, false);
        // The events are only observed. The base class returns false, so the grid still handles
        // each key and click itself.
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* grid_;
};

// The tile grid with its columns centred: the room left after the last whole column is
// shared by both sides instead of gathering on the right.
class CentredGrid : public QListView {
public:
    // Called when the room or the screen's pixel ratio changes, before the grid is painted.
    std::function<void()> on_display_change;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The margin is set before the base class handles the resize, so the tiles are laid out
        // once for the centred width.
        centre();
        QListView::resizeEvent(event);
        if (on_display_change) on_display_change();
    }
    void paintEvent(QPaintEvent* event) override {
        // Moved to a screen of another pixel ratio.
        if (!qFuzzyCompare(devicePixelRatioF(), seen_ratio_)) {
            // The new ratio is recorded before the callback, and the callback runs before the base
            // class paints, so the tiles of this very paint already use it.
            seen_ratio_ = devicePixelRatioF();
            if (on_display_change) on_display_change();
        }
        QListView::paintEvent(event);
    }

private:
    // Zero matches no real pixel ratio, so the first paint counts as a change and
    // on_display_change runs at least once before tiles are drawn.
    qreal seen_ratio_ = 0;

    // Works out the left margin from whole columns. With a pitch of 200 and a room of 1100, five
    // columns take 1000, and half of the remaining 100 gives a margin of 50. The room comes from
    // the widget's own width, not the viewport's, so the margin does not feed back into the sum.
    // Setting it can cause another resize, which then finds the same value and stops.
    void centre() {
        const int pitch = gridSize().width();
        // A grid size that was never set has a negative width, and the division below needs a
        // positive one.
        if (pitch <= 0) return;
        // The scroll bar's width is always kept free, so the tiles do not move when it comes.
        const int room = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - spacing();
        // A window narrower than one cell still counts as one column, and the margin is then held
        // at zero instead of going negative.
        const int columns = std::max(1, room / pitch);
        const int left = std::max(0, (room - columns * pitch) / 2);
        if (viewportMargins().left() != left) setViewportMargins(left, 0, 0, 0);
    }
};

// A left click on the star of a tile marks or unmarks the game as a favourite instead of
// opening it; the press is taken, so the tile is neither selected nor opened.
class StarClicks : public QObject {
public:
    StarClicks(QListView* view, const LibraryTileDelegate* delegate, std::function<void(const QString&)> clicked)
        : QObject(view), view_(view), delegate_(delegate), clicked_(std::move(clicked)) {
        view->viewport()->installEventFilter(this);
    }

protected:
    // Press, release and double click on the star are all taken, since the view would select or
    // open the tile from any of them. Only the press calls back, so a quick double click on the
    // star toggles the mark once and not twice.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
            event->type() != QEvent::MouseButtonDblClick) {
            return QObject::eventFilter(watched, event);
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons pass through to the view, so a right click on the star still reaches it.
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = view_->indexAt(at);
        // The event comes from the viewport, and visualRect is in viewport coordinates too, so the
        // two can be compared without mapping.
        if (!index.isValid() || !delegate_->star_rect(view_->visualRect(index)).contains(at)) return false;
        if (event->type() == QEvent::MouseButtonPress) clicked_(index.data(LibraryModel::KeyRole).toString());
        return true;
    }

private:
    QListView* view_;
    const LibraryTileDelegate* delegate_;
    std::function<void(const QString&)> clicked_;
};

}  // namespace

// ---- construction ------------------------------------------------------------------------------

LibraryPage::LibraryPage(service::LibraryView games, GamePage* game_page, Status status, QWidget* parent)
    : QWidget(parent), games_(std::move(games)), game_page_(game_page), status_(std::move(status)) {
    art_ = new LibraryArt(
        [this] {
            // The inner function keeps copies of the lookup and of the download setting and does
            // not capture the page. A later change of art_downloads_ therefore shows only in
            // functions made after it.
            const service::ArtLookup lookup = games_.art_lookup();
            const bool downloads = art_downloads_;
            return [lookup, downloads](const std::string& key, const std::string& kind) {
                return lookup.find_art(key, kind, downloads);
            };
        },
        this);
    model_ = new LibraryModel([this](const std::string& key) { return art_->path(key, "cover"); },
                              [this](const std::string& key) { return games_.has_profile(key); }, this);
    model_->set_on_uncovered([this](const std::string& key) { art_->prefer(key); });
    // A second model with its own rows and its own tile cache, so the recent games can be chosen
    // apart from the filters. It gets the same snapshot, figures, marks and tuned keys as the main
    // one.
    recent_model_ = new LibraryModel([this](const std::string& key) { return art_->path(key, "cover"); },
                                     [this](const std::string& key) { return games_.has_profile(key); }, this);
    columns_ = new LibraryColumns(model_, this);
    // Read before populate and games_view are first used, as both choose between grid and list by
    // it.
    layout_ = games_.layout();
    connect(art_, &LibraryArt::found, this, [this](const QString& key, const QString& kind) { art_found(key, kind); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    outer->addWidget(stack_);
    auto* grid_page = new QWidget;
    build_grid_page(grid_page);
    // The grid page has to be added first, because show_grid goes back to it by index 0.
    stack_->addWidget(grid_page);
    stack_->addWidget(game_page_);

    connect(game_page_, &GamePage::back, this, &LibraryPage::show_grid);
    connect(game_page_, &GamePage::go_graphics, this, &LibraryPage::go_graphics);
    connect(game_page_, &GamePage::saved, this, &LibraryPage::game_saved);

    // Escape leaves a game's page; Ctrl+F finds a game. A shortcut only works while the widget
    // it belongs to is shown, so the first is live on a game's page and the second on the grid.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), game_page_, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // The key is read before leaving, as it is needed afterwards to find the tile the user
        // came from.
        const QString key = game_page_->app_id();
        // The game page may refuse to be left, and then nothing else changes.
        if (!back_to_grid()) return;
        show_keyboard_place(grid_, true);
        // The game may not be among the shown rows, for example when a search is still typed in.
        // row_of then gives -1, and the view stays where it was.
        if (const int row = model_->row_of(key.toStdString()); row >= 0) {
            QAbstractItemView* view = games_view();
            const QModelIndex at = view->model()->index(row, 0);
            view->setCurrentIndex(at);
            view->scrollTo(at);
        }
    });
    auto* find = new QShortcut(QKeySequence::Find, grid_page, nullptr, nullptr, Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    // The snapshot comes first because everything below reads it. populate comes last: it needs
    // the order, the tuned keys, the launcher choice and the layout to be settled, and it decides
    // which view is visible.
    use_library();
    refresh_tuned();
    update_launcher_filter();
    apply_layout();
    populate();
    // The covers of every game, once the window is up: the lookups start after the first paint
    // and take the tiles on screen first.
    QTimer::singleShot(0, this, [this] { queue_covers(nullptr); });
}

QAbstractItemView* LibraryPage::games_view() const {
    if (layout_.view == "list") return list_;
    return grid_;
}

// Null queues every game; otherwise only games that the known library lacks are queued. If the
// known one holds a and b and the present one a, b and c, just c is queued.
void LibraryPage::queue_covers(const service::Library* known) {
    std::vector<std::string> keys;
    keys.reserve(model_->library()->list.size());
    for (const auto& game : model_->library()->list) {
        if (!known || !known->find(game.key)) keys.push_back(game.key);
    }
    art_->queue_covers(keys);
}

// art_ is a child of the page and would be deleted only after the page's own members are gone.
// Stopping it here ends its work while those members still exist.
LibraryPage::~LibraryPage() { art_->stop(); }

// The widgets are made from top to bottom, and the signals and the tab order come only after them,
// since both refer to widgets from every row.
void LibraryPage::build_grid_page(QWidget* page) {
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(28, 22, 28, 0);
    lay->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(kit::widgets::label(QStringLiteral("Games"), QStringLiteral("h1")));
    count_ = kit::widgets::label({}, QStringLiteral("dim"));
    head->addWidget(count_, 0, Qt::AlignBottom);
    only_btn_ = kit::widgets::button({}, QStringLiteral("secondary"), [this] { show_only({}, {}); });
    only_btn_->setObjectName(QStringLiteral("only_games"));
    only_btn_->setToolTip(QStringLiteral("Show every game again"));
    only_btn_->hide();
    head->addWidget(only_btn_, 0, Qt::AlignBottom);
    head->addStretch(1);

    launcher_filter_ = kit::widgets::combo();
    launcher_filter_->setObjectName(QStringLiteral("launcher_filter"));
    launcher_filter_->setAccessibleName(QStringLiteral("Launcher"));
    // Each item carries the entry's key as its data, which is what populate reads back, so the
    // visible text can change freely.
    for (const auto& entry : SOURCE_FILTERS) {
        launcher_filter_->addItem(QString::fromUtf8(entry.text), QString::fromLatin1(entry.key));
    }
    head->addWidget(launcher_filter_);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Search games"));
    search_->setAccessibleName(QStringLiteral("Search games"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(220);
    head->addWidget(search_);

    add_button_ = kit::widgets::button(QStringLiteral("+  Add a game"), QStringLiteral("secondary"), [this] { add_game(); });
    add_button_->setToolTip(ADD_TOOLTIP);
    add_button_->setAccessibleName(QStringLiteral("Add a game"));
    add_button_->setAccessibleDescription(ADD_TOOLTIP);
    add_button_->setVisible(games_.steam_ready());
    head->addWidget(add_button_);
    lay->addLayout(head);

    if (!games_.any_launcher()) {
        banner_ = kit::widgets::banner(NO_LAUNCHER);
        lay->addWidget(banner_);
    }
    build_tool_row(lay);
    build_recent_row(lay);

    auto* grid = new CentredGrid;
    grid->on_display_change = [this] { fit_tiles(); };
    grid_ = grid;
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setAccessibleName(QStringLiteral("Games"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setIconSize(QSize(kit::graphics::TILE_W, kit::graphics::TILE_H));
    grid_->setGridSize(GRID_CELL);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setWordWrap(true);
    grid_->setSpacing(4);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->verticalScrollBar()->setSingleStep(GRID_CELL.height() / 4);
    grid_->setMouseTracking(true);
    grid_->viewport()->setCursor(Qt::PointingHandCursor);
    grid_->setStyleSheet(QStringLiteral("QListView#grid { background: %1; border: none; outline: 0; }").arg(kit::theme::P(u"bg")));
    delegate_ = new LibraryTileDelegate(GRID_CELL - QSize(4, 4), grid_);
    grid_->setItemDelegate(delegate_);
    grid_->setModel(model_);
    // The grid and the message for an empty result both have stretch 1. populate never shows the
    // two together, so whichever is visible fills the space below the head.
    lay->addWidget(grid_, 1);
    build_list(lay);

    empty_ = kit::widgets::label({}, QStringLiteral("muted"), true);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Shown instead of the empty grid, a little below the head row where the tiles would be.
    empty_->setContentsMargins(0, 48, 0, 0);
    empty_->hide();
    lay->addWidget(empty_, 1);

    // Both signals lead to one slot: clicked serves the mouse, and activated serves Enter on the
    // current tile.
    connect(grid_, &QListView::clicked, this, &LibraryPage::tile_chosen);
    connect(grid_, &QListView::activated, this, &LibraryPage::tile_chosen);
    // The helpers made with new here need no owner of their own, as each becomes a child of the
    // widget it watches.
    new StarClicks(grid_, delegate_, [this](const QString& key) { star_clicked(key); });
    // The recent row must already have its tile delegate by now, because the star's place is asked
    // from it.
    new StarClicks(recent_, qobject_cast<LibraryTileDelegate*>(recent_->itemDelegate()),
                   [this](const QString& key) { star_clicked(key); });
    // Connected only after the entries were added. Adding the first entry changes the current
    // index, and populate would then run before the models have a library.
    connect(launcher_filter_, &QComboBox::currentIndexChanged, this, [this] { populate(); });
    connect(filter_, &kit::widgets::Segmented::changed, this, [this] { populate(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { populate(); });
    // The view is asked for at each key press and not stored, since the layout can change between
    // grid and list.
    new SearchKeys(search_, grid_, [this] { return games_view(); });
    // Qt calls the filter installed last first. Made after StarClicks, this one also sees the
    // presses on a star that StarClicks takes, so they hide the keyboard mark too.
    new GridKeys(grid_);
    take_menu_requests(grid_);
    take_menu_requests(list_);
    take_menu_requests(recent_);

    // Along the head row as it reads, left to right, then the grid it filters.
    QWidget* previous = launcher_filter_;
    for (const auto& key : {QStringLiteral("all"), QStringLiteral("profile"), QStringLiteral("tuned")}) {
        setTabOrder(previous, filter_->buttons.value(key));
        previous = filter_->buttons.value(key);
    }
    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(previous, search_);
    setTabOrder(search_, add_button_);
    setTabOrder(add_button_, filter_);
    setTabOrder(filter_, sort_);
    setTabOrder(sort_, view_button_);
    setTabOrder(view_button_, recent_);
    setTabOrder(recent_, grid_);
    setTabOrder(grid_, list_);
}

// ---- the library and its filters ----------------------------------------------------------------

void LibraryPage::use_library() {
    // Both models share one snapshot, so a place means the same game in either. The figures follow
    // set_library because that call clears them, and refresh_marks comes last because it sorts the
    // new list.
    const auto library = games_.library();
    model_->set_library(library);
    model_->set_figures(games_.figures(*library));
    recent_model_->set_library(library);
    recent_model_->set_figures(model_->figures());
    refresh_marks();
}

// Sorts again but does not rebuild the rows, so the visible order changes only with the next
// populate.
void LibraryPage::refresh_marks() {
    model_->set_marks(games_.marks());
    recent_model_->set_marks(model_->marks());
    resort();
}

void LibraryPage::refresh_tuned() {
    // A copy is kept here besides those in the models, for the "Tuned" filter in populate.
    tuned_ = games_.tuned_ids();
    model_->set_tuned(tuned_);
    recent_model_->set_tuned(tuned_);
}

// Offers only launchers that have games. With Steam and Heroic games present, the rows for
// shortcuts and Lutris are hidden and disabled; with a single source the whole drop-down
// disappears.
void LibraryPage::update_launcher_filter() {
    std::set<Source> present;
    for (const auto& game : model_->library()->list) present.insert(game.source);
    auto* list = qobject_cast<QListView*>(launcher_filter_->view());
    auto* items = qobject_cast<QStandardItemModel*>(launcher_filter_->model());
    bool chosen_gone = false;
    for (size_t i = 1; i < SOURCE_FILTERS.size(); ++i) {
        const bool hidden = !present.count(*SOURCE_FILTERS[i].source);
        const int row = static_cast<int>(i);
        if (list) list->setRowHidden(row, hidden);
        // Disabled as well, so the arrow keys and the wheel skip it on the closed drop-down.
        if (items) items->item(row)->setEnabled(!hidden);
        // A rescan can remove the last game of the chosen launcher, and the filter would then go
        // on asking for a source that is no longer offered.
        if (hidden && launcher_filter_->currentIndex() == row) chosen_gone = true;
    }
    launcher_filter_->setVisible(present.size() > 1);
    if (chosen_gone) {
        // Back to every launcher; the caller rebuilds the grid.
        const QSignalBlocker quiet(launcher_filter_);
        launcher_filter_->setCurrentIndex(0);
    }
}

void LibraryPage::populate() {
    // The needle is lower-cased like the names in search_name, which makes the search ignore case.
    // Spaces around it are dropped, so a field with only spaces filters nothing.
    const QString needle = search_->text().trimmed().toLower();
    const QString mode = filter_->value();
    std::optional<Source> source;
    const QString chosen = launcher_filter_->currentData().toString();
    for (const auto& entry : SOURCE_FILTERS) {
        if (chosen == QLatin1String(entry.key)) source = entry.source;
    }

    const auto& list = model_->library()->list;
    const bool hidden_view = mode == QLatin1String("hidden");
    std::vector<size_t> shown;
    shown.reserve(list.size());
    // In the order of the sort chosen; hidden games only under "Hidden".
    for (const size_t i : order_) {
        // order_ holds places in the library's list, so it has to be sorted anew for each snapshot
        // before this loop uses it.
        const service::games::Game& game = list[i];
        const auto mark = model_->mark(game.key);
        // Skips a game when its state and the view disagree: a hidden game outside "Hidden", or
        // any other game inside it. The tests below can only narrow the result further.
        if ((mark == service::settings::Mark::hidden) != hidden_view) continue;
        if (!needle.isEmpty() && !model_->search_name(i).contains(needle)) continue;
        if (source && game.source != *source) continue;
        if (only_ && !only_->count(game.key)) continue;
        if (mode == QLatin1String("favourites") && mark != service::settings::Mark::favourite) continue;
        if (mode == QLatin1String("profile") && !model_->profile(i)) continue;
        if (mode == QLatin1String("tuned") && !tuned_.count(game.key)) continue;
        shown.push_back(i);
    }
    // Counted before the list is moved into the model, which leaves the vector without a
    // dependable size.
    const size_t count = shown.size();
    model_->show_rows(std::move(shown));

    // The total includes hidden games, so ten games of which two are hidden read as "8 of 10" even
    // with no filter set.
    count_->setText(count == list.size() ? QStringLiteral("%1 installed").arg(count)
                                         : QStringLiteral("%1 of %2").arg(count).arg(list.size()));
    // Without any launcher the banner already explains the empty page, so this message stays away.
    const bool empty = count == 0 && games_.any_launcher();
    // The general text holds whenever a search or a launcher narrows the view. The advice on
    // favourites and hidden games appears only when neither could be the cause.
    QString empty_text = QStringLiteral("No games match.");
    if (list.empty()) {
        empty_text = QStringLiteral("No installed games found.");
    } else if (needle.isEmpty() && !source && mode == QLatin1String("favourites")) {
        empty_text = QStringLiteral("No favourites yet. Right-click a game and choose Favourite, or click the star on its tile.");
    } else if (needle.isEmpty() && !source && hidden_view) {
        empty_text = QStringLiteral("No hidden games. Right-click a game and choose Hide to put it away here.");
    }
    empty_->setText(empty_text);
    empty_->setVisible(empty);
    const bool listed = layout_.view == "list";
    grid_->setVisible(!empty && !listed);
    list_->setVisible(!empty && listed);
    update_recent_row();
}

// An empty list of keys lifts the restriction, which is how the button in the head row calls it.
// The restriction is kept until then and applies on top of the other filters.
void LibraryPage::show_only(const QStringList& keys, const QString& label) {
    if (keys.isEmpty()) {
        only_.reset();
        only_btn_->hide();
    } else {
        // Starts a new empty set, so keys from an earlier call do not remain in the filter.
        only_.emplace();
        for (const QString& key : keys) only_->insert(key.toStdString());
        only_btn_->setText(QStringLiteral("Using %1  ✕").arg(label));
        only_btn_->setAccessibleName(QStringLiteral("Showing the games using %1; show every game").arg(label));
        only_btn_->show();
    }
    show_grid();
    populate();
}

// ---- tiles, art and the game page ---------------------------------------------------------------

QString LibraryPage::art_path(const QString& key, const char* kind) const { return art_->path(key.toStdString(), kind); }

void LibraryPage::art_found(const QString& key, const QString& kind) {
    // Tiles are painted from the cover alone, so other kinds of art need no refresh of the models.
    if (kind == QLatin1String("cover")) {
        model_->update_tile(key.toStdString());
        recent_model_->update_tile(key.toStdString());
    }
    // The page may have moved on to another game while the lookup ran, so the key is compared
    // before its art is replaced.
    if (showing_game() && game_page_->app_id() == key) {
        game_page_->set_art(art_path(key, "cover"), art_path(key, "hero"));
    }
}

bool LibraryPage::showing_game() const { return stack_->currentWidget() == game_page_; }

void LibraryPage::tile_chosen(const QModelIndex& index) {
    const QString key = index.data(LibraryModel::KeyRole).toString();
    // Styles that activate on a single click report one click twice.
    if (key.isEmpty() || (showing_game() && game_page_->app_id() == key)) return;
    open_game(key);
}

void LibraryPage::open_game(const QString& key) {
    const service::games::Game* game = model_->library()->find(key.toStdString());
    // A key can outlive its game, for example when a rescan no longer finds it. Nothing happens
    // then, and the page shown stays.
    if (!game) return;
    // The question about leaving comes up only when another game's page is open, and before load
    // replaces its content.
    if (showing_game() && game_page_->app_id() != key && !game_page_->may_leave()) return;
    game_page_->load(key, page_text(game->name), art_path(key, "cover"), art_path(key, "hero"));
    stack_->setCurrentWidget(game_page_);
    game_page_->take_focus();
    // The cover too, in case the background queue has not come to it yet.
    art_->request({{game->key, "hero"}, {game->key, "cover"}});
}

void LibraryPage::show_grid() {
    stack_->setCurrentIndex(0);
    // Only the selection is cleared. The current index stays, so the arrow keys carry on from the
    // last tile.
    grid_->clearSelection();
    list_->clearSelection();
    games_view()->setFocus(Qt::OtherFocusReason);
}

// Returns false when the game page refuses to be left, so that the caller can stop as well.
bool LibraryPage::back_to_grid() {
    if (showing_game() && !game_page_->may_leave()) return false;
    show_grid();
    return true;
}

void LibraryPage::game_saved(const QString& key) {
    refresh_tuned();
    // refresh_tuned signals only keys that joined or left the tuned set. This also refreshes the
    // tile of a game whose settings changed while it stayed tuned.
    model_->update_tile(key.toStdString());
    recent_model_->update_tile(key.toStdString());
    // A game saved back to its launcher's defaults leaves the "Tuned" view at once (and one
    // that gained settings joins it), and moves in a list sorted by that column.
    const bool sorted_by_tuned = layout_.view == "list" && layout_.list_column == "tuned";
    // populate only walks the existing order, so the sort has to come before it.
    if (sorted_by_tuned) resort();
    if (sorted_by_tuned || filter_->value() == QLatin1String("tuned")) populate();
}

void LibraryPage::reload() {
    const bool on_game = showing_game();
    // Holding the old snapshot keeps it alive after use_library replaces it, so that queue_covers
    // can tell which games are new.
    const auto before = model_->library();
    games_.scan_games();
    use_library();
    refresh_tuned();
    update_launcher_filter();
    populate();
    // Games the rescan found get their covers like the others.
    queue_covers(before.get());
    // The game page keeps the user's unsaved edits over a rescan (after apply-to-all or new
    // profiles), and goes back to the grid with a word when its game is gone.
    if (on_game) game_page_->library_reloaded();
}

// Allows the work to be ended before the page is destroyed. The destructor then calls stop a
// second time.
void LibraryPage::stop_workers() { art_->stop(); }

// ---- adding a game ------------------------------------------------------------------------------

void LibraryPage::add_game() {
    // Each step can end the whole action: a cancelled file choice, a cancelled or blank name, or
    // Steam not being closed. Nothing is written before all of them have passed.
    const auto program = dialogs::open_file(
        this, QStringLiteral("Add a game — pick the game's program file"), QDir::homePath(),
        QStringLiteral("Games and programs (*.exe *.bat *.msi *.sh *.AppImage *.x86_64 *.x86 *);;All files (*)"));
    if (!program) return;
    const auto typed = dialogs::get_text(this, QStringLiteral("Add a game"), QStringLiteral("Name in your library:"),
                                         suggest_name(*program));
    if (!typed || typed->trimmed().isEmpty()) return;
    const QString name = typed->trimmed();
    if (!desktop::ensure_closed(this, {service::Launcher::steam}, games_.launcher_homes().steam_root)) return;

    service::AddedGame added;
    try {
        // When this throws, the message is shown and the library is not scanned again.
        added = games_.add_game(name.toStdString(), program->toStdString());
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not add the game"),
                          QStringLiteral("Steam's list of games could not be updated:\n\n") + QString::fromUtf8(error.what()));
        return;
    }
    const QString key = page_text(added.key);
    // open_game looks the key up in the model's library, so the rescan has to come first.
    reload();
    art_->request({{added.key, "cover"}});
    open_game(key);

    // Looked up again in the new snapshot, whose name for the game is preferred. If the scan did
    // not find the game, the typed name stands in.
    const service::games::Game* game = model_->library()->find(added.key);
    const QString shown_name = game ? page_text(game->name) : name;
    // The game itself was added at this point, so this is a warning and not a failure. The game's
    // page is already open behind it, where the version can be chosen.
    if (!added.proton_error.empty()) {
        dialogs::warning(this, QStringLiteral("Proton was not set"),
                         QStringLiteral("%1 was added to Steam, but its Proton version could not be set:\n\n%2\n\n"
                                        "Choose a Proton version on its page before you start it.")
                             .arg(shown_name, page_text(added.proton_error)));
        if (status_) status_(QStringLiteral("Added %1 to Steam, but its Proton version was not set.").arg(shown_name));
        return;
    }
    const QString extra = game && game->tool ? QStringLiteral(" It runs with %1.").arg(page_text(*game->tool)) : QString();
    if (status_) status_(QStringLiteral("✓  Added %1 to Steam.%2 Start Steam to see it there.").arg(shown_name, extra));
}

// ---- suggest_name -------------------------------------------------------------------------------

QString suggest_name(const QString& path) {
    // Turns a program path into a name to offer. "MyGame-Win64-Shipping.exe" loses its extension,
    // becomes "MyGame Win64 Shipping", and ends as "MyGame" once the build words are removed.
    const QFileInfo file(path);
    QString name = file.fileName();
    // The last extension only ("hollow_knight.x86_64" keeps "hollow_knight"); a leading dot
    // is part of the name.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0) name.truncate(dot);
    static const QRegularExpression separators(QStringLiteral("[-_.]+"));
    // This has to come before the build words are matched: an underscore counts as part of a word,
    // so "game_x64" has no word boundary before "x64". It also turns "x86_64" into "x86 64", the
    // form the next pattern expects.
    name = name.replace(separators, QStringLiteral(" ")).trimmed();
    static const QRegularExpression build_words(QStringLiteral("\\b(x86 64|x64|win64|shipping)\\b"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::UseUnicodePropertiesOption);
    name = name.remove(build_words).trimmed();

    // A name can be empty by now, as with "x64.exe", or say nothing, as with "Game.exe". For
    // "/games/Celeste/bin/x64/Game.exe" the search passes over "x64" and "bin" and takes
    // "Celeste".
    if (name.isEmpty() || GENERIC_EXE.contains(name.toLower())) {
        // The folders that hold the file, nearest first.
        const QStringList folders = file.path().split(u'/', Qt::SkipEmptyParts);
        // If every folder is generic too, the loop ends without a match and the name stays as it
        // was, possibly empty. The user can still type one in the dialog.
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
            if (*folder == QLatin1String(".") || *folder == QLatin1String("..")) continue;
            if (!GENERIC_EXE.contains(folder->toLower())) {
                name = *folder;
                break;
            }
        }
    }

    // An all-lower-case name gets capitals at the start of each run of letters.
    bool cased = false;
    bool capital = false;
    for (const QChar c : name) {
        cased = cased || c.isLower() || c.isUpper() || c.isTitleCase();
        capital = capital || c.isUpper() || c.isTitleCase();
    }
    // A name with any capital is kept as written, and so is one in a script without upper and
    // lower case.
    if (cased && !capital) {
        // Anything but a letter ends a run, so "left4dead" becomes "Left4Dead" and a folder called
        // "hollow_knight" becomes "Hollow_Knight".
        bool in_word = false;
        for (QChar& c : name) {
            if (c.isLetter()) {
                c = in_word ? c.toLower() : c.toUpper();
                in_word = true;
            } else {
                in_word = false;
            }
        }
    }
    return name;
}

}  // namespace kestrune::ui::pages
