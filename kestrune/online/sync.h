#pragma once

#include "kestrune/online/endpoints.h"
#include "kestrune/online/https_client.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// Community profiles: downloads every profile file of the public profile repository into
// the profiles folder, replacing local copies whose text differs.
namespace kestrune::online::sync {

namespace fs = std::filesystem;

inline const std::string REPO_API = endpoints::PROFILE_REPO_API;
// The repository host wants a User-Agent; this one carries no version.
inline const https::Headers HEADERS = {{"User-Agent", "Kestrune"}};

// Largest listing and profile file accepted; profiles are a few kilobytes each.
struct Ceilings {
    std::size_t listing = 8 << 20;
    std::size_t file = 4 << 20;
};

struct Counts {
    int added = 0;    // files that were not there before
    int changed = 0;  // files whose text differed and were replaced
};

using Status = std::function<void(const std::string&)>;

// Downloads into `dest` (created when missing). `status` gets progress texts on this thread;
// `timeout` is in seconds per request; `api` is the repository-contents address of the
// repository's root folder. Files written before a failure stay. Throws kestrune::Error.
Counts fetch_profiles(const fs::path& dest, const Status& status = {}, double timeout = 15,
                      const std::string& api = REPO_API, const Ceilings& ceilings = {});

}  // namespace kestrune::online::sync
