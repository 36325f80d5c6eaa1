// Play statistics, Proton logs, install folders and launch addresses.

#include "kestrune/service/game_facts.h"

#include "kestrune/service/core.h"

#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/text.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"

#include <cmath>
#include <exception>
#include <vector>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;

// Answers small questions about one game by branching on its source, since each launcher keeps
// these facts in a different place. For play statistics, each reader starts from an empty
// PlayStats and fills in only what it finds, so an absent launcher or record gives the empty
// result. The log and folder lookups check the disk and return nothing when no match exists.
// Launch addresses are built from the game's identifiers alone.
PlayStats steam_play_stats(const LauncherHomes& homes, const Game& game) {
    PlayStats out;
    if (!homes.steam_ready()) return out;
    const auto all = steam::get_play_stats(*homes.steam_root, *homes.user_id);
    const auto record = all.find(steam_object(game));
    // A zero time counts as missing, so a shortcut then falls back to the time in its own entry,
    // while the minutes still come from the record.
    if (record != all.end() && record->second.last) {
        out.last = record->second.last;
    } else if (game.source == Source::shortcut) {
        out.last = game.ref->value("last_played", std::int64_t{0});
    }
    if (record != all.end()) out.minutes = record->second.minutes;
    return out;
}

PlayStats heroic_play_stats(const LauncherHomes& homes, const Game& game) {
    PlayStats out;
    if (!homes.heroic_root) return out;
    const auto all = heroic::play_stats(*homes.heroic_root);
    if (const auto record = all.find(game.ref_text("app_name")); record != all.end()) {
        out.last = record->second.last;
        out.minutes = record->second.minutes;
    }
    return out;
}

PlayStats lutris_play_stats(const Game& game) {
    PlayStats out;
    if (const auto last = game.ref_number("lastplayed")) out.last = static_cast<std::int64_t>(*last);
    if (const auto hours = game.ref_number("playtime")) {
        // The stored playtime is in hours and may be fractional; part minutes are dropped, so 1.99
        // hours (119.4 minutes) becomes 119.
        out.minutes = static_cast<std::int64_t>(std::trunc(*hours * 60.0));
    }
    return out;
}

}  // namespace

PlayStats play_stats(const Core& core, const Game& game) {
    try {
        switch (game.source) {
            case Source::steam:
            case Source::shortcut:
                return steam_play_stats(core.homes, game);
            case Source::heroic:
                return heroic_play_stats(core.homes, game);
            case Source::lutris:
                return lutris_play_stats(game);
        }
    } catch (const std::exception&) {
    }
    // Also reached when a reader throws: the caller gets the empty result, never a half-filled
    // one.
    return {};
}

// ---- logs and folders -------------------------------------------------------------------------------------

std::optional<fs::path> proton_log(const Game& game) {
    std::vector<std::string> names;
    if (game.source == Source::steam) {
        names.push_back("steam-" + game.key + ".log");
    } else if (game.source == Source::shortcut) {
        const std::uint32_t id = game.shortcut_id();
        names.push_back("steam-" + std::to_string(steam::shortcuts::game_id(id)) + ".log");
        names.push_back("steam-" + std::to_string(id) + ".log");
    } else {
        return std::nullopt;
    }
    // The log folder is where the Proton Logging option sends logs; the home folder is Proton's
    // own default when logging was switched on by hand.
    for (const fs::path& folder : {base::paths::proton_log_dir(), base::paths::home_dir()}) {
        // Both names are tried in one folder before the next, so any match in the log folder wins
        // over one in the home folder.
        for (const auto& name : names) {
            if (base::files::is_regular(folder / name)) return folder / name;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> newest_proton_log() {
    std::optional<fs::path> newest;
    fs::file_time_type newest_time;
    std::error_code ec;
    // The error-code overloads keep a missing or unreadable folder from throwing: the loop just
    // ends, leaving whatever was found so far.
    for (fs::directory_iterator it(base::paths::proton_log_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one unreadable entry is skipped without ending the scan.
        std::error_code entry_ec;
        if (it->path().extension() != ".log" || !it->is_regular_file(entry_ec)) continue;
        const auto when = it->last_write_time(entry_ec);
        if (entry_ec) continue;
        // The first log must be taken without comparing, because newest_time starts at the file
        // clock's epoch and real file times may lie before it. On a tie the log met first stays.
        if (!newest || when > newest_time) {
            newest = it->path();
            newest_time = when;
        }
    }
    return newest;
}

std::optional<fs::path> game_folder(const Game& game) {
    std::string text = game.ref_text("path");
    // The size check keeps a lone quote from being read as a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    fs::path path(text);
    const std::string ext = base::text::lower(path.extension().string());
    // The extension test covers a program file that no longer exists, so its folder can still be
    // found: "/games/Foo/foo.exe" gives "/games/Foo" either way.
    if (base::files::is_regular(path) || ext == ".exe" || ext == ".sh" || ext == ".x86_64" || ext == ".appimage") path = path.parent_path();
    if (path.empty() || !base::files::is_dir(path)) return std::nullopt;
    return path;
}

std::string launch_url(const Game& game) {
    switch (game.source) {
        case Source::steam:
            return "steam://rungameid/" + game.key;
        case Source::shortcut:
            return "steam://rungameid/" + std::to_string(steam::shortcuts::game_id(game.shortcut_id()));
        case Source::heroic:
            return heroic::launch_url(game.ref_text("runner"), game.ref_text("app_name"));
        case Source::lutris: {
            const auto id = game.ref->find("id");
            // An id that is absent or not an integer is passed on as 0.
            return lutris::launch_url(id != game.ref->end() && id->is_number_integer() ? id->get<std::int64_t>() : 0);
        }
    }
    return {};
}

}  // namespace kestrune::service
