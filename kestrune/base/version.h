#pragma once

namespace kestrune {

// The program's version: the update check compares releases against it.
inline constexpr const char* VERSION = "1.0.8";

}  // namespace kestrune
