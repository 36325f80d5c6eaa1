// Finding a game in a library snapshot, and the key Steam keeps a game's settings under.

#include "kestrune/service/library.h"

#include "kestrune/base/error.h"

namespace kestrune::service {

void no_such_game(std::string_view key) { throw Error("There is no game " + std::string(key) + " in the library."); }

void no_such_game(const Library& library, std::string_view key) {
    for (const auto& [prefix, why] : library.unlisted) {
        if (key.starts_with(prefix)) throw Error(why);
    }
    no_such_game(key);
}

const games::Game* Library::find(std::string_view key) const {
    const auto found = index.find(std::string(key));
    return found == index.end() ? nullptr : &list[found->second];
}

std::string steam_object(const games::Game& game) {
    return game.source == games::Source::shortcut ? std::to_string(game.shortcut_id()) : game.key;
}

}  // namespace kestrune::service
