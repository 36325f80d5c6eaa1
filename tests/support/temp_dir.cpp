/*
 * Gives tests their scratch files and temporary changes to process state. The classes work by
 * scope: a constructor makes or changes something and the destructor puts it back, so nested
 * objects unwind in reverse order. Environment and file size limit belong to the whole process, so
 * they also affect other threads and the child processes started meanwhile.
 */
#include "support/temp_dir.h"

#include "kestrune/base/error.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards holds
    // the real path.
    std::string pattern = (fs::temp_directory_path() / "kestrune-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make folders read-only to provoke write failures; give the rights back first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Done before the iterator advances, because advancing is what opens this folder.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not write " + path.string());
    return path;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // The old value is copied at once, since setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

fs::path build_dir() {
    // The environment wins over the path compiled in.
    const char* dir = std::getenv("KESTRUNE_BUILD_DIR");
    return dir ? fs::path(dir) : fs::path(KESTRUNE_TEST_BUILD_DIR);
}

fs::path source_dir() {
    const char* dir = std::getenv("KESTRUNE_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path(KESTRUNE_TEST_SOURCE_DIR);
}

// Exceptions of other types pass through to the test.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const kestrune::Error& error) {
        return error.what();
    }
    return "<no error>";
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // Ignored before the limit drops, so no write can meet the default action, which ends the
    // process.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    old_soft_ = limit.rlim_cur;
    // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
    // again.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = old_soft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler_);
}

std::string list_folder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

}  // namespace testing_support
