#pragma once

// Every internet address the program talks to, in one place. The first three belong to
// whoever ships Kestrune and change with the deployment; the Steam hosts are Valve's public
// servers. Tests and kestrunectl point the modules at other servers through parameters.
namespace kestrune::online::endpoints {

// Folder (ending in "/") that holds version.json, SHA256SUMS and the AppImage of the newest
// release. GitHub redirects "latest/download/<file>" to the newest release's file.
inline constexpr const char* UPDATE_BASE_URL = "https://github.com/kestrune/kestrune/releases/latest/download/";

// The web page from which the program can be downloaded by hand.
inline constexpr const char* DOWNLOAD_PAGE = "https://github.com/kestrune/kestrune/releases/latest";

// GitHub's repository-contents API for the root folder of the community profile repository.
inline constexpr const char* PROFILE_REPO_API = "https://api.github.com/repos/kestrune/kestrune-profiles/contents/";

// GitHub's REST API, where the Proton builds' release lists are published.
inline constexpr const char* GITHUB_API = "https://api.github.com";

// Steam's shared store-asset host, its older content host and its Web API host.
inline constexpr const char* STEAM_STORE_ASSET_HOST = "https://shared.akamai.steamstatic.com/";
inline constexpr const char* STEAM_OLD_CONTENT_HOST = "https://cdn.akamai.steamstatic.com/";
inline constexpr const char* STEAM_WEB_API_HOST = "https://api.steampowered.com/";

}  // namespace kestrune::online::endpoints
