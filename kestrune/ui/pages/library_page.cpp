#include "kestrune/ui/pages/library_page.h"

#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/placeholder.h"

namespace kestrune::ui::pages {

LibraryPage::LibraryPage(app::LibraryView games, GamePage* game_page, Status status, QWidget* parent)
    : QWidget(parent), games_(std::move(games)), game_page_(game_page), status_(std::move(status)) {
    game_page_->setParent(this);
    game_page_->hide();
    fill_placeholder(this, QStringLiteral("Games"));
}

void LibraryPage::populate() {}
void LibraryPage::refresh_tuned() {}
void LibraryPage::open_game(const QString&) {}
void LibraryPage::show_grid() {}
void LibraryPage::reload() { games_.scan_games(); }
void LibraryPage::add_game() {}
void LibraryPage::stop_workers() {}

QString suggest_name(const QString& path) { return path; }

}  // namespace kestrune::ui::pages
