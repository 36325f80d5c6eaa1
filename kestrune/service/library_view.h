#pragma once

#include "kestrune/service/game_editor.h"
#include "kestrune/service/library.h"
#include "kestrune/service/library_order.h"
#include "kestrune/service/machine.h"
#include "kestrune/service/preferences.h"
#include "kestrune/service/proton_builds.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The games as the library page and the game page see them: the current library, rescans,
// art, adding a non-Steam game, and an editor for the game a page opens.
namespace kestrune::service {

struct Core;

// What adding a non-Steam game did. The shortcut is written first and the Proton build set
// after it, so a failure in the second step leaves the game added: it is then in the library
// (a retry would only add a second copy) and `proton_error` says why it has no Proton.
struct AddedGame {
    std::string key;
    std::string proton_error;  // empty when Proton was set or not needed
};

// Why a game typed in by hand (kestrunectl add-game) cannot be added, in one sentence, or
// absent: it needs a name on one line and the full path of a program file that is there.
// What passes becomes a line in Steam's list of games and the command Steam starts.
std::optional<std::string> new_game_problem(std::string_view name, const std::filesystem::path& program);

// Made by `Service::library_view()`; small and cheap to copy; valid while the service lives.
// GUI thread only, except `library` and `art_lookup`, which are safe on any thread.
class LibraryView {
public:
    explicit LibraryView(Core& core) : core_(&core) {}

    std::shared_ptr<const Library> library() const;
    ArtLookup art_lookup() const;
    // Rescans every launcher; a new `library()` afterwards.
    void scan_games();
    // The games with settings of their own.
    std::set<std::string> tuned_ids() const;
    bool has_profile(std::string_view key) const;
    // Throws kestrune::Error for a key that is not in the library.
    GameEditor editor(std::string_view key) const;

    const LauncherHomes& launcher_homes() const;
    bool steam_ready() const;
    bool any_launcher() const;
    // Adds a non-Steam game and rescans; an empty name takes the program's. The caller has
    // closed Steam. Throws kestrune::Error when the game could not be added, or when the name or
    // the path holds a line break or another control character.
    AddedGame add_game(std::string_view name, const std::filesystem::path& program) const;

    // ---- sorting, favourites and hidden games ----------------------------------------------------
    // The sorting figures of every game of `library`, by place (reads each launcher's
    // statistics once).
    std::vector<GameFigures> figures(const Library& library) const;
    std::unordered_map<std::string, settings::Mark> marks() const;
    // Saves at once. Throws kestrune::Error for an unknown key or when the settings cannot be
    // saved.
    void set_mark(std::string_view key, settings::Mark mark) const;
    // How the library page shows the games; the setter saves at once (throws kestrune::Error).
    settings::LibraryLayout layout() const;
    void set_layout(const settings::LibraryLayout& layout) const;

    // Whether the game is a non-Steam game added by this program, which it may remove again.
    bool added_here(std::string_view key) const;
    // Removes such a game from Steam and rescans. The caller has closed Steam. Throws
    // kestrune::Error.
    void remove_from_steam(std::string_view key) const;

    // What the game page shows beside a game: the machine (screen sizes, cards) and the
    // simple-view preference.
    std::shared_ptr<const Machine> machine() const;
    Preferences preferences() const;
    // The Proton builds, for a game page that installs the build a game should use.
    ProtonBuilds proton_builds() const;

private:
    Core* core_;
};

}  // namespace kestrune::service
