// Cover art lookup. The art workers call it from their own threads while the GUI thread may
// rescan the library, so it works only on one library snapshot, which a rescan replaces but
// never changes, and on the launcher locations copied into that snapshot.

#include "kestrune/service/library.h"

#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/online/covers.h"
#include "kestrune/steam/shortcuts.h"

#include <exception>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;

std::optional<fs::path> heroic_art(const Library& lib, const Game& game, std::string_view kind, online::covers::Kind art_kind,
                                   bool allow_downloads) {
    const auto address = game.art.find(std::string(kind));
    if (address == game.art.end() || address->second.empty()) return std::nullopt;
    if (lib.homes.heroic_root) {
        if (auto cached = heroic::cached_image(*lib.homes.heroic_root, address->second)) return cached;
    }
    if (allow_downloads && address->second.starts_with("http")) {
        return online::covers::download_url(lib.art_dir, game.key, art_kind, address->second);
    }
    return std::nullopt;
}

std::optional<fs::path> art_of(const Library& lib, const Game& game, std::string_view kind, online::covers::Kind art_kind,
                               bool allow_downloads) {
    const LauncherHomes& where = lib.homes;
    switch (game.source) {
        case Source::steam:
            return online::covers::find_art(where.steam_root, lib.art_dir, game.key, art_kind, allow_downloads);
        case Source::shortcut: {
            const auto id = game.ref->find("appid");
            if (id == game.ref->end() || !id->is_number_unsigned()) return std::nullopt;
            return steam::shortcuts::grid_art(where.steam_root, where.user_id, id->get<std::uint32_t>(), kind);
        }
        case Source::heroic:
            return heroic_art(lib, game, kind, art_kind, allow_downloads);
        case Source::lutris: {
            if (!where.lutris) return std::nullopt;
            const auto slug = game.ref->find("slug");
            if (slug == game.ref->end() || !slug->is_string()) return std::nullopt;
            return lutris::cover_art(*where.lutris, slug->get<std::string>(), kind);
        }
    }
    return std::nullopt;
}

}  // namespace

ArtLookup::ArtLookup(std::shared_ptr<const Library> library) : library_(std::move(library)) {}

std::optional<fs::path> ArtLookup::find_art(std::string_view key, std::string_view kind, bool allow_downloads) const {
    try {
        const Game* game = library_ ? library_->find(key) : nullptr;
        const auto art_kind = online::covers::kind_from_text(kind);
        if (!game || !art_kind) return std::nullopt;
        return art_of(*library_, *game, kind, *art_kind, allow_downloads);
    } catch (const std::exception&) {
        // A picture that cannot be found or stored is simply not shown.
    }
    return std::nullopt;
}

}  // namespace kestrune::service
