/*
 * Runs the Python script beside this source with a launcher's name and a game's location, and
 * returns the JSON it prints. Both public functions only build the argument list; run_reading puts
 * the interpreter and script in front and turns a failed run into an exception.
 */
#include "support/launcher_reading.h"

#include "kestrune/base/process.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

nlohmann::ordered_json run_reading(std::vector<std::string> arguments) {
    const fs::path script = fs::path(__FILE__).parent_path() / "launcher_reading.py";
    arguments.insert(arguments.begin(), {"/usr/bin/python3", script.string()});
    const auto result = kestrune::base::process::run(arguments, std::chrono::seconds(30));
    if (!result.ok()) throw std::runtime_error("launcher_reading.py failed: " + result.err);
    // Output that is not one JSON document throws nlohmann's parse_error, so a stray print in the
    // script fails the test too.
    return nlohmann::ordered_json::parse(result.out);
}

}  // namespace

nlohmann::ordered_json heroic_reading(const fs::path& root, const std::string& app, bool flatpak) {
    std::vector<std::string> arguments = {"heroic", root.string(), app, "--gamescope", "/usr/games/gamescope"};
    if (flatpak) arguments.emplace_back("--flatpak");
    return run_reading(std::move(arguments));
}

nlohmann::ordered_json lutris_reading(const fs::path& config_dir, const std::string& configpath, bool gamemode_installed) {
    std::vector<std::string> arguments = {"lutris", config_dir.string(), configpath};
    if (gamemode_installed) arguments.emplace_back("--gamemode");
    return run_reading(std::move(arguments));
}

}  // namespace testing_support
