/*
 * Forwards the pages' calls to the Kestrune service through a pointer the view does not own. It
 * adds no checks, cache or state, so errors pass through unchanged. A snapshot taken with
 * library() before scan_games() keeps showing the old games, so a page fetches it again after a
 * rescan.
 */
#include "kestrune/service/library_view.h"

#include "kestrune/service/app.h"

namespace kestrune::app {

std::shared_ptr<const Library> LibraryView::library() const { return service_->library(); }

ArtLookup LibraryView::art_lookup() const { return service_->art_lookup(); }

void LibraryView::scan_games() { service_->scan_games(); }

std::set<std::string> LibraryView::tuned_ids() const { return service_->tuned_ids(); }

bool LibraryView::has_profile(std::string_view key) const { return service_->has_profile(key); }

GameEditor LibraryView::editor(std::string_view key) const { return service_->editor(key); }

const LauncherHomes& LibraryView::launcher_homes() const { return service_->launcher_homes(); }

bool LibraryView::steam_ready() const { return service_->steam_ready(); }

bool LibraryView::any_launcher() const { return service_->any_launcher(); }

// Const only for the view itself; the service behind the pointer does change.
AddedGame LibraryView::add_game(std::string_view name, const std::filesystem::path& program) const {
    return service_->add_game(name, program);
}

std::shared_ptr<const Machine> LibraryView::machine() const { return service_->machine(); }

Preferences LibraryView::preferences() const { return service_->preferences(); }

}  // namespace kestrune::app
