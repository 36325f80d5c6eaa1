/*
 * Records a folder tree as a map from relative path to a state text, then compares two such maps
 * path by path. Both functions must see the same folder, since the keys are relative to it.
 */
#include "support/tree_snapshot.h"

#include "kestrune/base/files.h"

#include <chrono>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Uses symlink_status so that a link is described by its target text and not by what it points to.
std::string entry_state(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(entry.path(), ec).string();
    if (fs::is_directory(status)) return "folder";
    if (!fs::is_regular_file(status)) return "other";
    const auto written = fs::last_write_time(entry.path(), ec).time_since_epoch();
    return kestrune::base::files::sha256_file(entry.path()).value_or("?") + " written " +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(written).count());
}

}  // namespace

TreeSnapshot tree_snapshot(const fs::path& folder) {
    TreeSnapshot out;
    std::error_code ec;
    // The error code ends the walk instead of throwing, so a folder that cannot be opened gives an
    // empty snapshot.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out[fs::relative(it->path(), folder).string()] = entry_state(*it);
    }
    return out;
}

std::string tree_changes(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string out;
    const auto line = [&](const char* what, const std::string& path) { out += std::string(what) + " " + path + "\n"; };
    for (const auto& [path, state] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            line("removed", path);
        } else if (now->second != state) {
            line("changed", path);
        }
    }
    // The first loop has handled paths found in both maps, so only new ones are left.
    for (const auto& [path, state] : after) {
        if (!before.count(path)) line("created", path);
    }
    return out;
}

}  // namespace testing_support
