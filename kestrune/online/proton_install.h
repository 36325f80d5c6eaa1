#pragma once

#include "kestrune/online/archive_unpack.h"
#include "kestrune/online/proton_releases.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Installing one published Proton build into a launcher's tool folder: download it beside the
// folder (after checking there is room), check it against the checksum file published with it,
// unpack it into a temporary folder beside the target and put it in place with one rename.
// Whatever fails, or when it is cancelled, nothing of it stays behind.
namespace kestrune::online::proton_install {

namespace fs = std::filesystem;

struct Progress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;  // 0 when the size is not known
    int percent = 0;          // of the download; 100 once the build is in place
    std::string stage;        // "downloading", "checking", "unpacking", "done"
};

using ProgressFn = std::function<void(const Progress&)>;

struct Limits {
    double timeout = 30;  // seconds without progress before a request fails
    // Seconds for the whole archive and for the checksum file: a build is hundreds of
    // megabytes, so its download may take long on a slow line, but a server that trickles a
    // byte now and then still ends somewhere.
    double archive_deadline = 2 * 60 * 60;
    double checksum_deadline = 60;
    std::size_t sums_ceiling = 65536;
    std::size_t chunk_size = 1048576;
    archive::UnpackLimits unpack;
    // Room needed beside the target, as a multiple of the archive's size: the archive itself
    // and the unpacked build, which is about three to four times larger.
    double space_factor = 5;
    // The free bytes where `folder` lives; the system's answer unless a test says otherwise.
    std::function<std::optional<std::uint64_t>(const fs::path& folder)> free_space;
};

// The free bytes on the file system that holds `folder`, or absent when it cannot be told.
std::optional<std::uint64_t> free_bytes(const fs::path& folder);

// The digest a checksum file gives for `file_name`: the line that names it, or the only line
// when it names none; lower-case hex of 128 (SHA-512) or 64 (SHA-256) digits. Absent when
// there is none.
std::optional<std::string> checksum_for(std::string_view text, std::string_view file_name);

// Installs `release` into `tools_folder` (made when missing) as tools_folder/<build folder>
// and returns that folder. `progress` is called on this thread. Throws kestrune::Error, with
// nothing left behind, when the build is installed there already, the addresses are not
// https:, there is not enough room, the download fails or stalls, the checksum differs, the
// archive holds anything refused (see archive::unpack_build) or `cancel` is set.
fs::path install(const proton_releases::Release& release, const fs::path& tools_folder, const ProgressFn& progress = {},
                 const std::atomic<bool>* cancel = nullptr, const Limits& limits = {});

}  // namespace kestrune::online::proton_install
