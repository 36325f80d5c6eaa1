/*
 * Writes the folders and text files of a Steam installation piece by piece, so that a test
 * combines just the parts it needs. The files are put together as strings in Valve's quoted key
 * and value format. Values go between the quotes unescaped, so callers pass them in the form the
 * file should hold.
 */
#include "support/steam_fixtures.h"

#include "kestrune/base/diag.h"
#include "support/temp_dir.h"

namespace testing_support {

fs::path make_steam_root(const fs::path& root) {
    fs::create_directories(root / "steamapps");
    return root;
}

fs::path write_manifest(const fs::path& library, const std::string& app_id, const std::string& name,
                        const std::string& flags, const std::string& installdir) {
    std::string text = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + app_id + "\"\n\t\"Universe\"\t\t\"1\"\n";
    if (!name.empty()) text += "\t\"name\"\t\t\"" + name + "\"\n";
    text += "\t\"StateFlags\"\t\t\"" + flags + "\"\n";
    if (!installdir.empty()) text += "\t\"installdir\"\t\t\"" + installdir + "\"\n";
    text += "\t\"SizeOnDisk\"\t\t\"1048576\"\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
    // `library` is the folder that holds the manifests directly; no "steamapps" is added, unlike
    // in write_library_folders.
    return write_file(library / ("appmanifest_" + app_id + ".acf"), text);
}

fs::path write_library_folders(const fs::path& root, const std::vector<std::string>& paths, bool old_layout) {
    std::string text = "\"libraryfolders\"\n{\n";
    // These two keys sit at the same level as the numbered paths, so a reader has to tell them
    // from libraries.
    if (old_layout) text += "\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n\t\"ContentStatsID\"\t\t\"-4\"\n";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string key = std::to_string(i);
        if (old_layout) {
            text += "\t\"" + key + "\"\t\t\"" + paths[i] + "\"\n";
        } else {
            // Every block lists the same app 220, whatever manifests the library really has.
            text += "\t\"" + key + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] +
                    "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"123\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"220\"\t\t\"1\"\n\t\t}\n\t}\n";
        }
    }
    text += "}\n";
    return write_file(root / "steamapps" / "libraryfolders.vdf", text);
}

fs::path add_user(const fs::path& root, const std::string& id) {
    const fs::path folder = root / "userdata" / id;
    fs::create_directories(folder / "config");
    return folder;
}

fs::path write_loginusers(const fs::path& root, const std::vector<std::pair<std::string, bool>>& users,
                          const std::string& most_recent_key) {
    std::string text = "\"users\"\n{\n";
    for (const auto& [id, recent] : users) {
        // Each user carries its own flag, so a test can mark several users as most recent, or
        // none.
        text += "\t\"" + id + "\"\n\t{\n\t\t\"AccountName\"\t\t\"player\"\n\t\t\"PersonaName\"\t\t\"Player\"\n\t\t\"" +
                most_recent_key + "\"\t\t\"" + (recent ? "1" : "0") + "\"\n\t\t\"Timestamp\"\t\t\"1700000000\"\n\t}\n";
    }
    text += "}\n";
    return write_file(root / "config" / "loginusers.vdf", text);
}

// Account 1 gives 76561197960265729; the sum needs 64 bits, hence the ULL constant.
std::string steam_id64(unsigned long long account) { return std::to_string(76561197960265728ULL + account); }

}  // namespace testing_support
