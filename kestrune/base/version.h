#pragma once

// The number comes from the project's version in CMakeLists.txt, its one source: the build
// writes it into this header's companion (cmake/version_number.h.in).
#include "kestrune/base/version_number.h"

namespace kestrune {

// The program's version: the update check compares releases against it.
inline constexpr const char* VERSION = KESTRUNE_VERSION_NUMBER;

}  // namespace kestrune
