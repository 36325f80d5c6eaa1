#include "kestrune/base/paths.h"

#include "kestrune/base/json_parse.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace kestrune::base::paths {

namespace {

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

bool is_app_file(const std::string& rel) {
    return std::find(APP_FILES.begin(), APP_FILES.end(), rel) != APP_FILES.end();
}

std::vector<fs::path> shipped_files(const fs::path& source) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename() != "settings.json") found.push_back(it->path());
    }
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
    const fs::path probe = folder / ".write_test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
    }
    return fs::remove(probe, ec) && !ec;
}

std::vector<std::string> sync_bundled(const fs::path& source, const fs::path& destination) {
    files::make_folder(destination, "the data folder");
    if (!files::is_dir(source) || same_folder(source, destination)) return {};
    std::error_code ec;

    std::vector<std::string> notes;
    nlohmann::json manifest = read_manifest(destination);
    // Shipped files are copied with their times and permission bits, so a later comparison
    // of modification times sees the shipped date.
    for (const fs::path& file : shipped_files(source)) {
        const std::string rel = fs::relative(file, source).generic_string();
        const fs::path target = destination / rel;
        const auto fresh = files::sha256_file(file);
        if (!fresh) throw Error("Could not read the shipped file " + file.string() + ".");

        if (!fs::exists(target, ec)) {
            fs::create_directories(target.parent_path(), ec);
            files::copy_file(file, target);
            manifest[rel] = *fresh;
            continue;
        }
        const auto have = files::sha256_file(target).value_or("");
        if (have == *fresh) {
            manifest[rel] = *fresh;
        } else if (manifest.contains(rel)) {
            if (manifest[rel].is_string() && manifest[rel].get<std::string>() == have) {
                files::copy_file(file, target);
                manifest[rel] = *fresh;
            } else {
                notes.push_back("Kept your edited " + rel + " (the app's newer version was not installed over it).");
            }
        } else if (is_app_file(rel)) {
            const std::string backup = target.filename().string() + ".backup-" + files::today_yyyymmdd();
            files::copy_file(target, target.parent_path() / backup);
            files::copy_file(file, target);
            manifest[rel] = *fresh;
            notes.push_back("Updated " + rel + " (old copy saved as " + backup + ").");
        } else if (fs::last_write_time(target, ec) < fs::last_write_time(file, ec)) {
            files::copy_file(file, target);
            manifest[rel] = *fresh;
        }
    }
    write_manifest(destination, manifest);
    return notes;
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
    if (is_writable_dir(bundled_data_dir())) return bundled_data_dir();
    return seed(xdg_home("XDG_DATA_HOME", ".local/share") / APP_FOLDER);
}

const fs::path& data_dir() {
    static const fs::path folder = resolve_data_dir();
    return folder;
}

std::vector<std::string> data_notes() {
    std::lock_guard lock(notes_mutex());
    return process_notes();
}

fs::path proton_log_dir() { return xdg_home("XDG_STATE_HOME", ".local/state") / APP_FOLDER / "proton-logs"; }

fs::path lock_dir() { return xdg_home("XDG_STATE_HOME", ".local/state") / APP_FOLDER / "locks"; }

fs::path config_dir() { return xdg_home("XDG_CONFIG_HOME", ".config") / APP_FOLDER; }

}  // namespace kestrune::base::paths
