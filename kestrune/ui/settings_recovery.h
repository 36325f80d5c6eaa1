#pragma once

#include "kestrune/ui/status.h"

class QWidget;

namespace kestrune::service {
class Preferences;
}

// At start, a settings file that could not be read is said in one sentence, with the choice of
// the last good copy or the defaults; until the user picks one, nothing is saved over the file.
namespace kestrune::ui {

// Does nothing when the settings file read well. True when the user picked a way out and it
// worked (the settings are then loaded again).
bool offer_settings_recovery(QWidget* parent, service::Preferences preferences, const Status& status);

}  // namespace kestrune::ui
