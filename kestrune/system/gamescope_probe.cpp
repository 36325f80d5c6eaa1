#include "kestrune/system/gamescope_probe.h"

#include <chrono>
#include <string>

namespace kestrune::system::gamescope_probe {

namespace {

using namespace std::chrono_literals;

constexpr auto HELP_TIME_LIMIT = 5s;

bool lists(std::string_view help, std::string_view flag) {
    // A flag is listed at the start of its help line or after ", " ("-F, --filter").
    for (size_t at = help.find(flag); at != std::string_view::npos; at = help.find(flag, at + 1)) {
        const size_t end = at + flag.size();
        const bool whole_end = end == help.size() || help[end] == ' ' || help[end] == ',' || help[end] == '\n' || help[end] == '=';
        const bool whole_start = at == 0 || help[at - 1] == ' ' || help[at - 1] == '\n' || help[at - 1] == '\t';
        if (whole_start && whole_end) return true;
    }
    return false;
}

}  // namespace

std::optional<Interface> read_help(std::string_view help) {
    // Every gamescope since the first release lists its output size; a text without it is
    // an error message or another program's.
    if (!lists(help, "--output-width")) return std::nullopt;
    Interface flags;
    flags.filter = lists(help, "--filter");
    flags.hdr = lists(help, "--hdr-enabled");
    return flags;
}

std::optional<Interface> probe(const base::process::Lookup& which) {
    if (!which) return std::nullopt;
    const auto path = which("gamescope");
    if (!path) return std::nullopt;
    const auto result = base::process::run({path->string(), "--help"}, HELP_TIME_LIMIT);
    if (!result.started || result.timed_out) return std::nullopt;
    // It prints its options on standard error; some builds use standard output.
    return read_help(result.err + "\n" + result.out);
}

}  // namespace kestrune::system::gamescope_probe
