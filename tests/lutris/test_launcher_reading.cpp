// Files written for Lutris, checked the way Lutris itself turns them into a game's environment,
// command and arguments (support/launcher_reading.py, through PyYAML as Lutris loads them).
#include "kestrune/launch/argument_order.h"
#include "kestrune/launch/state.h"
#include "kestrune/lutris/lutris.h"
#include "support/launch_fixtures.h"
#include "support/launcher_reading.h"
#include "support/lutris_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace test_lutris_reading {

namespace lutris = kestrune::lutris;
namespace launch = kestrune::launch;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::lutris_reading;
using testing_support::make_lutris_home;
using testing_support::read_file;
using testing_support::shipped_options;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

struct Home {
    TempDir dir;
    ScopedEnv env{"HOME", dir.path().c_str()};
    ScopedEnv config_home{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv data_home{"XDG_DATA_HOME", nullptr};
    lutris::LutrisInstall inst;

    Home() {
        make_lutris_home(dir.path());
        inst = *lutris::find_install();
    }

    // A game file of the test's own.
    void game(const std::string& yaml) const { write_file(inst.config_dir / "games/custom-1.yml", yaml); }
    std::string runner = "wine";
    Json row() const { return Json{{"id", 1}, {"name", "Game"}, {"runner", runner}, {"configpath", "custom-1"}}; }

    launch::Stored stored() const {
        return lutris::read(inst, row(), [](std::string_view word) { return shipped_options().known_wrapper(word); }, false);
    }
    launch::GameState state() const { return launch::from_stored(stored(), shipped_options()); }

    // As the service saves a game.
    void save(const launch::GameState& s) const {
        launch::Parts parts = launch::assemble(s, shipped_options(), nullptr, {"gamemode", "mangohud"});
        launch::keep_stored_argument_order(parts, s, stored().post);
        lutris::write(inst, row(), parts, false);
    }

    Json reading() const { return lutris_reading(inst.config_dir, "custom-1"); }
};

// The entries of a list variable, in order of their text: Wine takes DLL overrides in any order.
std::vector<std::string> entries_of(const std::string& value) {
    auto entries = launch::entries(value, ";");
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool on(const launch::GameState& state, const std::string& id) {
    return std::find(state.options.begin(), state.options.end(), id) != state.options.end();
}

}  // namespace

// Each option switched on must reach the game as Lutris builds its environment, and switched off
// again must give back exactly what Lutris did before.
TEST(LutrisReading, OptionsReachTheGameAndGoAgain) {
    struct Case {
        const char* name;
        const char* runner;  // runners/wine.yml
        const char* yaml;    // the game's file
        const char* option;
        const char* variable;
        const char* wanted;
    };
    // The runner file asks for Wine's debug output, which Lutris's default would turn off.
    const char* debug_runner = "wine:\n  dxvk: true\n  show_debug: +all\n";
    const Case cases[] = {
        // The user's own override stays; the mod loader's joins it where Lutris reads overrides.
        {"mod loader beside an existing override", debug_runner, "wine:\n  overrides:\n    d3dcompiler_47: native\n",
         "mod_dinput8", "WINEDLLOVERRIDES", "d3dcompiler_47=native;dinput8=n,b"},
        {"mod loader on a game without overrides", debug_runner, "game:\n  exe: game.exe\n", "mod_winhttp",
         "WINEDLLOVERRIDES", "winhttp=n,b"},
        // The game's own mapping replaces the runner's, so it carries the runner's entry too.
        {"ReShade beside the runner's overrides", "wine:\n  overrides:\n    xinput1_3: builtin\n", "game:\n  exe: game.exe\n",
         "mod_dxgi", "WINEDLLOVERRIDES", "xinput1_3=builtin;dxgi=n,b"},
        {"no DXVK log files", debug_runner, "game:\n  exe: game.exe\n", "dxvk_log_none", "DXVK_LOG_LEVEL", "none"},
        {"no DXVK log files with Lutris's default", "wine:\n  dxvk: true\n", "game:\n  exe: game.exe\n", "dxvk_log_none",
         "DXVK_LOG_LEVEL", "none"},
        {"quiet Wine where the runner asks for Wine's debug output", debug_runner, "game:\n  exe: game.exe\n",
         "wine_debug_off", "WINEDEBUG", "-all"},
        {"no DXVK log files where the game inherits already", "wine:\n  show_debug: inherit\n", "game:\n  exe: game.exe\n",
         "dxvk_log_none", "DXVK_LOG_LEVEL", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        write_file(home.inst.config_dir / "runners/wine.yml", c.runner);
        home.game(c.yaml);
        const Json before = home.reading();
        const std::string text_before = read_file(home.inst.config_dir / "games/custom-1.yml");
        auto state = home.state();
        ASSERT_FALSE(on(state, c.option));
        state.options.push_back(c.option);
        home.save(state);
        const Json after = home.reading();
        EXPECT_EQ(entries_of(after["env"].value(c.variable, std::string("(unset)"))), entries_of(c.wanted)) << after.dump();
        // Nothing else the game gets changes.
        Json others_before = before["env"];
        Json others_after = after["env"];
        others_before.erase(c.variable);
        others_after.erase(c.variable);
        EXPECT_EQ(others_after, others_before) << after.dump();
        EXPECT_EQ(after["command"], before["command"]);
        EXPECT_EQ(after["args"], before["args"]);
        EXPECT_TRUE(on(home.state(), c.option));

        state = home.state();
        std::erase(state.options, std::string(c.option));
        home.save(state);
        EXPECT_EQ(home.reading(), before);
        EXPECT_EQ(read_file(home.inst.config_dir / "games/custom-1.yml"), text_before);
    }
}

// Kestrune once wrote the mod loaders into the variables, which Lutris replaces: the next save
// puts them where Lutris reads them.
TEST(LutrisReading, OverridesAmongTheVariablesMoveWhereLutrisReadsThem) {
    Home home;
    home.game("system:\n  env:\n    WINEDLLOVERRIDES: dinput8=n,b\n    DXVK_HUD: fps\n");
    ASSERT_EQ(home.reading()["env"].value("WINEDLLOVERRIDES", std::string("(unset)")), "(unset)");
    auto state = home.state();
    ASSERT_TRUE(on(state, "mod_dinput8"));
    home.save(state);
    const Json env = home.reading()["env"];
    EXPECT_EQ(env["WINEDLLOVERRIDES"], "dinput8=n,b");
    EXPECT_EQ(env["DXVK_HUD"], "fps");
    EXPECT_EQ(read_file(home.inst.config_dir / "games/custom-1.yml").find("WINEDLLOVERRIDES"), std::string::npos);
}

// Only the Wine runner builds its own overrides: a Linux game's variables are its own, and the
// Wine runner's file says nothing about it.
TEST(LutrisReading, LinuxGameKeepsItsVariablesAsTheyAre) {
    Home home;
    home.runner = "linux";
    write_file(home.inst.config_dir / "runners/wine.yml", "wine:\n  overrides:\n    xinput1_3: builtin\n  show_debug: +all\n");
    home.game("system:\n  env:\n    WINEDLLOVERRIDES: dinput8=n,b\n    DXVK_LOG_LEVEL: none\n");
    const std::string before = read_file(home.inst.config_dir / "games/custom-1.yml");
    auto state = home.state();
    EXPECT_TRUE(on(state, "mod_dinput8"));
    state.extra_post.push_back("--fullscreen");
    home.save(state);
    const std::string after = read_file(home.inst.config_dir / "games/custom-1.yml");
    EXPECT_EQ(after.find("wine:"), std::string::npos) << after;
    EXPECT_NE(after.find("WINEDLLOVERRIDES: dinput8=n,b"), std::string::npos) << after;
    state = home.state();
    state.extra_post.clear();
    home.save(state);
    EXPECT_EQ(read_file(home.inst.config_dir / "games/custom-1.yml"), before);
}

TEST(LutrisReading, ArgumentsInTheOrderGiven) {
    Home home;
    home.game("game:\n  args: -w 1920 -h 1080\n");
    auto state = home.state();
    ASSERT_EQ(state.extra_post, (std::vector<std::string>{"-w", "1920", "-h", "1080"}));
    state.extra_post = {"-w", "1080", "-h", "1920"};
    home.save(state);
    EXPECT_EQ(home.reading()["args"], Json::parse(R"(["-w", "1080", "-h", "1920"])"));
}

// A wrapper typed into the free field is shown there and goes when the user takes it out.
TEST(LutrisReading, TypedWrapperIsEditableAndRemovable) {
    Home home;
    home.game("game:\n  exe: game.exe\n");
    const Json before = home.reading();
    auto state = home.state();
    state.extra_pre = {"prime-run"};
    home.save(state);
    EXPECT_EQ(home.reading()["command"], Json::array({"prime-run"}));
    state = home.state();
    EXPECT_EQ(state.extra_pre, (std::vector<std::string>{"prime-run"}));
    state.extra_pre.clear();
    home.save(state);
    EXPECT_EQ(home.reading(), before);
}

}  // namespace test_lutris_reading
