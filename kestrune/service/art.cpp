// Cover art lookup. The art workers call it from their own threads while the GUI thread may
// rescan the library, so it works only on one library snapshot, which a rescan replaces but
// never changes, and on the launcher locations copied into that snapshot.

#include "kestrune/service/app.h"

#include "kestrune/online/covers.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/steam/shortcuts.h"

#include <exception>

namespace kestrune::app {

std::optional<fs::path> Kestrune::find_art(std::string_view key, std::string_view kind, bool allow_downloads) const {
    try {
        const std::shared_ptr<const Library> lib = library();
        const games::Game* game = lib->find(key);
        const auto art_kind = covers::kind_from_text(kind);
        if (!game || !art_kind) return std::nullopt;
        const ArtSources& where = lib->art;

        if (game->source == "steam") {
            return covers::find_art(where.steam_root, where.art_dir, game->key, *art_kind, allow_downloads);
        }
        if (game->source == "shortcut") {
            const auto id = game->ref.find("appid");
            if (id == game->ref.end() || !id->is_number_unsigned()) return std::nullopt;
            return shortcuts::grid_art(where.steam_root, where.user_id, id->get<std::uint32_t>(), kind);
        }
        if (game->source == "heroic") {
            const auto address = game->art.find(std::string(kind));
            if (address == game->art.end() || address->second.empty()) return std::nullopt;
            if (where.heroic_root) {
                if (auto cached = heroic::cached_image(*where.heroic_root, address->second)) return cached;
            }
            if (allow_downloads && address->second.rfind("http", 0) == 0) {
                return covers::download_url(where.art_dir, game->key, *art_kind, address->second);
            }
            return std::nullopt;
        }
        if (game->source == "lutris") {
            if (!where.lutris) return std::nullopt;
            const auto slug = game->ref.find("slug");
            if (slug == game->ref.end() || !slug->is_string()) return std::nullopt;
            return lutris::cover_art(*where.lutris, slug->get<std::string>(), kind);
        }
    } catch (const std::exception&) {
        // A picture that cannot be found or stored is simply not shown.
    }
    return std::nullopt;
}

}  // namespace kestrune::app
