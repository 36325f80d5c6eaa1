#include "kestrune/base/paths.h"

#include "kestrune/base/json_parse.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace kestrune::base::paths {

namespace {

// Unset and empty variables look the same to callers; the null check matters because a std::string
// must not be built from a null pointer.
std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// An XDG base folder: the variable when set and not empty, else the fallback under home.
fs::path xdg_home(const char* variable, const char* fallback_under_home) {
    const std::string value = env_or_empty(variable);
    if (!value.empty()) return fs::path(value);
    return home_dir() / fallback_under_home;
}

std::mutex& notes_mutex() {
    static std::mutex m;
    return m;
}

// Hold notes_mutex() while using the returned reference.
std::vector<std::string>& process_notes() {
    static std::vector<std::string> notes;
    return notes;
}

nlohmann::json read_manifest(const fs::path& destination) {
    const auto text = files::read_file(destination / MANIFEST_NAME);
    if (!text) return nlohmann::json::object();
    auto manifest = json::parse<nlohmann::json>(*text);
    if (manifest.is_discarded() || !manifest.is_object()) return nlohmann::json::object();
    return manifest;
}

void write_manifest(const fs::path& destination, const nlohmann::json& manifest) {
    // nlohmann::json keeps object keys sorted, which is the manifest's documented order. A
    // manifest that cannot be written only means the next start compares the files again.
    const std::string text = manifest.dump(1) + '\n';
    // On most starts nothing changed; writing the same bytes again would only cost a flush to
    // disk on the way to the window.
    if (files::read_file(destination / MANIFEST_NAME) == text) return;
    try {
        files::write_atomic(destination / MANIFEST_NAME, text);
    } catch (const Error&) {
    }
}

// Compares the whole relative path, so a file of the same name in a subfolder does not match.
bool is_app_file(const std::string& rel) {
    return std::find(APP_FILES.begin(), APP_FILES.end(), rel) != APP_FILES.end();
}

std::vector<fs::path> shipped_files(const fs::path& source) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // settings.json is left out at any depth, so a sync never installs or replaces it.
        if (it->is_regular_file(ec) && it->path().filename() != "settings.json") found.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting keeps the order of copies and notes stable.
    std::sort(found.begin(), found.end());
    return found;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

}  // namespace

fs::path home_dir() {
    const std::string home = env_or_empty("HOME");
    if (!home.empty()) return fs::path(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

// Follows the kernel's link to the running executable, so the result does not depend on the
// working directory unless that link cannot be read.
fs::path app_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

fs::path bundled_data_dir() { return app_dir() / "data"; }

bool is_writable_dir(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    // Asked of the system, not tried with a file: a test file left there for a moment is one
    // another Kestrune process seeding from this folder would find and copy, or fail to read.
    // A read-only mount (an AppImage) answers EROFS.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

struct SyncPass {
    std::vector<std::string> notes;
    bool writes = false;  // something was (or, without `apply`, would be) written
};

// One comparison of the shipped files with the destination's. Without `apply` nothing is
// written: the pass only tells whether a sync has anything to write.
SyncPass sync_pass(const fs::path& source, const fs::path& destination, bool apply) {
    std::error_code ec;
    SyncPass pass;
    const nlohmann::json recorded = read_manifest(destination);
    nlohmann::json manifest = recorded;
    const auto copy = [&](const fs::path& from, const fs::path& to) {
        pass.writes = true;
        if (apply) files::copy_file(from, to);
    };
    // Shipped files are copied with their times and permission bits, so a later comparison
    // of modification times sees the shipped date.
    for (const fs::path& file : shipped_files(source)) {
        const std::string rel = fs::relative(file, source).generic_string();
        const fs::path target = destination / rel;
        const auto fresh = files::sha256_file(file);
        if (!fresh) throw Error("Could not read the shipped file " + file.string() + ".");

        if (!fs::exists(target, ec)) {
            if (apply) fs::create_directories(target.parent_path(), ec);
            copy(file, target);
            manifest[rel] = *fresh;
            continue;
        }
        const auto have = files::sha256_file(target).value_or("");
        if (have == *fresh) {
            manifest[rel] = *fresh;
        } else if (manifest.contains(rel)) {
            if (manifest[rel].is_string() && manifest[rel].get<std::string>() == have) {
                copy(file, target);
                manifest[rel] = *fresh;
            } else {
                pass.notes.push_back("Kept your edited " + rel + " (the app's newer version was not installed over it).");
            }
        } else if (is_app_file(rel)) {
            const std::string backup = target.filename().string() + ".backup-" + files::today_yyyymmdd();
            copy(target, target.parent_path() / backup);
            copy(file, target);
            manifest[rel] = *fresh;
            pass.notes.push_back("Updated " + rel + " (old copy saved as " + backup + ").");
        } else if (fs::last_write_time(target, ec) < fs::last_write_time(file, ec)) {
            copy(file, target);
            manifest[rel] = *fresh;
        }
    }
    if (manifest != recorded || !fs::exists(destination / MANIFEST_NAME, ec)) pass.writes = true;
    if (apply) write_manifest(destination, manifest);
    return pass;
}

}  // namespace

std::vector<std::string> sync_bundled(const fs::path& source, const fs::path& destination) {
    files::make_folder(destination, "the data folder");
    if (!files::is_dir(source) || same_folder(source, destination)) return {};
    // On most starts everything is in place already, and nothing is written at all.
    SyncPass look = sync_pass(source, destination, false);
    if (!look.writes) return std::move(look.notes);
    // Two Kestrune processes may start at once (the window and kestrunectl): one syncs while
    // the other waits, then finds the files in place. Without the lock (its folder cannot be
    // made, or a seeder hangs) the sync runs anyway, as it did before there was one.
    std::optional<files::FileLock> one_seeder;
    try {
        one_seeder.emplace(destination);
    } catch (const Error&) {
    }
    return sync_pass(source, destination, true).notes;
}

// Inside an AppImage the program's folder is the image's mount, or the copy it was unpacked
// into where FUSE is missing; either is gone when the program quits, so settings kept there
// would be lost.
bool runs_from_appimage() {
    const std::string appdir = env_or_empty("APPDIR");
    if (appdir.empty()) return false;
    const std::string folder = app_dir().string();
    return folder == appdir || folder.starts_with(appdir + "/");
}

fs::path resolve_data_dir() {
    auto seed = [](const fs::path& folder) {
        const auto notes = sync_bundled(bundled_data_dir(), folder);
        std::lock_guard lock(notes_mutex());
        auto& all = process_notes();
        all.insert(all.end(), notes.begin(), notes.end());
        for (const auto& note : all) diag("[data] " + note);
        return folder;
    };
    if (const std::string chosen = env_or_empty("KESTRUNE_DATA_DIR"); !chosen.empty()) return seed(fs::path(chosen));
    if (!runs_from_appimage() && is_writable_dir(bundled_data_dir())) return bundled_data_dir();
    return seed(xdg_home("XDG_DATA_HOME", ".local/share") / APP_FOLDER);
}

const fs::path& data_dir() {
    // Initialisation of a local static runs once even with several threads; if it throws, the next
    // call tries again.
    static const fs::path folder = resolve_data_dir();
    return folder;
}

std::vector<std::string> data_notes() {
    // Returns a copy made under the lock, so the caller can read it while another thread adds
    // notes.
    std::lock_guard lock(notes_mutex());
    return process_notes();
}

namespace {

// The XDG rules: a relative value is as good as none.
fs::path absolute_xdg_home(const char* variable, const char* fallback_under_home) {
    const fs::path value(env_or_empty(variable));
    if (value.is_absolute()) return value;
    return home_dir() / fallback_under_home;
}

}  // namespace

fs::path xdg_config_home() { return absolute_xdg_home("XDG_CONFIG_HOME", ".config"); }

fs::path xdg_data_home() { return absolute_xdg_home("XDG_DATA_HOME", ".local/share"); }

fs::path xdg_cache_home() { return absolute_xdg_home("XDG_CACHE_HOME", ".cache"); }

fs::path proton_log_dir() { return xdg_home("XDG_STATE_HOME", ".local/state") / APP_FOLDER / "proton-logs"; }

fs::path lock_dir() { return xdg_home("XDG_STATE_HOME", ".local/state") / APP_FOLDER / "locks"; }

fs::path config_dir() { return xdg_home("XDG_CONFIG_HOME", ".config") / APP_FOLDER; }

}  // namespace kestrune::base::paths
