// Flatpak apps and extensions found in the installation folders.

#include "kestrune/system/flatpak.h"

#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/text.h"

#include <cstdlib>

namespace kestrune::system::flatpak {

namespace {

// A variable that is set but empty counts as unset.
fs::path from_env(const char* name, const fs::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fallback;
}

// The deployed folders <kind>/<id>/<arch>/<branch>/active of one id, with their branch.
std::vector<std::pair<std::string, fs::path>> deployed(const fs::path& install, std::string_view kind, std::string_view id) {
    std::vector<std::pair<std::string, fs::path>> out;
    // The id comes from us, never from a file; still, it must stay one folder name.
    if (!base::files::is_plain_file_name(id)) return out;
    // For an app this gives paths such as app/<id>/x86_64/stable/active. Results are ordered by
    // architecture, then branch, so a branch deployed for two architectures appears twice.
    const fs::path folder = install / kind / id;
    for (const auto& arch : base::files::sorted_names(folder)) {
        for (const auto& branch : base::files::sorted_names(folder / arch)) {
            const fs::path active = folder / arch / branch / "active";
            if (base::files::is_dir(active)) out.emplace_back(branch, active);
        }
    }
    return out;
}

}  // namespace

// The user's installation comes before the system-wide one, and app_folder takes the first match,
// so a user's copy of an app hides the system's.
std::vector<fs::path> installations() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const fs::path user_data = data_home && *data_home ? fs::path(data_home) : base::paths::home_dir() / ".local" / "share";
    return {from_env("FLATPAK_USER_DIR", user_data / "flatpak"), from_env("FLATPAK_SYSTEM_DIR", "/var/lib/flatpak")};
}

std::optional<fs::path> app_folder(std::string_view app_id, const std::vector<fs::path>& installs) {
    for (const auto& install : installs) {
        // "current" names the branch in use; without it, the first deployed one.
        const fs::path current = install / "app" / std::string(app_id) / "current" / "active";
        // The name test comes first so that the disk is not consulted for an id with separators in
        // it; joining an absolute path would even discard the installation folder.
        if (base::files::is_plain_file_name(app_id) && base::files::is_dir(current)) return current;
        const auto found = deployed(install, "app", app_id);
        if (!found.empty()) return found.front().second;
    }
    return std::nullopt;
}

bool app_installed(std::string_view app_id, const std::vector<fs::path>& installs) { return app_folder(app_id, installs).has_value(); }

// Takes the part after the last slash of the app's runtime reference:
// "runtime=org.example.Platform/x86_64/stable" gives "stable".
std::optional<std::string> runtime_branch(std::string_view app_id, const std::vector<fs::path>& installs) {
    const auto folder = app_folder(app_id, installs);
    if (!folder) return std::nullopt;
    const auto metadata = base::files::read_file(*folder / "metadata");
    if (!metadata) return std::nullopt;
    for (const auto line : base::text::split_lines(*metadata)) {
        const std::string_view text = base::text::trim(line);
        if (!text.starts_with("runtime=")) continue;
        // 8 is the length of "runtime=".
        const std::string_view ref = text.substr(8);
        const auto slash = ref.rfind('/');
        // The first "runtime=" line decides; if it has no branch, the result is absent and later
        // lines are not tried.
        if (slash == std::string_view::npos || slash + 1 == ref.size()) return std::nullopt;
        return std::string(ref.substr(slash + 1));
    }
    return std::nullopt;
}

// Without a branch, one deployed branch of any name is enough.
bool runtime_installed(std::string_view id, const std::optional<std::string>& branch, const std::vector<fs::path>& installs) {
    for (const auto& install : installs) {
        for (const auto& [found_branch, folder] : deployed(install, "runtime", id)) {
            if (!branch || found_branch == *branch) return true;
        }
    }
    return false;
}

// Collects matches from all given installations without removing duplicates, so an extension
// installed both for the user and system-wide appears twice, in the order of `installs`.
std::vector<fs::path> extension_files(std::string_view prefix, const std::vector<fs::path>& installs) {
    std::vector<fs::path> out;
    for (const auto& install : installs) {
        for (const auto& id : base::files::sorted_names(install / "runtime")) {
            if (!std::string_view(id).starts_with(prefix)) continue;
            for (const auto& [branch, active] : deployed(install, "runtime", id)) {
                if (base::files::is_dir(active / "files")) out.push_back(active / "files");
            }
        }
    }
    return out;
}

// Looks only in the copy app_folder selects; a file present only in a later installation's copy is
// not found.
bool app_has_file(std::string_view app_id, std::string_view relative, const std::vector<fs::path>& installs) {
    const auto folder = app_folder(app_id, installs);
    return folder && base::files::exists(*folder / "files" / std::string(relative));
}

}  // namespace kestrune::system::flatpak
