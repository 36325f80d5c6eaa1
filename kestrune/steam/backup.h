#pragma once

#include <filesystem>

// Backups for the writers into Steam's files (localconfig.vdf, config.vdf, shortcuts.vdf).
// Every write first copies the file it replaces beside it.
namespace kestrune::steam {

namespace fs = std::filesystem;

// Copies `file` to "<name>_backup_YYYYMMDD{separator}HHMMSS.vdf" beside it (local time), as
// files::back_up does: the file exactly as Steam left it, never a half-written copy. Two
// writes within one second share a backup name; the earlier copy holds the older state
// (possibly the user's own file from before our first write), so it is kept. Returns the
// backup's path. Throws kestrune::Error.
fs::path back_up(const fs::path& file, char separator);

}  // namespace kestrune::steam
