#pragma once

#include "kestrune/base/process.h"

#include <optional>
#include <string_view>

// Which of the flags Kestrune writes the installed gamescope accepts. Gamescope has no version
// option and rejects an unknown flag at option parsing, so a game behind a flag it does not know
// never starts; its help text, which lists every option, tells which are there.
namespace kestrune::system::gamescope_probe {

struct Interface {
    bool filter = true;  // "-F fsr" (gamescope 3.12 on); before it FSR is "-U"
    bool hdr = true;     // "--hdr-enabled" (gamescope 3.11.52 on)

    bool operator==(const Interface&) const = default;
};

// What a help text lists; absent when the text is not gamescope's option list.
std::optional<Interface> read_help(std::string_view help);

// Runs the gamescope `which` finds with "--help" (5 seconds at most) and reads its option
// list. Absent when there is no gamescope or it did not print its options.
std::optional<Interface> probe(const base::process::Lookup& which);

}  // namespace kestrune::system::gamescope_probe
