#pragma once

#include "kestrune/service/library_view.h"
#include "kestrune/ui/status.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractItemView;
class QBoxLayout;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace kestrune::ui::kit::widgets {
class Segmented;
}

// Every game of every launcher as a grid of cover tiles, with filters, search, art loading,
// adding a non-Steam game, and the game page in a stack of its own.
//
// The games can be sorted (name, last played, play time, recently added; favourites first),
// shown as small, medium or large tiles or as a list with sortable columns, marked as
// favourites or hidden, and worked on from a context menu; the games played last stand in a
// row above the grid. How the page shows the games is kept in the settings.
//
// Keyboard: Ctrl+F goes to the search; Down or Enter there moves into the grid; the arrow keys
// move through the tiles and Enter opens one; the Menu key or Shift+F10 opens the context menu
// of the current game; Escape on a game's page comes back to the grid.
namespace kestrune::ui::pages {

class GamePage;
class LibraryArt;
class LibraryColumns;
class LibraryModel;
class LibraryTileDelegate;

class LibraryPage : public QWidget {
    Q_OBJECT
public:
    // Takes `game_page` into its own stack.
    LibraryPage(service::LibraryView games, GamePage* game_page, Status status, QWidget* parent = nullptr);
    ~LibraryPage() override;

    GamePage* game_page() const { return game_page_; }

    // Rebuilds the grid from the library and the three filters.
    void populate();
    // Copies the set of tuned games from the service; tiles whose mark changes are painted again.
    void refresh_tuned();
    // Opens the game's page; a page with unsaved edits of another game asks first and may stay.
    void open_game(const QString& key);
    void show_grid();
    // Back from a game's page to the grid, once the page's unsaved edits are saved or
    // discarded; false when the user stays on the page.
    bool back_to_grid();
    // Rescans the library and rebuilds the grid (after a profile download, a global apply or
    // an added game); a game page that is showing loads its game again.
    void reload();
    // The "+  Add a game" flow: pick a program, name it, close Steam, add it, open it.
    void add_game();
    // Shows only these games (the Proton builds card's "Show games"), with a button naming
    // `label` that shows every game again; an empty list shows every game.
    void show_only(const QStringList& keys, const QString& label);
    QPushButton* only_button() const { return only_btn_; }
    // Stops every running art worker; used when the window closes.
    void stop_workers();

    // Whether art lookups may download pictures (on by default). Off, only the pictures the
    // launchers and the art cache already hold are used.
    void set_art_downloads(bool allowed) { art_downloads_ = allowed; }

    // The parts a user works with, for the window's keyboard handling and for tests.
    QListView* grid() const { return grid_; }
    LibraryModel* model() const { return model_; }
    LibraryArt* art() const { return art_; }
    QLineEdit* search() const { return search_; }
    QComboBox* launcher_filter() const { return launcher_filter_; }
    kit::widgets::Segmented* filter() const { return filter_; }
    QComboBox* sort_choice() const { return sort_; }
    // The "View" button and its menu's actions by key: "small", "medium", "large", "list",
    // "recent" (the recently played row, on or off).
    QPushButton* view_button() const { return view_button_; }
    QAction* view_action(const QString& key) const;
    QTreeView* list() const { return list_; }
    // The view the games are shown in now: the grid or the list.
    QAbstractItemView* games_view() const;
    QListView* recent_row() const { return recent_; }
    LibraryModel* recent_model() const { return recent_model_; }
    QWidget* recent_box() const { return recent_box_; }
    // The context menu open now (right-click, the Menu key, Shift+F10), or null.
    QMenu* open_menu() const { return menu_; }
    // Opens the context menu of a game, as a right-click on its tile does.
    void show_menu(const QString& key, const QPoint& global_pos);
    // Marks a game (favourite, hidden or plain), keeps the mark, and shows the library again.
    void mark_game(const QString& key, service::settings::Mark mark);
    QPushButton* add_button() const { return add_button_; }
    QLabel* count_label() const { return count_; }
    QLabel* empty_label() const { return empty_; }
    // The warning shown when no launcher was found; null otherwise.
    QLabel* no_launcher_banner() const { return banner_; }
    bool showing_game() const;

Q_SIGNALS:
    void go_graphics();

private:
    void build_grid_page(QWidget* page);
    void build_tool_row(QBoxLayout* lay);
    void build_recent_row(QBoxLayout* lay);
    void build_list(QBoxLayout* lay);
    // The context menu on both views and the recent row: right-click, Menu key, Shift+F10.
    void take_menu_requests(QAbstractItemView* view);
    void menu_requested(const QModelIndex& index, const QPoint& global_pos);
    void star_clicked(const QString& key);
    void play(const QString& key);
    void open_folder(const QString& key);
    void copy_launch_options(const QString& key);
    void remove_from_steam(const QString& key);
    // The layout in the settings: sizes, grid or list, the sort and the recent row.
    void apply_layout();
    // Tiles painted with the pixels they are shown at, and as many kept as fill the grid and a
    // few rows either way.
    void fit_tiles();
    void change_layout(const std::function<void(service::settings::LibraryLayout&)>& change);
    void list_header_clicked(int section);
    // The order of the whole library for the sort chosen now; populate() filters it.
    void resort();
    void refresh_marks();
    void update_recent_row();
    void use_library();
    // Queues the covers of the games that `known` does not have (every game without it).
    void queue_covers(const service::Library* known);
    void update_launcher_filter();
    void game_saved(const QString& key);
    void tile_chosen(const QModelIndex& index);
    void art_found(const QString& key, const QString& kind);
    QString art_path(const QString& key, const char* kind) const;

    service::LibraryView games_;
    GamePage* game_page_;
    Status status_;
    bool art_downloads_ = true;
    std::set<std::string> tuned_;
    service::settings::LibraryLayout layout_;
    std::vector<size_t> order_;

    QStackedWidget* stack_ = nullptr;
    QComboBox* launcher_filter_ = nullptr;
    kit::widgets::Segmented* filter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* only_btn_ = nullptr;
    std::optional<std::set<std::string>> only_;
    QLabel* count_ = nullptr;
    QLabel* banner_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* empty_ = nullptr;
    QComboBox* sort_ = nullptr;
    QPushButton* view_button_ = nullptr;
    QMenu* view_menu_ = nullptr;
    QTreeView* list_ = nullptr;
    QWidget* recent_box_ = nullptr;
    QListView* recent_ = nullptr;
    LibraryTileDelegate* delegate_ = nullptr;
    QPointer<QMenu> menu_;
    LibraryArt* art_ = nullptr;
    LibraryModel* model_ = nullptr;
    LibraryModel* recent_model_ = nullptr;
    LibraryColumns* columns_ = nullptr;
};

// A library name suggested from a program file's path: the file name without its extension
// and build words such as "Win64-Shipping", or the nearest folder with a telling name when the
// file's own name says nothing ("game.exe", "start.sh").
QString suggest_name(const QString& path);

}  // namespace kestrune::ui::pages
