#pragma once

#include "kestrune/service/library_view.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kestrune::ui::kit::widgets {
class Segmented;
}

// Every game of every launcher as a grid of cover tiles, with filters, search, art loading,
// adding a non-Steam game, and the game page in a stack of its own.
//
// Keyboard: Ctrl+F goes to the search; Down or Enter there moves into the grid; the arrow keys
// move through the tiles and Enter opens one; Escape on a game's page comes back to the grid.
namespace kestrune::ui::pages {

class GamePage;
class LibraryArt;
class LibraryModel;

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
    void open_game(const QString& key);
    void show_grid();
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
    LibraryArt* art_ = nullptr;
    LibraryModel* model_ = nullptr;
};

// A library name suggested from a program file's path: the file name without its extension
// and build words such as "Win64-Shipping", or the nearest folder with a telling name when the
// file's own name says nothing ("game.exe", "start.sh").
QString suggest_name(const QString& path);

}  // namespace kestrune::ui::pages
