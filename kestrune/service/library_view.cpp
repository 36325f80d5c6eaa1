/*
 * Gives callers one object through which to read and change the library, passing each request on
 * to the service functions or to the Core that `core_` refers to. It keeps no copy of the library:
 * reads take the Core's current one, and a scan, an added game or a removed one puts a new one in
 * its place. Const methods can therefore still change the shared Core and its settings.
 */
#include "kestrune/service/library_view.h"

#include "kestrune/service/core.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/launchers.h"
#include "kestrune/service/library_marks.h"
#include "kestrune/service/library_scan.h"
#include "kestrune/service/game_profiles.h"

namespace kestrune::service {

std::shared_ptr<const Library> LibraryView::library() const { return core_->library(); }

ArtLookup LibraryView::art_lookup() const { return ArtLookup(core_->library()); }

// The namespace is spelled out because the plain name would find this member and call itself
// without end.
void LibraryView::scan_games() { service::scan_games(*core_); }

std::set<std::string> LibraryView::tuned_ids() const { return service::tuned_ids(*core_); }

bool LibraryView::has_profile(std::string_view key) const {
    // Holding the shared pointer keeps `game` valid until the return, even if a scan replaces the
    // Core's library meanwhile.
    const auto lib = core_->library();
    const games::Game* game = lib->find(key);
    return game && profile_for(*core_, *game).has_value();
}

GameEditor LibraryView::editor(std::string_view key) const { return GameEditor(*core_, std::string(key)); }

const LauncherHomes& LibraryView::launcher_homes() const { return core_->homes; }

bool LibraryView::steam_ready() const { return core_->steam_ready(); }

bool LibraryView::any_launcher() const { return !launcher_names(core_->homes).empty(); }

AddedGame LibraryView::add_game(std::string_view name, const std::filesystem::path& program) const {
    return service::add_game(*core_, name, program);
}

// Works on the library the caller passes, not the current one, so the places in the result match
// the list the caller holds.
std::vector<GameFigures> LibraryView::figures(const Library& library) const { return library_figures(library); }

std::unordered_map<std::string, settings::Mark> LibraryView::marks() const { return library_marks(*core_); }

void LibraryView::set_mark(std::string_view key, settings::Mark mark) const { service::set_mark(*core_, key, mark); }

settings::LibraryLayout LibraryView::layout() const { return core_->settings.library_layout(); }

void LibraryView::set_layout(const settings::LibraryLayout& layout) const { core_->settings.set_library_layout(layout); }

bool LibraryView::added_here(std::string_view key) const { return service::added_here(*core_, key); }

void LibraryView::remove_from_steam(std::string_view key) const { remove_added_shortcut(*core_, key); }

std::shared_ptr<const Machine> LibraryView::machine() const { return core_->machine; }

ProtonBuilds LibraryView::proton_builds() const { return ProtonBuilds(*core_); }

Preferences LibraryView::preferences() const { return Preferences(core_->settings); }

}  // namespace kestrune::service
