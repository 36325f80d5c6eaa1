#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// Writes `bytes` to `path`, creating parent folders. Returns the path.
fs::path write_file(const fs::path& path, std::string_view bytes);

// The whole file, or "<missing>" when it cannot be read.
std::string read_file(const fs::path& path);

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);  // nullptr unsets
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// While alive, no file this process writes may grow beyond `bytes` (RLIMIT_FSIZE, with
// SIGXFSZ ignored so the write fails with EFBIG as on a full disk, also for root, instead
// of killing the test).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t old_soft_ = 0;
    void (*old_handler_)(int) = nullptr;
};

// Names of the entries directly in `folder`, sorted and separated by spaces: what a test
// expects to find there, temporary files included.
std::string list_folder(const fs::path& folder);

// The message of the kestrune::Error that `action` throws, or "<no error>" when it throws none.
std::string error_of(const std::function<void()>& action);

// The folder where the built programs are (kestrune, kestrunectl).
fs::path build_dir();
// The source tree's root.
fs::path source_dir();

}  // namespace testing_support
