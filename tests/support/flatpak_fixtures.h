#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Flatpak installations laid out as Flatpak deploys them: app/<id>/<arch>/<branch>/active and
// runtime/<id>/<arch>/<branch>/active, with the app's metadata naming its runtime and a
// "current" link to the branch in use.
namespace testing_support {

namespace fs = std::filesystem;

// An app on runtime org.freedesktop.Platform/x86_64/<runtime_branch>, with `files` (paths
// under "files") created empty. Returns its "active" folder.
fs::path install_flatpak_app(const fs::path& installation, const std::string& id, const std::string& runtime_branch,
                             const std::vector<std::string>& files = {});

// An extension (a runtime) of the given branch. Returns its "active" folder.
fs::path install_flatpak_extension(const fs::path& installation, const std::string& id, const std::string& branch);

// A Steam root with one fully installed game and a signed-in account, at any place (the
// Flatpak's, Snap's, a native one). Returns `root`.
fs::path make_small_steam(const fs::path& root, const std::string& app_id = "220", const std::string& name = "Half-Life 2");

}  // namespace testing_support
