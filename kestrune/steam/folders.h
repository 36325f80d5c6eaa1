#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

// Steam's folders as Steam finds them: it accepts any letter case for "steamapps" and for the
// paths in libraryfolders.vdf (a library moved from a case-insensitive file system keeps the
// case it was written with), and it knows one folder by what it is, not by the text that
// leads to it, so a root reached through ~/.steam/steam is the same as ~/.local/share/Steam.
namespace kestrune::steam {

namespace fs = std::filesystem;

// The child of `folder` whose name is `name` ignoring ASCII case: the exact name when it
// exists, else the first such folder in name order. Absent when there is none.
std::optional<fs::path> child_folder_ignoring_case(const fs::path& folder, std::string_view name);

// `folder`/steamapps in whatever case the disk has it, or absent.
std::optional<fs::path> steamapps_of(const fs::path& folder);

// `path` with each component that does not exist as written replaced by the one entry of its
// parent that differs from it only in letter case (the first in name order when several do).
// A component with no such entry is kept, and so is everything after it.
fs::path with_disk_case(const fs::path& path);

// What a folder is, whatever path leads to it: its device and inode, links followed.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FolderId&) const = default;
};

// Absent when the folder cannot be looked at.
std::optional<FolderId> folder_id(const fs::path& folder);

}  // namespace kestrune::steam
