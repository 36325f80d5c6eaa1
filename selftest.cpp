// The window-less self-test, loaded by the launcher in main.cpp for `--selftest`. It holds the
// core only, so proving a packaged build complete does not pay for loading the GUI toolkit on
// the way; the window library is still loaded, on a second thread while the service is built,
// and a build whose window cannot be loaded fails the test.

#include "kestrune/base/error.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/selfcheck.h"
#include "kestrune/base/text.h"
#include "kestrune/service/ahead.h"
#include "kestrune/service/app.h"
#include "kestrune/system/monitor.h"

#include <dlfcn.h>

#include <cmath>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the program library that holds the main window, as the desktop start does, and finds
// its entry. Absent when it works, otherwise the loader's reason. The library stays loaded: the
// GUI toolkit does not expect to be unloaded.
std::optional<std::string> window_failure() {
    const auto library = kestrune::paths::app_dir() / "libkestrune_program.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle || !::dlsym(handle, "kestrune_program_main")) {
        const char* error = ::dlerror();
        return std::string(error ? error : "unknown error");
    }
    return std::nullopt;
}

[[noreturn]] void fail_missing(std::vector<std::string> missing, const std::optional<std::string>& window) {
    if (window) missing.push_back("main window (" + *window + ")");
    throw kestrune::Error("Missing components: " + kestrune::text::join(missing, ", ") + ".");
}

// Builds the service exactly as the desktop start does, takes one hardware reading and
// prints one line. Nothing is caught for good: a failure ends the process with its text,
// which is how a broken build gets noticed.
int selftest() {
    // Started first, so that the loader is done with it before the service starts its threads
    // (the loader lets no thread start while it loads a library).
    auto window = std::async(std::launch::async, window_failure);
    if (auto missing = kestrune::selfcheck::missing_components(); !missing.empty()) fail_missing(std::move(missing), window.get());

    // The service is built while the window library loads; its lines are held until the window
    // has passed, so a build without one prints only the failure, as if it had stopped first.
    std::optional<kestrune::app::Kestrune> service;
    const kestrune::app::Ahead built = kestrune::app::run_held([&] { service.emplace(); });
    if (const auto failure = window.get()) fail_missing({}, failure);
    built.finish();

    const auto& gpu = service->machine()->gpu;
    kestrune::monitor::Monitor monitor(gpu.vendor, gpu.name);
    const auto reading = monitor.sample();

    const auto found = service->launchers();
    const std::string launchers = found.empty() ? "no launcher" : kestrune::text::join(found, ", ");
    const std::string ram = reading.ram_total ? std::to_string(std::llround(*reading.ram_total)) : "?";
    std::ostringstream line;
    line << "selftest OK — data: " << service->data_dir().string() << "  gpu: " << gpu.name
         << "  games: " << service->library()->list.size() << " (" << launchers << ")"
         << "  profiles: " << service->profile_count() << "  ram: " << ram << " MiB";
    std::cout << line.str() << std::endl;
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kestrune_selftest_main(int, char**) {
    try {
        return selftest();
    } catch (const std::exception& error) {
        std::cerr << "selftest failed: " << error.what() << std::endl;
        return 1;
    }
}
