#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is installed through Flatpak, read from the installation folders themselves: nothing is
// run, so asking costs a few file lookups. An installation folder holds
// app/<id>/<arch>/<branch>/active and runtime/<id>/<arch>/<branch>/active (extensions are
// runtimes), each "active" the deployed files with a "metadata" file beside "files".
namespace kestrune::system::flatpak {

namespace fs = std::filesystem;

// The user's installation ($FLATPAK_USER_DIR, else $XDG_DATA_HOME/flatpak, else
// ~/.local/share/flatpak), then the system's ($FLATPAK_SYSTEM_DIR, else /var/lib/flatpak):
// the variables Flatpak itself reads.
std::vector<fs::path> installations();

// The deployed folder ("active") of an app in the first installation that has it.
std::optional<fs::path> app_folder(std::string_view app_id, const std::vector<fs::path>& installs = installations());

bool app_installed(std::string_view app_id, const std::vector<fs::path>& installs = installations());

// The branch of the runtime the app runs on ("23.08" of runtime=org.freedesktop.Platform/
// x86_64/23.08 in its metadata), or absent when it cannot be read.
std::optional<std::string> runtime_branch(std::string_view app_id, const std::vector<fs::path>& installs = installations());

// An extension (or any runtime) deployed in some installation; with `branch`, only that
// branch counts, since Flatpak mounts an extension only into the runtime version it was
// built for.
bool runtime_installed(std::string_view id, const std::optional<std::string>& branch,
                       const std::vector<fs::path>& installs = installations());

// The "files" folders of every deployed runtime whose id starts with `prefix` (the extensions
// of one extension point, such as com.valvesoftware.Steam.CompatibilityTool.), in
// installation order, then by id, arch and branch.
std::vector<fs::path> extension_files(std::string_view prefix, const std::vector<fs::path>& installs = installations());

// The app's own files hold `relative` (under "files", for example "bin/gamemoderun").
bool app_has_file(std::string_view app_id, std::string_view relative, const std::vector<fs::path>& installs = installations());

}  // namespace kestrune::system::flatpak
