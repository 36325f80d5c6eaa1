/*
 * Picks out the variables of a launch that name Kestrune's own files, and creates those files on
 * request. Both `needed` overloads pass each name and value through `own_file`, which returns
 * nothing for a path that is not ours, and collect the rest through `add_new`. The resulting list
 * carries each file's content, so `create_missing` can work from it without seeing the variables
 * again.
 */
#include "kestrune/launch/launch_files.h"

#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/launch/global_features.h"

#include <algorithm>

namespace kestrune::launch::launch_files {

namespace {

constexpr const char* PROTON_LOG_DIR = "PROTON_LOG_DIR";

// A CAS or vkBasalt file of Kestrune's: directly in its configuration folder, under one of the
// names it gives them.
std::optional<File> own_config_file(const fs::path& path, const fs::path& config) {
    // Paths are compared as written, so "/cfg/sub/../x.conf" does not count as inside "/cfg".
    // Without the empty check, a bare file name, whose parent path is empty, would match an unset
    // folder.
    if (config.empty() || path.parent_path() != config) return std::nullopt;
    const std::string name = path.filename().string();
    auto content = values::cas_file_content(name);
    if (!content) content = global_features::vkbasalt_file_content(name);
    if (!content) return std::nullopt;
    return File{path, std::move(content), "the configuration folder"};
}

std::optional<File> own_file(const std::string& name, const std::string& value, const Folders& folders) {
    if (value.empty()) return std::nullopt;
    if (name == values::VKBASALT_CONFIG) return own_config_file(fs::path(value), folders.config);
    if (name == PROTON_LOG_DIR && !folders.proton_logs.empty() && fs::path(value) == folders.proton_logs) {
        return File{folders.proton_logs, std::nullopt, "the Proton log folder"};
    }
    return std::nullopt;
}

void add_once(std::vector<File>& files, std::optional<File> file) {
    if (file) add_new(files, {std::move(*file)});
}

}  // namespace

// Equality covers path, content and `what`, so one path with two different contents stays listed
// twice; `create_missing` then writes only the first, because the file exists by the second.
void add_new(std::vector<File>& into, const std::vector<File>& more) {
    for (const auto& file : more) {
        if (std::find(into.begin(), into.end(), file) == into.end()) into.push_back(file);
    }
}

Folders own_folders() { return {base::paths::config_dir(), base::paths::proton_log_dir()}; }

std::vector<File> needed(const values::Env& env, const Folders& folders) {
    std::vector<File> files;
    for (const auto& [name, value] : env) add_once(files, own_file(name, value, folders));
    return files;
}

std::vector<File> needed(const launch::Parts& parts, const Folders& folders) {
    std::vector<File> files;
    for (const auto& [name, value] : parts.env) {
        // Literal values are compared as they are; one in shell syntax must first lose its quotes,
        // or it would never equal a real path.
        if (!parts.as_written.count(name)) {
            add_once(files, own_file(name, value, folders));
        } else if (const auto literal = launch::literal_value(value)) {
            // A value the shell expands ($HOME, `…`) names no path that can be known here.
            add_once(files, own_file(name, *literal, folders));
        }
    }
    return files;
}

void create_missing(const std::vector<File>& files) {
    for (const File& file : files) {
        // Absent content marks a folder; an empty string would still be a file.
        if (!file.content) {
            base::files::make_folder(file.path, file.what);
            continue;
        }
        base::files::make_folder(file.path.parent_path(), file.what);
        if (!base::files::exists(file.path)) base::files::write_atomic(file.path, *file.content);
    }
}

}  // namespace kestrune::launch::launch_files
