/*
 * Checks how a JSON state of global features and a description of the machine become environment
 * variables. The tests fill a context with the vendor, tools, monitor rates and folders, then hand
 * it with a state to build_layer for the variables, describe for the short summary lines and
 * availability for the reason a feature cannot be used. A choice the machine cannot honour adds
 * nothing to the layer and raises no error. Building a layer writes no files; where a variable
 * names one, a separate launch_files step creates it from the finished environment.
 */
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch_files.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace test_global_features {

namespace fs = std::filesystem;
namespace gf = kestrune::launch::global_features;
namespace launch_files = kestrune::launch::launch_files;
using gf::Json;
using testing_support::read_file;
using testing_support::TempDir;
using Env = kestrune::launch::values::Env;
using Lines = std::vector<std::string>;

namespace {

using kestrune::system::gpu_detect::Vendor;

// Sets just the vendor and card name and leaves every other field at the context's defaults, so a
// test must add the tools, rates or folders its feature depends on.
gf::Context machine(Vendor vendor, const std::string& name = "") {
    gf::Context context;
    context.vendor = vendor;
    context.gpu_name = name;
    return context;
}

// Keeps the order of the choices, so comparing the result checks their position in the list as
// well as their presence.
std::vector<std::string> keys(const std::vector<gf::Choice>& choices) {
    std::vector<std::string> out;
    for (const auto& choice : choices) out.push_back(choice.key);
    return out;
}

}  // namespace

TEST(GlobalFeatures, DefaultsInTableOrder) {
    EXPECT_EQ(gf::default_state(), Json::parse(R"({"frame_limit": "off", "overlay": "off", "sharpening": "off",
                                                   "low_latency": false, "upscaler": false, "gpu": "auto"})"));
    // A feature missing from the state counts as not chosen, so an empty object is valid input.
    EXPECT_TRUE(gf::build_layer(Json::object(), machine(Vendor::amd)).env.empty());
}

TEST(GlobalFeatures, FrameLimitMatchingTheMonitor) {
    auto context = machine(Vendor::amd);
    context.refresh_hz = 165;
    const Json state = {{"frame_limit", "monitor"}};
    EXPECT_EQ(gf::build_layer(state, context).env, (Env{{"DXVK_CONFIG", "dxgi.maxFrameRate=165;d3d9.maxFrameRate=165"}, {"VKD3D_FRAME_RATE", "165"}}));
    EXPECT_EQ(gf::describe(state, context), (Lines{"165 FPS cap"}));
    // With no known refresh rate, "monitor" has no number to resolve to, so both the variables and
    // the summary line disappear.
    context.refresh_hz.reset();
    EXPECT_TRUE(gf::build_layer(state, context).env.empty());
    EXPECT_TRUE(gf::describe(state, context).empty());
    // "fast" is neither a known word nor a number and is dropped. "60" needs no monitor, so it
    // still yields both DXVK_CONFIG and VKD3D_FRAME_RATE.
    EXPECT_TRUE(gf::build_layer({{"frame_limit", "fast"}}, context).env.empty());
    EXPECT_EQ(gf::build_layer({{"frame_limit", "60"}}, context).env.size(), 2u);
}

TEST(GlobalFeatures, FrameLimitChoicesKeepScreenRatesAndTheCurrentPick) {
    auto context = machine(Vendor::amd);
    context.refresh_hz = 144;
    context.screens = 2;
    // The rates are merged into the standard list in numeric order: 75 is new, 144 is already
    // there and must not appear twice, and 0 is no usable rate. The current pick, 100, is inserted
    // as well, so a stored value stays selectable.
    context.screen_rates = {75, 144, 0};
    const auto choices = gf::frame_limit_choices(context, "100");
    EXPECT_EQ(keys(choices), (std::vector<std::string>{"off", "monitor", "30", "60", "75", "90", "100", "120", "144", "165", "240"}));
    EXPECT_EQ(choices[1].text, "Match my main monitor (144 FPS)");
    EXPECT_EQ(choices[6].text, "100 FPS");
    context.screens = 1;
    context.screen_rates.clear();
    context.refresh_hz.reset();
    // Without 75, 100 and the monitor entry, the eleven keys above shrink to eight: off, 30, 60,
    // 90, 120, 144, 165 and 240.
    EXPECT_EQ(keys(gf::frame_limit_choices(context, std::nullopt)).size(), 8u);
    context.refresh_hz = 60;
    EXPECT_EQ(gf::frame_limit_choices(context, "monitor")[1].text, "Match my monitor (60 FPS)");
}

TEST(GlobalFeatures, OverlayNeedsMangoHud) {
    auto context = machine(Vendor::nvidia);
    const Json state = {{"overlay", "detailed"}};
    EXPECT_TRUE(gf::build_layer(state, context).env.empty());
    EXPECT_EQ(gf::availability("overlay", context).reason, "Needs MangoHud — see Settings → Optional tools.");
    // The state is unchanged; marking the tool as present is enough to make the same choice take
    // effect.
    context.tools["mangohud"] = true;
    EXPECT_EQ(gf::build_layer(state, context).env,
              (Env{{"MANGOHUD", "1"}, {"MANGOHUD_CONFIG", "cpu_temp,gpu_temp,gpu_power,vram,ram,frame_timing"}}));
    EXPECT_EQ(gf::describe(state, context), (Lines{"Detailed overlay"}));
}

// The layer only names the vkBasalt file; the save that writes the layer creates it.
TEST(GlobalFeatures, SharpeningNamesItsFileInAnyFolder) {
    TempDir tmp;
    auto context = machine(Vendor::amd);
    context.tools["vkbasalt"] = true;
    context.config_dir = tmp / "conf";
    const Json state = {{"sharpening", "light"}};
    const std::string file = (tmp / "conf" / "vkbasalt-light.conf").string();
    const auto layer = gf::build_layer(state, context);
    EXPECT_EQ(layer.env, (Env{{"ENABLE_VKBASALT", "1"}, {"VKBASALT_CONFIG_FILE", file}}));
    // Not even the folder may exist yet, since building a layer must leave the disk alone.
    EXPECT_FALSE(fs::exists(tmp / "conf"));
    // The file to create is found from the layer's own variables, and its strength follows from
    // its name: "light" becomes casSharpness 0.3.
    launch_files::create_missing(launch_files::needed(layer.env, {tmp / "conf", tmp / "logs"}));
    EXPECT_EQ(read_file(file), "effects = cas\ncasSharpness = 0.3\n");
    EXPECT_EQ(gf::describe(state, context), (Lines{"Light sharpening"}));

    // A folder with a space in it is named like any other: the chosen strength reaches vkBasalt.
    context.config_dir = tmp / "with space";
    const auto spaced = gf::build_layer({{"sharpening", "strong"}}, context);
    const std::string spaced_file = (tmp / "with space" / "vkbasalt-strong.conf").string();
    EXPECT_EQ(spaced.env, (Env{{"ENABLE_VKBASALT", "1"}, {"VKBASALT_CONFIG_FILE", spaced_file}}));
    launch_files::create_missing(launch_files::needed(spaced.env, {tmp / "with space", tmp / "logs"}));
    EXPECT_EQ(read_file(spaced_file), "effects = cas\ncasSharpness = 0.8\n");
    EXPECT_EQ(gf::vkbasalt_file_content("vkbasalt-strong.conf"), "effects = cas\ncasSharpness = 0.8\n");
    // Without a config folder there is no path to name, so vkBasalt is switched on but
    // VKBASALT_CONFIG_FILE is left out.
    context.config_dir.reset();
    EXPECT_EQ(gf::build_layer({{"sharpening", "medium"}}, context).env, (Env{{"ENABLE_VKBASALT", "1"}}));
}

TEST(GlobalFeatures, VkbasaltFileNamesAndContents) {
    struct Case {
        std::string name;
        std::optional<std::string> content;
    };
    // The whole name must match one of the three strengths. "off" is a valid setting but has no
    // file, and a trailing ".bak" is enough to make a name unknown.
    const std::vector<Case> cases = {
        {"vkbasalt-light.conf", "effects = cas\ncasSharpness = 0.3\n"},
        {"vkbasalt-medium.conf", "effects = cas\ncasSharpness = 0.5\n"},
        {"vkbasalt-strong.conf", "effects = cas\ncasSharpness = 0.8\n"},
        {"vkbasalt-off.conf", std::nullopt},
        {"vkbasalt-ultra.conf", std::nullopt},
        {"vkbasalt.conf", std::nullopt},
        {"vkbasalt-light.conf.bak", std::nullopt},
        {"kestrune-cas-35.conf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(gf::vkbasalt_file_content(c.name), c.content) << c.name;
}

TEST(GlobalFeatures, LowLatencyPerVendor) {
    const Json state = {{"low_latency", true}};
    auto intel = machine(Vendor::intel);
    EXPECT_FALSE(gf::availability("low_latency", intel).available);
    EXPECT_EQ(gf::availability("low_latency", intel).reason,
              "Needs GE-Proton or Proton-CachyOS (they include low_latency_layer), or low_latency_layer installed.");
    // One flag covers both Proton builds. NVIDIA, below, gets its variable with no tool present.
    intel.tools["ge_or_cachy"] = true;
    EXPECT_EQ(gf::build_layer(state, intel).env, (Env{{"LOW_LATENCY_LAYER", "1"}, {"LOW_LATENCY_LAYER_REFLEX", "1"}}));
    EXPECT_EQ(gf::build_layer(state, machine(Vendor::nvidia)).env, (Env{{"DXVK_NVAPI_VKREFLEX", "1"}}));
    EXPECT_EQ(gf::availability("low_latency", machine(Vendor::unknown)).reason, "Unknown GPU.");
}

TEST(GlobalFeatures, UpscalerPerVendorAndGeneration) {
    const Json state = {{"upscaler", true}};
    // On AMD the card name decides: RX 6800 XT passes and RX 580 does not. Intel and NVIDIA are
    // accepted here with an empty name.
    EXPECT_EQ(gf::build_layer(state, machine(Vendor::amd, "AMD Radeon RX 6800 XT")).env, (Env{{"PROTON_FSR4_UPGRADE", "1"}}));
    EXPECT_EQ(gf::availability("upscaler", machine(Vendor::amd, "AMD Radeon RX 580")).reason, "FSR 4 needs a Radeon RX 6000 or newer card.");
    EXPECT_TRUE(gf::build_layer(state, machine(Vendor::amd, "AMD Radeon RX 580")).env.empty());
    EXPECT_EQ(gf::build_layer(state, machine(Vendor::intel)).env, (Env{{"PROTON_XESS_UPGRADE", "1"}}));
    EXPECT_EQ(gf::describe(state, machine(Vendor::nvidia)), (Lines{"Newest upscaler"}));
    EXPECT_EQ(gf::availability("upscaler", machine(Vendor::unknown)).reason, "Unknown GPU.");
}

TEST(GlobalFeatures, GraphicsCardOnlyWithTwoCards) {
    auto context = machine(Vendor::intel);
    const Json state = {{"gpu", "performance"}};
    // A single target is not a choice between cards, so the feature stays unavailable until
    // "powersave" is filled in too.
    context.gpu_targets["performance"] = {"nvidia", "GeForce RTX 4060 for games"};
    EXPECT_EQ(gf::availability("gpu", context).reason, "Only for computers with two graphics cards.");
    EXPECT_TRUE(gf::build_layer(state, context).env.empty());
    context.gpu_targets["powersave"] = {"8086:a7a0", "Iris Xe for games"};
    EXPECT_EQ(gf::build_layer(state, context).env.size(), 3u);
    // The target's first field becomes the DRI_PRIME value with "!" appended, while its second
    // field is the text describe returns.
    EXPECT_EQ(gf::build_layer({{"gpu", "powersave"}}, context).env, (Env{{"DRI_PRIME", "8086:a7a0!"}}));
    EXPECT_EQ(gf::describe(state, context), (Lines{"GeForce RTX 4060 for games"}));
    // The card was the only feature switched on, so removing its variables must leave an empty
    // layer.
    EXPECT_TRUE(gf::without_card_choice(gf::build_layer(state, context)).env.empty());
}

TEST(GlobalFeatures, LayerFollowsTheFeatureOrder) {
    TempDir tmp;
    gf::Context context = machine(Vendor::nvidia);
    context.tools = {{"mangohud", true}, {"vkbasalt", true}};
    context.config_dir = tmp.path();
    // The keys are deliberately out of order: the result must still run frame limit, overlay,
    // upscaler. "auto" and the unrecognised key add nothing, nor does sharpening, whose tool is
    // present but which the state does not mention.
    const Json state = {{"gpu", "auto"}, {"upscaler", true}, {"overlay", "fps"}, {"frame_limit", "144"}, {"unknown", 1}};
    const auto layer = gf::build_layer(state, context);
    EXPECT_EQ(layer.env, (Env{{"DXVK_CONFIG", "dxgi.maxFrameRate=144;d3d9.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}, {"MANGOHUD", "1"},
                              {"MANGOHUD_CONFIG", "fps_only"}, {"PROTON_DLSS_UPGRADE", "1"}}));
    EXPECT_TRUE(layer.prefixes.empty());
    EXPECT_EQ(gf::describe(state, context), (Lines{"144 FPS cap", "FPS overlay", "Newest upscaler"}));
}

}  // namespace test_global_features
