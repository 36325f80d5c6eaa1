#pragma once

#include <filesystem>
#include <string>

// Backups and folders for the writers into Steam's files (localconfig.vdf, config.vdf,
// shortcuts.vdf). Every write first copies the file it replaces beside it.
namespace kestrune::steam {

namespace fs = std::filesystem;

// Local time as YYYYMMDD{separator}HHMMSS, for backup names.
std::string backup_stamp(char separator);

// Copies `file` to `backup` with its contents, permission bits and access and modification
// times, so the copy is the file as Steam left it. An existing `backup` (a second write within
// the same second) is left as it is. Throws kestrune::Error.
void back_up(const fs::path& file, const fs::path& backup);

// Creates `folder` and its parents when missing. Throws kestrune::Error.
void ensure_folder(const fs::path& folder);

}  // namespace kestrune::steam
