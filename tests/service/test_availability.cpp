// What may be switched on for which game and why not, clashes, recommendations, launcher
// switches and the global layer per runtime.

#include "kestrune/service/availability.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/recommendation.h"
#include "kestrune/service/service.h"
#include "kestrune/launch/state.h"
#include "support/home_fixtures.h"
#include "support/sysfs_fixtures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace test_availability {

namespace {

using namespace testing_support;
using kestrune::service::Service;
using kestrune::launch::ToolVendor;
using Json = nlohmann::ordered_json;
using namespace std::string_literals;

// The tests' example of a program that runs natively on Linux, with neither Proton nor Wine.
const std::string NATIVE_TOOL = "shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL);

// Adds options to the data folder's database before the service reads it.
void add_options(const fs::path& data_dir, const Json& extra) {
    Json db = Json::parse(read_file(data_dir / "launch_options.json"));
    // An id the database already has is replaced by the new definition, and all other entries are
    // written back as they were read.
    for (const auto& [id, definition] : extra.items()) db["launch_options"][id] = definition;
    write_file(data_dir / "launch_options.json", db.dump(2));
}

// Keeps the order of the layer. The tests compare whole vectors, so a changed order fails them
// just as a missing name does.
std::vector<std::string> env_names(const kestrune::launch::global_features::Layer& layer) {
    std::vector<std::string> out;
    for (const auto& [name, value] : layer.env) out.push_back(name);
    return out;
}

// A home, a graphics setup and a set of installed programs, all in a temporary folder. Each call
// of service() or core() builds a new object over the same data folder, so a core made later sees
// what an earlier service saved.
struct FakeMachine {
    // Declared first because the other members lie in its folder: it is built before them and
    // destroyed after them.
    FixtureEnvironment env;
    // Null for "none" and for any name the constructor does not know.
    std::unique_ptr<FakeSysfs> sysfs;
    // The one folder searched for programs, so what is installed on the tester's machine changes
    // no result.
    fs::path bin;

    // `gpu`: "amd" (an APU and a separate Radeon), "hybrid-nvidia" (Intel + NVIDIA) or "none".
    explicit FakeMachine(const std::string& gpu = "none", const std::vector<std::string>& programs = {}) {
        make_three_launcher_home(env.home());
        if (gpu == "amd") sysfs = std::make_unique<FakeSysfs>(amd_apu_with_card(env.root() / "sys"));
        if (gpu == "hybrid-nvidia") sysfs = std::make_unique<FakeSysfs>(intel_nvidia_laptop(env.root() / "sys"));
        bin = env.root() / "bin";
        fs::create_directories(bin);
        for (const auto& program : programs) fake_tool(bin, program);
    }
    std::unique_ptr<Service> service() const {
        // Without a fake card the path leads nowhere, which keeps the real graphics card of the
        // tester's machine out of the answers.
        auto environment = quiet_environment(sysfs ? sysfs->drm() : fs::path("/nonexistent/drm"));
        environment.which = lookup_in(bin);
        environment.layer_dirs = {tool_layers(bin)};
        return std::make_unique<Service>(env.data_dir(), environment);
    }
    // The service's shared state alone, for the answers given for no particular game.
    std::unique_ptr<kestrune::service::Core> core() const {
        // Must stay the same setup as in service(): tests compare the answers of both for one
        // machine.
        auto environment = quiet_environment(sysfs ? sysfs->drm() : fs::path("/nonexistent/drm"));
        environment.which = lookup_in(bin);
        environment.layer_dirs = {tool_layers(bin)};
        return std::make_unique<kestrune::service::Core>(env.data_dir(), environment);
    }
};

TEST(ServiceAvailability, ToolCarriedByTheGamesProton) {
    FakeMachine machine("amd");
    const auto service = machine.service();
    // 570 runs GE-Proton (mapping), 1091500 Steam's default Valve Proton.
    EXPECT_EQ(service->editor("570").proton_for().vendor, ToolVendor::ge);
    EXPECT_EQ(service->editor("1091500").proton_for().vendor, ToolVendor::valve);

    EXPECT_TRUE(service->editor("570").tool_ok("anti_lag"));
    EXPECT_TRUE(service->editor("570").usable_for("anti_lag"));
    EXPECT_EQ(service->editor("570").why_not("anti_lag"), "");

    // Expected twice: for a game whose Proton does not carry the layer, and when no game is given.
    const std::string needs = "Needs GE-Proton or Proton-CachyOS (they include low_latency_layer), or install "
                              "low_latency_layer — see Settings → Optional tools.";
    EXPECT_FALSE(service->editor("1091500").usable_for("anti_lag"));
    EXPECT_EQ(service->editor("1091500").why_not("anti_lag"), needs);
    // Without a game there is no Proton that could carry it.
    const auto core = machine.core();
    EXPECT_FALSE(kestrune::service::usable_for(*core, "anti_lag", nullptr));
    EXPECT_EQ(kestrune::service::why_not(*core, "anti_lag", nullptr), needs);
    // A tool no Proton build carries; a missing program is named before that.
    EXPECT_EQ(service->editor(NATIVE_TOOL).why_not("anti_lag_native"), "Needs low_latency_layer — see Settings → Optional tools.");
    EXPECT_EQ(service->editor("570").why_not("mangohud"), "Needs 'mangohud' — see Settings → Optional tools.");
}

TEST(ServiceAvailability, ReasonsInOrder) {
    FakeMachine machine;
    // Both options must be in the file before machine.service() reads it. "steam_only" is bound to
    // one launcher by only_sources; "gone" has a text under "obsolete", which turns up in the
    // middle of its reason below.
    add_options(machine.env.data_dir(), {{"steam_only", {{"label", "Steam only"}, {"env_vars", {{"SOME_FIX", "1"}}}, {"only_sources", {"steam"}}}},
                                         {"gone", {{"env_vars", {{"OLD", "1"}}}, {"obsolete", "Nobody needs it."}}}});
    const auto service = machine.service();

    // An id that is not in the database gets an answer like any other option, not an exception,
    // with or without a game.
    EXPECT_EQ(service->editor("570").why_not("no_such_option"), "Not available on this system.");
    EXPECT_FALSE(service->editor("570").usable("no_such_option"));
    EXPECT_FALSE(kestrune::service::fits_game(*machine.core(), "no_such_option", nullptr));

    // The launcher rule comes before the runtime one, even where the runtime would fit.
    EXPECT_FALSE(service->editor("heroic:gog:1207664663").fits_game("steam_only"));
    EXPECT_EQ(service->editor("heroic:gog:1207664663").why_not("steam_only"), "Not needed here — Proton already has this on.");
    EXPECT_TRUE(service->editor("570").fits_game("steam_only"));
    EXPECT_TRUE(service->editor("570").usable_for("steam_only"));

    // A Proton variable on a native game, a Windows variable on a Linux game.
    EXPECT_EQ(service->editor(NATIVE_TOOL).why_not("proton_log"), "Only for Windows games — this one runs natively on Linux.");
    // The same option is refused on the native program and on this game for different reasons: the
    // first is no Windows game, the second is one but runs with plain Wine. lutris:1 and the
    // question without a game pass.
    EXPECT_EQ(service->editor("heroic:gog:1207664663").why_not("proton_log"), "Only works when the game runs with Proton, not plain Wine.");
    EXPECT_TRUE(service->editor("lutris:1").fits_game("proton_log"));
    EXPECT_TRUE(kestrune::service::fits_game(*machine.core(), "proton_log", nullptr));

    EXPECT_EQ(service->editor("570").why_not("gone"), "No longer needed — Nobody needs it. You can turn it off.");
    EXPECT_FALSE(service->editor("570").usable_for("gone"));

    // Lutris keeps Wine quiet by itself; the option would write nothing a Lutris game reads.
    EXPECT_FALSE(service->editor("lutris:1").fits_game("wine_debug_off"));
    EXPECT_EQ(service->editor("lutris:1").why_not("wine_debug_off"),
              "Lutris already keeps Wine's debug messages off (its Output debugging info setting).");
    EXPECT_TRUE(service->editor("heroic:gog:1207664663").fits_game("wine_debug_off"));
}

TEST(ServiceRecommendations, ProfileTextOnThisMachine) {
    // The Cyberpunk profile recommends "MESA_SHADER_CACHE_MAX_SIZE=10G gamemoderun %command%
    // --launcher-skip" on AMD; GameMode is not installed here.
    FakeMachine amd("amd");
    const auto service = amd.service();
    EXPECT_EQ(service->editor("1091500").recommended(), (std::vector<std::string>{"mesa_shader_cache_10g", "skip_launcher"}));
    EXPECT_TRUE(service->editor("1091500").has_recommendation());

    FakeMachine with_gamemode("amd", {"gamemoderun"});
    // The ids follow the profile's text: the variable, then the wrapper, then the argument after
    // %command%. With the program installed, "gamemode" therefore appears in the middle, not at
    // the end.
    EXPECT_EQ(with_gamemode.service()->editor("1091500").recommended(),
              (std::vector<std::string>{"mesa_shader_cache_10g", "gamemode", "skip_launcher"}));

    EXPECT_FALSE(service->editor("620").has_recommendation());  // no profile
    // Without a profile the state equals a default one, so a caller gets an empty state and no
    // error.
    EXPECT_TRUE(service->editor("620").recommended_state() == kestrune::launch::GameState{});
}

TEST(ServiceRecommendations, ValuesAndGamescopeThatDoNotApplyHereAreDropped) {
    struct Case {
        std::string gpu;
        std::vector<std::string> programs;
        // Whether the profile's present mode is expected to survive on this machine; `gamescope`
        // says the same for the gamescope part.
        bool present_mode;
        bool gamescope;
    };
    const Case cases[] = {
        {"hybrid-nvidia", {}, false, false},  // NVIDIA primary: Mesa's variable does nothing
        {"amd", {}, true, false},
        {"amd", {"gamescope"}, true, true},
    };
    for (const auto& c : cases) {
        // A new machine for each case, since its programs and the profile have to be in place
        // before the service is made.
        FakeMachine machine(c.gpu, c.programs);
        // Gives 620 a profile, which the fixtures lack. Its text mixes a present mode, a card
        // choice, a vkBasalt sharpening file and a gamescope size, so each can be kept or dropped
        // on its own.
        write_file(machine.env.data_dir() / "profiles" / "portal_2.json",
                   R"({"app_id": "620", "name": "Portal 2", "recommended": "MESA_VK_WSI_PRESENT_MODE=mailbox )"
                   R"(DRI_PRIME=1002:744c! VKBASALT_CONFIG_FILE=/x/cas-50.conf ENABLE_VKBASALT=1 gamescope -W 1920 -H 1080 -- %command%"})");
        const auto service = machine.service();
        const auto state = service->editor("620").recommended_state();
        EXPECT_FALSE(state.values.gpu) << c.gpu;  // a card choice is personal
        EXPECT_EQ(state.values.present_mode.has_value(), c.present_mode) << c.gpu;
        EXPECT_EQ(state.gamescope.has_value(), c.gamescope) << c.gpu;
        EXPECT_FALSE(state.values.sharpness) << c.gpu;  // no vkBasalt, Valve's Proton
    }
}

TEST(ServiceRecommendations, NothingUsableMeansNoRecommendation) {
    FakeMachine machine;
    // Here "recommended" is a list of ids, where the test above uses a launch string; both forms
    // are read. One id is known but its program is not installed, the other is in no database.
    write_file(machine.env.data_dir() / "profiles" / "portal_2.json",
               R"({"app_id": "620", "name": "Portal 2", "recommended": ["mangohud", "no_such_option"]})");
    const auto service = machine.service();
    // The profile itself is found, so the empty result below comes from dropping both of its
    // entries.
    EXPECT_TRUE(service->library_view().has_profile("620"));
    EXPECT_TRUE(service->editor("620").recommended().empty());
    EXPECT_FALSE(service->editor("620").has_recommendation());
}

TEST(ServiceConflicts, ClashesInTheOrderGiven) {
    FakeMachine machine;
    const auto service = machine.service();
    struct Case {
        std::string option;
        std::vector<std::string> enabled;
        // In the order of `enabled`. In the first case "gamemode" does not clash and "dx11_mode"
        // is the option itself, so "dx12_mode" and "vulkan_mode" remain, in that order.
        std::vector<std::string> clashing;
    };
    const Case cases[] = {
        {"dx11_mode", {"dx12_mode", "gamemode", "vulkan_mode", "dx11_mode"}, {"dx12_mode", "vulkan_mode"}},
        {"dxvk_hud_fps", {"dxvk_hud_full"}, {"dxvk_hud_full"}},            // same variable, other value
        {"mod_dinput8", {"mod_winmm", "wine_debug_off"}, {}},             // DLL overrides combine
        {"single_queue", {"vkd3d_no_dxr"}, {}},                            // so do VKD3D flags
        {"dxvk_hdr", {"wined3d"}, {"wined3d"}},                            // only the other side names it
        {"nvidia_shader_cache_10g", {"mesa_shader_cache_10g"}, {}},
        {"no_such_option", {"dx12_mode"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(service->editor("570").conflicts(c.option, c.enabled), c.clashing) << c.option;
}

TEST(ServiceNativeSwitches, PerLauncherAndGameModeWrapper) {
    FakeMachine plain("none", {"gamemoderun"});
    auto service = plain.service();
    using Set = std::set<std::string>;
    // Which of the launcher's own switches can stand for an option. Steam games and shortcuts have
    // none, so their sets below are empty.
    EXPECT_EQ(service->editor("heroic:gog:1207664663").native_capable(), (Set{"gamemode", "mangohud", "nvapi", "proton_wayland"}));
    EXPECT_EQ(service->editor("lutris:1").native_capable(), (Set{"gamemode", "mangohud"}));
    EXPECT_TRUE(service->editor("570").native_capable().empty());
    EXPECT_TRUE(service->editor(NATIVE_TOOL).native_capable().empty());
    EXPECT_TRUE(kestrune::service::native_capable(*plain.core(), nullptr).empty());  // no particular game

    // With "game-performance" installed GameMode is written as that wrapper instead.
    FakeMachine performance("none", {"game-performance", "gamemoderun"});
    // gamemoderun is installed on this machine too, yet "gamemode" leaves both sets:
    // game-performance goes first when both are there.
    service = performance.service();
    EXPECT_EQ(service->editor("heroic:gog:1207664663").native_capable(), (Set{"mangohud", "nvapi", "proton_wayland"}));
    EXPECT_EQ(service->editor("lutris:1").native_capable(), (Set{"mangohud"}));
}

TEST(ServiceGlobalLayer, KeptPerRuntime) {
    FakeMachine machine("amd", {"mangohud"});
    auto service = machine.service();
    auto global = service->global_features();
    // The s suffix makes a std::string of the literal. A choice may also be a bool, as for the
    // upscaler below.
    global.set_choice("frame_limit", "60"s);
    global.set_choice("overlay", "fps"s);
    global.set_choice("upscaler", true);

    using Names = std::vector<std::string>;
    // The layer for a game that runs with Proton, in its own order. The shorter lists below are
    // this one with the names left out that the runtime has no use for.
    const Names all = {"DXVK_CONFIG", "VKD3D_FRAME_RATE", "MANGOHUD", "MANGOHUD_CONFIG", "PROTON_FSR4_UPGRADE"};
    EXPECT_EQ(env_names(service->global_features().global_layer()), all);
    EXPECT_EQ(env_names(*service->editor("570").layer()), all);                     // Proton
    const auto core = machine.core();
    EXPECT_EQ(env_names(*kestrune::service::layer_for_game(*core, nullptr, kestrune::service::global_layer(*core))), all);  // no particular game
    // Plain Wine loses only the PROTON_ variable. The native programs below lose the DXVK and
    // VKD3D ones as well and keep just MangoHud's.
    EXPECT_EQ(env_names(*service->editor("heroic:gog:1207664663").layer()),          // plain Wine
              (Names{"DXVK_CONFIG", "VKD3D_FRAME_RATE", "MANGOHUD", "MANGOHUD_CONFIG"}));
    EXPECT_EQ(env_names(*service->editor(NATIVE_TOOL).layer()), (Names{"MANGOHUD", "MANGOHUD_CONFIG"}));
    EXPECT_EQ(env_names(*service->editor("lutris:2").layer()), (Names{"MANGOHUD", "MANGOHUD_CONFIG"}));

    // Set through one editor and read through new ones, so the choice is kept by the service and
    // not by the editor object.
    service->editor("570").set_uses_global(false);
    EXPECT_FALSE(service->editor("570").layer());
    EXPECT_FALSE(service->editor("570").layer());
    // Taking one game out leaves the global choices themselves untouched.
    EXPECT_EQ(service->global_features().global_summary(), (Names{"60 FPS cap", "FPS overlay", "Newest upscaler"}));
}

TEST(ServiceGlobalLayer, ContextOfThisMachine) {
    FakeMachine machine("hybrid-nvidia");
    const auto service = machine.service();
    const auto context = service->global_features().global_context();
    EXPECT_EQ(context.vendor, service->machine()->gpu.vendor);
    EXPECT_TRUE(context.tools.at("ge_or_cachy"));  // GE-Proton9-20 is installed in Steam
    // Not among the programs of this machine, which was made with none.
    EXPECT_FALSE(context.tools.at("mangohud"));
    EXPECT_EQ(context.config_dir, machine.env.home() / ".config" / "kestrune");
    ASSERT_EQ(context.gpu_targets.size(), 2u);
    // The two targets differ in form: a plain word for the NVIDIA card, and a vendor and device
    // number, as DRI_PRIME takes it, for the other one.
    EXPECT_EQ(context.gpu_targets.at("performance").target, "nvidia");
    EXPECT_EQ(context.gpu_targets.at("performance").label, service->machine()->gpus.front().name + " for games");
    EXPECT_EQ(context.gpu_targets.at("powersave").target, "8086:46a6");
    EXPECT_EQ(context.screens, 0);

    // With the target "nvidia" the choice is written as NVIDIA's three offload variables, and
    // DRI_PRIME is not among them.
    service->global_features().set_choice("gpu", "performance"s);
    EXPECT_EQ(env_names(service->global_features().global_layer()),
              (std::vector<std::string>{"__NV_PRIME_RENDER_OFFLOAD", "__GLX_VENDOR_LIBRARY_NAME", "__VK_LAYER_NV_optimus"}));
}

TEST(ServiceKnownWrappers, FromTheDatabase) {
    FakeMachine machine;
    const auto service = machine.service();
    EXPECT_TRUE(service->options().known_wrapper("gamemoderun"));
    // Upper and lower case do not matter for the name of a wrapper.
    EXPECT_TRUE(service->options().known_wrapper("GameModeRun"));
    EXPECT_TRUE(service->options().known_wrapper("game-performance"));
    // A wrapper that the database does not list is unknown, even though a program of that name
    // exists.
    EXPECT_FALSE(service->options().known_wrapper("strangle"));
}

TEST(ServiceStates, EmptyMeansNothingAtAll) {
    using kestrune::launch::GameState;
    GameState state;
    EXPECT_TRUE(kestrune::launch::is_empty(state));
    // Passed-through data alone does not make a state count as set.
    state.passthrough = Json::object({{"gpu_card", "card1"}});
    EXPECT_TRUE(kestrune::launch::is_empty(state));
    state.extra_post = {"-novid"};
    EXPECT_FALSE(kestrune::launch::is_empty(state));
    // Starts over, so that the last check rests on the FPS limit alone and not on the argument
    // added before.
    state = {};
    state.values.fps_limit = 60;
    EXPECT_FALSE(kestrune::launch::is_empty(state));
}

}  // namespace

}  // namespace test_availability
