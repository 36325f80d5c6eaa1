#pragma once

#include "kestrune/launch/runtime.h"

#include "kestrune/launch/carried.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// One library entry, whichever launcher it comes from, and the rules for naming games.
namespace kestrune::service::games {

// Where a game comes from: a Steam game, a program added to Steam as a non-Steam game
// ("shortcut"), a Heroic game or a Lutris game.
enum class Source { steam, shortcut, heroic, lutris };

// Every source, in the order the diagnostics list them.
inline constexpr std::array<Source, 4> SOURCES = {Source::steam, Source::shortcut, Source::heroic, Source::lutris};

// The source as files, game keys and JSON output write it: "steam", "shortcut", "heroic",
// "lutris". The one place these texts are spelled.
std::string_view source_text(Source source);
// The source a text names; absent for any other text.
std::optional<Source> source_from_text(std::string_view text);

// Steam stores the settings of Steam games and of non-Steam games alike.
constexpr bool in_steam(Source source) { return source == Source::steam || source == Source::shortcut; }

// Which program stores the game's settings, by source.
inline const std::map<Source, std::string> SOURCE_LABELS = {
    {Source::steam, "Steam"}, {Source::shortcut, "Steam"}, {Source::heroic, "Heroic"}, {Source::lutris, "Lutris"}};

struct Game {
    std::string key;     // "1091500", "shortcut:{id}", "heroic:{runner}:{app name}", "lutris:{id}"
    std::string name;
    Source source = Source::steam;
    std::string store = "Steam";
    launch::Runtime runtime = launch::Runtime::proton;
    std::optional<std::string> tool;
    launch::ToolVendor tool_vendor = launch::ToolVendor::valve;
    launch::Carried ref = launch::Carried::object();  // launcher's own references, an object; holds "path"
    std::map<std::string, std::string> art;                         // artwork addresses by kind

    std::string launcher() const;
    std::string badge() const;  // empty for Steam games, else the store

    // A non-Steam game's unsigned shortcut id ("appid" of `ref`), 0 for other games.
    std::uint32_t shortcut_id() const;
    // An entry of `ref` as text: strings as they are, other values as JSON, absent as "".
    std::string ref_text(const char* key) const;
    // An entry of `ref` as a number. Lutris database columns may hold text, an integer, a real
    // or nothing: a number is itself, text is read when it is wholly a number, anything else
    // is absent.
    std::optional<double> ref_number(const char* key) const;
};

// The form of a game name used to match games of other launchers to Steam profiles:
// lower case, trademark signs and edition suffixes removed, punctuation folded to spaces.
std::string normalize_name(const std::string& name);

// The game as kestrunectl prints it.
nlohmann::ordered_json to_json(const Game& game);

}  // namespace kestrune::service::games
