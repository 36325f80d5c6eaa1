// Reading, previewing and saving games of every launcher, and applying the global features to
// all of them, with the injected tokens recorded only for what really reached a file.

#include "kestrune/service/launchers.h"
#include "kestrune/service/service.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/launch.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/service/injection.h"
#include "kestrune/service/settings.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/launch_options.h"
#include "support/heroic_fixtures.h"
#include "support/launcher_reading.h"
#include "support/home_fixtures.h"
#include "support/steam_writer_fixtures.h"
#include "support/sysfs_fixtures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace test_saving {

namespace {

using namespace testing_support;
using kestrune::service::Service;
using kestrune::launch::GameState;
using Json = nlohmann::ordered_json;
using namespace std::string_literals;

const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);
const std::string NATIVE_TOOL = "shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL);

struct Home {
    FixtureEnvironment env;
    ThreeLaunchers home;
    std::unique_ptr<FakeSysfs> sysfs;
    fs::path bin;

    explicit Home(bool hybrid = false, const HomeParts& parts = {}) {
        home = make_three_launcher_home(env.home(), parts);
        if (hybrid) sysfs = std::make_unique<FakeSysfs>(intel_nvidia_laptop(env.root() / "sys"));
        bin = env.root() / "bin";
        fs::create_directories(bin);
        fake_tool(bin, "mangohud");
    }
    std::unique_ptr<Service> service() const {
        auto environment = quiet_environment(sysfs ? sysfs->drm() : fs::path("/nonexistent/drm"));
        environment.which = lookup_in(bin);
        environment.layer_dirs = {tool_layers(bin)};
        environment.mesa_dirs = {bin / "mesa"};
        return std::make_unique<Service>(env.data_dir(), environment);
    }

    std::string steam_string(const std::string& app_id) const {
        const auto all = kestrune::steam::get_all_launch_options(home.steam_root, ThreeLaunchers::USER);
        const auto found = all.find(app_id);
        return found == all.end() ? std::string() : found->second;
    }
    std::string shortcut_string(std::uint32_t id) const {
        for (const auto& s : kestrune::steam::shortcuts::list_shortcuts(home.steam_root, ThreeLaunchers::USER)) {
            if (s.appid == id) return s.launch_options;
        }
        return "<none>";
    }
    Json heroic_own(const std::string& app) const {
        const Json doc = Json::parse(read_file(home.heroic_root / "GamesConfig" / (app + ".json")), nullptr, false);
        return doc.is_object() && doc.contains(app) ? doc[app] : Json();
    }
    Json lutris_yaml(const std::string& configpath) const {
        return kestrune::lutris::read_yaml(home.lutris_config / "games" / (configpath + ".yml"));
    }
    // The settings file as a new process would read it.
    kestrune::service::settings::Settings saved_settings() const { return kestrune::service::settings::Settings(env.data_dir() / "settings.json"); }
};

std::map<std::string, std::string> lutris_env(const Json& doc) {
    std::map<std::string, std::string> out;
    if (!doc.contains("system") || !doc["system"].contains("env")) return out;
    for (const auto& [key, value] : doc["system"]["env"].items()) out[key] = kestrune::lutris::text_of(value);
    return out;
}

std::map<std::string, std::string> heroic_env(const Json& own) {
    std::map<std::string, std::string> out;
    if (!own.is_object() || !own.contains("enviromentOptions")) return out;
    for (const auto& entry : own["enviromentOptions"]) out[entry["key"].get<std::string>()] = entry["value"].get<std::string>();
    return out;
}

// Every installed Heroic game of the three-launcher home.
const char* const HEROIC_APPS[] = {"Fortnite", "Sugar", "1207664663", "1423049311", "amzn1.adg.product.aaaa",
                                   "amzn1.adg.product.bbbb", "SL1", "SL4"};

GameState sample_state(const std::string& option = "wine_debug_off") {
    GameState state;
    state.options = {option};
    state.values.fps_limit = 90;
    state.extra_pre = {"MY_VAR=1"};
    state.extra_post = {"-windowed"};
    return state;
}

size_t backups_in(const fs::path& folder, const std::string& prefix) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

TEST(ServiceSave, EveryLauncherReadsBackWhatWasSaved) {
    Home home;
    auto service = home.service();
    // Lutris keeps Wine quiet by itself, so its game takes the DXVK level instead, which goes
    // through Lutris's own debug setting.
    const std::vector<std::pair<std::string, std::string>> games = {
        {"1091500", "wine_debug_off"}, {WINDOWS_APP, "wine_debug_off"}, {"heroic:gog:1207664663", "wine_debug_off"}, {"lutris:1", "dxvk_log_none"}};
    for (const auto& [key, option] : games) {
        const GameState state = sample_state(option);
        const std::string preview = service->editor(key).save_game(state);
        const std::string variable = option == "wine_debug_off" ? "WINEDEBUG=-all" : "DXVK_LOG_LEVEL=none";
        EXPECT_EQ(preview, variable + " DXVK_CONFIG=\"dxgi.maxFrameRate=90;d3d9.maxFrameRate=90\" VKD3D_FRAME_RATE=90 MY_VAR=1 %command% -windowed") << key;
        EXPECT_EQ(service->editor(key).preview(state), preview) << key;
        GameState read = service->editor(key).read_game();
        read.passthrough.reset();
        EXPECT_EQ(read, state) << key;
        // A new process sees the same.
        auto again = home.service();
        GameState reread = again->editor(key).read_game();
        reread.passthrough.reset();
        EXPECT_EQ(reread, state) << key;
    }
    EXPECT_EQ(home.steam_string("1091500"), "WINEDEBUG=-all DXVK_CONFIG=\"dxgi.maxFrameRate=90;d3d9.maxFrameRate=90\" VKD3D_FRAME_RATE=90 MY_VAR=1 %command% -windowed");
    EXPECT_EQ(home.shortcut_string(ThreeLaunchers::WINDOWS_APP), home.steam_string("1091500"));
    EXPECT_EQ(heroic_env(home.heroic_own("1207664663")),
              (std::map<std::string, std::string>{{"WINEDEBUG", "-all"}, {"DXVK_CONFIG", "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90"}, {"VKD3D_FRAME_RATE", "90"}, {"MY_VAR", "1"}}));
    EXPECT_EQ(home.heroic_own("1207664663")["launcherArgs"], "-windowed");
    const Json witcher = home.lutris_yaml("the-witcher-3-1700000000");
    // Lutris's own WINEDEBUG comes along, so only the DXVK level changes.
    EXPECT_EQ(lutris_env(witcher),
              (std::map<std::string, std::string>{{"DXVK_LOG_LEVEL", "none"}, {"WINEDEBUG", "-all"}, {"DXVK_CONFIG", "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90"},
                                                  {"VKD3D_FRAME_RATE", "90"}, {"MY_VAR", "1"}}));
    EXPECT_EQ(witcher["wine"]["show_debug"], "inherit");
    EXPECT_EQ(witcher["game"]["args"], "-windowed");
    // Each write made a backup first.
    EXPECT_EQ(backups_in(home.home.user_config, "localconfig_backup_"), 1u);
    EXPECT_EQ(backups_in(home.home.user_config, "shortcuts_backup_"), 1u);
    EXPECT_TRUE(fs::exists(home.home.lutris_config / "games" / "the-witcher-3-1700000000.yml.bak"));

    const auto settings = home.saved_settings();
    EXPECT_EQ(settings.tuned(), (std::vector<std::string>{"heroic:gog:1207664663", "lutris:1"}));
    EXPECT_TRUE(settings.injected_for("1091500").empty());
}

// A save made from what the page read is checked against the launcher's file under its lock:
// a file another program changed meanwhile is left as it is, and nothing is recorded; an
// unchanged one is written, and the save says what the file holds now, as a new read would.
TEST(ServiceSave, ASaveFromAReadingChecksTheFileUnderItsLock) {
    struct Case {
        std::string key;
        std::function<void(const Home&)> change_elsewhere;
    };
    const Case cases[] = {
        {"1091500", [](const Home& h) { kestrune::steam::set_launch_options(h.home.steam_root, ThreeLaunchers::USER, "1091500", "-theirs"); }},
        {WINDOWS_APP, [](const Home& h) {
             kestrune::steam::shortcuts::set_launch_options_batch(h.home.steam_root, ThreeLaunchers::USER, {{ThreeLaunchers::WINDOWS_APP, "-theirs"}});
         }},
        {"heroic:gog:1207664663", [](const Home& h) {
             const fs::path file = h.home.heroic_root / "GamesConfig" / "1207664663.json";
             Json doc = Json::parse(read_file(file));
             doc["1207664663"]["launcherArgs"] = "-theirs";
             write_file(file, doc.dump(2));
         }},
        {"lutris:1", [](const Home& h) {
             const fs::path file = h.home.lutris_config / "games" / "the-witcher-3-1700000000.yml";
             std::string text = read_file(file);
             const size_t at = text.find("  args: ");
             ASSERT_NE(at, std::string::npos);
             text.replace(at, text.find('\n', at) - at, "  args: -theirs");
             write_file(file, text);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Home home;
        auto service = home.service();
        auto editor = service->editor(c.key);
        const kestrune::service::GameReading before = editor.read();

        const auto saved = editor.save(sample_state(), before);
        ASSERT_TRUE(saved.written);
        EXPECT_EQ(saved.preview, editor.preview(sample_state()));
        EXPECT_EQ(saved.now, editor.read());

        c.change_elsewhere(home);
        const auto tree = tree_digest(home.env.home());
        const auto records = read_file(home.env.data_dir() / "settings.json");
        GameState other = sample_state();
        other.values.fps_limit = 30;
        const auto refused = editor.save(other, saved.now);
        EXPECT_FALSE(refused.written);
        EXPECT_EQ(tree_digest(home.env.home()), tree);  // not even a backup
        EXPECT_EQ(read_file(home.env.data_dir() / "settings.json"), records);
        EXPECT_NE(editor.read(), saved.now);
    }
}

TEST(ServiceSave, EmptyStateClearsTheStringAndTheRecord) {
    Home home;
    auto service = home.service();
    service->global_features().set_choice("frame_limit", "60"s);
    EXPECT_EQ(service->editor("570").save_game(GameState{}), "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command%");
    EXPECT_EQ(home.saved_settings().injected_for("570"),
              (std::vector<std::string>{"DXVK_CONFIG=dxgi.maxFrameRate=60;d3d9.maxFrameRate=60", "VKD3D_FRAME_RATE=60"}));
    EXPECT_TRUE(service->editor("570").read_game() == GameState{});

    service->global_features().set_choice("frame_limit", "off"s);
    EXPECT_EQ(service->editor("570").save_game(GameState{}), "");
    EXPECT_EQ(home.steam_string("570"), "");
    EXPECT_TRUE(home.saved_settings().injected_for("570").empty());
    // A block that held nothing but the launch options goes with them.
    EXPECT_EQ(read_file(home.home.user_config / "localconfig.vdf").find("\"570\""), std::string::npos);

    // Heroic and Lutris games leave "tuned" when nothing of their own is left.
    service->editor("lutris:1").save_game(sample_state());
    EXPECT_EQ(home.saved_settings().tuned(), std::vector<std::string>{"lutris:1"});
    service->editor("lutris:1").save_game(GameState{});
    EXPECT_TRUE(home.saved_settings().tuned().empty());
}

TEST(ServiceSave, ABackEndFailureRemembersNothing) {
    Home home;
    auto service = home.service();
    service->global_features().set_choice("frame_limit", "60"s);  // stored and saved
    write_file(home.home.heroic_root / "GamesConfig" / "1207664663.json", "{ not json");
    const auto before = tree_digest(home.env.data_dir());
    auto editor = service->editor("heroic:gog:1207664663");
    EXPECT_THROW(editor.save_game(sample_state()), kestrune::Error);
    EXPECT_EQ(tree_digest(home.env.data_dir()), before);
    EXPECT_TRUE(editor.injected().empty());
    EXPECT_FALSE(service->library_view().tuned_ids().count("heroic:gog:1207664663"));

    EXPECT_THROW(service->editor("no-such-game").save_game(sample_state()), kestrune::Error);
    EXPECT_THROW(service->editor("no-such-game").read_game(), kestrune::Error);
}

TEST(ServiceApply, OnThenOffLeavesEveryLauncherFileAsItWas) {
    Home home;
    // Hand-written strings in forms Kestrune would not write itself, and a per-game variable
    // that the global layer also sets. The Witcher 3 has no block at all: the one the layer's
    // write creates goes again when the layer is switched off.
    write_localconfig(home.home.user_config, {{"1091500", "gamemoderun %command%"},
                                              {"570", "-novid"},
                                              {"620", "VKD3D_FRAME_RATE=30 %command%"}});
    write_heroic_game_config(home.home.heroic_root, "Fortnite", R"({"enviromentOptions": [{"key": "VKD3D_FRAME_RATE", "value": "30"}]})");
    const fs::path heroic_file = home.home.heroic_root / "GamesConfig" / "Fortnite.json";
    write_file(heroic_file, Json::parse(read_file(heroic_file)).dump(2));
    const auto steam_before = tree_digest(home.home.user_config);
    const std::string fortnite_before = read_file(heroic_file);
    std::map<std::string, Json> lutris_before;
    std::map<std::string, Json> lutris_read_before;
    for (const char* path : {"the-witcher-3-1700000000", "celeste-1700000001", "epic-thing-1700000007", "plain-wine-1700000008"}) {
        lutris_before[path] = home.lutris_yaml(path);
        lutris_read_before[path] = lutris_reading(home.home.lutris_config, path);
    }
    // What Heroic runs each game with, and which of their files are there.
    std::map<std::string, Json> heroic_read_before;
    std::map<std::string, bool> heroic_file_before;
    for (const char* app : HEROIC_APPS) {
        heroic_read_before[app] = heroic_reading(home.home.heroic_root, app);
        heroic_file_before[app] = fs::exists(home.home.heroic_root / "GamesConfig" / (std::string(app) + ".json"));
    }
    std::map<std::string, GameState> states;
    {
        auto service = home.service();
        for (const auto& [key, name] : game_list(*service)) states[key] = service->editor(key).read_game();
    }

    auto service = home.service();
    service->editor("lutris:9").set_uses_global(false);  // its file is outside Lutris's folder
    EXPECT_FALSE(service->global_features().global_pending());
    service->global_features().set_choice("frame_limit", "60"s);
    service->global_features().set_choice("overlay", "fps"s);
    EXPECT_TRUE(service->global_features().global_pending());
    const int changed = service->global_features().apply_global_to_all();
    EXPECT_FALSE(service->global_features().global_pending());
    EXPECT_EQ(changed, 4 + 2 + 8 + 4);  // Escaper's file cannot be written: see the failures test

    EXPECT_EQ(home.steam_string("1091500"),
              "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 MANGOHUD=1 MANGOHUD_CONFIG=fps_only gamemoderun %command%");
    EXPECT_EQ(home.steam_string("570"),
              "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 MANGOHUD=1 MANGOHUD_CONFIG=fps_only %command% -novid");
    // The game's own variable wins; the layer adds only what the game does not set.
    EXPECT_EQ(home.steam_string("620"), "VKD3D_FRAME_RATE=30 DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" MANGOHUD=1 MANGOHUD_CONFIG=fps_only %command%");
    EXPECT_EQ(home.shortcut_string(ThreeLaunchers::NATIVE_TOOL), "MANGOHUD=1 MANGOHUD_CONFIG=fps_only mangohud %command% --windowed");
    EXPECT_EQ(heroic_env(home.heroic_own("Fortnite")).at("VKD3D_FRAME_RATE"), "30");
    EXPECT_EQ(heroic_env(home.heroic_own("Fortnite")).at("MANGOHUD"), "1");
    EXPECT_EQ(lutris_env(home.lutris_yaml("plain-wine-1700000008")).at("DXVK_CONFIG"), "dxgi.maxFrameRate=60;d3d9.maxFrameRate=60");
    // A native game gets only the overlay, and the mangohud wrapper that takes it to OpenGL.
    EXPECT_EQ(lutris_env(home.lutris_yaml("celeste-1700000001")),
              (std::map<std::string, std::string>{{"MANGOHUD", "1"}, {"MANGOHUD_CONFIG", "fps_only"}}));
    EXPECT_EQ(lutris_reading(home.home.lutris_config, "celeste-1700000001")["command"], Json::array({"mangohud"}));
    // (config.json's defaults run every Heroic game with GameMode.)
    for (const char* app : {"1423049311", "SL4"}) {
        EXPECT_EQ(heroic_reading(home.home.heroic_root, app)["command"], Json::array({"mangohud", "gamemoderun"})) << app;
    }
    // Games under Wine or Proton draw through Vulkan: the variables alone.
    EXPECT_EQ(heroic_reading(home.home.heroic_root, "Fortnite")["command"], Json::array({"gamemoderun"}));
    // Reading removes exactly what the layer added.
    for (const auto& [key, state] : states) {
        if (key == "lutris:9") continue;
        EXPECT_EQ(service->editor(key).read_game(), state) << key;
    }

    service->global_features().set_choice("frame_limit", "off"s);
    service->global_features().set_choice("overlay", "off"s);
    EXPECT_TRUE(service->global_features().global_pending());
    EXPECT_EQ(service->global_features().apply_global_to_all(), 18);

    // Steam's files are byte for byte what they were (backups aside).
    auto steam_after = tree_digest(home.home.user_config);
    std::erase_if(steam_after, [](const auto& entry) { return entry.first.find("_backup_") != std::string::npos; });
    EXPECT_EQ(steam_after, steam_before);
    EXPECT_EQ(read_file(heroic_file), fortnite_before);
    for (const auto& [path, doc] : lutris_before) EXPECT_EQ(home.lutris_yaml(path), doc) << path;
    for (const auto& [path, reading] : lutris_read_before) EXPECT_EQ(lutris_reading(home.home.lutris_config, path), reading) << path;
    // Heroic runs every game as before; a file the layer's write created holds no key of its own.
    for (const char* app : HEROIC_APPS) {
        EXPECT_EQ(heroic_reading(home.home.heroic_root, app), heroic_read_before[app]) << app;
        if (!heroic_file_before[app]) EXPECT_EQ(home.heroic_own(app), Json::object()) << app;
    }
    for (const auto& [key, state] : states) {
        if (key == "lutris:9") continue;
        EXPECT_EQ(service->editor(key).read_game(), state) << key;
    }
    for (const auto& [key, state] : states) EXPECT_TRUE(home.saved_settings().injected_for(key).empty()) << key;
}

TEST(ServiceApply, NothingToChangeTouchesNoFile) {
    Home home;
    auto service = home.service();
    const auto before = tree_digest(home.env.home());
    EXPECT_EQ(service->global_features().apply_global_to_all(), 0);
    EXPECT_EQ(tree_digest(home.env.home()), before);
    const auto saved = home.saved_settings();
    EXPECT_EQ(saved.global_applied(), saved.global_choices());
    EXPECT_FALSE(service->global_features().global_pending());
}

TEST(ServiceApply, FailuresAreReportedAfterEverythingElseWasWritten) {
    Home home;
    // Ten games whose files cannot be written: every Heroic game's file is damaged, Lutris's
    // Escaper points outside its folder and Epic Thing's file is not YAML.
    auto service = home.service();
    const auto library = service->library();
    for (const auto& game : library->list) {
        if (game.source == kestrune::service::games::Source::heroic) {
            write_file(home.home.heroic_root / "GamesConfig" / ((*game.ref)["app_name"].get<std::string>() + ".json"), "{ broken");
        }
    }
    write_file(home.home.lutris_config / "games" / "epic-thing-1700000007.yml", "system: [unclosed\n");
    service->global_features().set_choice("frame_limit", "60"s);
    service->global_features().set_choice("overlay", "fps"s);

    try {
        service->global_features().apply_global_to_all();
        FAIL() << "expected the failures to be reported";
    } catch (const kestrune::Error& error) {
        const std::string text = error.what();
        const std::string head = "9 games updated, but these could not be saved:\n";
        ASSERT_EQ(text.substr(0, head.size()), head) << text;
        const auto lines = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(lines, 8) << text;
        EXPECT_NE(text.find("\nEscaper: "), std::string::npos) << text;
    }
    // Everything else was written and recorded.
    EXPECT_EQ(home.steam_string("620"), "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 MANGOHUD=1 MANGOHUD_CONFIG=fps_only %command%");
    EXPECT_EQ(lutris_env(home.lutris_yaml("plain-wine-1700000008")).at("VKD3D_FRAME_RATE"), "60");
    const auto saved = home.saved_settings();
    EXPECT_EQ(saved.injected_for("620"), (std::vector<std::string>{"DXVK_CONFIG=dxgi.maxFrameRate=60;d3d9.maxFrameRate=60", "VKD3D_FRAME_RATE=60",
                                                                    "MANGOHUD=1", "MANGOHUD_CONFIG=fps_only", "%command%"}));
    EXPECT_FALSE(saved.injected_for("lutris:8").empty());
    EXPECT_TRUE(saved.injected_for("heroic:gog:1207664663").empty());
    EXPECT_TRUE(saved.global_applied());
}

// A failed batch write used to leave the Heroic and Lutris records unsaved, so the global frame
// cap already written into their files read back as each game's own setting.
TEST(ServiceApply, AFailedBatchKeepsTheRecordsOfWhatWasWritten) {
    Home home;
    auto service = home.service();
    service->global_features().set_choice("frame_limit", "60"s);
    const fs::path localconfig = home.home.user_config / "localconfig.vdf";
    const std::string good = read_file(localconfig);
    write_file(localconfig, "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n");  // cannot be parsed

    try {
        service->global_features().apply_global_to_all();
        FAIL() << "expected the batch failure to be reported";
    } catch (const kestrune::Error& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("10 games updated, but these could not be saved:\nSteam games (4): ", 0), 0u) << text;
    }
    EXPECT_EQ(read_file(localconfig).substr(0, 22), "\"UserLocalConfigStore\"");
    // The shortcut batch is another file and was written.
    EXPECT_EQ(home.shortcut_string(ThreeLaunchers::NATIVE_TOOL), "%command% --windowed");
    EXPECT_EQ(home.shortcut_string(ThreeLaunchers::WINDOWS_APP), "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command%");

    const auto saved = home.saved_settings();
    EXPECT_FALSE(saved.global_applied());  // not fully applied
    EXPECT_FALSE(saved.injected_for("heroic:gog:1207664663").empty());
    EXPECT_FALSE(saved.injected_for("lutris:1").empty());
    EXPECT_FALSE(saved.injected_for(WINDOWS_APP).empty());
    EXPECT_TRUE(saved.injected_for("1091500").empty());  // its string was never written
    EXPECT_TRUE(service->global_features().global_pending());

    // A new process does not mistake the global cap for the games' own.
    auto fresh = home.service();
    EXPECT_FALSE(fresh->editor("heroic:gog:1207664663").read_game().values.fps_limit);
    EXPECT_FALSE(fresh->editor("lutris:1").read_game().values.fps_limit);

    write_file(localconfig, good);
    fresh->global_features().set_choice("frame_limit", "off"s);
    EXPECT_EQ(fresh->global_features().apply_global_to_all(), 6 + 3 + 1);  // native games had nothing to lose
    EXPECT_TRUE(heroic_env(home.heroic_own("1207664663")).empty());
    EXPECT_FALSE(lutris_env(home.lutris_yaml("the-witcher-3-1700000000")).count("DXVK_CONFIG"));
    EXPECT_EQ(home.shortcut_string(ThreeLaunchers::WINDOWS_APP), "");
}

TEST(ServiceApply, SteamGamesAreSkippedWithoutAnAccount) {
    Home home(false, {true, false, true, true});
    auto service = home.service();
    service->editor("lutris:9").set_uses_global(false);
    service->global_features().set_choice("frame_limit", "60"s);
    EXPECT_EQ(service->global_features().apply_global_to_all(), 6 + 3);  // native games take no frame cap
    EXPECT_TRUE(home.saved_settings().global_applied());
}

// Another window or kestrunectl saves one game while an apply is under way, after the apply
// read it and before its files are written. The apply used to write the text it had worked out
// from the old settings over that save, and both reported success. Now the game keeps the
// other save, the apply writes every other game and names the one it left, and the records
// stay those of the other save.
TEST(ServiceApply, AGameSavedElsewhereMeanwhileKeepsThatSave) {
    const struct {
        const char* launcher;
        std::string key;   // the game saved elsewhere
        std::string name;  // as the report names it
        // What its launcher's file holds for it.
        std::function<std::string(const Home&)> stored;
        // Another game of the same launcher has the layer.
        std::function<bool(const Home&)> other_has_layer;
    } cases[] = {
        {"Steam", "570", "Dota 2", [](const Home& h) { return h.steam_string("570"); },
         [](const Home& h) { return h.steam_string("620").starts_with("DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 MANGOHUD=1"); }},
        {"non-Steam", WINDOWS_APP, "Windows App", [](const Home& h) { return h.shortcut_string(ThreeLaunchers::WINDOWS_APP); },
         [](const Home& h) {
             return h.shortcut_string(ThreeLaunchers::NATIVE_TOOL) == "MANGOHUD=1 MANGOHUD_CONFIG=fps_only mangohud %command% --windowed";
         }},
        {"Heroic", "heroic:legendary:Fortnite", "Fortnite Battle Royale", [](const Home& h) { return h.heroic_own("Fortnite").dump(); },
         [](const Home& h) { return heroic_env(h.heroic_own("1207664663")).count("MANGOHUD") == 1; }},
        {"Lutris", "lutris:8", "Plain Wine", [](const Home& h) { return h.lutris_yaml("plain-wine-1700000008").dump(); },
         [](const Home& h) {
             return lutris_env(h.lutris_yaml("the-witcher-3-1700000000")).count("DXVK_CONFIG") == 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher);
        Home home;
        auto service = home.service();
        service->editor("lutris:9").set_uses_global(false);  // its file is outside Lutris's folder
        // The other program: started before the choices below, so its save adds no layer.
        auto elsewhere = home.service();
        service->global_features().set_choice("frame_limit", "60"s);
        service->global_features().set_choice("overlay", "fps"s);

        auto run = service->global_features().start_apply();
        while (!run.step(std::chrono::steady_clock::time_point::max())) {
        }
        GameState theirs;
        theirs.extra_post = {"-elsewhere"};
        elsewhere->editor(c.key).save_game(theirs);
        const std::string saved_there = c.stored(home);
        const auto record_there = home.saved_settings().injected_for(c.key);

        run.write_files();
        std::string report;
        try {
            run.finish();
        } catch (const kestrune::Error& error) {
            report = error.what();
        }
        // Every game but this one was updated.
        EXPECT_EQ(report, "17 games updated, but these could not be saved:\n" + c.name +
                              ": its settings were changed elsewhere while the global features were being applied, so "
                              "they were left as they are; apply again to include it.");
        EXPECT_EQ(c.stored(home), saved_there);
        EXPECT_TRUE(c.other_has_layer(home));
        const auto fresh = home.service();
        const GameState read = fresh->editor(c.key).read_game();
        EXPECT_EQ(read.extra_post, theirs.extra_post);
        EXPECT_FALSE(read.values.fps_limit);

        // The game keeps the other save's record, empty as its save added no layer; the apply
        // recorded every other game, and the choices stay to be applied so that it can be included.
        const auto saved = home.saved_settings();
        // (A Heroic save records the keys it added to the game's own settings, which are no layer.)
        EXPECT_TRUE(std::all_of(record_there.begin(), record_there.end(), [](const std::string& token) { return kestrune::service::is_marker(token); }));
        EXPECT_EQ(saved.injected_for(c.key), record_there);
        EXPECT_FALSE(saved.injected_for("1091500").empty());
        EXPECT_FALSE(saved.injected_for("lutris:1").empty());
        if (c.key.starts_with("heroic:") || c.key.starts_with("lutris:")) {
            const auto tuned = saved.tuned();
            EXPECT_NE(std::find(tuned.begin(), tuned.end(), c.key), tuned.end());
        }
        EXPECT_TRUE(service->global_features().global_pending());

        // Applied again, it takes the layer over the other save's setting.
        EXPECT_EQ(service->global_features().apply_global_to_all(), 1);
        EXPECT_NE(c.stored(home), saved_there);
        const GameState again = home.service()->editor(c.key).read_game();
        EXPECT_EQ(again.extra_post, theirs.extra_post);
        EXPECT_FALSE(again.values.fps_limit);
        EXPECT_FALSE(home.saved_settings().injected_for(c.key).empty());
        EXPECT_FALSE(service->global_features().global_pending());
    }
}

// A game's own card choice wins whole: Lutris's own card setting must keep out the global
// layer's NVIDIA offload variables as much as a card variable of the game would.
TEST(ServiceCards, OwnCardChoiceKeepsTheGlobalCardOut) {
    Home home(true);
    write_file(home.home.lutris_config / "games" / "plain-wine-1700000008.yml",
               "game:\n  exe: game.exe\nsystem:\n  gpu: card0\nwine:\n  version: wine-8.0-staging-amd64\n");
    auto service = home.service();
    ASSERT_TRUE(service->machine()->hybrid());
    service->editor("lutris:9").set_uses_global(false);
    service->global_features().set_choice("gpu", "performance"s);
    service->global_features().set_choice("frame_limit", "60"s);

    const GameState state = service->editor("lutris:8").read_game();
    EXPECT_EQ(state.values.gpu, "8086:46a6");  // card0 is the Intel card
    service->global_features().apply_global_to_all();
    const Json doc = home.lutris_yaml("plain-wine-1700000008");
    EXPECT_EQ(lutris_env(doc), (std::map<std::string, std::string>{{"DXVK_CONFIG", "dxgi.maxFrameRate=60;d3d9.maxFrameRate=60"}, {"VKD3D_FRAME_RATE", "60"}}));
    EXPECT_EQ(doc["system"]["gpu"], "card0");

    // A game without a choice of its own gets the global one; a Steam game that picks the Intel
    // card gets no NVIDIA variables.
    EXPECT_EQ(lutris_env(home.lutris_yaml("celeste-1700000001")).count("__NV_PRIME_RENDER_OFFLOAD"), 1u);
    GameState intel;
    intel.values.gpu = "8086:46a6";
    EXPECT_EQ(service->editor("620").save_game(intel), "DRI_PRIME=8086:46a6! DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command%");
}

// Mesa reads a card's ids in DRI_PRIME only from 23.0 on; before, the card's bus address tag.
TEST(ServiceCards, CardChoiceInTheFormTheInstalledMesaReads) {
    struct Case {
        const char* mesa;  // the version text in its driver; null: no Mesa found
        const char* written;
    };
    const Case cases[] = {
        {"Mesa 22.3.6", "DRI_PRIME=pci-0000_00_02_0 %command%"},
        {"Mesa 23.1.9", "DRI_PRIME=8086:46a6! %command%"},
        {nullptr, "DRI_PRIME=8086:46a6! %command%"},
    };
    for (const auto& c : cases) {
        Home home(true);
        if (c.mesa) write_file(home.bin / "mesa" / "libvulkan_intel.so", std::string("\x7f" "ELF\x02") + "...." + c.mesa + "\n");
        auto service = home.service();
        GameState intel;
        intel.values.gpu = "8086:46a6";
        EXPECT_EQ(service->editor("620").save_game(intel), c.written) << (c.mesa ? c.mesa : "none");
        // Either form reads back as the same choice, so the page opens clean.
        EXPECT_EQ(service->editor("620").read_game(), intel) << (c.mesa ? c.mesa : "none");
    }
}

TEST(ServiceCards, LutrisKeepsTheCardInItsOwnSetting) {
    Home home(true);
    auto service = home.service();
    GameState state;
    state.values.gpu = "8086:46a6";
    service->editor("lutris:2").save_game(state);
    const Json doc = home.lutris_yaml("celeste-1700000001");
    EXPECT_EQ(doc["system"]["gpu"], "card0");
    EXPECT_TRUE(lutris_env(doc).empty());
    EXPECT_EQ(service->editor("lutris:2").read_game().values.gpu, "8086:46a6");

    state.values.gpu.reset();
    service->editor("lutris:2").save_game(state);
    EXPECT_FALSE(home.lutris_yaml("celeste-1700000001").contains("system"));
}

TEST(ServiceCards, HeroicPrimeSwitchBecomesTheCardVariables) {
    Home home(true);
    write_heroic_game_config(home.home.heroic_root, "Fortnite", R"({"nvidiaPrime": true})");
    auto service = home.service();
    GameState state = service->editor("heroic:legendary:Fortnite").read_game();
    EXPECT_EQ(state.values.gpu, "nvidia");
    service->editor("heroic:legendary:Fortnite").save_game(state);
    const Json own = home.heroic_own("Fortnite");
    EXPECT_EQ(own["nvidiaPrime"], false);
    EXPECT_EQ(heroic_env(own).at("__NV_PRIME_RENDER_OFFLOAD"), "1");
    EXPECT_EQ(service->editor("heroic:legendary:Fortnite").read_game().values.gpu, "nvidia");
}

// Heroic switches NVAPI on for a variable that needs it; when only the global layer's variable
// did so, the switch is the layer's and goes off with it instead of turning into the game's own.
TEST(ServiceApply, HeroicNvapiSwitchGoesOffWithTheGlobalFeature) {
    Home home(true);  // NVIDIA: low latency is DXVK_NVAPI_VKREFLEX
    // Heroic installs NVAPI by itself unless told not to.
    testing_support::write_heroic_game_config(home.home.heroic_root, "Fortnite", R"J({"autoInstallDxvkNvapi": false})J");
    auto service = home.service();
    service->editor("lutris:9").set_uses_global(false);
    const std::string key = "heroic:legendary:Fortnite";
    const GameState before = service->editor(key).read_game();
    ASSERT_FALSE(std::count(before.options.begin(), before.options.end(), "nvapi"));

    service->global_features().set_choice("low_latency", true);
    service->global_features().apply_global_to_all();
    EXPECT_EQ(home.heroic_own("Fortnite")["autoInstallDxvkNvapi"], true);
    EXPECT_EQ(service->editor(key).read_game(), before);

    service->global_features().set_choice("low_latency", false);
    service->global_features().apply_global_to_all();
    EXPECT_NE(home.heroic_own("Fortnite")["autoInstallDxvkNvapi"], true);
    EXPECT_EQ(service->editor(key).read_game(), before);

    // Switched on by the user, it stays on whatever the layer does.
    GameState mine = before;
    mine.options.push_back("nvapi");
    service->global_features().set_choice("low_latency", true);
    service->editor(key).save_game(mine);
    service->global_features().set_choice("low_latency", false);
    service->global_features().apply_global_to_all();
    EXPECT_EQ(home.heroic_own("Fortnite")["autoInstallDxvkNvapi"], true);
    EXPECT_EQ(service->editor(key).read_game().options, mine.options);
}

TEST(ServiceTuned, GamesWithSettingsOfTheirOwn) {
    Home home;
    auto service = home.service();
    // The Witcher 3 was set up in Lutris itself.
    EXPECT_EQ(service->library_view().tuned_ids(), (std::set<std::string>{"1091500", "570", "lutris:1"}));
    service->editor("heroic:legendary:Fortnite").save_game(sample_state());
    service->editor(WINDOWS_APP).save_game(sample_state());
    // The native tool's string holds only its own program's arguments.
    EXPECT_EQ(service->library_view().tuned_ids(), (std::set<std::string>{"1091500", "570", "heroic:legendary:Fortnite", "lutris:1", WINDOWS_APP}));
    EXPECT_EQ(service->editor(NATIVE_TOOL).current_string(), "%command% --windowed");
    EXPECT_EQ(service->editor("570").current_string(), "-novid");
    EXPECT_EQ(service->editor("lutris:1").current_string(), "");
}

TEST(ServiceClosing, LaunchersToCloseAndLaunchAddresses) {
    Home home;
    auto service = home.service();
    using kestrune::service::Launcher;
    using List = std::vector<Launcher>;
    const auto library = service->library();
    const auto games = [&](std::vector<std::string> keys) {
        std::vector<const kestrune::service::games::Game*> out;
        for (const auto& key : keys) out.push_back(library->find(key));
        return out;
    };
    using kestrune::service::launchers_to_close;
    EXPECT_EQ(service->editor("lutris:1").needs_closing(), List{});
    EXPECT_EQ(service->editor(WINDOWS_APP).needs_closing(), List{Launcher::steam});
    EXPECT_EQ(launchers_to_close(games({"heroic:gog:1207664663", "lutris:2"})), List{Launcher::heroic});
    EXPECT_EQ(launchers_to_close(games({"unknown"})), List{});
    EXPECT_EQ(service->global_features().needs_closing(), (List{Launcher::steam, Launcher::heroic}));

    EXPECT_EQ(service->editor("570").launch_url(), "steam://rungameid/570");
    EXPECT_EQ(service->editor(WINDOWS_APP).launch_url(),
              "steam://rungameid/" + std::to_string((std::uint64_t{ThreeLaunchers::WINDOWS_APP} << 32) | 0x02000000));
    EXPECT_EQ(service->editor("heroic:gog:1207664663").launch_url(), "heroic://launch?appName=1207664663&runner=gog");
    EXPECT_EQ(service->editor("lutris:2").launch_url(), "lutris:rungameid/2");
    EXPECT_THROW(service->editor("unknown"), kestrune::Error);
}

}  // namespace

// ---- the records are written before the launcher files they describe -------------------------

// Every game's state and launcher files before anything of the global layer reached them.
struct Untouched {
    std::map<std::string, GameState> states;
    std::map<std::string, std::string> steam;
    Json fortnite;
    std::map<std::string, Json> lutris;

    explicit Untouched(const Home& home) {
        auto service = home.service();
        for (const auto& [key, name] : game_list(*service)) {
            if (key != "lutris:9") states[key] = service->editor(key).read_game();
        }
        for (const char* app : {"1091500", "570", "620"}) steam[app] = home.steam_string(app);
        fortnite = home.heroic_own("Fortnite");
        for (const char* path : {"the-witcher-3-1700000000", "celeste-1700000001", "plain-wine-1700000008"}) {
            lutris[path] = home.lutris_yaml(path);
        }
    }

    // Switches every global feature off, applies, and expects no token of the layer anywhere.
    void expect_after_all_off(const Home& home) const {
        auto service = home.service();
        service->global_features().set_choice("frame_limit", "off"s);
        service->global_features().set_choice("overlay", "off"s);
        service->global_features().apply_global_to_all();
        for (const auto& [app, text] : steam) EXPECT_EQ(home.steam_string(app), text) << app;
        EXPECT_EQ(heroic_env(home.heroic_own("Fortnite")), heroic_env(fortnite));
        for (const auto& [path, doc] : lutris) EXPECT_EQ(home.lutris_yaml(path), doc) << path;
        for (const auto& [key, state] : states) EXPECT_EQ(service->editor(key).read_game(), state) << key;
        EXPECT_TRUE(home.saved_settings().pending().empty());
    }
};

void layer_on(Service& service) {
    service.editor("lutris:9").set_uses_global(false);  // its file is outside Lutris's folder
    service.global_features().set_choice("frame_limit", "60"s);
    service.global_features().set_choice("overlay", "fps"s);
}

// A data folder that is full: the settings cannot take the record, so neither the save nor the
// apply writes a launcher file, and later switching the features off leaves nothing behind.
TEST(ServiceRecordsFirst, AFullDataFolderFailsBeforeAnyLauncherFile) {
    Home home;
    const Untouched before(home);
    auto service = home.service();
    layer_on(*service);
    service->preferences().set_simple_mode(true);  // the choices are on disk now
    const auto steam_digest = tree_digest(home.home.user_config);
    const std::string fortnite = read_file(home.home.heroic_root / "GamesConfig" / "Fortnite.json");
    {
        const FileSizeLimit full(64);
        EXPECT_THROW(service->editor("570").save_game(service->editor("570").read_game()), kestrune::Error);
        EXPECT_THROW(service->editor("heroic:legendary:Fortnite").save_game(service->editor("heroic:legendary:Fortnite").read_game()),
                     kestrune::Error);
        const std::string error = error_of([&] { service->global_features().apply_global_to_all(); });
        EXPECT_NE(error.find("No game was changed"), std::string::npos) << error;
    }
    EXPECT_EQ(tree_digest(home.home.user_config), steam_digest);
    EXPECT_EQ(read_file(home.home.heroic_root / "GamesConfig" / "Fortnite.json"), fortnite);
    EXPECT_EQ(home.steam_string("570"), before.steam.at("570"));
    before.expect_after_all_off(home);
}

// A kill after the launcher files were written and before the records were confirmed: the
// settings hold the writes as pending only. The next start settles them from the files, so
// switching every feature off still takes out exactly what the layer added.
TEST(ServiceRecordsFirst, AKillBeforeTheConfirmationIsSettledFromTheFiles) {
    Home home;
    const Untouched before(home);
    std::map<std::string, std::vector<std::string>> added;
    {
        auto service = home.service();
        layer_on(*service);
        service->global_features().apply_global_to_all();
    }
    {
        // What the settings file holds when the process dies between the two writes.
        auto store = home.saved_settings();
        std::vector<kestrune::service::settings::PendingWrite> pending;
        for (const auto& [key, state] : before.states) {
            added[key] = store.injected_for(key);
            std::optional<std::string> launch;
            if (key.find(':') == std::string::npos) launch = home.steam_string(key);
            if (key.starts_with("shortcut:")) launch = home.shortcut_string(static_cast<std::uint32_t>(std::stoul(key.substr(9))));
            store.set_injected(key, {});
            pending.push_back({key, {}, added[key], launch, std::nullopt});
        }
        store.save();
        store.record_pending(pending);
    }
    EXPECT_EQ(home.saved_settings().injected_for("570"), added["570"]);  // pending counts the write's tokens
    {
        auto service = home.service();  // the next start settles
        const auto store = home.saved_settings();
        EXPECT_TRUE(store.pending().empty());
        for (const auto& [key, tokens] : added) EXPECT_EQ(store.injected_for(key), tokens) << key;
    }
    before.expect_after_all_off(home);
}

// A kill after the record and before the launcher file was written: the file still holds what it
// held, and the pending write settles to the record from before.
TEST(ServiceRecordsFirst, AKillBeforeTheLauncherWriteKeepsTheOldRecord) {
    Home home;
    {
        auto store = home.saved_settings();
        store.set_injected("570", {"MANGOHUD=1"});
        store.save();
        store.record_pending({{"570", {"MANGOHUD=1"}, {"MANGOHUD=1", "VKD3D_FRAME_RATE=60"}, "MANGOHUD=1 VKD3D_FRAME_RATE=60 %command%", std::nullopt}});
    }
    auto service = home.service();
    EXPECT_EQ(home.saved_settings().injected_for("570"), std::vector<std::string>{"MANGOHUD=1"});
    EXPECT_TRUE(home.saved_settings().pending().empty());
}

// ---- files as they are meant ------------------------------------------------------------------

struct LauncherFile {
    std::string key;
    std::function<fs::path(const Home&)> file;
};

std::vector<LauncherFile> launcher_files() {
    return {
        {"570", [](const Home& h) { return h.home.user_config / "localconfig.vdf"; }},
        {"heroic:legendary:Fortnite", [](const Home& h) { return h.home.heroic_root / "GamesConfig" / "Fortnite.json"; }},
        {"lutris:8", [](const Home& h) { return h.home.lutris_config / "games" / "plain-wine-1700000008.yml"; }},
    };
}

// A launcher file made read-only by the user, or belonging to someone else, is left as it is:
// the save fails with a sentence saying so, and no backup is made.
TEST(ServiceFiles, WriteProtectedLauncherFilesAreNotReplaced) {
    for (const auto& launcher : launcher_files()) {
        for (const bool other_user : {false, true}) {
            Home home;
            write_heroic_game_config(home.home.heroic_root, "Fortnite", R"({"enviromentOptions": []})");
            auto service = home.service();
            const fs::path file = launcher.file(home);
            const std::string before = read_file(file);
            if (other_user) {
                ASSERT_EQ(::chown(file.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)), 0);
            } else {
                fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
            }
            const auto folder_before = tree_digest(file.parent_path());
            const std::string error = error_of([&] { service->editor(launcher.key).save_game(sample_state()); });
            EXPECT_EQ(error, file.string() + (other_user ? " belongs to another user, so Kestrune left it as it is."
                                                         : " is read-only, so Kestrune left it as it is; make it writable to save these settings."))
                << launcher.key;
            EXPECT_EQ(read_file(file), before) << launcher.key;
            EXPECT_EQ(tree_digest(file.parent_path()), folder_before) << launcher.key;
            EXPECT_TRUE(home.saved_settings().pending().empty()) << launcher.key;
        }
    }
}

// A backup name that is a link to a file outside the launcher's folders: the backup replaces
// the link, and the file it pointed at keeps its bytes.
TEST(ServiceFiles, BackupsAreNeverWrittenThroughALink) {
    for (const auto& launcher : launcher_files()) {
        if (launcher.key == "570") continue;  // Steam keeps dated backups only: see the base test
        Home home;
        write_heroic_game_config(home.home.heroic_root, "Fortnite", R"({"enviromentOptions": []})");
        auto service = home.service();
        const fs::path file = launcher.file(home);
        const fs::path outside = write_file(home.env.root() / "elsewhere" / "keep-me", "precious");
        const fs::path single = file.string() + ".bak";
        fs::remove(single);
        fs::create_symlink(outside, single);
        service->editor(launcher.key).save_game(sample_state());
        EXPECT_EQ(read_file(outside), "precious") << launcher.key;
        EXPECT_FALSE(fs::is_symlink(single)) << launcher.key;
    }
}

// After 30 saves of one game its folder holds the first backup ever made and the ten newest:
// the older dated copies of earlier runs go as the new ones come.
TEST(ServiceFiles, SavesKeepTheFirstAndTheTenNewestBackups) {
    for (const auto& launcher : launcher_files()) {
        Home home;
        write_heroic_game_config(home.home.heroic_root, "Fortnite", R"({"enviromentOptions": []})");
        const fs::path file = launcher.file(home);
        const bool steam = launcher.key == "570";
        const std::string stem = steam ? "localconfig" : file.stem().string();
        const std::string suffix = steam ? ".vdf" : file.extension().string() + ".bak";
        for (int day = 1; day <= 30; ++day) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "202001%02d_120000", day);
            write_file(file.parent_path() / (stem + "_backup_" + stamp + suffix), "older");
        }
        auto service = home.service();
        for (int i = 0; i < 30; ++i) {
            GameState state = sample_state();
            state.extra_post = {"-run" + std::to_string(i)};
            service->editor(launcher.key).save_game(state);
        }
        std::vector<std::string> dated;
        for (const auto& name : kestrune::base::files::sorted_names(file.parent_path())) {
            if (kestrune::base::files::dated_backup_stamp(name, stem, suffix)) dated.push_back(name);
        }
        EXPECT_LE(dated.size(), 11u) << launcher.key;
        ASSERT_FALSE(dated.empty());
        EXPECT_EQ(dated.front(), stem + "_backup_20200101_120000" + suffix) << launcher.key;  // the first one ever made
    }
}

}  // namespace test_saving
