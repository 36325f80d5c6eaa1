#pragma once

#include <QString>

#include <functional>

namespace kestrune::ui {

// Shows a text in the window's status bar for 8 seconds. The window hands one to every page
// that reports something.
using Status = std::function<void(const QString&)>;

}  // namespace kestrune::ui
