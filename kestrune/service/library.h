#pragma once

#include "kestrune/lutris/install.h"
#include "kestrune/service/games.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The scanned game library as an immutable snapshot, and the art lookup that works on one.
namespace kestrune::service {

namespace fs = std::filesystem;

// Where the launchers were found at start; absent for a launcher that is not installed.
struct LauncherHomes {
    std::optional<fs::path> steam_root;
    std::optional<std::string> user_id;  // the active Steam account
    std::optional<fs::path> heroic_root;
    std::optional<lutris::LutrisInstall> lutris;

    // Both Steam's folder and an active account were found.
    bool steam_ready() const { return steam_root.has_value() && user_id.has_value(); }
};

// The scanned library: games sorted by name, and where each key sits, with the launcher
// locations the art lookup needs copied in. Never changed once built; a rescan or a changed
// entry builds a new one. Whoever holds a `std::shared_ptr<const Library>` keeps that snapshot,
// on any thread, for as long as it likes.
struct Library {
    std::vector<games::Game> list;
    std::unordered_map<std::string, size_t> index;
    LauncherHomes homes;
    fs::path art_dir;
    // Launchers whose games could not be listed this time although they are there (Lutris's
    // database locked by another program): the key prefix ("lutris:") and the sentence why.
    std::vector<std::pair<std::string, std::string>> unlisted;

    const games::Game* find(std::string_view key) const;
};

// Throws the kestrune::Error for a key that is not in the library.
[[noreturn]] void no_such_game(std::string_view key);
// The same, saying why when the key's launcher could not be listed.
[[noreturn]] void no_such_game(const Library& library, std::string_view key);

// The object id Steam keys a game's settings by: the app id, or a shortcut's id as text.
std::string steam_object(const games::Game& game);

// Finds cover art for the games of one library snapshot. A value that holds the snapshot
// itself: an art worker takes one from the service and calls it on its own thread, without the
// service and without locks; games added by a later rescan are not in it, games removed by one
// still are.
class ArtLookup {
public:
    explicit ArtLookup(std::shared_ptr<const Library> library);

    // An image file of the kind ("cover" or "hero") for the game, looked up in the launcher's
    // own files and the art cache, downloaded when allowed. Absent for an unknown game or kind,
    // or when nothing is found. Never throws.
    std::optional<fs::path> find_art(std::string_view key, std::string_view kind = "cover",
                                     bool allow_downloads = true) const;

private:
    std::shared_ptr<const Library> library_;
};

}  // namespace kestrune::service
