#pragma once

#include "kestrune/online/endpoints.h"
#include "kestrune/online/https_client.h"
#include "kestrune/base/version.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Release checks and self-update: is there a newer release, and replacing the running
// AppImage with it after its SHA-256 matches the published checksum list. Release files and
// the AppImage are only ever fetched over HTTPS.
namespace kestrune::online::updates {

namespace fs = std::filesystem;

inline const std::string BASE_URL = endpoints::UPDATE_BASE_URL;
inline const std::string VERSION_URL = BASE_URL + "version.json";
inline const std::string DOWNLOAD_PAGE = endpoints::DOWNLOAD_PAGE;
// The most a release check may take from start to end, however steadily the server trickles.
inline constexpr double RELEASE_DEADLINE = 30;
inline constexpr double CHECK_EVERY = 86400;  // seconds between automatic checks

inline constexpr std::size_t VERSION_CEILING = 262144;
inline constexpr std::size_t SUMS_CEILING = 65536;
inline constexpr std::size_t CHUNK_SIZE = 1048576;
inline constexpr std::size_t SIGNATURE_CEILING = 4096;  // a .minisig is about 300 bytes

// One published release, as described by version.json.
struct Release {
    std::string version;
    std::string released;
    std::vector<std::string> notes;
    std::string appimage;  // absolute address
    std::string tarball;   // absolute address
    std::string page;

    // Builds a release from parsed version.json; `base` is the folder address it came from.
    // Throws kestrune::Error when "version" holds no version number.
    static Release from_json(const nlohmann::ordered_json& data, const std::string& base);
};

nlohmann::ordered_json to_json(const Release& release);

// "v1.2.3-beta" → {1, 2, 3}; text that does not start with a version gives {}.
std::vector<std::uint64_t> version_tuple(std::string_view text);

// True when `remote` is a newer version than `local`; an unreadable `remote` never is.
bool is_newer(std::string_view remote, std::string_view local = VERSION);

// The release a version.json text describes; `url` is the address it came from, which
// relative file names are resolved against. Throws kestrune::Error when the text is not JSON
// or holds no version number.
Release parse_release(std::string_view text, const std::string& url);

// Reads the release file at `url`. Throws kestrune::Error on network and format errors.
Release fetch_release(const std::string& url = VERSION_URL, double timeout = 10, std::size_t ceiling = VERSION_CEILING);

// The newer release, or absent when `current` is not older. Throws like fetch_release.
std::optional<Release> check(const std::string& url = VERSION_URL, std::string_view current = VERSION,
                             double timeout = 10);

// Whether an automatic check is due; `settings` is the settings store's data, `now` Unix time.
bool due(const nlohmann::ordered_json& settings, double now);
// The same rule from the typed preferences: `checks_on` is the user's "look for updates"
// switch, `last_check` the Unix time of the last answered check (absent: never).
bool due(bool checks_on, std::optional<double> last_check, double now);

// The AppImage this process was started from ($APPIMAGE naming a regular file), or absent.
std::optional<fs::path> running_appimage();

// True when this user may write both the file and its folder.
bool can_replace(const fs::path& path);

// sha256sum output → file name to lower-case hex digest. Malformed lines are ignored; a
// later line for the same name wins.
std::map<std::string, std::string> parse_sums(std::string_view text);

// Idle time-outs, overall deadlines (seconds) and size ceilings of the update download: a
// server that trickles or never ends cannot keep it going, nor fill the disk.
struct DownloadLimits {
    double sums_timeout = 15;
    double sums_deadline = 30;
    std::size_t sums_ceiling = SUMS_CEILING;
    double appimage_timeout = 60;
    double appimage_deadline = 30 * 60;
    std::uint64_t appimage_ceiling = std::uint64_t{1} << 30;
    std::size_t chunk_size = CHUNK_SIZE;
    std::size_t signature_ceiling = SIGNATURE_CEILING;
};

// Downloads the release's AppImage beside `target`, checks it against SHA256SUMS (from
// `sums_url`, default: the AppImage's own folder) and renames it over `target`. The checksum
// list is trusted only when SHA256SUMS.minisig beside it verifies with the release key
// (signature::release_key) and its trusted comment names the release's version, newer than
// `current`. `progress` gets whole percentages (called on this thread). On any failure
// `target` is untouched and no temporary file remains. Returns `target`. Throws
// kestrune::Error.
fs::path download_appimage(const Release& release, const fs::path& target,
                           const std::function<void(int)>& progress = {}, const std::string& sums_url = {},
                           const DownloadLimits& limits = {}, std::string_view current = VERSION);

using Environment = std::map<std::string, std::string>;

// The environment for a program started from inside the AppImage (the new version after an
// update, a desktop tool): without the variables that point into the AppImage's mount, which
// disappears when this copy quits.
Environment restart_env(const Environment& environment);
Environment restart_env();

}  // namespace kestrune::online::updates
