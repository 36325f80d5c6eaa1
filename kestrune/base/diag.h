#pragma once

#include <cstdio>
#include <string_view>

namespace kestrune {

// Prints one diagnostic line such as "[steam_utils] Warning: …". The desktop program sends
// them to standard output; kestrunectl sends them to standard error so its standard output
// stays valid JSON.
void diag(std::string_view line);

// Chooses where diagnostics go (standard output until changed).
void set_diag_stream(std::FILE* stream);

}  // namespace kestrune
