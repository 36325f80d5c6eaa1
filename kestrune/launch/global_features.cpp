/*
 * Turns the stored choices for all games into environment variables, summary lines and drop-down
 * entries. The feature table supplies the defaults, and stored choices are laid over them before
 * anything is read. Building the layer and describing it then follow the same path: a choice must
 * name a known setting, and where a feature has requirements, the availability check must pass for
 * this machine. The same level names lead from a sharpening choice to its vkBasalt file name and
 * to that file's content. Nothing here writes to disk or keeps changing state; what is known about
 * the machine comes in through the context.
 */
#include "kestrune/launch/global_features.h"

#include "kestrune/base/json_truth.h"
#include "kestrune/base/text.h"
#include "kestrune/launch/options.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace kestrune::launch::global_features {

namespace {

using system::gpu_detect::Vendor;

// These rates are also listed in FRAME_RATE_STEPS, which frame_limit_choices uses; a change to one
// list does not reach the other.
std::vector<Choice> frame_limit_feature_choices() {
    std::vector<Choice> choices = {{"off", "Off"}, {"monitor", "Match my monitor"}};
    for (const int rate : {30, 60, 90, 120, 144, 165, 240}) choices.push_back({std::to_string(rate), std::to_string(rate) + " FPS"});
    return choices;
}

// Keyed by the overlay's choice keys. "off" has no entry, and that is how build_layer and describe
// recognise it; an unknown stored key is treated the same way.
const std::map<std::string, std::string> OVERLAY_CONFIG = {
    {"fps", "fps_only"},
    {"detailed", "cpu_temp,gpu_temp,gpu_power,vram,ram,frame_timing"},
};

// The keys also become part of the vkBasalt file names, so renaming a level changes the file that
// the variables point to.
const std::map<std::string, std::string> SHARPENING_STRENGTH = {{"light", "0.3"}, {"medium", "0.5"}, {"strong", "0.8"}};

// A tool absent from the map counts as not installed.
bool has_tool(const Context& context, const std::string& tool) {
    const auto found = context.tools.find(tool);
    return found != context.tools.end() && found->second;
}

// Lets a stored 60 and a stored "60" be handled alike. Other types, such as null or true, give an
// empty text, which matches no choice key.
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    return {};
}

// A JSON integer as it is, or a text of digits only.
std::optional<int> whole_number(const Json& value) {
    if (value.is_number_integer()) return value.get<int>();
    return base::text::whole_number(text_of(value));
}

// Guarantees a value for each feature id, which the readers depend on: indexing a const JSON
// object with a missing key is undefined. State that is not an object is ignored, leaving the
// defaults.
Json overlaid(const Json& state) {
    Json merged = default_state();
    if (state.is_object()) {
        for (const auto& [key, value] : state.items()) merged[key] = value;
    }
    return merged;
}

// The frame limit a choice asks for, absent when it asks for none.
std::optional<int> frame_limit(const Json& choice, const Context& context) {
    const std::string key = text_of(choice);
    if (key == "off") return std::nullopt;
    // "monitor" with an unknown refresh rate ends up as no limit, as do zero and negative numbers.
    const std::optional<int> fps = key == "monitor" ? context.refresh_hz : whole_number(choice);
    if (!fps || *fps <= 0) return std::nullopt;
    return fps;
}

// Shared by build_layer and vkbasalt_file_content, so the path handed to the game and the file's
// content cannot drift apart.
std::string vkbasalt_file_name(const std::string& level) { return "vkbasalt-" + level + ".conf"; }

bool on(const Json& value) { return truthy(value); }

// The pointer refers into the context's map, so it must not outlive the context. A choice without
// an entry there gives null and adds no variables.
const GpuTarget* card_role(const Json& choice, const Context& context) {
    const auto found = context.gpu_targets.find(text_of(choice));
    return found == context.gpu_targets.end() ? nullptr : &found->second;
}

void add(values::Env& env, const std::string& name, const std::string& value) { env.emplace_back(name, value); }

void add_vendor_upscaler(values::Env& env, Vendor vendor) {
    if (vendor == Vendor::nvidia) add(env, "PROTON_DLSS_UPGRADE", "1");
    if (vendor == Vendor::amd) add(env, "PROTON_FSR4_UPGRADE", "1");
    if (vendor == Vendor::intel) add(env, "PROTON_XESS_UPGRADE", "1");
}

// AMD and Intel share the layer's switches, while NVIDIA has its own variable. An unknown vendor
// adds nothing.
void add_low_latency(values::Env& env, Vendor vendor) {
    if (vendor == Vendor::amd || vendor == Vendor::intel) {
        add(env, "LOW_LATENCY_LAYER", "1");
        add(env, "LOW_LATENCY_LAYER_REFLEX", "1");
    } else if (vendor == Vendor::nvidia) {
        add(env, "DXVK_NVAPI_VKREFLEX", "1");
    }
}

}  // namespace

const std::vector<int> FRAME_RATE_STEPS = {30, 60, 90, 120, 144, 165, 240};

// The ids are the contract: default_state, availability, build_layer and describe all look
// features up by them. Availability tests tools by feature id and does not read the tool named
// here, so a new requirement must be added there as well.
const std::vector<Feature> FEATURES = {
    {"frame_limit", "Frame rate limit", "🎯", "choice", Json("off"), frame_limit_feature_choices(), "",
     "Caps the frame rate so games run cooler and quieter, with steadier frame times. Like Frame Rate Target Control / "
     "Max Frame Rate. Works on every GPU in DirectX games (most Windows games)."},
    {"overlay", "Performance overlay", "📊", "choice", Json("off"), {{"off", "Off"}, {"fps", "Just FPS"}, {"detailed", "Detailed"}},
     "mangohud", "Shows frame rate (and optionally temperatures and usage) on top of every game. Uses MangoHud."},
    {"sharpening", "Image sharpening", "🔍", "choice", Json("off"),
     {{"off", "Off"}, {"light", "Light"}, {"medium", "Medium"}, {"strong", "Strong"}}, "vkbasalt",
     "Makes games look crisper, especially with upscaling. Like Radeon Image Sharpening. Turn off for an online game if it "
     "refuses to start (some anti-cheat dislikes overlays)."},
    {"low_latency", "Low latency", "⚡", "toggle", Json(false), {}, "",
     "Reduces input lag in games that support NVIDIA Reflex — turn Reflex on in the game too. On AMD/Intel it uses "
     "low_latency_layer (included in GE-Proton and Proton-CachyOS). On NVIDIA, Reflex already works in DirectX games; this "
     "adds Vulkan games (GE-Proton / Proton-CachyOS)."},
    {"upscaler", "Use the newest upscaler", "🔼", "toggle", Json(false), {}, "",
     "Swaps a game's built-in DLSS / FSR / XeSS for the newest version automatically. Needs GE-Proton or Proton-CachyOS."},
    {"gpu", "Graphics card for games", "🖥", "choice", Json("auto"),
     {{"auto", "Automatic"}, {"performance", "High performance"}, {"powersave", "Power saving"}}, "",
     "On laptops and PCs with two graphics cards: which one games use. Some games pick the slow built-in one by themselves "
     "— High performance fixes that. A game's own Graphics Card setting wins."},
};

Json default_state() {
    Json state = Json::object();
    // Dereferences the default unchecked, so every table entry must carry one, even if it is just
    // false.
    for (const auto& feature : FEATURES) state[feature.id] = *feature.default_choice;
    return state;
}

// Tests only what can rule a feature out and otherwise reports it available. That covers the frame
// limit, which has no requirement, and also any id not named here.
Availability availability(std::string_view feature, const Context& context) {
    const Vendor vendor = context.vendor;
    if (feature == "overlay" && !has_tool(context, "mangohud")) {
        const auto gap = context.tool_gaps.find("mangohud");
        // A recorded gap explains why a partly installed tool fails, which helps more than the
        // general advice to install it.
        return {false, gap != context.tool_gaps.end() ? gap->second : "Needs MangoHud — see Settings → Optional tools."};
    }
    if (feature == "sharpening" && !has_tool(context, "vkbasalt")) return {false, "Needs vkBasalt — see Settings → Optional tools."};
    if (feature == "low_latency") {
        if (vendor == Vendor::nvidia) return {};
        if (vendor == Vendor::amd || vendor == Vendor::intel) {
            // Either the layer itself or a Proton build that includes it is enough.
            if (has_tool(context, "low_latency_layer") || has_tool(context, "ge_or_cachy")) return {};
            return {false, "Needs GE-Proton or Proton-CachyOS (they include low_latency_layer), or low_latency_layer installed."};
        }
        return {false, "Unknown GPU."};
    }
    if (feature == "gpu" && context.gpu_targets.size() < 2) return {false, "Only for computers with two graphics cards."};
    if (feature == "upscaler") {
        // The generation test applies to AMD alone; NVIDIA and Intel pass without a look at the
        // card's name.
        if (vendor == Vendor::amd && launch::amd_generation(context.gpu_name) == "old") {
            return {false, "FSR 4 needs a Radeon RX 6000 or newer card."};
        }
        if (vendor == Vendor::unknown) return {false, "Unknown GPU."};
    }
    return {};
}

// Appends variables feature by feature in a fixed order. With only "frame_limit": 60 stored, the
// other defaults are all off or automatic, so the result is the DXVK cap entries and the VKD3D
// rate "60".
Layer build_layer(const Json& state, const Context& context) {
    const Json choices = overlaid(state);
    const auto available = [&](const char* feature) { return availability(feature, context).available; };
    Layer layer;
    if (const auto fps = frame_limit(choices["frame_limit"], context)) {
        // DXVK and VKD3D translate different DirectX versions, so the cap is given to both to
        // cover DirectX 12 games as well as older ones.
        add(layer.env, values::DXVK_CONFIG, values::dxvk_cap_entries(*fps));
        add(layer.env, values::VKD3D_FRAME_RATE, std::to_string(*fps));
    }
    const std::string overlay = text_of(choices["overlay"]);
    // Availability is checked again here because a stored choice can outlast the tool it needs.
    if (OVERLAY_CONFIG.count(overlay) && available("overlay")) {
        add(layer.env, "MANGOHUD", "1");
        add(layer.env, "MANGOHUD_CONFIG", OVERLAY_CONFIG.at(overlay));
    }
    const std::string sharpening = text_of(choices["sharpening"]);
    if (SHARPENING_STRENGTH.count(sharpening) && available("sharpening")) {
        add(layer.env, values::VKBASALT_SWITCH, "1");
        // vkBasalt opens the path as it is given; the value is quoted when it is written, so a
        // folder with a space in it serves as well as any other.
        if (context.config_dir) add(layer.env, values::VKBASALT_CONFIG, (*context.config_dir / vkbasalt_file_name(sharpening)).string());
    }
    if (on(choices["low_latency"]) && available("low_latency")) add_low_latency(layer.env, context.vendor);
    if (on(choices["upscaler"]) && available("upscaler")) add_vendor_upscaler(layer.env, context.vendor);
    if (const GpuTarget* role = card_role(choices["gpu"], context); role && available("gpu")) {
        for (auto& pair : values::gpu_env(role->target)) layer.env.push_back(std::move(pair));
    }
    return layer;
}

// Builds each level's name and compares, rather than cutting the level out of the name.
// "vkbasalt-medium.conf" matches medium and gives the text for strength 0.5; a name with a folder
// in front matches nothing.
std::optional<std::string> vkbasalt_file_content(std::string_view file_name) {
    for (const auto& [level, strength] : SHARPENING_STRENGTH) {
        if (vkbasalt_file_name(level) == file_name) return values::cas_file_text(strength);
    }
    return std::nullopt;
}

// Works on its own copy of the layer and leaves the wrapper words alone.
Layer without_card_choice(Layer layer) {
    std::erase_if(layer.env, [](const auto& pair) { return values::is_card_variable(pair.first); });
    return layer;
}

// Repeats the conditions of build_layer, so a change to when a feature applies has to be made in
// both for the summary to match what games receive.
std::vector<std::string> describe(const Json& state, const Context& context) {
    const Json choices = overlaid(state);
    const auto available = [&](const char* feature) { return availability(feature, context).available; };
    std::vector<std::string> lines;
    if (const auto fps = frame_limit(choices["frame_limit"], context)) lines.push_back(std::to_string(*fps) + " FPS cap");
    const std::string overlay = text_of(choices["overlay"]);
    if (OVERLAY_CONFIG.count(overlay) && available("overlay")) lines.push_back(overlay == "fps" ? "FPS overlay" : "Detailed overlay");
    const std::string sharpening = text_of(choices["sharpening"]);
    if (SHARPENING_STRENGTH.count(sharpening) && available("sharpening")) {
        // Capitalises the first letter, turning "light" into "Light sharpening". The arithmetic
        // holds because the lookup above admits only the table's lowercase, non-empty keys.
        lines.push_back(static_cast<char>(sharpening[0] - 'a' + 'A') + sharpening.substr(1) + " sharpening");
    }
    if (on(choices["low_latency"]) && available("low_latency")) lines.emplace_back("Low latency");
    if (on(choices["upscaler"]) && available("upscaler")) lines.emplace_back("Newest upscaler");
    if (const GpuTarget* role = card_role(choices["gpu"], context); role && available("gpu")) lines.push_back(role->label);
    return lines;
}

std::vector<Choice> frame_limit_choices(const Context& context, const std::optional<std::string>& current) {
    // A set keeps the rates sorted and free of duplicates: a screen offering 75 and 144 adds 75
    // between 60 and 90, while 144 is already there.
    std::set<int> rates(FRAME_RATE_STEPS.begin(), FRAME_RATE_STEPS.end());
    for (const int rate : context.screen_rates) {
        if (rate > 0) rates.insert(rate);
    }
    if (current) {
        // Keeps a custom rate such as 72 in the list, so the current setting still has an entry to
        // select. "off" and "monitor" are not numbers and add nothing.
        if (const auto number = whole_number(*current); number && *number > 0) rates.insert(*number);
    }
    std::vector<Choice> out = {{"off", "Off"}};
    // The monitor entry is offered only when its rate is known, since frame_limit could not turn
    // it into a number otherwise.
    if (context.refresh_hz) {
        const std::string which = context.screens > 1 ? "main monitor" : "monitor";
        out.push_back({"monitor", "Match my " + which + " (" + std::to_string(*context.refresh_hz) + " FPS)"});
    }
    for (const int rate : rates) out.push_back({std::to_string(rate), std::to_string(rate) + " FPS"});
    return out;
}

}  // namespace kestrune::launch::global_features
