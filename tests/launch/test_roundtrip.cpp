// Random states built from the shipped option database compose to a launch string that reads
// back to the same state, with and without a global layer.

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/state.h"
#include "support/launch_fixtures.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace test_roundtrip {

namespace launch = kestrune::launch;
namespace gf = kestrune::launch::global_features;
using launch::GameState;
using launch::Json;
using launch::OptionDb;
using launch::OptionDef;
namespace fs = std::filesystem;

namespace {

OptionDb shipped_definitions() {
    const OptionDb db = launch::load_option_db(testing_support::shipped_data_dir() / "launch_options.json").options;
    kestrune::system::gpu_detect::GpuInfo gpu;
    gpu.vendor = kestrune::system::gpu_detect::Vendor::amd;
    gpu.name = "AMD Radeon RX 7800 XT";
    const auto lookup = [](std::string_view name) -> std::optional<fs::path> {
        if (name == "game-performance") return std::nullopt;
        return fs::path("/usr/bin") / name;
    };
    return launch::adapt_options_to_system(db, lookup, gpu, fs::path("/tmp/proton-logs"));
}

// Variables that the valued settings read; options setting them read back as values instead.
bool value_variable(const std::string& name) {
    static const std::set<std::string> names = {"DXVK_CONFIG", "VKD3D_FRAME_RATE", "DXVK_FRAME_RATE", "MESA_VK_WSI_PRESENT_MODE",
                                                "ENABLE_VKBASALT", "VKBASALT_CONFIG_FILE"};
    return names.count(name) || kestrune::launch::values::is_card_variable(name);
}

struct Generator {
    const OptionDb& defs;
    std::mt19937 random;

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    }
    bool coin(int percent = 50) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; }
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::vector<std::string> variables(const OptionDef& d) {
        std::vector<std::string> out;
        for (const auto& [name, value] : d.env) out.push_back(name);
        return out;
    }
    const OptionDef& option(const std::string& id) const { return *defs.find(id); }

    // Options that do not clash: no shared variable, argument or wrapper, no declared conflict.
    std::vector<std::string> options() {
        std::vector<std::string> ids;
        for (const auto& d : defs.all()) ids.push_back(d.id);
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<std::string> chosen;
        std::set<std::string> used;
        const int wanted = number(0, 8);
        for (const auto& id : ids) {
            if (static_cast<int>(chosen.size()) >= wanted) break;
            const OptionDef& d = option(id);
            std::vector<std::string> claims = variables(d);
            if (std::any_of(claims.begin(), claims.end(), value_variable)) continue;
            for (const auto& word : launch::split_tokens(d.game_args)) claims.push_back("arg:" + word);
            if (!d.command_prefix.empty()) claims.push_back("wrapper:" + d.command_prefix);
            if (std::any_of(claims.begin(), claims.end(), [&](const std::string& c) { return used.count(c); })) continue;
            const auto clashes = [&](const std::string& a, const std::string& b) {
                const auto& conflicts = option(a).conflicts_with;
                return std::find(conflicts.begin(), conflicts.end(), b) != conflicts.end();
            };
            if (std::any_of(chosen.begin(), chosen.end(), [&](const std::string& c) { return clashes(c, id) || clashes(id, c); })) continue;
            chosen.push_back(id);
            used.insert(claims.begin(), claims.end());
        }
        // The order reading produces: assignment matches (larger first, then by id), then
        // wrappers and arguments in string order.
        std::stable_sort(chosen.begin(), chosen.end(), [&](const std::string& a, const std::string& b) {
            const size_t va = variables(option(a)).size();
            const size_t vb = variables(option(b)).size();
            if ((va == 0) != (vb == 0)) return va > 0;
            if (va == 0) return option(a).game_args.empty() && !option(b).game_args.empty();
            return va != vb ? va > vb : a < b;
        });
        return chosen;
    }

    void values(kestrune::launch::values::Values& v) {
        if (coin()) v.fps_limit = number(1, 360);
        if (coin(30)) v.sharpness = number(0, 100);
        if (coin(30)) v.present_mode = pick(kestrune::launch::values::PRESENT_MODES);
        if (coin(30)) v.gpu = coin() ? std::string("nvidia") : std::string("1002:") + std::to_string(number(1000, 9999));
    }

    std::vector<std::string> extra_pre() {
        static const std::vector<std::string> written = {"plain", "\"two words\"", "'single $x'", "\"semi;colon\"", "a,b=c:d",
                                                          "\"$HOME/x\"", "''", "-all"};
        static const std::vector<std::string> programs = {"strace", "taskset", "firejail", "prime-run"};
        static const std::vector<std::string> words = {"-f", "--net=none", "FOO=1", "-c", "0-3", "'a b'"};
        std::vector<std::string> out;
        for (int i = number(0, 3); i > 0; --i) out.push_back("EXTRA_" + std::to_string(i) + "=" + pick(written));
        if (coin(40)) {
            out.push_back(pick(programs));
            for (int i = number(0, 3); i > 0; --i) out.push_back(pick(words));
        }
        return out;
    }

    std::vector<std::string> extra_post() {
        static const std::vector<std::string> words = {"-x", "0", "-y", "+exec", "a.cfg", "'en US'", "--launcher=foo", "-windowed", "\"q\""};
        std::vector<std::string> out;
        for (int i = number(0, 5); i > 0; --i) out.push_back(pick(words));
        return out;
    }

    std::optional<launch::Gamescope> gamescope() {
        if (!coin(40)) return std::nullopt;
        launch::Gamescope g;
        if (coin(70)) g.output_w = number(640, 3840);
        if (coin(70)) g.output_h = number(480, 2160);
        if (coin(40)) {
            g.render_w = number(320, 639);
            if (coin(80)) g.render_h = number(240, 479);
        }
        if (coin()) g.refresh = number(30, 240);
        g.fullscreen = coin();
        g.fsr = coin();
        g.hdr = coin();
        static const std::vector<std::string> extra = {"-b", "--adaptive-sync", "--mangoapp", "-o", "30", "--immediate-flips"};
        for (int i = number(0, 3); i > 0; --i) g.extra.push_back(pick(extra));
        return g;
    }

    GameState state() {
        GameState s;
        s.options = options();
        values(s.values);
        s.extra_pre = extra_pre();
        s.extra_post = extra_post();
        s.gamescope = gamescope();
        return s;
    }

    gf::Layer layer(const fs::path& config) {
        using kestrune::system::gpu_detect::Vendor;
        gf::Context context;
        context.vendor = pick(std::vector<Vendor>{Vendor::amd, Vendor::nvidia, Vendor::intel});
        context.gpu_name = "AMD Radeon RX 7800 XT";
        context.refresh_hz = 144;
        context.tools = {{"mangohud", true}, {"vkbasalt", true}, {"ge_or_cachy", true}};
        context.config_dir = config;
        context.gpu_targets = {{"performance", {"nvidia", "dGPU for games"}}, {"powersave", {"8086:a7a0", "iGPU for games"}}};
        Json state = {
            {"frame_limit", pick(std::vector<std::string>{"off", "monitor", "60", "240"})},
            {"overlay", pick(std::vector<std::string>{"off", "fps", "detailed"})},
            {"sharpening", pick(std::vector<std::string>{"off", "light", "strong"})},
            {"low_latency", coin()},
            {"upscaler", coin()},
            {"gpu", pick(std::vector<std::string>{"auto", "performance", "powersave"})},
        };
        return gf::build_layer(state, context);
    }
};

}  // namespace

TEST(LaunchRoundTrip, RandomStatesReadBackExactly) {
    testing_support::TempDir tmp;
    const testing_support::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").c_str());
    const OptionDb defs = shipped_definitions();
    Generator generate{defs, std::mt19937(7)};
    int many_options = 0, with_gamescope = 0, with_values = 0, with_injected = 0, with_wrappers = 0;
    for (int round = 0; round < 400; ++round) {
        const GameState state = generate.state();
        many_options += state.options.size() >= 3;
        with_gamescope += state.gamescope.has_value();
        with_values += !state.values.empty();
        with_wrappers += launch::assignment_count(state.extra_pre) < state.extra_pre.size();
        const auto plain = launch::compose(state, defs);
        ASSERT_TRUE(plain.injected.empty());
        ASSERT_EQ(launch::parse(plain.launch, defs), state) << plain.launch;

        const gf::Layer layer = generate.layer(tmp / "config");
        const auto layered = launch::compose(state, defs, &layer);
        with_injected += !layered.injected.empty();
        ASSERT_EQ(launch::parse(layered.launch, defs, layered.injected), state) << layered.launch;
        // Switching the global features off for the game removes exactly what they added.
        ASSERT_EQ(launch::compose(launch::parse(layered.launch, defs, layered.injected), defs).launch, plain.launch);
    }
    // The generator really covers the interesting shapes.
    for (const int count : {many_options, with_gamescope, with_values, with_injected, with_wrappers}) EXPECT_GT(count, 40);
}

// Launch strings that once read back as another state after composing (found by fuzzing):
// each reads as `extra_pre`, and what it composes to reads back as the same state.
TEST(LaunchRoundTrip, FoundTextsReadBackTheSame) {
    const OptionDb defs = shipped_definitions();
    struct Case {
        std::string text;
        std::vector<std::string> extra_pre;
    };
    const Case cases[] = {
        // An unclosed quote inside gamescope's arguments swallowed the "-- %command%" written after it.
        {"gamescope -W 2560 -H\"1440 -f %command%", {}},
        // A bare value the shell would cut apart was quoted on writing, so the next read differed.
        {"DXVK_HUD=fps,f(rametime %command%", {"DXVK_HUD=\"fps,f(rametime\""}},
        // Only the last of several assignments to one variable is what the shell uses.
        {"MY_VAR=1 OTHER=x MY_VAR=2 %command%", {"OTHER=x", "MY_VAR=2"}},
        // An escaped blank stays inside its token, so nothing written next to it joins the value.
        {"MY_VAR=a\\ b %command% -x", {"MY_VAR=a\\ b"}},
        {"MY_VAR=a\\", {}},
        {"%command% -x a\\ ", {}},
        // A repeated flag in a flag list is written once.
        {"DXVK_CONFIG=\"dxvk.maxFrameRate=5;d3d12e=5;d3d12e=5\" %command%", {"DXVK_CONFIG=d3d12e=5"}},
        {"VKD3D_CONFIG=dxr11,mine,dxr11,single_queue %command%", {"VKD3D_CONFIG=dxr11,mine"}},
        // The frame limit is written to VKD3D_FRAME_RATE too, so a value of the user's there is replaced.
        {"DXVK_CONFIG=dxvk.maxFrameRate=144 VKD3D_FRAME_RATE=fast %command%", {}},
        {"DXVK_CONFIG=dxvk.maxFrameRate=144 VKD3D_FRAME_RATE=~a %command%", {}},  // even one the shell would expand
        // A flag list the shell unquotes in pieces stays whole, as written.
        {"VKD3D_CONFIG=it's,single_queue' %command%", {"VKD3D_CONFIG=it's,single_queue'"}},  // an escaped blank at the very end is part of the last word
        // A zero size is no size: kept as the user wrote it rather than dropped on writing.
        {"gamescope -w 0 -h 1080 -f -- %command%", {}},
        // A wrapper followed by its own arguments stays the user's command: taken out as the
        // option, its arguments would become assignments or another wrapper's arguments.
        {"A=1 gamemoderun B=2 %command%", {"A=1", "gamemoderun", "B=2"}},
        {"mangohud --dlsym gamemoderun %command%", {"mangohud", "--dlsym"}},
        // Options' wrappers come first when written, so a wrapper after the user's words stays there.
        {"-dx13 -sk mangohud %command%", {"-dx13", "-sk", "mangohud"}},
        // A value the shell joins from quoted pieces is not cut into settings: it stays whole.
        {"DXVK_CONFIG=\"dxvk.maxFrameRate=5;\"\"\" %command%", {"DXVK_CONFIG=\"dxvk.maxFrameRate=5;\"\"\""}},
        // One variable in two spellings: taking the option would overwrite the other spelling.
        {"PROTON_ENABLE_NVAPI= pROTON_ENABLE_NVAPI=1 %command%", {"PROTON_ENABLE_NVAPI=", "pROTON_ENABLE_NVAPI=1"}},
    };
    for (const auto& c : cases) {
        const GameState state = launch::parse(c.text, defs);
        EXPECT_EQ(state.extra_pre, c.extra_pre) << c.text;
        const std::string composed = launch::compose(state, defs).launch;
        EXPECT_EQ(launch::parse(composed, defs), state) << c.text << " → " << composed;
        EXPECT_EQ(launch::compose(launch::parse(composed, defs), defs).launch, composed) << c.text;
    }
    // The gamescope case keeps the whole unclosed text as one argument, closed.
    const GameState gamescope = launch::parse(cases[0].text, defs);
    ASSERT_TRUE(gamescope.gamescope);
    EXPECT_EQ(gamescope.gamescope->extra, (std::vector<std::string>{"-H\"1440 -f %command%\""}));

    // With an option added, the escaped value is still one assignment of its own.
    GameState escaped = launch::parse(cases[3].text, defs);
    escaped.options.push_back("mangohud");
    const std::string with_option = launch::compose(escaped, defs).launch;
    EXPECT_NE(with_option.find("MY_VAR=a\\ b "), std::string::npos) << with_option;
    EXPECT_EQ(launch::parse(with_option, defs), escaped) << with_option;
}

// Every option a user can switch on comes back as itself after a save, alone and next to each
// valued setting: a label that reads back as something else would switch itself off (or turn
// into another setting) the next time the game page opens.
TEST(LaunchRoundTrip, EveryShippedOptionReadsBackAsItself) {
    testing_support::TempDir tmp;
    const testing_support::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").c_str());
    const OptionDb defs = shipped_definitions();
    std::vector<std::pair<std::string, kestrune::launch::values::Values>> settings(1, {"no values", {}});
    settings.emplace_back("frame cap", kestrune::launch::values::Values{.fps_limit = 90});
    settings.emplace_back("sharpness", kestrune::launch::values::Values{.sharpness = 40});
    settings.emplace_back("present mode", kestrune::launch::values::Values{.present_mode = "mailbox"});
    settings.emplace_back("NVIDIA card", kestrune::launch::values::Values{.gpu = "nvidia"});
    settings.emplace_back("card by id", kestrune::launch::values::Values{.gpu = "1002:744c"});
    for (const auto& definition : defs.all()) {
        if (definition.obsolete) continue;
        for (const auto& [name, values] : settings) {
            SCOPED_TRACE(definition.id + " with " + name);
            GameState state;
            state.options = {definition.id};
            state.values = values;
            const auto composed = launch::compose(state, defs);
            EXPECT_EQ(launch::parse(composed.launch, defs), state) << composed.launch;
        }
    }
}

// Mod loaders each override one DLL: several combine into one WINEDLLOVERRIDES list, with the
// user's own overrides kept, and each comes back on reading.
TEST(LaunchRoundTrip, DllOverridesCombine) {
    const OptionDb defs = shipped_definitions();
    GameState state;
    state.options = {"mod_dinput8", "mod_version", "mod_winhttp"};
    state.extra_pre = {"WINEDLLOVERRIDES=\"d3d9=n\""};
    const auto composed = launch::compose(state, defs);
    EXPECT_EQ(composed.launch, "WINEDLLOVERRIDES=\"dinput8=n,b;version=n,b;winhttp=n,b;d3d9=n\" %command%");
    const GameState read = launch::parse(composed.launch, defs);
    EXPECT_EQ(read.options, state.options);
    EXPECT_EQ(read.extra_pre, (std::vector<std::string>{"WINEDLLOVERRIDES=d3d9=n"}));  // the same value, quotes not needed
    EXPECT_EQ(launch::compose(read, defs).launch, composed.launch);
}

}  // namespace test_roundtrip
