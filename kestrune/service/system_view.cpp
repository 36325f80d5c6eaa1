/*
 * Forwards each call to the Kestrune service whose address the view was built with. The view keeps
 * only that pointer, so every copy acts on the same service, and a call made after the service is
 * gone would follow a dangling pointer.
 */
#include "kestrune/service/system_view.h"

#include "kestrune/service/app.h"

namespace kestrune::app {

std::shared_ptr<const Machine> SystemView::machine() const { return service_->machine(); }

void SystemView::refresh_tools() { service_->refresh_tools(); }

std::size_t SystemView::profile_count() const { return service_->profile_count(); }

// The view stores no list, so this reference leads to an object outside it.
const std::vector<std::string>& SystemView::profile_errors() const { return service_->profile_errors(); }

void SystemView::reload_profiles() { service_->reload_profiles(); }

std::filesystem::path SystemView::profiles_dir() const { return service_->profiles_dir(); }

std::filesystem::path SystemView::data_dir() const { return service_->data_dir(); }

std::filesystem::path SystemView::proton_log_dir() const { return service_->proton_log_dir(); }

std::vector<std::string> SystemView::launchers() const { return service_->launchers(); }

const LauncherHomes& SystemView::launcher_homes() const { return service_->launcher_homes(); }

Preferences SystemView::preferences() const { return service_->preferences(); }

}  // namespace kestrune::app
