// Steam's folders in any letter case, and one folder known by its device and inode.

#include "kestrune/steam/folders.h"

#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <sys/stat.h>

namespace kestrune::steam {

std::optional<fs::path> child_folder_ignoring_case(const fs::path& folder, std::string_view name) {
    // The exact spelling wins even when another case sorts earlier, and saves listing the folder.
    if (base::files::is_dir(folder / name)) return folder / name;
    for (const auto& entry : base::files::sorted_names(folder)) {
        if (base::text::equal_ignoring_case(entry, name) && base::files::is_dir(folder / entry)) return folder / entry;
    }
    return std::nullopt;
}

std::optional<fs::path> steamapps_of(const fs::path& folder) { return child_folder_ignoring_case(folder, "steamapps"); }

// Rebuilds the path from its root, one component at a time: with /mnt/games/steamapps on disk,
// /mnt/Games/SteamApps first becomes /mnt/games, and the next lookup is made inside that corrected
// folder.
fs::path with_disk_case(const fs::path& path) {
    if (base::files::exists(path)) return path;
    fs::path out = path.root_path();
    bool matching = true;
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (!matching || name == "." || name == ".." || base::files::exists(out / part)) {
            out /= part;
            continue;
        }
        std::optional<std::string> found;
        // A relative path starts with `out` empty, so its first component is looked up in the
        // current directory.
        for (auto& entry : base::files::sorted_names(out.empty() ? fs::path(".") : out)) {
            if (base::text::equal_ignoring_case(entry, name)) {
                found = std::move(entry);
                break;
            }
        }
        // Nothing can exist below a missing component, so the rest is copied without touching the
        // disk.
        if (!found) matching = false;
        out /= found ? fs::path(*found) : part;
    }
    return out;
}

std::optional<FolderId> folder_id(const fs::path& folder) {
    struct stat info {};
    // stat follows links, so a link and its target give the same id.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

}  // namespace kestrune::steam
