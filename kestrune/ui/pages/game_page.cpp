#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/pages/placeholder.h"

namespace kestrune::ui::pages {

GamePage::GamePage(app::LibraryView games, Status status, QWidget* parent)
    : QWidget(parent), games_(std::move(games)), status_(std::move(status)) {
    fill_placeholder(this, QStringLiteral("Game"));
}

void GamePage::load(const QString& key, const QString&, const QString&, const QString&) { key_ = key; }

void GamePage::set_art(const QString&, const QString&) {}

QString GamePage::app_id() const { return key_; }

void GamePage::sync() {}

}  // namespace kestrune::ui::pages
