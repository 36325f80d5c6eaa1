// What a switch promises, the game gets: every option, valued setting and gamescope setting is
// saved for a Steam game, and the saved string is run the way Steam runs it, through /bin/sh -c
// with a probe in place of "%command%" and stand-ins for the wrappers that record what they were
// given. Once for a home with gamescope 3.11's interface and once with 3.12's.

#include "kestrune/base/process.h"
#include "kestrune/base/text.h"
#include "kestrune/launch/state.h"
#include "kestrune/service/service.h"
#include "kestrune/steam/launch_options.h"
#include "support/home_fixtures.h"
#include "support/service_home.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace test_launch_strings {

namespace {

using namespace testing_support;
using kestrune::launch::GameState;
using kestrune::launch::Gamescope;
using Env = std::map<std::string, std::string>;
using Words = std::vector<std::string>;

constexpr const char* GAME = "1091500";

// Gamescope's help as 3.11.49 (Debian 12) and 3.12 print it, the lines that tell them apart.
constexpr const char* HELP_OLD = "  -W, --output-width  output width\n  -U, --fsr-upscaling  FSR\n";
constexpr const char* HELP_NEW =
    "  -W, --output-width  output width\n  -F, --filter  upscaler filter\n  --hdr-enabled  enable HDR output\n";

Words nul_split(const std::string& bytes) {
    Words out;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) out.push_back(bytes.substr(start, end - start));
    return out;
}

struct Seen {
    bool ran = false;
    Env env;
    Words args;
};

// A home whose PATH has a recording stand-in for every wrapper the option database names, and
// gamescope's stand-in answering --help as the chosen version does and otherwise running the
// command after "--" as gamescope would.
class Home : public ServiceHome {
public:
    explicit Home(const char* gamescope_help)
        : ServiceHome({.machine = amd_apu_with_card, .program_folder = true}),
          config_("XDG_CONFIG_HOME", (root() / "con fig").c_str()) {
        write_file(tool_layers(bin()) / "vkBasalt.json", "{}");
        fake_tool(bin(), "mangohud");
        write_file(root() / "lib" / "libgamemodeauto.so.0", std::string("\x7f" "ELF\x02") + std::string(59, '\0'));
        environment().library_dirs = {root() / "lib"};
        const std::string log = (root() / "calls").string();
        // gamemoderun as GameMode ships it: the library goes into LD_PRELOAD, then the command.
        // (A stand-in library: the real one would ask D-Bus for GameMode from every program
        // the game script starts.)
        write_script(bin(), "gamemoderun",
                     "printf '%s\\0' gamemoderun \"$@\" >> '" + log + "'\n"
                     "LD_PRELOAD=\"" + preload() + "${LD_PRELOAD:+:$LD_PRELOAD}\" exec \"$@\"");
        write_script(bin(), "mangohud", "printf '%s\\0' mangohud \"$@\" >> '" + log + "'\nMANGOHUD=1 exec \"$@\"");
        write_script(bin(), "gamescope",
                     std::string("if [ \"$1\" = --help ]; then printf '") + gamescope_help + "' >&2; exit 0; fi\n"
                     "printf '%s\\0' gamescope \"$@\" >> '" + log + "'\n"
                     "while [ $# -gt 0 ] && [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"");
        game_ = root() / "game";
        write_script(root(), "game",
                     "env -0 > '" + (root() / "env").string() + "'\n: > '" + (root() / "args").string() + "'\n"
                     "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + (root() / "args").string() + "'; done");
    }

    std::string preload() const { return (root() / "lib" / "libgamemodeauto.so.0").string(); }

    void add_wrapper(const std::string& program) {
        if (fs::exists(bin() / program)) return;
        write_script(bin(), program, "printf '%s\\0' " + program + " \"$@\" >> '" + (root() / "calls").string() + "'\nexec \"$@\"");
    }

    std::string saved() const {
        const auto all = kestrune::steam::get_all_launch_options(launchers().steam_root, ThreeLaunchers::USER);
        const auto found = all.find(GAME);
        return found == all.end() ? std::string() : found->second;
    }

    // Runs the saved string as Steam does, with the stand-ins first on PATH.
    Seen run() const {
        std::string launch = saved();
        const size_t at = launch.find("%command%");
        EXPECT_NE(at, std::string::npos) << launch;
        if (at == std::string::npos) return {};
        launch.replace(at, 9, game_.string());
        fs::remove(root() / "env");
        fs::remove(root() / "calls");
        const std::string path = bin().string() + ":/usr/bin:/bin";
        const auto result = kestrune::base::process::run({"/usr/bin/env", "PATH=" + path, "/bin/sh", "-c", launch}, std::chrono::seconds(10));
        EXPECT_TRUE(result.ok()) << launch << "\n" << result.err;
        Seen seen;
        seen.ran = fs::exists(root() / "env");
        for (const auto& entry : nul_split(read_file(root() / "env"))) {
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) seen.env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        seen.args = nul_split(read_file(root() / "args"));
        return seen;
    }

    Words calls() const { return fs::exists(root() / "calls") ? nul_split(read_file(root() / "calls")) : Words(); }

private:
    ScopedEnv config_;
    fs::path game_;
};

bool contains(const Words& words, const std::string& word) { return std::find(words.begin(), words.end(), word) != words.end(); }

// The arguments the real gamescope is given are ones it accepts: it refuses an unknown one at
// option parsing, before anything else, with getopt's message.
void real_gamescope_accepts(const Words& args) {
    const fs::path real = "/usr/games/gamescope";
    if (!fs::exists(real)) return;
    Words argv = {real.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--", "/bin/true"});
    const auto result = kestrune::base::process::run(argv, std::chrono::seconds(10));
    EXPECT_EQ(result.err.find("invalid option"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("unrecognized option"), std::string::npos) << result.err;
}

// The gamescope arguments the stand-in recorded, without the word gamescope.
Words gamescope_args(const Words& calls) {
    const auto start = std::find(calls.begin(), calls.end(), "gamescope");
    if (start == calls.end()) return {};
    const auto end = std::find(start, calls.end(), "--");
    return Words(start + 1, end);
}

}  // namespace

class LaunchStrings : public ::testing::TestWithParam<const char*> {};

TEST_P(LaunchStrings, EveryOptionReachesTheGame) {
    Home home(GetParam());
    auto& service = home.service();
    auto editor = service.editor(GAME);
    for (const auto& definition : editor.options().all()) {
        if (!definition.command_prefix.empty()) {
            home.add_wrapper(std::string(kestrune::base::text::words(definition.command_prefix).front()));
        }
    }
    for (const auto& definition : editor.options().all()) {
        GameState state;
        state.options = {definition.id};
        editor.save_game(state);
        const Seen seen = home.run();
        ASSERT_TRUE(seen.ran) << definition.id << ": " << home.saved();
        for (const auto& [name, value] : definition.env) {
            ASSERT_TRUE(seen.env.count(name)) << definition.id << " " << name;
            EXPECT_EQ(seen.env.at(name), kestrune::launch::unquote(value)) << definition.id << " " << name;
        }
        if (!definition.command_prefix.empty()) {
            const std::string program(kestrune::base::text::words(definition.command_prefix).front());
            EXPECT_TRUE(contains(home.calls(), program)) << definition.id;
        }
        for (const auto word : kestrune::base::text::words(definition.game_args)) {
            EXPECT_TRUE(contains(seen.args, std::string(word))) << definition.id;
        }
    }
    // GameMode's library reaches the game.
    editor.save_game(GameState{.options = {"gamemode"}});
    EXPECT_EQ(home.run().env.at("LD_PRELOAD"), home.preload());
}

TEST_P(LaunchStrings, ValuedSettingsReachTheGame) {
    Home home(GetParam());
    auto editor = home.service().editor(GAME);
    GameState state;
    state.values.fps_limit = 60;
    state.values.sharpness = 35;
    state.values.present_mode = "mailbox";
    state.values.gpu = kestrune::service::Machine::gpu_target(home.service().machine()->gpus.back());
    editor.save_game(state);
    const Seen seen = home.run();
    ASSERT_TRUE(seen.ran) << home.saved();
    // The cap in the form DXVK 2.3 to 3.x reads, and VKD3D-Proton's.
    EXPECT_EQ(seen.env.at("DXVK_CONFIG"), "dxgi.maxFrameRate=60;d3d9.maxFrameRate=60");
    EXPECT_EQ(seen.env.at("VKD3D_FRAME_RATE"), "60");
    EXPECT_EQ(seen.env.at("MESA_VK_WSI_PRESENT_MODE"), "mailbox");
    EXPECT_EQ(seen.env.at("ENABLE_VKBASALT"), "1");
    // The CAS file sits in a folder with a space, and is there when the game starts.
    EXPECT_EQ(seen.env.at("VKBASALT_CONFIG_FILE"), (home.root() / "con fig" / "kestrune" / "kestrune-cas-35.conf").string());
    EXPECT_TRUE(fs::exists(seen.env.at("VKBASALT_CONFIG_FILE")));
    EXPECT_EQ(seen.env.at("DRI_PRIME"), *state.values.gpu + "!");
    EXPECT_EQ(editor.read_game(), state);
}

TEST_P(LaunchStrings, GamescopeSettingsAreOnesTheInstalledGamescopeAccepts) {
    const bool new_interface = GetParam() == std::string(HELP_NEW);
    Home home(GetParam());
    auto editor = home.service().editor(GAME);
    const auto with = [](auto change) {
        Gamescope map;
        change(map);
        return map;
    };
    const std::vector<Gamescope> settings = {
        with([](Gamescope& g) { g.output_w = 2560, g.output_h = 1440; }),
        with([](Gamescope& g) { g.output_w = 2560, g.output_h = 1440, g.render_w = 1706, g.render_h = 960; }),
        with([](Gamescope& g) { g.refresh = 60; }),
        with([](Gamescope& g) { g.fullscreen = true; }),
        with([](Gamescope& g) { g.fsr = true; }),
        with([](Gamescope& g) { g.hdr = true; }),
        with([](Gamescope& g) { g.output_w = 2560, g.output_h = 1440, g.render_w = 1706, g.render_h = 960, g.fsr = true, g.hdr = true; }),
    };
    for (const auto& map : settings) {
        GameState state;
        state.gamescope = map;
        editor.save_game(state);
        const Seen seen = home.run();
        ASSERT_TRUE(seen.ran) << home.saved();
        const Words args = gamescope_args(home.calls());
        if (map.fsr) EXPECT_TRUE(new_interface ? contains(args, "-F") : contains(args, "-U")) << home.saved();
        EXPECT_EQ(contains(args, "-F"), new_interface && map.fsr) << home.saved();
        EXPECT_EQ(contains(args, "--hdr-enabled"), new_interface && map.hdr) << home.saved();
        if (!new_interface) real_gamescope_accepts(args);
    }
    // A user's working 3.11 string survives a save with nothing changed, and a save on 3.12
    // writes the flag 3.12 knows.
    const std::string users = "gamescope -W 2560 -H 1440 -w 1706 -h 960 -U -- %command%";
    editor.save_game(kestrune::launch::parse(users, editor.options()));
    editor.save_game(editor.read_game());
    EXPECT_EQ(home.saved(), new_interface ? "gamescope -W 2560 -H 1440 -w 1706 -h 960 -F fsr -- %command%" : users);
}

TEST_P(LaunchStrings, TheUsersOwnWrappersAndValuesStay) {
    Home home(GetParam());
    auto editor = home.service().editor(GAME);
    editor.save_game(kestrune::launch::parse("env -u LD_PRELOAD gamemoderun %command%", editor.options()));
    const GameState read = editor.read_game();
    editor.save_game(read);
    EXPECT_EQ(home.saved(), "env -u LD_PRELOAD gamemoderun %command%");
    // env takes LD_PRELOAD away before gamemoderun adds its library, not after.
    EXPECT_EQ(home.run().env.at("LD_PRELOAD"), home.preload());
    EXPECT_EQ(editor.read_game(), read);  // opens clean
}

TEST_P(LaunchStrings, GlobalFeaturesReachTheGame) {
    Home home(GetParam());
    auto& service = home.service();
    auto global = service.global_features();
    global.set_choice("frame_limit", std::string("90"));
    global.set_choice("overlay", std::string("fps"));
    global.set_choice("sharpening", std::string("strong"));
    auto editor = service.editor(GAME);
    editor.save_game(GameState{.options = {"gamemode"}});
    const Seen seen = home.run();
    ASSERT_TRUE(seen.ran) << home.saved();
    EXPECT_EQ(seen.env.at("DXVK_CONFIG"), "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90");
    EXPECT_EQ(seen.env.at("VKD3D_FRAME_RATE"), "90");
    EXPECT_EQ(seen.env.at("MANGOHUD"), "1");
    EXPECT_EQ(seen.env.at("MANGOHUD_CONFIG"), "fps_only");
    // The chosen strength's file, in a folder with a space, is what vkBasalt is pointed at.
    const std::string file = (home.root() / "con fig" / "kestrune" / "vkbasalt-strong.conf").string();
    EXPECT_EQ(seen.env.at("VKBASALT_CONFIG_FILE"), file);
    EXPECT_EQ(read_file(file), "effects = cas\ncasSharpness = 0.8\n");
    EXPECT_TRUE(contains(home.calls(), "gamemoderun"));
    EXPECT_EQ(editor.read_game(), (GameState{.options = {"gamemode"}}));
}

INSTANTIATE_TEST_SUITE_P(Gamescope, LaunchStrings, ::testing::Values(HELP_OLD, HELP_NEW),
                         [](const auto& info) { return std::string(info.param == std::string(HELP_NEW) ? "New" : "Old"); });

}  // namespace test_launch_strings
