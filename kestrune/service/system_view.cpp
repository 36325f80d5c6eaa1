/*
 * Answers the settings page by handing each call on to the service's `Core` or a helper. The view
 * keeps nothing but a pointer, so its copies see the same state.
 */
#include "kestrune/service/system_view.h"

#include "kestrune/base/paths.h"
#include "kestrune/service/core.h"
#include "kestrune/service/launchers.h"
#include "kestrune/service/game_profiles.h"

namespace kestrune::service {

// Shared ownership: a caller's `Machine` stays alive even after the core moves on to another.
std::shared_ptr<const Machine> SystemView::machine() const { return core_->machine; }

void SystemView::refresh_tools() {
    // The `service::` is needed: inside the class the bare name finds this method, not the free
    // function.
    service::refresh_tools(*core_);
}

std::size_t SystemView::profile_count() const { return core_->profiles.size(); }

// Refers to the core's own list, not a copy.
const std::vector<std::string>& SystemView::profile_errors() const { return core_->profile_errors; }

void SystemView::reload_profiles() { service::reload_profiles(*core_); }

std::filesystem::path SystemView::profiles_dir() const { return core_->profiles_dir(); }

std::filesystem::path SystemView::data_dir() const { return core_->data_dir; }

std::filesystem::path SystemView::proton_log_dir() const { return base::paths::proton_log_dir(); }

std::vector<std::string> SystemView::launchers() const { return launcher_names(core_->homes); }

const LauncherHomes& SystemView::launcher_homes() const { return core_->homes; }

Preferences SystemView::preferences() const { return Preferences(core_->settings); }

}  // namespace kestrune::service
