#pragma once

#include "kestrune/launch/values.h"
#include "kestrune/system/gpu_detect.h"

#include "kestrune/launch/carried.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Settings for every game at once (frame cap, overlay, sharpening, low latency, newest upscaler,
// graphics card): whether each can be used here, and the variables they add to each game.
namespace kestrune::launch::global_features {

using Json = nlohmann::ordered_json;

struct GpuTarget {
    std::string target;  // "nvidia" or "vvvv:dddd"
    std::string label;   // "{card name} for games"
};

// What is known about the machine.
struct Context {
    system::gpu_detect::Vendor vendor = system::gpu_detect::Vendor::unknown;
    std::string gpu_name;
    std::optional<int> refresh_hz;
    std::vector<int> screen_rates;
    int screens = 1;
    std::map<std::string, bool> tools;  // tool id → installed, plus "ge_or_cachy"
    // Tool id → why a tool that is partly installed does not work (its library or layer is
    // missing); the reason shown instead of "Needs …".
    std::map<std::string, std::string> tool_gaps;
    std::optional<std::filesystem::path> config_dir;
    std::map<std::string, GpuTarget> gpu_targets;  // "performance" / "powersave"
};

// What the global features add to a game.
struct Layer {
    values::Env env;
    std::vector<std::string> prefixes;  // wrapper words; no feature produces one yet

    bool operator==(const Layer&) const = default;
};

struct Choice {
    std::string key;
    std::string text;
};

struct Feature {
    std::string id;
    std::string label;
    std::string icon;
    std::string kind;  // "choice" or "toggle"
    Carried default_choice;  // a JSON value: true/false for a toggle, the entry's key for a choice
    std::vector<Choice> choices;
    std::string requires_tool;  // empty when none
    std::string desc;
};

// In display order.
extern const std::vector<Feature> FEATURES;
extern const std::vector<int> FRAME_RATE_STEPS;

// Feature id → default choice.
Json default_state();

struct Availability {
    bool available = true;
    std::string reason;  // empty when available
    std::string note;    // where available: the games it does not reach, when some are left out
};
Availability availability(std::string_view feature, const Context& context);

// The variables for the given choices (overlaid on the defaults). A sharpening level names its
// vkBasalt file in the context's configuration folder; nothing is written here, the save that
// writes the variables creates the file (see launch_files).
Layer build_layer(const Json& state, const Context& context);

// What the vkBasalt file named `file_name` holds, when that is the name build_layer gives a
// sharpening level ("vkbasalt-light.conf"); absent for any other name.
std::optional<std::string> vkbasalt_file_content(std::string_view file_name);

// The layer without the variables that pick a graphics card, for a game that chose its card in
// its launcher's own setting.
Layer without_card_choice(Layer layer);

// Short summary lines for the features that are on and available.
std::vector<std::string> describe(const Json& state, const Context& context);

// (key, text) entries for the frame-limit drop-down.
std::vector<Choice> frame_limit_choices(const Context& context, const std::optional<std::string>& current);

}  // namespace kestrune::launch::global_features
