#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"

// The launch records as JSON, with the field names of the data model; absent values are null.
namespace kestrune::launch {

Json to_json(const Gamescope& map);
Json to_json(const std::optional<Gamescope>& map);
Json to_json(const values::Values& values);
Json to_json(const GameState& state);
Json to_json(const Parts& parts);
Json to_json(const global_features::Layer& layer);

// Readers take what they understand and ignore the rest. An empty gamescope object means no
// gamescope.
GameState state_from_json(const Json& value);
global_features::Layer layer_from_json(const Json& value);

}  // namespace kestrune::launch
