#pragma once

#include "kestrune/online/endpoints.h"
#include "kestrune/online/https_client.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Community profiles: downloads every profile file of the public profile repository into
// the profiles folder, replacing local copies whose text differs.
namespace kestrune::online::sync {

namespace fs = std::filesystem;

inline const std::string REPO_API = endpoints::PROFILE_REPO_API;
// The repository host wants a User-Agent; this one carries no version.
inline const https::Headers HEADERS = {{"User-Agent", "Kestrune"}};

// Largest listing and profile file accepted (profiles are a few kilobytes each), and how long
// one request and the whole download may take however steadily a server trickles.
struct Ceilings {
    std::size_t listing = 8 << 20;
    std::size_t file = 4 << 20;
    double request_deadline = 30;
    double whole_deadline = 300;
};

struct Counts {
    int added = 0;    // files that were not there before
    int changed = 0;  // files whose text differed and were replaced
};

using Status = std::function<void(const std::string&)>;
// Why a downloaded profile's text cannot be used, or absent: the same check the profiles get at
// load, so nothing is stored that the next start would refuse or choke on.
using Check = std::function<std::optional<std::string>(const std::string&)>;

// The longest file name taken from the listing: the temporary file written beside it adds a
// prefix and a suffix, and the whole must fit the file system's 255 bytes.
inline constexpr std::size_t MAX_NAME = 200;

// Downloads into `dest` (created when missing). `status` gets progress texts on this thread;
// `timeout` is in seconds per request; `api` is the repository-contents address of the
// repository's root folder. Every address must be https, also after redirects. A listed name
// that cannot be a file of ours (too long, a path) is skipped with a diagnostic line and the
// rest are fetched. A file that is not JSON, or nests too deep, fails the download; one that
// `check` refuses is skipped with a diagnostic line. Files written before a failure stay. Throws
// kestrune::Error.
Counts fetch_profiles(const fs::path& dest, const Status& status = {}, double timeout = 15,
                      const std::string& api = REPO_API, const Ceilings& ceilings = {}, const Check& check = {});

}  // namespace kestrune::online::sync
