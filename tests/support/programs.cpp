/*
 * Finds the built command-line program and runs it as a child process with the caller's arguments.
 */
#include "support/programs.h"

#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>

namespace testing_support {

std::filesystem::path kestrunectl_path() {
    if (std::getenv("KESTRUNE_BUILD_DIR")) return build_dir() / "kestrunectl";
    // The link names the running test binary, so <build>/tests/some_test leads two folders up to
    // <build>/kestrunectl.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "kestrunectl";
}

kestrune::base::process::Result run_kestrunectl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kestrunectl_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kestrune::base::process::run(argv, std::chrono::seconds(30));
}

}  // namespace testing_support
