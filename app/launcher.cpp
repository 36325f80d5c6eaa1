/*
 * Finds the running program's folder, loads the window library from it, and turns a dynamic loader
 * error into one line that names a package to install. load_window builds its path from
 * program_folder, while report_missing works only on the text it is handed. The loader keeps just
 * its latest error, so dlerror has to be read before another loader call replaces it.
 */
#include "app/launcher.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace kestrune::app::launcher {

namespace {

struct Package {
    // Matched against the start of the library's name. The dot in "libz." keeps libzstd.so.1 from
    // being taken for zlib1g.
    const char* soname_prefix;
    const char* package;
};

// Debian packages that provide the libraries the program needs at run time.
constexpr Package PACKAGES[] = {
    {"libQt6Core", "libqt6core6"},   {"libQt6Gui", "libqt6gui6"},     {"libQt6Widgets", "libqt6widgets6"},
    {"libQt6Svg", "libqt6svg6"},     {"libQt6DBus", "libqt6dbus6"},   {"libyaml-cpp", "libyaml-cpp0.7"},
    {"libsqlite3", "libsqlite3-0"},  {"libcurl", "libcurl4"},         {"libz.", "zlib1g"},
    {"libstdc++", "libstdc++6"},     {"libGL", "libgl1"},             {"libEGL", "libegl1"},
    {"libxkbcommon", "libxkbcommon0"},
};

}  // namespace

std::string program_folder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    // A program at /app yields an empty folder, and appending "/name.so" to that still forms a
    // path in the root.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The loader's error reads "<path>: <missing library>: cannot open shared object file …";
// name the missing library and where to get it.
void report_missing(const char* loader_error, const char* prefix) {
    std::string text = loader_error ? loader_error : "unknown error";
    std::string missing = text;
    if (const auto end = text.find(": cannot open shared object file"); end != std::string::npos) {
        // The search starts before `end` so that it finds the separator in front of the library.
        // In "/a/p.so: libGL.so.1: cannot open shared object file", start is 7 and end is 19, so
        // 10 characters from 9 give "libGL.so.1". With no earlier separator the name starts at 0.
        const auto start = text.rfind(": ", end - 1);
        missing = text.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
    }
    const char* package = nullptr;
    for (const auto& entry : PACKAGES) {
        if (missing.rfind(entry.soname_prefix, 0) == 0) package = entry.package;
    }
    if (package) {
        std::fprintf(stderr, "%sMissing dependency: %s. Install it with: sudo apt-get install %s\n", prefix, missing.c_str(), package);
    } else {
        std::fprintf(stderr, "%sMissing dependency: %s. Reinstall Kestrune or install the library with your package manager.\n",
                     prefix, missing.c_str());
    }
}

std::optional<std::string> load_window(void*& handle) {
    const std::string library = program_folder() + "/libkestrune_program.so";
    handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The tests stop at the first failure, so dlerror below describes that one. `handle` can be
    // set even then, so callers must judge by the return value.
    if (handle && ::dlsym(handle, "kestrune_program_main") && ::dlsym(handle, "kestrune_program_components")) {
        return std::nullopt;
    }
    const char* error = ::dlerror();
    return std::string("main window (") + (error ? error : "unknown error") + ")";
}

}  // namespace kestrune::app::launcher
