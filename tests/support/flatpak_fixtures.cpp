/*
 * Writes just enough of a Flatpak installation or a Steam root to disk for a test to find apps,
 * extensions and games there.
 */
#include "support/flatpak_fixtures.h"

#include "support/steam_fixtures.h"
#include "support/temp_dir.h"

namespace testing_support {

fs::path install_flatpak_app(const fs::path& installation, const std::string& id, const std::string& runtime_branch,
                             const std::vector<std::string>& files) {
    const fs::path app = installation / "app" / id;
    const fs::path active = app / "x86_64" / "stable" / "active";
    write_file(active / "metadata", "[Application]\nname=" + id + "\nruntime=org.freedesktop.Platform/x86_64/" + runtime_branch +
                                        "\nsdk=org.freedesktop.Sdk/x86_64/" + runtime_branch + "\n");
    // Made even when the list of files is empty, so the folder is there either way.
    fs::create_directories(active / "files");
    for (const auto& file : files) write_file(active / "files" / file, "");
    // The target is relative to the app's own folder, so "current/active" leads to the folder
    // returned here. Creating a link that exists throws, so an id can be installed only once per
    // installation.
    fs::create_directory_symlink("x86_64/stable", app / "current");
    return active;
}

fs::path install_flatpak_extension(const fs::path& installation, const std::string& id, const std::string& branch) {
    const fs::path active = installation / "runtime" / id / "x86_64" / branch / "active";
    write_file(active / "metadata", "[Runtime]\nname=" + id + "\n");
    fs::create_directories(active / "files");
    return active;
}

fs::path make_small_steam(const fs::path& root, const std::string& app_id, const std::string& name) {
    make_steam_root(root);
    write_manifest(root / "steamapps", app_id, name, "4", name);
    add_user(root, "12345678");
    // The same account as the line above, here in its 64-bit form.
    write_loginusers(root, {{steam_id64(12345678), true}});
    return root;
}

}  // namespace testing_support
