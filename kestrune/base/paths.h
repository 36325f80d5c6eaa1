#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where Kestrune keeps its own files: the editable data folder (seeded from the shipped
// data), the Proton log folder and the small configuration folder.
namespace kestrune::base::paths {

namespace fs = std::filesystem;

inline constexpr const char* APP_FOLDER = "kestrune";
inline constexpr const char* MANIFEST_NAME = ".bundled.json";
inline const std::vector<std::string> APP_FILES = {"launch_options.json", "exclusions.json", "profile_variables.json"};

// The user's home folder: $HOME, else the password database.
fs::path home_dir();

// $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME as other programs (Heroic, Lutris)
// resolve them: the variable when it holds an absolute path, else ~/.config, ~/.local/share
// and ~/.cache.
fs::path xdg_config_home();
fs::path xdg_data_home();
fs::path xdg_cache_home();

// The folder that holds the running program; the shipped data lies in its "data" folder.
fs::path app_dir();
fs::path bundled_data_dir();

// Decides the editable data folder and brings it up to date with the shipped data,
// printing the notes as "[data] …". Does the work on every call; use data_dir() for the
// process-wide folder. Throws kestrune::Error when the folder cannot be created or a copy fails.
fs::path resolve_data_dir();

// The process-wide data folder (DATA_DIR): resolved on first use, the same path afterwards.
const fs::path& data_dir();

// Every note collected while seeding in this process.
std::vector<std::string> data_notes();

// Copies shipped files into `destination` without overwriting files the user changed.
// Returns notes about files kept or backed up. Throws kestrune::Error on a copy failure.
std::vector<std::string> sync_bundled(const fs::path& source, const fs::path& destination);

// True when `folder` can be created and written (probed with an empty ".write_test").
bool is_writable_dir(const fs::path& folder);

// $XDG_STATE_HOME/kestrune/proton-logs, where the Proton Logging option sends the logs. Only
// the path: the save that switches logging on creates the folder (see launch_files).
fs::path proton_log_dir();

// $XDG_STATE_HOME/kestrune/locks, where the writers' lock files live (see files::FileLock).
// Not created here.
fs::path lock_dir();

// $XDG_CONFIG_HOME/kestrune, the small configuration folder. Only the path: whoever writes a
// file there creates the folder first.
fs::path config_dir();

}  // namespace kestrune::base::paths
