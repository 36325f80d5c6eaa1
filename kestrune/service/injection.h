#pragma once

#include "kestrune/launch/option_db.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Re-injecting the global layer into a Steam launch string the user wrote by hand, changing
// only the tokens the layer owns, so that switching a global feature on and off again gives the
// user's own text back unchanged.
namespace kestrune::service {

// Recorded when the layer's tokens needed a "%command%" the user's string did not have, so that
// taking the tokens out again also takes it out.
inline constexpr std::string_view ADDED_COMMAND = "%command%";

// Recorded for a Heroic game whose NVAPI switch went on only because a global feature's
// variable needs it (Heroic's back-end switches NVAPI on for those variables), so that the
// switch reads as the layer's, not the game's, and goes off with the feature.
inline constexpr std::string_view ADDED_NVAPI = "autoInstallDxvkNvapi";

// Recorded, followed by the key's name, for each key of a Heroic game's own settings that a
// write added (the file did not have it), so that the key goes again once it is back to what
// Heroic would use without it, and the game's file reads as it did before.
inline constexpr std::string_view ADDED_KEY = "+heroic-key:";

// Whether a recorded token is one of the markers above, which stand for no word of a launch string.
inline bool is_marker(std::string_view token) {
    return token == ADDED_COMMAND || token == ADDED_NVAPI || token.starts_with(ADDED_KEY);
}

// The keys named by the ADDED_KEY markers of a record.
std::vector<std::string> added_keys(const std::vector<std::string>& recorded);

struct Reinjected {
    std::string launch;
    std::vector<std::string> injected;  // what to record: the layer's tokens, maybe ADDED_COMMAND
};

// `current` with the tokens of `old_injected` taken out and those of `new_injected` put in, as
// they are written in `target` (the string the whole state composes to). Absent when the result
// would not mean exactly what `target` means; the caller then writes `target`.
std::optional<Reinjected> reinject(std::string_view current, const std::vector<std::string>& old_injected,
                                   const std::string& target, const std::vector<std::string>& new_injected,
                                   const launch::OptionDb& options);

}  // namespace kestrune::service
