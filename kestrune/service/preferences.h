#pragma once

#include "kestrune/service/settings.h"

#include <optional>
#include <string>

// The program's own preferences that the window and the settings page show and change.
namespace kestrune::service {

// The simple-view switch and the update check's state. Every setter stores and saves at once
// (throws kestrune::Error when the settings cannot be saved). Made by
// `Service::preferences()`; valid while the service lives. GUI thread only.
class Preferences {
public:
    explicit Preferences(settings::Settings& store) : store_(&store) {}

    bool simple_mode() const { return store_->simple_mode(); }
    void set_simple_mode(bool on) { store_->set_simple_mode(on); }

    // Look for a newer release automatically, at most once a day.
    bool update_checks() const { return store_->update_checks(); }
    void set_update_checks(bool on) { store_->set_update_checks(on); }
    // Unix time in seconds of the last automatic or manual check.
    std::optional<double> update_last_check() const { return store_->update_last_check(); }
    void set_update_last_check(double when) { store_->set_update_last_check(when); }
    // A release the user chose to skip; absent forgets it.
    std::optional<std::string> update_skipped() const { return store_->update_skipped(); }
    void set_update_skipped(const std::optional<std::string>& version) { store_->set_update_skipped(version); }

    // The main window's size and place when it last closed, as the window saved them; absent
    // before the first close.
    std::optional<std::string> window_geometry() const { return store_->window_geometry(); }
    void set_window_geometry(const std::string& geometry) { store_->set_window_geometry(geometry); }

    // A settings file that could not be read: nothing is saved over it until the user restores
    // the last good copy or starts from the defaults (both throw kestrune::Error on failure).
    const std::optional<settings::Unreadable>& settings_problem() const { return store_->unreadable(); }
    void restore_last_good_settings() { store_->restore_last_good(); }
    void start_settings_from_defaults() { store_->start_from_defaults(); }

private:
    settings::Settings* store_;
};

}  // namespace kestrune::service
