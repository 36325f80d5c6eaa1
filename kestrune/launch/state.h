#pragma once

#include "kestrune/base/text.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"
#include "kestrune/launch/option_db.h"

#include <filesystem>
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

// Variables whose value is a list of flags several options may share: the separator they are
// written with and the ones accepted when reading. A DLL override such as "dinput8=n,b" holds a
// comma itself, so WINEDLLOVERRIDES entries are split at ";" only.
inline constexpr std::string_view VKD3D_CONFIG = "VKD3D_CONFIG";
inline constexpr std::string_view WINEDLLOVERRIDES = "WINEDLLOVERRIDES";
struct FlagList {
    std::string_view written;
    std::string_view read;
};
inline const std::map<std::string, FlagList, std::less<>> FLAG_LISTS = {
    {std::string(VKD3D_CONFIG), {",", ",;"}},
    {std::string(WINEDLLOVERRIDES), {";", ";"}},
};
// The list a variable holds, or null for a variable with one value.
const FlagList* flag_list(std::string_view variable);

// `injected`: what the global layer added at the last save; taken out before interpreting.
// True when the state has no options, values, gamescope or extra tokens.
bool is_empty(const GameState& state);

GameState from_stored(const Stored& stored, const OptionDb& options, const std::vector<std::string>& injected = {});
GameState parse(std::string_view launch, const OptionDb& options, const std::vector<std::string>& injected = {});

// `layer` may be null (the game takes no global features). `native_capable` lists the options
// the target launcher switches on by itself. Writes nothing: a per-game sharpness only names its
// CAS file, in `files_dir` (Kestrune's configuration folder when empty; a sandboxed launcher's
// own folder for its games), which the save creates (see launch_files).
Parts assemble(const GameState& state, const OptionDb& options, const global_features::Layer* layer = nullptr,
               const std::set<std::string>& native_capable = {}, const std::filesystem::path& files_dir = {});

struct Composed {
    std::string launch;
    std::vector<std::string> injected;
};
// A Steam launch string and what the global layer added to it.
Composed compose(const GameState& state, const OptionDb& options, const global_features::Layer* layer = nullptr);

// ---- pieces of injected tokens, shared with the service's own injection records

// True for a merged piece such as "DXVK_CONFIG+=dxvk.maxFrameRate=144".
bool is_merged(std::string_view token);
// The text after the first "=", or empty.
std::string_view value_of(std::string_view token);
// The entries of a list value split at any of `separators`, each trimmed; empty ones dropped.
std::vector<std::string> entries(std::string_view value, std::string_view separators);
// The flags of every value, first occurrence kept, joined by the variable's separator (a
// variable without a list of its own is read and written like VKD3D_CONFIG).
std::string join_flags(std::string_view variable, const std::vector<std::string>& values);

// Option ids that became a graphics-card choice ("nvidia_prime_offload" wrote exactly what the
// card choice "nvidia" writes). A state saved by a script or recommended by a profile that names
// one picks that card instead, unless it already picks a card.
inline const std::map<std::string, std::string, std::less<>> CARD_OPTIONS = {{"nvidia_prime_offload", "nvidia"}};
void retire_card_options(GameState& state);

// The labels of the state's options, then "Gamescope" when it is used.
std::vector<std::string> plain_summary(const GameState& state, const OptionDb& options);

// ---- community recommendations (downloaded text)

// True when a token from a profile can only be data to the shell: quotes balanced, and no
// expansion, substitution, escape, globbing, redirection or command separator outside quotes
// (inside double quotes only $, ` and \ are refused).
bool inert_profile_token(std::string_view token);

// True for variables that make a program load or run code from a path of their choosing
// (LD_PRELOAD, PATH, PYTHONPATH, Vulkan layer paths …), which a profile may not set.
bool loads_code(std::string_view variable);

// A piece of a profile's recommendation that is not applied, and why, in plain words.
struct LeftOut {
    std::string entry;
    std::string reason;

    bool operator==(const LeftOut&) const = default;
};

struct Recommendation {
    GameState state;
    std::vector<LeftOut> left_out;
};

// The variables a profile's plain assignment may set: those of any option of the database, those
// of the valued settings, and `allowlist` (a reviewed list of harmless variables shipped as data).
bool profile_may_set(std::string_view variable, const OptionDb& options, const std::set<std::string, std::less<>>& allowlist);

// What a recommendation stands for: a list of option ids keeps those the database knows; a launch
// string is read like any launch options, but of what no option explains only inert assignments
// to variables `profile_may_set`, game arguments and gamescope arguments are kept. Wrapper
// commands no option names, tokens with shell syntax and any other variable are left out, so a
// profile can never make the launch run or expand anything that did not ship with the program.
Recommendation read_recommendation(const Json& recommended, const OptionDb& options,
                                   const std::set<std::string, std::less<>>& allowlist = {});
GameState recommendation_state(const Json& recommended, const OptionDb& options,
                               const std::set<std::string, std::less<>>& allowlist = {});

// What "Optimize" makes of a game's `current` state: the recommended options, valued settings and
// gamescope settings, with the user's own card choice kept and the recommended extra tokens
// added after the user's own ones (the launcher's own data is carried unchanged).
GameState optimized(const GameState& current, const GameState& recommended);

}  // namespace kestrune::launch
