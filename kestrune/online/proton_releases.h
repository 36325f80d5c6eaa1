#pragma once

#include "kestrune/launch/proton_class.h"
#include "kestrune/online/endpoints.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The published builds of GE-Proton and Proton-CachyOS, from their GitHub release lists: for
// each release the archive that fits this machine and the checksum file published beside it.
// The last answer is kept in Kestrune's data folder and shown, with its age, when the network
// cannot be reached.
namespace kestrune::online::proton_releases {

namespace fs = std::filesystem;
using launch::proton::Vendor;

inline const std::string API = endpoints::GITHUB_API;
// A release list of 30 releases is a few hundred kilobytes; more is not a list we know.
inline constexpr std::size_t LIST_CEILING = std::size_t{8} << 20;

struct Repo {
    Vendor vendor;
    std::string owner;
    std::string name;
};

inline const std::vector<Repo> REPOS = {
    {Vendor::ge, "GloriousEggroll", "proton-ge-custom"},
    {Vendor::cachy, "CachyOS", "proton-cachyos"},
};

struct Asset {
    std::string name;
    std::string url;
    std::uint64_t size = 0;

    bool operator==(const Asset&) const = default;
};

// One installable build.
struct Release {
    std::string tag;        // the release's tag, e.g. GE-Proton9-20
    std::string name;       // the build's name: the archive's file name without .tar.*
    Vendor vendor = Vendor::unknown;
    std::string published;  // ISO 8601 time as GitHub gives it
    Asset archive;
    Asset checksum;         // .sha512sum, or .sha256sum where that is what exists

    bool operator==(const Release&) const = default;
};

// "GE-Proton9-20.tar.gz" → "GE-Proton9-20"; the name unchanged when it is no tar archive.
std::string archive_stem(std::string_view file_name);

// Whether /proc/cpuinfo's text lists AVX2, which the x86-64-v3 builds need.
bool has_avx2(std::string_view cpuinfo);
// The same for this machine.
bool machine_has_avx2();

// The release an item of GitHub's release list describes, or absent when it has no archive
// for this machine or no checksum file for it (such a build cannot be checked before it is
// unpacked). Drafts are left out.
std::optional<Release> release_from_json(const nlohmann::json& item, Vendor vendor, bool avx2);

nlohmann::ordered_json to_json(const Release& release);

// Every usable release of a release-list answer, in the answer's order. Throws kestrune::Error
// when the text is not a JSON list.
std::vector<Release> parse_releases(std::string_view text, Vendor vendor, bool avx2);

// GET {api}/repos/{owner}/{repo}/releases.
std::string releases_url(const std::string& api, const Repo& repo);

// What the window and kestrunectl show: every vendor's releases, newest first.
struct ReleaseList {
    std::vector<Release> releases;
    bool from_cache = false;           // at least one vendor's list is the kept answer
    std::optional<double> fetched_at;  // Unix time of the oldest answer shown
    std::string error;                 // why the network answer could not be had, when it could not
};

// Asks the release service for every vendor's list (HTTPS only, `timeout` seconds without
// progress) and keeps the answers in `cache_file`, by repository; a vendor whose list cannot be fetched is
// taken from that file. Never throws: with neither an answer nor a kept one, the list is empty
// and `error` says why. `network` false only reads the kept answers.
ReleaseList load_releases(const fs::path& cache_file, const std::string& api = API, bool network = true,
                          double timeout = 15, std::optional<bool> avx2 = std::nullopt);

// "3 hours ago"-style age of an answer, for the window.
std::string age_text(double seconds);

}  // namespace kestrune::online::proton_releases
