#pragma once

#include "support/diag_capture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Steam installations built for real in temp folders, in the text layout Steam writes.
namespace testing_support {

namespace fs = std::filesystem;

// Creates <root>/steamapps and returns `root`.
fs::path make_steam_root(const fs::path& root);

// <library>/appmanifest_<id>.acf. An empty `name` leaves the key out; `flags` is written
// as given, so tests can store text that is not a number.
fs::path write_manifest(const fs::path& library, const std::string& app_id, const std::string& name,
                        const std::string& flags, const std::string& installdir = {});

// <root>/steamapps/libraryfolders.vdf listing `paths` under "0", "1", …: as blocks with a
// "path" key, or (old_layout) as plain "N" "path" lines.
fs::path write_library_folders(const fs::path& root, const std::vector<std::string>& paths, bool old_layout = false);

// <root>/userdata/<id>/config.
fs::path add_user(const fs::path& root, const std::string& id);

// <root>/config/loginusers.vdf with one block per (64-bit Steam id, most recent).
fs::path write_loginusers(const fs::path& root, const std::vector<std::pair<std::string, bool>>& users,
                          const std::string& most_recent_key = "MostRecent");

// The 64-bit Steam id of a 32-bit account number.
std::string steam_id64(unsigned long long account);

}  // namespace testing_support
