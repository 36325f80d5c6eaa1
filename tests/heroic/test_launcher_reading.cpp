// Files written for Heroic, checked the way Heroic itself turns them into a game's command line,
// environment and arguments (support/launcher_reading.py), with the real gamescope's --help.
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/argument_order.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/state.h"
#include "support/heroic_fixtures.h"
#include "support/launch_fixtures.h"
#include "support/launcher_reading.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace test_heroic_reading {

namespace heroic = kestrune::heroic;
namespace launch = kestrune::launch;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::heroic_reading;
using testing_support::make_heroic_home;
using testing_support::read_file;
using testing_support::shipped_options;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_heroic_game_config;

namespace {

const std::set<std::string> NATIVE_CAPABLE = {"gamemode", "mangohud", "proton_wayland", "nvapi"};

struct Home {
    TempDir dir;
    fs::path root = make_heroic_home(dir.path());
    bool flatpak = false;

    void own(const std::string& json) const { write_heroic_game_config(root, "Fortnite", json); }

    launch::Stored stored() const {
        return heroic::read(root, "Fortnite", [](std::string_view word) { return shipped_options().known_wrapper(word); }).stored;
    }
    launch::GameState state() const { return launch::from_stored(stored(), shipped_options()); }

    // As the service saves a game.
    void save(const launch::GameState& s) const {
        launch::Parts parts = launch::assemble(s, shipped_options(), nullptr, NATIVE_CAPABLE);
        launch::keep_stored_argument_order(parts, s, stored().post);
        heroic::write(root, "Fortnite", parts);
    }

    Json reading() const { return heroic_reading(root, "Fortnite", flatpak); }
    Json command() const { return reading()["command"]; }
};

bool has(const std::vector<std::string>& list, const std::string& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// The gamescope arguments of a command, without the "gamescope" and the "--"; empty without one.
std::vector<std::string> gamescope_of(const Json& command) {
    std::vector<std::string> words = command.get<std::vector<std::string>>();
    if (words.empty() || words.front() != "gamescope") return {};
    const auto end = std::find(words.begin(), words.end(), "--");
    return {words.begin() + 1, end};
}

}  // namespace

// Each case sets gamescope in a game file the way Kestrune's controls and kestrunectl do, and
// Heroic must run exactly the gamescope asked for; putting the settings back must give the
// command the file had before.
TEST(HeroicReading, GamescopeAsHeroicRunsIt) {
    struct Case {
        const char* name;
        const char* own;
        std::function<void(launch::Gamescope&)> change;
        std::vector<std::string> expected;
    };
    const auto map = [](std::optional<int> w, std::optional<int> h, std::optional<int> refresh, bool fullscreen, bool fsr) {
        return [=](launch::Gamescope& gs) {
            gs = launch::Gamescope{};
            gs.output_w = w;
            gs.output_h = h;
            gs.refresh = refresh;
            gs.fullscreen = fullscreen;
            gs.fsr = fsr;
        };
    };
    const Case cases[] = {
        {"fullscreen, no size, no FSR", "{}", map(std::nullopt, std::nullopt, std::nullopt, true, false), {"-f"}},
        {"frame limit only", "{}", map(std::nullopt, std::nullopt, 60, false, false), {"-r", "60"}},
        {"fullscreen with a limit", "{}", map(std::nullopt, std::nullopt, 90, true, false), {"-f", "-r", "90"}},
        {"size and FSR (gamescope 3.11 has -U)", "{}", map(2560, 1440, std::nullopt, true, true),
         {"-w", "2560", "-h", "1440", "-W", "2560", "-H", "1440", "-U", "-f"}},
        {"windowed, nothing else", "{}", map(std::nullopt, std::nullopt, std::nullopt, false, false), {}},
        // A Heroic file with a limiter: the removed limit leaves no -r.
        {"limit removed", R"J({"gamescope": {"enableLimiter": true, "fpsLimiter": "60"}})J",
         [](launch::Gamescope& gs) { gs.refresh.reset(); }, {}},
        {"limit changed", R"J({"gamescope": {"enableLimiter": true, "fpsLimiter": "60"}})J",
         [](launch::Gamescope& gs) { gs.refresh = 144; }, {"-r", "144"}},
        {"fullscreen added to a limiter", R"J({"gamescope": {"enableLimiter": true, "fpsLimiter": "60"}})J",
         [](launch::Gamescope& gs) { gs.fullscreen = true; }, {"-f", "-r", "60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        write_file(home.root / "config.json", R"J({"defaultSettings": {}})J");
        home.own(c.own);
        const Json before = home.command();
        auto state = home.state();
        const auto original = state.gamescope;
        if (!state.gamescope) state.gamescope = launch::Gamescope{};
        c.change(*state.gamescope);
        home.save(state);
        const Json command = home.command();
        ASSERT_FALSE(command.empty());
        EXPECT_EQ(command[0], "gamescope") << command.dump();
        EXPECT_EQ(gamescope_of(command), c.expected) << command.dump();
        // What Kestrune reads back is what Heroic runs.
        const auto back = home.state().gamescope;
        ASSERT_TRUE(back);
        EXPECT_EQ(back->refresh, state.gamescope->refresh);
        EXPECT_EQ(back->fullscreen, state.gamescope->fullscreen);

        state = home.state();
        state.gamescope = original;
        home.save(state);
        EXPECT_EQ(home.command(), before);
    }
}

TEST(HeroicReading, ArgumentsAndWrappersInTheOrderGiven) {
    Home home;
    home.own(R"J({"launcherArgs": "-w 1920 -h 1080"})J");
    auto state = home.state();
    ASSERT_EQ(state.extra_post, (std::vector<std::string>{"-w", "1920", "-h", "1080"}));
    state.extra_post = {"-w", "1080", "-h", "1920"};
    home.save(state);
    EXPECT_EQ(home.reading()["args"], Json::parse(R"(["-w", "1080", "-h", "1920"])"));

    state = home.state();
    state.extra_pre = {"taskset", "nice"};
    home.save(state);
    state = home.state();
    state.extra_pre = {"nice", "taskset"};
    home.save(state);
    const auto words = home.command().get<std::vector<std::string>>();
    const auto nice = std::find(words.begin(), words.end(), "nice");
    const auto taskset = std::find(words.begin(), words.end(), "taskset");
    ASSERT_NE(nice, words.end());
    ASSERT_NE(taskset, words.end());
    EXPECT_LT(nice, taskset);
}

// A wrapper typed into the free field is shown there and goes when the user takes it out.
TEST(HeroicReading, TypedWrapperIsEditableAndRemovable) {
    Home home;
    home.own(R"J({"wrapperOptions": [{"exe": "strangle", "args": "60"}]})J");
    const Json before = home.command();
    auto state = home.state();
    state.extra_pre.push_back("prime-run");
    home.save(state);
    EXPECT_TRUE(has(home.command().get<std::vector<std::string>>(), "prime-run"));

    state = home.state();
    EXPECT_EQ(state.extra_pre, (std::vector<std::string>{"prime-run"}));
    state.extra_pre.clear();
    home.save(state);
    EXPECT_EQ(home.command(), before);
    // The wrapper with arguments Kestrune cannot show as one entry stays as the user made it.
    EXPECT_EQ(Json::parse(read_file(home.root / "GamesConfig/Fortnite.json"))["Fortnite"]["wrapperOptions"],
              Json::parse(R"J([{"exe": "strangle", "args": "60"}])J"));
}

// Heroic's own defaults for keys config.json lacks: DXVK-NVAPI on for Linux, GameMode on for
// the Flatpak build. Switching them off must write "off".
TEST(HeroicReading, DefaultsHeroicAssumesForMissingKeys) {
    Home home;
    write_file(home.root / "config.json", R"J({"defaultSettings": {"wineVersion": {"name": "Wine", "type": "wine"}}, "version": "v0"})J");
    ASSERT_TRUE(home.reading()["nvapi"].get<bool>());
    auto state = home.state();
    ASSERT_TRUE(std::count(state.options.begin(), state.options.end(), "nvapi"));
    std::erase(state.options, std::string("nvapi"));
    home.save(state);
    EXPECT_FALSE(home.reading()["nvapi"].get<bool>());
    state = home.state();
    EXPECT_FALSE(std::count(state.options.begin(), state.options.end(), "nvapi"));
    state.options.push_back("nvapi");
    home.save(state);
    EXPECT_TRUE(home.reading()["nvapi"].get<bool>());

    Home flatpak;
    const fs::path sandbox = flatpak.dir.path() / ".var/app/com.heroicgameslauncher.hgl/config/heroic";
    fs::create_directories(sandbox.parent_path());
    fs::rename(flatpak.root, sandbox);
    flatpak.root = sandbox;
    flatpak.flatpak = true;
    write_file(flatpak.root / "config.json", R"J({"defaultSettings": {}})J");
    ASSERT_TRUE(has(flatpak.command().get<std::vector<std::string>>(), "gamemoderun"));
    state = flatpak.state();
    ASSERT_TRUE(std::count(state.options.begin(), state.options.end(), "gamemode"));
    std::erase(state.options, std::string("gamemode"));
    flatpak.save(state);
    EXPECT_FALSE(has(flatpak.command().get<std::vector<std::string>>(), "gamemoderun"));
}

// Heroic sets WINE_FULLSCREEN_FSR itself from its own switch.
TEST(HeroicReading, WineFullscreenFsrThroughHeroicsSwitch) {
    Home home;
    const Json before = home.reading()["env"];
    ASSERT_EQ(before["WINE_FULLSCREEN_FSR"], "0");
    auto state = home.state();
    state.options.push_back("wine_fullscreen_fsr");
    state.extra_pre.push_back("WINE_FULLSCREEN_FSR_STRENGTH=3");
    home.save(state);
    const Json env = home.reading()["env"];
    EXPECT_EQ(env["WINE_FULLSCREEN_FSR"], "1");
    EXPECT_EQ(env["WINE_FULLSCREEN_FSR_STRENGTH"], "3");

    state = home.state();
    EXPECT_TRUE(std::count(state.options.begin(), state.options.end(), "wine_fullscreen_fsr"));
    EXPECT_EQ(state.extra_pre, (std::vector<std::string>{"WINE_FULLSCREEN_FSR_STRENGTH=3"}));
    std::erase(state.options, std::string("wine_fullscreen_fsr"));
    home.save(state);
    EXPECT_EQ(home.reading()["env"]["WINE_FULLSCREEN_FSR"], "0");
}

// A wrapper added by a save and taken out by the next one: a key the file did not hold goes again
// (told so by the record of added keys), and the file reads for Heroic as it did; a key the
// user's file held stays, even emptied; a key equal to config.json's without it is taken out too,
// so the game follows config.json again.
TEST(HeroicReading, AWrapperListAddedAndEmptiedGoesAgain) {
    struct Case {
        const char* name;
        const char* defaults;  // config.json's defaultSettings
        const char* own;       // the game's own object before
        bool recorded;         // the record says the first write added the key
        const char* key_after; // the game's own "wrapperOptions" after both writes, or "" when absent
    };
    const Case cases[] = {
        {"added, then emptied", R"({})", R"({"launcherArgs": "-x"})", true, ""},
        {"the user's own empty list", R"({})", R"({"launcherArgs": "-x", "wrapperOptions": []})", false, "[]"},
        {"the user's own wrapper kept", R"({})", R"({"wrapperOptions": [{"exe": "strace", "args": "-f"}]})", false,
         R"([{"exe":"strace","args":"-f"}])"},
        {"config.json's wrapper", R"({"wrapperOptions": [{"exe": "strace", "args": "-f"}]})", R"({"launcherArgs": "-x"})", true, ""},
        {"no record: the key stays", R"({})", R"({"launcherArgs": "-x"})", false, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        write_file(home.root / "config.json", std::string(R"({"defaultSettings": )") + c.defaults + "}");
        home.own(c.own);
        const fs::path file = home.root / "GamesConfig" / "Fortnite.json";
        write_file(file, Json::parse(read_file(file)).dump(2));  // as Heroic and Kestrune lay it out
        const std::string bytes_before = read_file(file);
        const Json reading_before = home.reading();

        // The wrapper as the global overlay adds it for a native game.
        const launch::GameState state = home.state();
        launch::global_features::Layer overlay;
        overlay.prefixes = {"mangohud"};
        launch::Parts parts = launch::assemble(state, shipped_options(), &overlay, NATIVE_CAPABLE);
        const auto added = heroic::created_keys_after(home.root, "Fortnite", parts, {});
        ASSERT_TRUE(heroic::write(home.root, "Fortnite", parts, {}, {}));
        const bool own_had_key = Json::parse(c.own).contains("wrapperOptions");
        EXPECT_EQ(std::find(added.begin(), added.end(), "wrapperOptions") != added.end(), !own_had_key);
        const auto command = home.command().get<std::vector<std::string>>();
        EXPECT_TRUE(has(command, "mangohud"));

        parts = launch::assemble(state, shipped_options(), nullptr, NATIVE_CAPABLE);
        const std::vector<std::string> record = c.recorded ? added : std::vector<std::string>{};
        const auto left = heroic::created_keys_after(home.root, "Fortnite", parts, record);
        heroic::write(home.root, "Fortnite", parts, {}, record);
        EXPECT_TRUE(std::find(left.begin(), left.end(), "wrapperOptions") == left.end());

        EXPECT_EQ(home.reading(), reading_before);
        const Json own = Json::parse(read_file(file))["Fortnite"];
        EXPECT_EQ(own.contains("wrapperOptions") ? own["wrapperOptions"].dump() : std::string(), c.key_after);
        if (c.recorded || own_had_key) EXPECT_EQ(read_file(file), bytes_before);
    }
}

}  // namespace test_heroic_reading
