#pragma once

#include "kestrune/service/library_view.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

// Every game of every launcher as a grid of cover tiles, with filters, search, art loading,
// adding a non-Steam game, and the game page in a stack of its own.
namespace kestrune::ui::pages {

class GamePage;

class LibraryPage : public QWidget {
    Q_OBJECT
public:
    // Takes `game_page` into its own stack.
    LibraryPage(app::LibraryView games, GamePage* game_page, Status status, QWidget* parent = nullptr);

    GamePage* game_page() const { return game_page_; }

    void populate();
    void refresh_tuned();
    void open_game(const QString& key);
    void show_grid();
    // Rescans the library and rebuilds the grid (after a profile download, a global apply or
    // an added game).
    void reload();
    void add_game();
    // Stops every running art worker; used when the window closes.
    void stop_workers();

Q_SIGNALS:
    void go_graphics();

private:
    app::LibraryView games_;
    GamePage* game_page_;
    Status status_;
};

// A library name suggested from a program file's path.
QString suggest_name(const QString& path);

}  // namespace kestrune::ui::pages
