#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// One library entry, whichever launcher it comes from, and the rules for naming games.
namespace kestrune::games {

// Which program stores the game's settings, by source.
inline const std::map<std::string, std::string> SOURCE_LABELS = {
    {"steam", "Steam"}, {"shortcut", "Steam"}, {"heroic", "Heroic"}, {"lutris", "Lutris"}};

struct Game {
    std::string key;     // "1091500", "shortcut:{id}", "heroic:{runner}:{app name}", "lutris:{id}"
    std::string name;
    std::string source;  // "steam", "shortcut", "heroic", "lutris"
    std::string store = "Steam";
    std::string runtime = "proton";  // "proton", "wine", "native"
    std::optional<std::string> tool;
    std::string tool_vendor = "valve";
    nlohmann::ordered_json ref = nlohmann::ordered_json::object();  // launcher's own references; holds "path"
    std::map<std::string, std::string> art;                         // artwork addresses by kind

    std::string launcher() const;
    std::string badge() const;  // empty for Steam games, else the store

    // A non-Steam game's unsigned shortcut id ("appid" of `ref`), 0 for other games.
    std::uint32_t shortcut_id() const;
    // An entry of `ref` as text: strings as they are, other values as JSON, absent as "".
    std::string ref_text(const char* key) const;
};

// The form of a game name used to match games of other launchers to Steam profiles:
// lower case, trademark signs and edition suffixes removed, punctuation folded to spaces.
std::string normalize_name(const std::string& name);

// The game as kestrunectl prints it.
nlohmann::ordered_json to_json(const Game& game);

}  // namespace kestrune::games
