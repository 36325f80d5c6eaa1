#pragma once

#include "kestrune/service/library_view.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

// One game's settings: what its launcher stores, every option with why it can or cannot be
// switched on, the preview of what a save writes, saving, launching and the Proton build.
namespace kestrune::ui::pages {

class GamePage : public QWidget {
    Q_OBJECT
public:
    GamePage(app::LibraryView games, Status status, QWidget* parent = nullptr);

    // Shows the game `key` as its launcher stores it; `cover` and `hero` are art paths or empty.
    void load(const QString& key, const QString& name, const QString& cover, const QString& hero);
    void set_art(const QString& cover, const QString& hero);
    // The key of the game shown; empty when none.
    QString app_id() const;
    // Shows again what the page's state means now (global choices may have changed elsewhere).
    void sync();

Q_SIGNALS:
    void back();
    void go_graphics();
    void saved(const QString& key);

private:
    app::LibraryView games_;
    Status status_;
    QString key_;
};

}  // namespace kestrune::ui::pages
