/*
 * Runs the demo generator as a child process with a two-minute limit and turns the NAME=value
 * lines it prints into a DemoHome, whose pairs DemoEnvironment then holds as one ScopedEnv each.
 */
#include "support/demo_home.h"

#include "kestrune/base/process.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace testing_support {

DemoHome make_demo_home(const fs::path& folder) {
    const fs::path script = source_dir() / "scripts" / "demo-home";
    const auto result = kestrune::base::process::run({"python3", script.string(), folder.string()}, std::chrono::seconds(120));
    if (!result.ok()) throw std::runtime_error("scripts/demo-home failed: " + result.err);
    DemoHome demo;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // Only the first equals sign splits, so "A=b=c" gives the name "A" and the value "b=c". A
        // line without one is not a variable and is skipped.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        demo.environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        if (line.starts_with("HOME=")) demo.home = line.substr(equals + 1);
        if (line.starts_with("KESTRUNE_DATA_DIR=")) demo.data_dir = line.substr(equals + 1);
    }
    if (demo.home.empty() || demo.data_dir.empty()) throw std::runtime_error("scripts/demo-home printed no environment");
    return demo;
}

DemoEnvironment::DemoEnvironment(const DemoHome& demo) {
    for (const auto& [name, value] : demo.environment) env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
}

}  // namespace testing_support
