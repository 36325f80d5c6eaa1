// Sorting figures from every launcher, and the library orders made from them.

#include "kestrune/service/library_order.h"

#include "kestrune/service/game_facts.h"

#include "kestrune/base/enum_text.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/steam/launch_options.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>

namespace kestrune::service {

namespace {

using Json = nlohmann::ordered_json;
using games::Game;
using games::Source;
using settings::Mark;

// One table serves both directions, sort_text and sort_from_text, so a new SortKey needs its text
// here as well as a case in sorted_places.
constexpr auto SORT_TEXTS = std::to_array<base::enum_text::Named<SortKey>>({
    {SortKey::name, "name"},
    {SortKey::last_played, "last-played"},
    {SortKey::playtime, "playtime"},
    {SortKey::added, "added"},
});

// Launchers may write 0 for a time they do not know. Turning that into an absent value lets the
// game sort with those lacking the figure instead of as one last played in 1970.
std::optional<std::int64_t> positive(std::int64_t value) {
    return value > 0 ? std::optional<std::int64_t>(value) : std::nullopt;
}

// When the folder was made on this disk: the install date of a game whose launcher records
// none. Absent where the file system keeps no birth time.
std::optional<std::int64_t> birth_time(const games::Game& game) {
    const auto folder = game_folder(game);
    if (!folder) return std::nullopt;
    struct statx info {};
    // Only the birth time is asked for, and AT_STATX_DONT_SYNC accepts cached attributes, so a
    // network folder need not be synchronised with its server for each game.
    if (::statx(AT_FDCWD, folder->c_str(), AT_STATX_DONT_SYNC, STATX_BTIME, &info) != 0) return std::nullopt;
    // statx can succeed without filling in the birth time; the returned mask tells whether the
    // field holds a real value.
    if (!(info.stx_mask & STATX_BTIME)) return std::nullopt;
    return positive(info.stx_btime.tv_sec);
}

GameFigures lutris_figures(const Game& game) {
    GameFigures out;
    if (const auto last = game.ref_number("lastplayed")) out.last_played = positive(static_cast<std::int64_t>(*last));
    if (const auto hours = game.ref_number("playtime")) {
        // Playtime arrives in hours and the fraction of a minute is dropped: 1.75 becomes 105, and
        // 0.51 (30.6 minutes) becomes 30. A recorded zero stays a present figure, unlike a zero
        // time.
        out.minutes = static_cast<std::int64_t>(std::trunc(*hours * 60.0));
    }
    if (const auto at = game.ref_number("installed_at")) out.added = positive(static_cast<std::int64_t>(*at));
    return out;
}

}  // namespace

std::vector<GameFigures> library_figures(const Library& library) {
    // Sized up front so that figures[i] belongs to library.list[i] even when nothing is found for
    // that game; sorted_places and recently_played rely on this match.
    std::vector<GameFigures> figures(library.list.size());
    const LauncherHomes& homes = library.homes;
    std::map<std::string, steam::PlayStats> steam_stats;
    std::map<std::string, heroic::PlayStat> heroic_stats;
    try {
        if (homes.steam_ready()) steam_stats = steam::get_play_stats(*homes.steam_root, *homes.user_id);
        if (homes.heroic_root) heroic_stats = heroic::play_stats(*homes.heroic_root);
    } catch (const std::exception&) {
        // Readers do not throw; should one ever, the games simply have no figures.
    }
    for (size_t i = 0; i < library.list.size(); ++i) {
        const Game& game = library.list[i];
        GameFigures& out = figures[i];
        // Caught per game, so one unreadable record does not cost the games after it their
        // figures.
        try {
            switch (game.source) {
                case Source::steam:
                case Source::shortcut: {
                    const auto stats = steam_stats.find(steam_object(game));
                    if (stats != steam_stats.end()) {
                        out.last_played = positive(stats->second.last);
                        out.minutes = stats->second.minutes;
                    }
                    // The statistics come first; the time stored in the shortcut itself, which the
                    // scan copied into `ref`, only fills the gap. A missing value reads as 0 and
                    // so stays absent.
                    if (!out.last_played && game.source == Source::shortcut) {
                        out.last_played = positive(game.ref->value("last_played", std::int64_t{0}));
                    }
                    out.added = birth_time(game);
                    break;
                }
                case Source::heroic: {
                    const auto stats = heroic_stats.find(game.ref_text("app_name"));
                    if (stats != heroic_stats.end()) {
                        out.last_played = positive(stats->second.last);
                        out.minutes = stats->second.minutes;
                    }
                    out.added = birth_time(game);
                    break;
                }
                case Source::lutris:
                    out = lutris_figures(game);
                    if (!out.added) out.added = birth_time(game);
                    break;
            }
        } catch (const std::exception&) {
            // Drops figures set before the throw, so the game has either all that was read or
            // none.
            out = {};
        }
    }
    return figures;
}

std::string_view sort_text(SortKey key) { return base::enum_text::text_of(SORT_TEXTS, key); }

std::optional<SortKey> sort_from_text(std::string_view text) { return base::enum_text::value_of(SORT_TEXTS, text); }

std::vector<size_t> sorted_places(const Library& library, const std::vector<GameFigures>& figures, SortKey key,
                                  const std::unordered_map<std::string, Mark>& marks) {
    // Games without an entry in `marks` count as plain.
    const auto mark_of = [&](size_t place) {
        const auto found = marks.find(library.list[place].key);
        return found == marks.end() ? Mark::plain : found->second;
    };
    // Favourites, then the rest, then hidden games.
    const auto group = [&](size_t place) {
        switch (mark_of(place)) {
            case Mark::favourite: return 0;
            case Mark::plain: return 1;
            case Mark::hidden: return 2;
        }
        return 1;
    };
    const auto figure = [&](size_t place) -> std::optional<std::int64_t> {
        // A list of figures shorter than the library leaves the later games without a figure
        // instead of reading past its end.
        if (place >= figures.size()) return std::nullopt;
        switch (key) {
            // The same value for each game makes them all tie, so the stable sort keeps the
            // library's own name order.
            case SortKey::name: return std::int64_t{0};
            case SortKey::last_played: return figures[place].last_played;
            case SortKey::playtime: return figures[place].minutes;
            case SortKey::added: return figures[place].added;
        }
        return std::nullopt;
    };
    std::vector<size_t> places(library.list.size());
    for (size_t i = 0; i < places.size(); ++i) places[i] = i;
    // The library is in name order already, so a stable sort leaves ties A to Z.
    std::stable_sort(places.begin(), places.end(), [&](size_t a, size_t b) {
        // The group is compared before the figure, so a hidden game played today still comes after
        // a plain one never played.
        if (group(a) != group(b)) return group(a) < group(b);
        const auto fa = figure(a), fb = figure(b);
        if (fa.has_value() != fb.has_value()) return fa.has_value();
        // Larger figures come first, and two absent ones tie. With minutes of 120, none and 300 at
        // places 0, 1 and 2 in one group, the result is 2, 0, 1.
        return fa && *fa > *fb;
    });
    return places;
}

std::vector<size_t> recently_played(const Library& library, const std::vector<GameFigures>& figures,
                                    const std::unordered_map<std::string, Mark>& marks, size_t count) {
    std::vector<size_t> played;
    // Stops at the shorter of the two lists, since both are read at the same place.
    for (size_t i = 0; i < library.list.size() && i < figures.size(); ++i) {
        if (!figures[i].last_played) continue;
        const auto mark = marks.find(library.list[i].key);
        if (mark != marks.end() && mark->second == Mark::hidden) continue;
        played.push_back(i);
    }
    // Only games with a last_played value were collected above, so both can be dereferenced here.
    // Equal times keep the library's name order.
    std::stable_sort(played.begin(), played.end(),
                     [&](size_t a, size_t b) { return *figures[a].last_played > *figures[b].last_played; });
    // Only ever shortens the list: resizing up to a larger `count` would pad it with zeros, which
    // would read as the first game.
    if (played.size() > count) played.resize(count);
    return played;
}

}  // namespace kestrune::service
