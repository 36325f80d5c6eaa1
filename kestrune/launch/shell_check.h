#pragma once

#include "kestrune/launch/launch.h"

#include <string>
#include <string_view>
#include <vector>

// Steam hands a launch string to /bin/sh: text that sh cannot read (a quote left open, a
// backslash at the end that swallows what follows) stops the game before it starts. The free-
// form fields are checked while typed and every save is checked again; tokens that come from
// outside as data (a state given to kestrunectl) are made into words the shell passes literally.
namespace kestrune::launch {

// Why sh could not read `text` as the user's own shell words, in one sentence; "" when it can.
std::string shell_text_problem(std::string_view text);

// The first problem of the state's tokens written as shell text (its extra tokens and
// gamescope's own arguments), in one sentence naming them; "" when sh can read every one.
std::string state_text_problem(const GameState& state);

// A token given as data, made into one shell word that can only be data: kept as written when
// it already is one (quotes as the reader keeps them, a variable such as $HOME may expand, as
// in the user's own strings), otherwise quoted whole so the shell passes it literally: nothing
// in it runs, and it stays one word. An assignment ("KEY=value") keeps its key bare.
std::string data_word(std::string_view token);

// The state with every extra token and gamescope argument made a `data_word`.
GameState as_data_words(GameState state);

}  // namespace kestrune::launch
