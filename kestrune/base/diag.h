#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Prints one diagnostic line such as "[steam_utils] Warning: …". The desktop program sends
// them to standard output; kestrunectl sends them to standard error so its standard output
// stays valid JSON.
void diag(std::string_view line);

// Chooses where diagnostics go (standard output until changed).
void set_diag_stream(std::FILE* stream);

// Keeps the diagnostic lines of the calling thread instead of printing them, for as long as it
// lives. Work run ahead on another thread holds its lines this way, and they are printed with
// `print_diagnostics` at the point where a one-thread run would have printed them, so the
// order of the lines never depends on which thread got there first. Holders nest; lines held
// and never printed are dropped.
class HeldDiagnostics {
public:
    HeldDiagnostics();
    ~HeldDiagnostics();
    HeldDiagnostics(const HeldDiagnostics&) = delete;
    HeldDiagnostics& operator=(const HeldDiagnostics&) = delete;

    // The lines held so far, in order; the holder is empty afterwards and keeps holding.
    std::vector<std::string> take();

private:
    std::vector<std::string> lines_;
    std::vector<std::string>* outer_;
};

// Prints lines held earlier, each as `diag` would (or holds them again when the calling thread
// is itself holding).
void print_diagnostics(const std::vector<std::string>& lines);

}  // namespace kestrune
