/*
 * Moves a test process's state into a temporary folder, whose path is kept in one shared string
 * that stays empty until the folder exists.
 */
#include "support/private_state.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {
namespace {

std::string& state_folder() {
    static std::string folder;
    return folder;
}

void remove_state_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(state_folder(), ignored);
}

}  // namespace

void use_private_state_folder() {
    if (!state_folder().empty()) return;
    // mkdtemp replaces the X's in place, so `pattern` afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-test-state-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;  // the tests still run, only in the real home
    state_folder() = pattern;
    ::setenv("XDG_STATE_HOME", pattern.c_str(), 1);
    // The string behind state_folder() was constructed before this registration, so at exit the
    // handler runs while it still exists.
    std::atexit(remove_state_folder);
}

}  // namespace testing_support
