// How the library page lays the games out: the filter chips, the sort, the tile sizes and the
// list view with its columns, and the row of games played last. The user's choices are kept
// in the settings, so the page opens the way it was left.

#include "kestrune/ui/pages/library_page.h"

#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/library_columns.h"
#include "kestrune/ui/pages/library_delegate.h"
#include "kestrune/ui/pages/library_model.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <array>

namespace kestrune::ui::pages {

namespace {

using service::settings::Mark;

// The tile sizes of the grid; the painted tiles are scaled to them.
struct TileSize {
    // Kept as the layout's view and also given to the menu action as its object name, so one
    // string links the setting, the menu and the size. A renamed key makes a stored choice fall
    // back to medium.
    const char* key;
    const char* text;
    QSize tile;
};
// The order matters: the recently played row takes the first entry for its tiles, and
// tile_size_of() falls back to the second. "list" is the fourth value a view can have and is left
// out here because it has no tile.
constexpr std::array<TileSize, 3> TILE_SIZES = {{
    {"small", "Small tiles", QSize(110, 165)},
    {"medium", "Medium tiles", QSize(kit::graphics::TILE_W, kit::graphics::TILE_H)},
    {"large", "Large tiles", QSize(190, 285)},
}};

// Room around a tile in its cell, and two lines of name below it.
constexpr QSize CELL_ROOM(26, 58);

struct SortChoice {
    // Stored as the combo item's data and in the layout; resort() turns it into a sort key with
    // service::sort_from_text().
    const char* key;
    const char* text;
};
constexpr std::array<SortChoice, 4> SORT_CHOICES = {{
    {"name", "Name"},
    {"last-played", "Last played"},
    {"playtime", "Play time"},
    {"added", "Recently added"},
}};

// How many games the recently played row holds.
constexpr size_t RECENT_COUNT = 6;

// The column a list header click sorts by first runs the way a player looks for games: names
// A to Z, the most recent and the longest played first, tuned games first.
bool starts_descending(int column) {
    // Tuned is sorted as 1 or 0, so descending is what puts the tuned games on top.
    return column == LibraryColumns::last_played || column == LibraryColumns::playtime || column == LibraryColumns::tuned;
}

// A key's place in KEYS is its column number, so KEYS and the column constants must stay in the
// same order. A key that is not found gives the name column, so an unknown stored value still
// yields a usable sort.
int column_of(const std::string& key) {
    for (size_t i = 0; i < LibraryColumns::KEYS.size(); ++i) {
        if (key == LibraryColumns::KEYS[i]) return static_cast<int>(i);
    }
    return LibraryColumns::name;
}

// Takes a view key as the layout stores it. "small" gives 110 x 165, while "list" matches no entry
// and gives the medium size, so the hidden grid keeps a valid size while the list is up.
QSize tile_size_of(const std::string& view) {
    for (const auto& size : TILE_SIZES) {
        if (view == size.key) return size.tile;
    }
    return TILE_SIZES[1].tile;
}

QString lowered(const std::string& text) { return QString::fromStdString(text).toLower(); }

}  // namespace

// ---- building ----------------------------------------------------------------------------------

void LibraryPage::build_tool_row(QBoxLayout* lay) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The first string of each pair is the value the filter reports: update_recent_row() compares
    // it with "all", so the keys have to stay as they are when the labels change.
    filter_ = new kit::widgets::Segmented({{QStringLiteral("all"), QStringLiteral("All")},
                                           {QStringLiteral("favourites"), QStringLiteral("★ Favourites")},
                                           {QStringLiteral("profile"), QStringLiteral("✦ Profile")},
                                           {QStringLiteral("tuned"), QStringLiteral("Tuned")},
                                           {QStringLiteral("hidden"), QStringLiteral("Hidden")}});
    filter_->set_value(QStringLiteral("all"));
    filter_->setAccessibleName(QStringLiteral("Show"));
    // The chips with symbols or short words get a spoken name that makes sense without seeing
    // them.
    filter_->buttons.value(QStringLiteral("favourites"))->setAccessibleName(QStringLiteral("Favourite games"));
    filter_->buttons.value(QStringLiteral("profile"))->setAccessibleName(QStringLiteral("Games with a community profile"));
    filter_->buttons.value(QStringLiteral("tuned"))->setAccessibleName(QStringLiteral("Games with settings of their own"));
    filter_->buttons.value(QStringLiteral("hidden"))->setAccessibleName(QStringLiteral("Hidden games"));
    row->addWidget(filter_);
    row->addStretch(1);

    sort_ = kit::widgets::combo();
    sort_->setObjectName(QStringLiteral("sort"));
    sort_->setAccessibleName(QStringLiteral("Sort by"));
    sort_->setToolTip(QStringLiteral("Sort the games; favourites always come first"));
    // The key travels as item data, so code reads the choice by key and the entries can be
    // reordered. Adding the first item already changes the current index; the signal is connected
    // only at the end of this method, so filling the box does not save a layout.
    for (const auto& choice : SORT_CHOICES) sort_->addItem(QString::fromUtf8(choice.text), QString::fromLatin1(choice.key));
    row->addWidget(sort_);

    view_button_ = kit::widgets::button(QStringLiteral("View  ▾"), QStringLiteral("secondary"), {});
    view_button_->setObjectName(QStringLiteral("view"));
    view_button_->setAccessibleName(QStringLiteral("View"));
    view_button_->setToolTip(QStringLiteral("Tile size, the list view and the recently played row"));
    view_menu_ = new QMenu(view_button_);
    // An action group is exclusive by default, so exactly one of the tile sizes and "List" can be
    // ticked. The recently played entry stays out of it because it is switched on and off
    // independently.
    auto* sizes = new QActionGroup(view_menu_);
    for (const auto& size : TILE_SIZES) {
        QAction* action = view_menu_->addAction(QString::fromUtf8(size.text));
        // apply_layout() and view_action() find the action by this name, so it must equal the key
        // stored in the layout.
        action->setObjectName(QString::fromLatin1(size.key));
        action->setCheckable(true);
        sizes->addAction(action);
        // Connected to triggered, which setChecked() does not emit, so the ticks set by
        // apply_layout() do not come back here as a new choice. The key is copied into the lambda
        // as a std::string, ready to be assigned to the layout.
        connect(action, &QAction::triggered, this, [this, key = std::string(size.key)] {
            change_layout([&](service::settings::LibraryLayout& layout) { layout.view = key; });
        });
    }
    QAction* as_list = view_menu_->addAction(QStringLiteral("List"));
    as_list->setObjectName(QStringLiteral("list"));
    as_list->setCheckable(true);
    sizes->addAction(as_list);
    connect(as_list, &QAction::triggered, this,
            [this] { change_layout([](service::settings::LibraryLayout& layout) { layout.view = "list"; }); });
    view_menu_->addSeparator();
    QAction* recent = view_menu_->addAction(QStringLiteral("Recently played row"));
    recent->setObjectName(QStringLiteral("recent"));
    recent->setCheckable(true);
    // For a checkable action the signal carries the state after the click, so it can be stored
    // directly.
    connect(recent, &QAction::triggered, this, [this](bool on) {
        change_layout([on](service::settings::LibraryLayout& layout) { layout.recent_row = on; });
    });
    view_button_->setMenu(view_menu_);
    row->addWidget(view_button_);
    lay->addLayout(row);

    // The comparison skips a change to the sort already in force, which spares a save and a full
    // rebuild of the view.
    connect(sort_, &QComboBox::currentIndexChanged, this, [this] {
        const std::string key = sort_->currentData().toString().toStdString();
        if (key != layout_.sort) change_layout([&](service::settings::LibraryLayout& layout) { layout.sort = key; });
    });
}

// Builds the row from the same delegate as the grid, but at the smallest tile size whatever size
// the grid uses. update_recent_row() fills its model and decides whether the box is seen.
void LibraryPage::build_recent_row(QBoxLayout* lay) {
    recent_box_ = new QWidget;
    recent_box_->setObjectName(QStringLiteral("recent_box"));
    auto* box = new QVBoxLayout(recent_box_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->addWidget(kit::widgets::label(QStringLiteral("Recently played"), QStringLiteral("h2")));
    head->addStretch(1);
    // Does the same as unticking the entry in the View menu; change_layout() ends in
    // apply_layout(), which clears that tick.
    auto* hide = kit::widgets::button(QStringLiteral("Hide row"), QStringLiteral("outline"), [this] {
        change_layout([](service::settings::LibraryLayout& layout) { layout.recent_row = false; });
    });
    hide->setObjectName(QStringLiteral("hide_recent"));
    hide->setToolTip(QStringLiteral("Hide the recently played row; View ▾ brings it back"));
    head->addWidget(hide);
    box->addLayout(head);

    const QSize tile = TILE_SIZES[0].tile;
    // 110 x 165 plus the room of 26 x 58 makes a cell of 136 x 223. The view is then fixed at 227
    // high, and the delegate paints 132 x 219, which leaves a gap between neighbours.
    const QSize cell = tile + CELL_ROOM;
    recent_ = new QListView;
    recent_->setObjectName(QStringLiteral("recent"));
    recent_->setAccessibleName(QStringLiteral("Recently played"));
    recent_->setViewMode(QListView::IconMode);
    recent_->setFlow(QListView::LeftToRight);
    // Without wrapping the games stay on one line, which the fixed height below relies on: a
    // second line would be cut off.
    recent_->setWrapping(false);
    recent_->setMovement(QListView::Static);
    recent_->setUniformItemSizes(true);
    recent_->setGridSize(cell);
    recent_->setIconSize(tile);
    recent_->setSelectionMode(QAbstractItemView::SingleSelection);
    recent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recent_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recent_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recent_->setFixedHeight(cell.height() + 4);
    // Lets the view follow the mouse without a pressed button, which the hover look needs.
    recent_->setMouseTracking(true);
    recent_->viewport()->setCursor(Qt::PointingHandCursor);
    recent_->setStyleSheet(QStringLiteral("QListView#recent { background: %1; border: none; outline: 0; }").arg(kit::theme::P(u"bg")));
    recent_->setItemDelegate(new LibraryTileDelegate(cell - QSize(4, 4), tile, recent_));
    recent_->setModel(recent_model_);
    box->addWidget(recent_);
    connect(recent_, &QListView::clicked, this, &LibraryPage::tile_chosen);
    connect(recent_, &QListView::activated, this, &LibraryPage::tile_chosen);
    lay->addWidget(recent_box_);
}

// Builds the list view over columns_, a model with one row per game and one column per figure. It
// starts hidden, and a double click or the activation key opens a game, while a single click only
// selects it.
void LibraryPage::build_list(QBoxLayout* lay) {
    list_ = new QTreeView;
    list_->setObjectName(QStringLiteral("list"));
    list_->setAccessibleName(QStringLiteral("Games"));
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model has to be set before the header is configured: its sections come from the model's
    // columns, and a resize mode for a single section needs that section to exist.
    list_->setModel(columns_);
    QHeaderView* header = list_->header();
    header->setSectionsClickable(true);
    // Only the arrow is switched on, not the view's own sorting. The order comes from resort(),
    // and apply_layout() sets the arrow to match.
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Comes after the general mode, which would otherwise overwrite it. The name takes the width
    // the other columns leave, which is why the last section must not stretch as well.
    header->setSectionResizeMode(LibraryColumns::name, QHeaderView::Stretch);
    // These are starting widths; the columns after the name remain draggable.
    for (int column = LibraryColumns::launcher; column < columns_->columnCount(); ++column) {
        header->resizeSection(column, column == LibraryColumns::proton ? 170 : 120);
    }
    connect(header, &QHeaderView::sectionClicked, this, &LibraryPage::list_header_clicked);
    connect(list_, &QTreeView::activated, this, &LibraryPage::tile_chosen);
    connect(list_, &QTreeView::doubleClicked, this, &LibraryPage::tile_chosen);
    list_->hide();
    lay->addWidget(list_, 1);
}

// Tells both models at what scale to prepare tiles and how many to keep. With small tiles in a
// viewport of 1000 x 800, the cell is 136 x 223, which gives 7 columns and 3 + 1 rows; with three
// spare rows on either side that is 7 * 10 = 70 tiles.
void LibraryPage::fit_tiles() {
    // Rows kept painted above and below the visible ones, so a few wheel steps either way
    // find their tiles ready.
    constexpr int MARGIN_ROWS = 3;
    // Tiles are scaled in device pixels, so on a screen with a ratio of 2 they are prepared twice
    // as wide and stay sharp.
    const qreal screen = grid_->devicePixelRatioF();
    const QSize tile = tile_size_of(layout_.view);
    const QSize cell = grid_->gridSize();
    const QSize room = grid_->viewport()->size();
    // The inner limit avoids a division by zero or by the negative size of an unset grid; the
    // outer one counts at least one column when the view is narrower than a cell.
    const int columns = std::max(1, room.width() / std::max(1, cell.width()));
    // The extra row covers the part of a row left at the edge of the viewport, as the division
    // rounds down.
    const int rows = room.height() / std::max(1, cell.height()) + 1;
    model_->set_tile_display(screen * tile.width() / kit::graphics::TILE_W, columns * (rows + 2 * MARGIN_ROWS));
    recent_model_->set_tile_display(screen * TILE_SIZES[0].tile.width() / kit::graphics::TILE_W, static_cast<int>(RECENT_COUNT));
}

// Looks an action up by the key in its object name, such as "small", "list" or "recent". Callers
// must be ready for null when no action has the name.
QAction* LibraryPage::view_action(const QString& key) const {
    for (QAction* action : view_menu_->actions()) {
        if (action->objectName() == key) return action;
    }
    return nullptr;
}

// ---- the layout ----------------------------------------------------------------------------------

void LibraryPage::apply_layout() {
    const bool listed = layout_.view == "list";
    const QSize tile = tile_size_of(layout_.view);
    const QSize cell = tile + CELL_ROOM;
    // Setting the sizes makes the grid lay out all its items again, so it is done only on a real
    // change. Going between medium tiles and the list skips it, because both give the same cell.
    if (grid_->gridSize() != cell) {
        // The delegate gets a cell 4 pixels smaller each way than the grid's, so the hover and
        // selection looks of neighbouring tiles do not touch.
        delegate_->set_sizes(cell - QSize(4, 4), tile);
        grid_->setIconSize(tile);
        grid_->setGridSize(cell);
        // A step is a quarter of a cell: 223 / 4 = 55 pixels for small tiles.
        grid_->verticalScrollBar()->setSingleStep(cell.height() / 4);
    }
    // Must follow the block above, since it reads the cell from the grid. It runs even when the
    // cell stayed the same.
    fit_tiles();
    for (QAction* action : view_menu_->actions()) {
        // Passes over the separator, which is also in the list of actions.
        if (!action->isCheckable()) continue;
        const std::string key = action->objectName().toStdString();
        action->setChecked(key == "recent" ? layout_.recent_row : key == layout_.view);
    }
    {
        // Without the blocker, setting the index would run the combo's handler and start another
        // change_layout(). An unknown sort key gives -1 from findData() and shows the first entry;
        // the blocker also keeps that fallback from being saved over the stored key.
        const QSignalBlocker quiet(sort_);
        sort_->setCurrentIndex(std::max(0, sort_->findData(QString::fromStdString(layout_.sort))));
    }
    // The list sorts by its headers instead.
    sort_->setVisible(!listed);
    // Setting the arrow is only a display step here, so the header's sortIndicatorChanged signal
    // is held back.
    const QSignalBlocker quiet(list_->header());
    list_->header()->setSortIndicator(column_of(layout_.list_column),
                                      layout_.list_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The one way a user's choice reaches the page: it edits layout_, saves it, then brings widgets,
// order and contents in line. Callers change nothing but the layout they are handed and leave the
// rest to this method.
void LibraryPage::change_layout(const std::function<void(service::settings::LibraryLayout&)>& change) {
    const bool was_list = layout_.view == "list";
    change(layout_);
    try {
        games_.set_layout(layout_);
    } catch (const std::exception& error) {
        // The choice still holds for this run; only keeping it failed.
        if (status_) status_(QStringLiteral("The library layout could not be kept: %1").arg(QString::fromUtf8(error.what())));
    }
    // Read before the contents are rebuilt, because row numbers do not survive a new order while
    // the key does. The grid is asked first, then the list; with no current item in either, the
    // text is empty.
    const QString current = grid_->currentIndex().isValid() ? grid_->currentIndex().data(LibraryModel::KeyRole).toString()
                                                            : list_->currentIndex().data(LibraryModel::KeyRole).toString();
    apply_layout();
    resort();
    populate();
    // The game the keyboard was on stays the current one when switching between grid and list.
    if (const int row = model_->row_of(current.toStdString()); row >= 0 && was_list != (layout_.view == "list")) {
        // Asked for after layout_ has changed, so this is the view now in use. A row found in
        // model_ is used as a row of that view's model, so the list's model must keep its rows in
        // the same order as the grid's.
        QAbstractItemView* view = games_view();
        view->setCurrentIndex(view->model()->index(row, 0));
        view->scrollTo(view->currentIndex());
    }
}

void LibraryPage::list_header_clicked(int section) {
    // The clamp keeps the index inside KEYS, whose entries 0 to 5 are the columns that can be
    // clicked.
    const std::string key = LibraryColumns::KEYS[static_cast<size_t>(std::clamp(section, 0, 5))];
    change_layout([&](service::settings::LibraryLayout& layout) {
        // A second click on the same header only turns the direction. From the name column, a
        // click on play time starts with the longest played, the next click with the shortest.
        if (layout.list_column == key) {
            layout.list_descending = !layout.list_descending;
        } else {
            layout.list_column = key;
            layout.list_descending = starts_descending(section);
        }
    });
}

// ---- the order -----------------------------------------------------------------------------------

void LibraryPage::resort() {
    // Rebuilds order_, which holds places in library.list rather than games. It depends on the
    // layout, figures, marks and tuned games, so it has to run again after any of them changes.
    const auto& library = *model_->library();
    const auto& figures = model_->figures();
    const auto& marks = model_->marks();
    if (layout_.view != "list") {
        // A stored sort that cannot be read falls back to the name.
        order_ = service::sorted_places(library, figures, service::sort_from_text(layout_.sort).value_or(service::SortKey::name), marks);
        return;
    }
    // The list's column, either way, with favourites first and games without the figure last.
    const int column = column_of(layout_.list_column);
    const bool descending = layout_.list_descending;
    const size_t count = library.list.size();
    // The sort values are worked out once per game, so the many comparisons do no lowercasing or
    // lookups for them. Both vectors run parallel to library.list; a text column fills one, a
    // number column the other, and the name column neither.
    std::vector<QString> texts(count);
    std::vector<std::optional<std::int64_t>> numbers(count);
    for (size_t i = 0; i < count; ++i) {
        const auto& game = library.list[i];
        const service::GameFigures none;
        // The figures can be fewer than the games; a place beyond their end uses the default set,
        // which must live as long as this reference.
        const auto& figure = i < figures.size() ? figures[i] : none;
        switch (column) {
            case LibraryColumns::launcher:
                // Steam games share one fixed text and so stay together; the others sort by store,
                // with upper and lower case treated alike.
                texts[i] = game.source == service::games::Source::steam ? QStringLiteral("steam") : lowered(game.store);
                break;
            case LibraryColumns::last_played: numbers[i] = figure.last_played; break;
            case LibraryColumns::playtime: numbers[i] = figure.minutes; break;
            case LibraryColumns::proton:
                texts[i] = game.tool ? lowered(*game.tool) : QString();
                break;
            // Each game gets a value here, so none counts as missing in this column: an untuned
            // game is 0, not empty.
            case LibraryColumns::tuned: numbers[i] = tuned_.count(game.key) ? 1 : 0; break;
            default: break;
        }
    }
    // A game without an entry in the marks counts as not a favourite.
    const auto favourite = [&](size_t place) {
        const auto found = marks.find(library.list[place].key);
        return found != marks.end() && found->second == Mark::favourite;
    };
    order_.resize(count);
    for (size_t i = 0; i < count; ++i) order_[i] = i;
    // The library is in name order, so a stable sort leaves ties A to Z.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        // Tested before the direction is looked at, so favourites stay on top in descending order
        // too.
        if (favourite(a) != favourite(b)) return favourite(a);
        // Places already stand for the name order. Ascending therefore calls everything equal and
        // leaves the order alone; descending puts the higher place first, so 0, 1, 2 becomes 2, 1,
        // 0.
        if (column == LibraryColumns::name) return descending && a > b;
        if (column == LibraryColumns::last_played || column == LibraryColumns::playtime || column == LibraryColumns::tuned) {
            // A missing number goes last in both directions: 20, none and 300 minutes sort as 300,
            // 20, none descending and 20, 300, none ascending.
            if (numbers[a].has_value() != numbers[b].has_value()) return numbers[a].has_value();
            // Two missing or two equal numbers must answer false both ways round; anything else
            // would break the strict ordering the sort requires and lose the A to Z order of ties.
            if (!numbers[a] || *numbers[a] == *numbers[b]) return false;
            return descending ? *numbers[a] > *numbers[b] : *numbers[a] < *numbers[b];
        }
        // Text columns: an empty text (no tool) after the others.
        if (texts[a].isEmpty() != texts[b].isEmpty()) return !texts[a].isEmpty();
        const int compared = texts[a].compare(texts[b]);
        // Equal texts give false in either direction, so games of one launcher stay A to Z even
        // when the launchers run Z to A.
        return descending ? compared > 0 : compared < 0;
    });
}

void LibraryPage::update_recent_row() {
    // The row belongs to the unfiltered page: a chip, a search text or a launcher choice removes
    // it. Spaces alone do not count as a search, and an index of 0 or -1 means no launcher is
    // picked.
    const bool all_shown = filter_->value() == QLatin1String("all") && search_->text().trimmed().isEmpty() &&
                           launcher_filter_->currentIndex() <= 0;
    std::vector<size_t> recent;
    if (layout_.recent_row && all_shown && layout_.view != "list") {
        recent = service::recently_played(*model_->library(), model_->figures(), model_->marks(), RECENT_COUNT);
    }
    // Taken before the vector is moved into the model, after which its contents can no longer be
    // relied on.
    const bool shown = !recent.empty();
    // Also called with an empty vector, so a hidden row does not keep old games in its model. With
    // nothing to show, the whole box goes, heading included.
    recent_model_->show_rows(std::move(recent));
    recent_box_->setVisible(shown);
}

}  // namespace kestrune::ui::pages
