// The service: its shared state, built once, and the pieces it hands out.

#include "kestrune/service/service.h"

#include "kestrune/service/core.h"
#include "kestrune/service/library_scan.h"
#include "kestrune/service/game_profiles.h"

namespace kestrune::service {

// Every piece handed out below draws on the one Core built here: snapshots leave as shared
// pointers, editors and views get a reference into it, and refreshes pass it to free functions.
Service::Service(std::optional<fs::path> data_dir, Environment environment)
    : core_(std::make_unique<Core>(std::move(data_dir), std::move(environment))) {}

// Defaulted here because the header only forward-declares Core, and unique_ptr needs the complete
// type to delete it.
Service::~Service() = default;

std::shared_ptr<const Machine> Service::machine() const { return core_->machine; }

std::shared_ptr<const Library> Service::library() const { return core_->library(); }

ArtLookup Service::art_lookup() const { return ArtLookup(core_->library()); }

// The key is copied into a string, so the caller's view need not outlive this call.
GameEditor Service::editor(std::string_view key) { return GameEditor(*core_, std::string(key)); }

LibraryView Service::library_view() { return LibraryView(*core_); }

SystemView Service::system_view() { return SystemView(*core_); }

GlobalFeatures Service::global_features() { return GlobalFeatures(*core_); }

ProtonBuilds Service::proton_builds() { return ProtonBuilds(*core_); }

Preferences Service::preferences() { return Preferences(core_->settings); }

// A plain reference into Core, so unlike a machine() snapshot it keeps nothing alive once the
// service is gone.
const launch::OptionDb& Service::options() const { return core_->options; }

const launch::OptionAvailability& Service::availability() const { return core_->availability; }

const std::vector<launch::SimpleGroup>& Service::simple_groups() const { return core_->simple_groups; }

// The service:: qualifier is required: unqualified, the name would find this member, which takes
// no Core.
void Service::scan_games() { service::scan_games(*core_); }

void Service::refresh_tools() { service::refresh_tools(*core_); }

void Service::reload_profiles() { service::reload_profiles(*core_); }

const fs::path& Service::data_dir() const { return core_->data_dir; }

const LauncherHomes& Service::launcher_homes() const { return core_->homes; }

}  // namespace kestrune::service
