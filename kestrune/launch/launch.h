#pragma once

#include "kestrune/launch/carried.h"
#include "kestrune/launch/values.h"
#include "kestrune/system/gamescope_probe.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The neutral records a game's settings pass through, and Steam's launch-options syntax:
// environment assignments, wrapper commands, "%command%" and the game's arguments.
namespace kestrune::launch {

using Json = nlohmann::ordered_json;
using values::Env;

// The word in a Steam launch string that stands for the game's own command line.
inline constexpr std::string_view COMMAND = "%command%";

// Gamescope's settings. Every argument without a key of its own is kept in `extra`.
struct Gamescope {
    bool enabled = true;
    std::optional<int> output_w;
    std::optional<int> output_h;
    std::optional<int> render_w;
    std::optional<int> render_h;
    std::optional<int> refresh;
    bool fullscreen = false;
    bool fsr = false;
    // FSR was read as "-U", the flag of gamescope before 3.12; written back so when nothing
    // tells which gamescope is installed.
    bool fsr_upscaling_flag = false;
    bool hdr = false;
    std::vector<std::string> extra;
    Carried private_keys = Carried::object();  // launcher back-ends' own keys, each beginning with "_"

    bool operator==(const Gamescope&) const = default;
};

// One game's settings as the interface edits them.
struct GameState {
    std::vector<std::string> options;     // switched-on option ids
    std::vector<std::string> extra_pre;   // unrecognised tokens before the game, as written
    std::vector<std::string> extra_post;  // unrecognised game arguments, as written
    // How many of the user's own wrapper words (those of `extra_pre` after its assignments) run
    // outside Kestrune's wrappers, as they stood: "env -u LD_PRELOAD" before gamemoderun must
    // stay before it, or it takes away what gamemoderun gives the game.
    std::size_t outer_words = 0;
    std::optional<Gamescope> gamescope;
    Carried passthrough;                  // a back-end's own data, carried unchanged
    values::Values values;

    bool operator==(const GameState&) const = default;
};

// What a launcher saved for a game, before interpretation.
struct Stored {
    std::vector<std::string> pre;   // assignments and wrapper words, in stored order
    std::vector<std::string> post;  // game arguments
    std::optional<Gamescope> gamescope;
    std::set<std::string> native;   // options the launcher's own switches turned on
    Carried passthrough;

    bool operator==(const Stored&) const = default;
};

// What is to be saved, before it is put into a launcher's format.
struct Parts {
    Env env;
    // Variables of `env` whose value is the user's own shell text, quotes kept as written: it is
    // written so the shell reads it as the user meant. Every other value is literal text that
    // the shell must see exactly.
    std::set<std::string> as_written;
    std::optional<Gamescope> gamescope;
    std::vector<std::string> wrappers;  // outermost first
    std::vector<std::string> args;
    std::set<std::string> native;
    Carried passthrough;
    std::vector<std::string> injected;  // what the global layer added
    std::vector<std::string> options;

    bool operator==(const Parts&) const = default;
};

// ---- tokens

// The value with one pair of matching outer quotes (" or ') removed; nothing else unescaped.
std::string unquote(std::string_view value);

// Splits a launch string at unquoted white space; quotes stay in the tokens.
std::vector<std::string> split_tokens(std::string_view text);

// True when `name` can be a shell variable: a letter or "_", then letters, digits or "_".
bool valid_env_name(std::string_view name);

// True when the token is "KEY=value" with a valid variable name.
bool is_assignment(std::string_view token);

// The number of leading tokens that are real assignments. The shell treats "KEY=value" as an
// assignment only before the first command word, so every token from the first wrapper word
// on is a word of the wrapper command, "=" or not.
size_t assignment_count(const std::vector<std::string>& pre);

// The text before the first "=", or the whole token.
std::string_view token_key(std::string_view token);

// For each token of `remove` in order, deletes the first remaining equal token (equal when
// compared ignoring the quotes around an assignment's value).
void remove_once(std::vector<std::string>& tokens, const std::vector<std::string>& remove);

// ---- launch strings

Stored split_string(std::string_view launch);

// "KEY=value" for a value that is literal text: the shell sees exactly `value`, whatever it
// holds. A value already wrapped in a matching pair of quotes is written unchanged.
std::string env_token(std::string_view key, std::string_view value);

// "KEY=value" for a value that is the user's own shell text, as written with its quotes: written
// so the shell reads it as the user meant ($HOME still expands), double-quoted only where a
// bare value would be cut apart.
std::string written_env_token(std::string_view key, std::string_view value);

// The user's value text as a shell reads it, when that is plain literal text (absent when the
// shell would expand or unquote something inside it).
std::optional<std::string> literal_value(std::string_view written);

// A new assignment for `key` holding `text`, cut from the user's value `written`: quoted so the
// shell reads `text` the way it read the original value.
std::string rebuilt_env_token(std::string_view key, std::string_view written, std::string_view text);

std::string to_string(const Parts& parts);

// ---- gamescope

Gamescope parse_gamescope_args(const std::vector<std::string>& arguments);
std::vector<std::string> gamescope_args(const std::optional<Gamescope>& map);
std::string gamescope_command(const std::optional<Gamescope>& map);

struct GamescopeSplit {
    std::vector<std::string> tokens;
    std::optional<Gamescope> gamescope;
};
GamescopeSplit split_gamescope(const std::vector<std::string>& tokens);

// What the installed gamescope accepts of the flags written from the map.
using GamescopeFlags = system::gamescope_probe::Interface;

// The map as the installed gamescope takes it: FSR in the one spelling it accepts, and HDR left
// out where it has no HDR flag (a flag it does not know stops the game before it starts). With
// nothing known of the installed gamescope the map is kept as read.
void fit_gamescope(std::optional<Gamescope>& map, const std::optional<GamescopeFlags>& accepted);

}  // namespace kestrune::launch
