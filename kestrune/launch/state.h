#pragma once

#include "kestrune/base/text.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Reading a launcher's stored settings into a GameState (known options, valued settings,
// gamescope, extras) and assembling a GameState plus the global layer back into Parts, with an
// exact record of what the global layer added so that a later read can take it out again.
namespace kestrune::launch {

// Marks an injected piece that was merged into a variable the game also sets:
// "DXVK_CONFIG+=dxvk.maxFrameRate=144".
inline constexpr std::string_view MERGED = "+=";

// Variables whose value is a list of flags several options may share, with the separator they
// are written with (";" is also accepted when reading).
inline constexpr std::string_view VKD3D_CONFIG = "VKD3D_CONFIG";
inline const std::map<std::string, std::string, std::less<>> FLAG_LISTS = {{std::string(VKD3D_CONFIG), ","}};

// `injected`: what the global layer added at the last save; taken out before interpreting.
GameState from_stored(const Stored& stored, const Json& definitions, const std::vector<std::string>& injected = {});
GameState parse(std::string_view launch, const Json& definitions, const std::vector<std::string>& injected = {});

// `layer` may be null (the game takes no global features). `native_capable` lists the options
// the target launcher switches on by itself. A per-game sharpness may create its CAS file, and
// that may throw kestrune::Error.
Parts assemble(const GameState& state, const Json& definitions, const global_features::Layer* layer = nullptr,
               const std::set<std::string>& native_capable = {});

struct Composed {
    std::string launch;
    std::vector<std::string> injected;
};
// A Steam launch string and what the global layer added to it.
Composed compose(const GameState& state, const Json& definitions, const global_features::Layer* layer = nullptr);

// True when `word` (any letter case) is an option's wrapper command or one of its aliases.
bool known_wrapper(const Json& definitions, std::string_view word);

// ---- pieces of injected tokens, shared with the service's own injection records

// True for a merged piece such as "DXVK_CONFIG+=dxvk.maxFrameRate=144".
bool is_merged(std::string_view token);
// The text after the first "=", or empty.
std::string_view value_of(std::string_view token);
// The entries of a list value split at any of `separators`, each trimmed; empty ones dropped.
std::vector<std::string> entries(std::string_view value, std::string_view separators);
// The flags of every value, first occurrence kept, joined by the variable's separator.
std::string join_flags(std::string_view variable, const std::vector<std::string>& values);

// The labels of the state's options, then "Gamescope" when it is used.
std::vector<std::string> plain_summary(const GameState& state, const Json& definitions);

// ---- community recommendations (downloaded text)

// True when a token from a profile can only be data to the shell: quotes balanced, and no
// expansion, substitution, escape, globbing, redirection or command separator outside quotes
// (inside double quotes only $, ` and \ are refused).
bool inert_profile_token(std::string_view token);

// True for variables that make a program load or run code from a path of their choosing
// (LD_PRELOAD, PATH, PYTHONPATH, Vulkan layer paths …), which a profile may not set.
bool loads_code(std::string_view variable);

// The state a recommendation stands for: a list of option ids keeps those the database knows;
// a launch string is read like any launch options, but of what no option explains only inert
// assignments, game arguments and gamescope arguments are kept. Unknown wrapper commands and
// tokens with shell syntax are dropped, so a profile can never make the launch run or expand
// anything that did not ship with the program.
GameState recommendation_state(const Json& recommended, const Json& definitions);

}  // namespace kestrune::launch
