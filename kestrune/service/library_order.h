#pragma once

#include "kestrune/service/library.h"
#include "kestrune/service/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The figures the library is sorted by (when a game was last played, how long, when it was
// installed or added) read from every launcher at once, and the orders made from them with
// the user's favourites first.
namespace kestrune::service {

// What the launchers record about one game; absent when the launcher keeps no such figure.
struct GameFigures {
    std::optional<std::int64_t> last_played;  // Unix time
    std::optional<std::int64_t> minutes;      // total play time
    std::optional<std::int64_t> added;        // Unix time of the install or of the adding

    bool operator==(const GameFigures&) const = default;
};

// The figures of every game of `library`, by its place in `library.list`. Each launcher's
// statistics file is read once for the whole library. Never throws.
std::vector<GameFigures> library_figures(const Library& library);

enum class SortKey { name, last_played, playtime, added };

// "name", "last-played", "playtime", "added"; and back (absent for any other text).
std::string_view sort_text(SortKey key);
std::optional<SortKey> sort_from_text(std::string_view text);

// The places of `library.list` in the order `key` gives: favourites before the others, then
// the most recent or the longest played first (names A to Z for `name`); games without the
// figure come after those with it, in name order. Hidden games come last of all.
std::vector<size_t> sorted_places(const Library& library, const std::vector<GameFigures>& figures, SortKey key,
                                  const std::unordered_map<std::string, settings::Mark>& marks);

// The `count` games played most recently, newest first, leaving out hidden ones and those never
// played.
std::vector<size_t> recently_played(const Library& library, const std::vector<GameFigures>& figures,
                                    const std::unordered_map<std::string, settings::Mark>& marks, size_t count);

}  // namespace kestrune::service
