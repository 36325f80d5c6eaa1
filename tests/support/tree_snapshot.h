#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// Everything under `folder`, by relative path: a regular file's SHA-256 with its modification
// time, "folder", or the target of a symbolic link. Two snapshots are equal only when nothing
// was written, rewritten, created or removed in between, folders included (tree_digest sees
// regular files only).
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot tree_snapshot(const std::filesystem::path& folder);

// What differs between two snapshots, one line per path ("created home/.config",
// "changed data/settings.json", "removed …"); empty when nothing does. A failed comparison then
// names the paths instead of printing two whole trees.
std::string tree_changes(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace testing_support
