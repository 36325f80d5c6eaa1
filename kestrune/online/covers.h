#pragma once

#include "kestrune/online/endpoints.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Cover art: a portrait "cover" and a wide "hero" per game. Steam games take Steam's own
// pictures on disk first, then Kestrune's art cache, then the public image Steam's library
// uses, downloaded into that cache. A marker file stops repeated attempts for a picture that
// is not online. Nothing here throws for a missing picture or a network failure.
namespace kestrune::online::covers {

namespace fs = std::filesystem;

enum class Kind { cover, hero };

// "cover" / "hero"; anything else is absent.
std::optional<Kind> kind_from_text(std::string_view text);
// Steam's base file name for the kind: "library_600x900" / "library_hero".
std::string_view base_name(Kind kind);

inline constexpr double RETRY_AFTER = 259200;  // seconds a "not found" marker blocks new attempts
inline constexpr double TIMEOUT = 8;
inline constexpr std::size_t PICTURE_CEILING = 15000000;
inline constexpr std::size_t STORE_CEILING = 2000000;

// Steam's servers, replaceable so the module can be pointed at another server.
struct SteamHosts {
    std::string store_assets = endpoints::STEAM_STORE_ASSET_HOST;  // shared store-asset host
    std::string old_content = endpoints::STEAM_OLD_CONTENT_HOST;   // older content host
    std::string web_api = endpoints::STEAM_WEB_API_HOST;           // Web API host

    // The two plain picture addresses, in the order they are tried.
    std::vector<std::string> cdn_urls(std::string_view app_id, Kind kind) const;
    std::string store_api() const;   // IStoreBrowseService/GetItems/v1/
    std::string asset_host() const;  // prefix for hashed asset addresses
};

// A picture of that kind for a Steam game: Steam's own cache, then `cache`, then (when
// allowed) a download into `cache`. Throws kestrune::Error only when the cache folder cannot
// be created or a downloaded picture cannot be written into it.
std::optional<fs::path> find_art(const std::optional<fs::path>& steam_root, const fs::path& cache,
                                 std::string_view app_id, Kind kind, bool allow_download = true,
                                 double timeout = TIMEOUT, const SteamHosts& hosts = {});

// A picture from Steam's own library cache (<root>/appcache/librarycache), or absent.
std::optional<fs::path> local_art(const std::optional<fs::path>& steam_root, std::string_view app_id, Kind kind);

// <cache>/<app id>_<base>.jpg, whether or not it exists.
fs::path cached_art(const fs::path& cache, std::string_view app_id, Kind kind);

// Downloads Steam art into `cache`; the path, or absent. Throws like find_art.
std::optional<fs::path> download_art(const fs::path& cache, std::string_view app_id, Kind kind,
                                     double timeout = TIMEOUT, const SteamHosts& hosts = {});

// Downloads a picture (JPEG, PNG or WebP) from any address into `cache`, named after a hash
// of the game's key, the kind and the address; the path, or absent. Throws kestrune::Error
// only when the cache folder cannot be created.
std::optional<fs::path> download_url(const fs::path& cache, std::string_view key, Kind kind, const std::string& url,
                                     double timeout = TIMEOUT);

// (width, height) of a PNG or JPEG file from its header, or absent.
std::optional<std::pair<int, int>> image_size(const fs::path& path);

// The store query behind Steam's hashed asset addresses: the addresses in a store item, the
// item's parent game, and both together for an app id (an empty list on any failure).
std::vector<std::string> asset_urls(const nlohmann::json& item, Kind kind, const SteamHosts& hosts = {});
std::optional<std::string> parent_of(const nlohmann::json& item);
std::vector<std::string> store_urls(std::string_view app_id, Kind kind, double timeout = TIMEOUT,
                                    const SteamHosts& hosts = {});

}  // namespace kestrune::online::covers
