#pragma once

#include "kestrune/service/library.h"
#include "kestrune/service/machine.h"
#include "kestrune/service/preferences.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What the settings page shows and changes about the program itself: the machine and its
// optional tools, the community profiles, the folders in use, and the preferences.
namespace kestrune::service {

struct Core;

// Made by `Service::system_view()`; small and cheap to copy; valid while the service lives.
// GUI thread only.
class SystemView {
public:
    explicit SystemView(Core& core) : core_(&core) {}

    std::shared_ptr<const Machine> machine() const;
    // Detects the optional tools again; a new `machine()` afterwards.
    void refresh_tools();

    std::size_t profile_count() const;
    const std::vector<std::string>& profile_errors() const;
    void reload_profiles();
    std::filesystem::path profiles_dir() const;

    std::filesystem::path data_dir() const;
    std::filesystem::path proton_log_dir() const;
    std::vector<std::string> launchers() const;
    // Where Steam, Heroic and Lutris were found at start.
    const LauncherHomes& launcher_homes() const;

    Preferences preferences() const;

private:
    Core* core_;
};

}  // namespace kestrune::service
