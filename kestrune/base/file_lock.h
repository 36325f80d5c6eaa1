#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// One writer at a time per file, across every Kestrune process of the user: the window,
// kestrunectl, a second window. Each writer reads a file, changes its part and writes the
// whole file back; two doing that at once would each write what they read before the other's
// change, and one change would be lost without anybody noticing. A writer therefore holds the
// file's lock from its read through the rename of the new file, and reads the file under the
// lock.
//
// The locks are advisory (flock) on lock files in Kestrune's state folder
// ($XDG_STATE_HOME/kestrune/locks), one per file and named after the file's real path, so two
// paths to one file (a link, ~/.steam/root and ~/.local/share/Steam) share one lock. Launchers
// do not look at them; they are only for our own writers.
namespace kestrune::base::files {

namespace fs = std::filesystem;

// How long a writer waits for another one to finish before giving up.
inline constexpr std::chrono::milliseconds LOCK_WAIT{5000};

// Holds the lock of `target` while alive. A thread that already holds a file's lock may take
// it again (the outer holder keeps it until it lets go), so a writer can call another writer
// of the same file; different threads, like different processes, wait for each other.
class FileLock {
public:
    // Waits up to `wait` for the lock. Throws kestrune::Error, naming the file, when another
    // writer still holds it then or the lock file cannot be made.
    explicit FileLock(const fs::path& target, std::chrono::milliseconds wait = LOCK_WAIT);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::string lock_file_;
};

// The lock file that stands for `target`.
fs::path lock_file_for(const fs::path& target);

}  // namespace kestrune::base::files
