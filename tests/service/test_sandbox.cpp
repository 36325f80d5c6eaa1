// Tools where the game runs: a Flatpak Steam or Heroic gives its games only what its Flatpak
// extensions bring, whatever the host has installed.

#include "kestrune/launch/launch.h"
#include "kestrune/launch/state.h"
#include "kestrune/service/service.h"
#include "support/flatpak_fixtures.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/launcher_reading.h"
#include "support/sysfs_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_sandbox {

namespace {

using namespace testing_support;
using kestrune::service::Service;
using kestrune::launch::GameState;
using Json = nlohmann::ordered_json;

constexpr const char* MANGOHUD_EXT = "org.freedesktop.Platform.VulkanLayer.MangoHud";
constexpr const char* GAMESCOPE_EXT = "org.freedesktop.Platform.VulkanLayer.gamescope";
constexpr const char* STEAM_GAMESCOPE_EXT = "com.valvesoftware.Steam.Utility.gamescope";
constexpr const char* VKBASALT_EXT = "org.freedesktop.Platform.VulkanLayer.vkBasalt";

// A machine whose host has every tool: only the sandbox can take one away.
struct Home {
    FixtureEnvironment env;
    fs::path bin = env.root() / "bin";
    fs::path user_flatpak = env.home() / ".local/share/flatpak";
    fs::path system_flatpak = env.root() / "system/flatpak";  // as the fixture environment names it

    Home() {
        fs::create_directories(bin);
        for (const auto* program : {"mangohud", "gamescope", "gamemoderun"}) fake_tool(bin, program);
    }
    std::unique_ptr<Service> service() const {
        auto environment = quiet_environment();
        environment.which = lookup_in(bin);
        environment.layer_dirs = {tool_layers(bin)};
        return std::make_unique<Service>(env.data_dir(), environment);
    }
    fs::path flatpak_steam_root() const { return env.home() / ".var/app/com.valvesoftware.Steam/.local/share/Steam"; }
    fs::path flatpak_heroic_root() const { return env.home() / ".var/app/com.heroicgameslauncher.hgl/config/heroic"; }
    void make_flatpak_heroic() const {
        const fs::path made = make_heroic_home(env.root() / "heroic-made");
        fs::create_directories(flatpak_heroic_root().parent_path());
        fs::rename(made, flatpak_heroic_root());
    }
};

}  // namespace

// Without the extensions, a Flatpak Steam game is offered neither MangoHud nor gamescope, and
// the reason names the extension to install; GameMode comes with Steam's Flatpak.
TEST(Sandbox, FlatpakSteamWithoutExtensionsOffersNeither) {
    Home home;
    make_small_steam(home.flatpak_steam_root());
    install_flatpak_app(home.system_flatpak, "com.valvesoftware.Steam", "23.08", {"bin/gamemoderun"});
    const auto service = home.service();
    auto editor = service->editor("220");

    EXPECT_FALSE(editor.usable_for("mangohud"));
    EXPECT_EQ(editor.why_not("mangohud"),
              std::string("Needs the Flatpak extension ") + MANGOHUD_EXT + " — this game runs inside Steam's Flatpak.");
    EXPECT_FALSE(editor.tool_here("gamescope"));
    EXPECT_NE(editor.tool_reason("gamescope").find(STEAM_GAMESCOPE_EXT), std::string::npos);
    EXPECT_TRUE(editor.usable_for("gamemode"));
    EXPECT_TRUE(editor.in_sandbox());
    // The host's vkBasalt is not seen inside.
    EXPECT_FALSE(editor.tool_here("vkbasalt"));
    EXPECT_NE(editor.tool_reason("vkbasalt").find(VKBASALT_EXT), std::string::npos);
}

// An extension counts only for the runtime version the launcher runs on; either gamescope
// extension serves Steam.
TEST(Sandbox, ExtensionsOfTheLaunchersRuntimeAreOffered) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> extensions;  // id, branch
        bool mangohud;
        bool gamescope;
    };
    const Case cases[] = {
        {"another runtime's MangoHud", {{MANGOHUD_EXT, "22.08"}}, false, false},
        {"MangoHud for 23.08", {{MANGOHUD_EXT, "23.08"}}, true, false},
        {"Steam's gamescope utility, any branch", {{STEAM_GAMESCOPE_EXT, "stable"}}, false, true},
        {"both", {{MANGOHUD_EXT, "23.08"}, {GAMESCOPE_EXT, "23.08"}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        make_small_steam(home.flatpak_steam_root());
        install_flatpak_app(home.user_flatpak, "com.valvesoftware.Steam", "23.08");
        for (const auto& [id, branch] : c.extensions) install_flatpak_extension(home.system_flatpak, id, branch);
        const auto service = home.service();
        auto editor = service->editor("220");
        EXPECT_EQ(editor.usable_for("mangohud"), c.mangohud);
        EXPECT_EQ(editor.why_not("mangohud").empty(), c.mangohud);
        EXPECT_EQ(editor.tool_here("gamescope"), c.gamescope);
        // Without the client in Steam's own files, GameMode is not offered.
        EXPECT_FALSE(editor.usable_for("gamemode"));
        EXPECT_NE(editor.why_not("gamemode").find("gamemoderun"), std::string::npos);
    }
}

// The global overlay reaches a sandboxed game only with the extension; a native Steam game on
// the same machine gets it from the host.
TEST(Sandbox, TheGlobalOverlayFollowsTheGamesAnswer) {
    for (const bool extension : {false, true}) {
        SCOPED_TRACE(extension);
        Home home;
        make_small_steam(home.flatpak_steam_root());
        install_flatpak_app(home.system_flatpak, "com.valvesoftware.Steam", "23.08");
        if (extension) install_flatpak_extension(home.system_flatpak, MANGOHUD_EXT, "23.08");
        const auto service = home.service();
        service->global_features().set_choice("overlay", std::string("fps"));
        auto editor = service->editor("220");
        const std::string preview = editor.preview(editor.read_game());
        EXPECT_EQ(preview.find("MANGOHUD=1") != std::string::npos, extension) << preview;
    }
    Home native;
    make_small_steam(native.env.home() / ".local/share/Steam");
    const auto service = native.service();
    service->global_features().set_choice("overlay", std::string("fps"));
    auto editor = service->editor("220");
    EXPECT_FALSE(editor.in_sandbox());
    EXPECT_NE(editor.preview(editor.read_game()).find("MANGOHUD=1"), std::string::npos);
}

// The global sharpening file goes where the sandbox reads it, Steam's own data folder, and the
// game is pointed there; without the vkBasalt extension the feature is left out for it.
TEST(Sandbox, TheGlobalSharpeningFileIsPlacedInsideTheLaunchersFolder) {
    for (const bool extension : {false, true}) {
        SCOPED_TRACE(extension);
        Home home;
        make_small_steam(home.flatpak_steam_root());
        write_file(home.flatpak_steam_root() / "userdata/12345678/config/localconfig.vdf",
                   "\"UserLocalConfigStore\"\n{\n}\n");
        install_flatpak_app(home.system_flatpak, "com.valvesoftware.Steam", "23.08");
        if (extension) install_flatpak_extension(home.system_flatpak, VKBASALT_EXT, "23.08");
        const auto service = home.service();
        service->global_features().set_choice("sharpening", std::string("light"));
        auto editor = service->editor("220");
        EXPECT_EQ(editor.tool_here("vkbasalt"), extension);
        const fs::path inside = home.env.home() / ".var/app/com.valvesoftware.Steam/config/kestrune/vkbasalt-light.conf";
        const std::string saved = editor.save_game(editor.read_game());
        EXPECT_EQ(saved.find("VKBASALT_CONFIG_FILE=" + inside.string()) != std::string::npos, extension) << saved;
        EXPECT_EQ(fs::exists(inside), extension);
        EXPECT_FALSE(fs::exists(home.env.home() / ".config/kestrune/vkbasalt-light.conf"));
        if (extension) {
            EXPECT_NE(read_file(inside).find("casSharpness"), std::string::npos);
        }
    }
}

// Heroic's Flatpak: its own switches (showMangohud) are not offered either, since Heroic would
// refuse to start the game without the layer.
TEST(Sandbox, FlatpakHeroicNeedsItsExtensionsToo) {
    const std::string game = "heroic:gog:1207664663";
    for (const bool extension : {false, true}) {
        SCOPED_TRACE(extension);
        Home home;
        home.make_flatpak_heroic();
        install_flatpak_app(home.system_flatpak, "com.heroicgameslauncher.hgl", "24.08", {"lib/libgamemodeauto.so.0"});
        if (extension) {
            install_flatpak_extension(home.system_flatpak, MANGOHUD_EXT, "24.08");
            install_flatpak_extension(home.user_flatpak, GAMESCOPE_EXT, "24.08");
        }
        const auto service = home.service();
        auto editor = service->editor(game);
        EXPECT_TRUE(editor.in_sandbox());
        EXPECT_EQ(editor.usable_for("mangohud"), extension);
        EXPECT_EQ(editor.tool_here("gamescope"), extension);
        if (!extension) {
            EXPECT_EQ(editor.why_not("mangohud"),
                      std::string("Needs the Flatpak extension ") + MANGOHUD_EXT + " — this game runs inside Heroic's Flatpak.");
            EXPECT_EQ(editor.tool_reason("gamescope"),
                      std::string("Needs the Flatpak extension ") + GAMESCOPE_EXT + " — this game runs inside Heroic's Flatpak.");
        }
        EXPECT_TRUE(editor.usable_for("gamemode"));
    }
}

// A game's own sharpening level in a launcher's Flatpak: the string Steam runs, and the variables
// Heroic hands the game, name a CAS file in the launcher's own folder, which the sandbox reads at
// the same path; nothing goes into Kestrune's configuration folder.
TEST(Sandbox, AGamesOwnSharpeningFileIsPlacedWhereTheSandboxReadsIt) {
    struct Case {
        const char* launcher;
        const char* app_id;
        std::string game;
    };
    const Case cases[] = {{"Steam", "com.valvesoftware.Steam", "220"},
                          {"Heroic", "com.heroicgameslauncher.hgl", "heroic:gog:1207664663"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launcher);
        Home home;
        std::string branch = "23.08";
        if (std::string(c.launcher) == "Steam") {
            make_small_steam(home.flatpak_steam_root());
            write_file(home.flatpak_steam_root() / "userdata/12345678/config/localconfig.vdf", "\"UserLocalConfigStore\"\n{\n}\n");
        } else {
            home.make_flatpak_heroic();
            branch = "24.08";
        }
        install_flatpak_app(home.system_flatpak, c.app_id, branch);
        install_flatpak_extension(home.system_flatpak, VKBASALT_EXT, branch);
        const auto service = home.service();
        auto editor = service->editor(c.game);
        ASSERT_TRUE(editor.in_sandbox());
        EXPECT_TRUE(editor.tool_here("vkbasalt"));
        GameState state = editor.read_game();
        state.values.sharpness = 35;
        const std::string saved = editor.save_game(state);

        // The file the game is pointed at, as its launcher hands it over.
        std::string named;
        if (std::string(c.launcher) == "Steam") {
            for (const auto& token : kestrune::launch::split_tokens(saved)) {
                if (token.starts_with("VKBASALT_CONFIG_FILE=")) named = kestrune::launch::unquote(token.substr(21));
            }
        } else {
            const Json env = heroic_reading(home.flatpak_heroic_root(), "1207664663", true)["env"];
            named = env.value("VKBASALT_CONFIG_FILE", "");
            EXPECT_EQ(env.value("ENABLE_VKBASALT", ""), "1");
        }
        const fs::path inside = home.env.home() / ".var/app" / c.app_id / "config/kestrune/kestrune-cas-35.conf";
        EXPECT_EQ(named, inside.string()) << saved;
        EXPECT_NE(read_file(inside).find("casSharpness = 0.35"), std::string::npos);
        EXPECT_FALSE(fs::exists(home.env.home() / ".config/kestrune/kestrune-cas-35.conf"));
        // Read back as the same level.
        EXPECT_EQ(service->editor(c.game).read_game().values.sharpness, 35);
    }
}

// A native Heroic game gets the global overlay's mangohud wrapper (the way to OpenGL games) only
// from a Heroic on the host: inside Heroic's Flatpak the wrapper may not exist, and Heroic would
// refuse to start the game. The variables still reach it with the extension.
TEST(Sandbox, TheOverlaysWrapperGoesOnlyToAHeroicOnTheHost) {
    const std::string game = "heroic:gog:1423049311";  // Stardew Valley, a Linux build
    for (const bool flatpak : {false, true}) {
        SCOPED_TRACE(flatpak);
        Home home;
        if (flatpak) {
            home.make_flatpak_heroic();
            install_flatpak_app(home.system_flatpak, "com.heroicgameslauncher.hgl", "24.08");
            install_flatpak_extension(home.system_flatpak, MANGOHUD_EXT, "24.08");
        } else {
            make_heroic_home(home.env.home());
        }
        const auto service = home.service();
        service->global_features().set_choice("overlay", std::string("fps"));
        auto editor = service->editor(game);
        EXPECT_EQ(editor.in_sandbox(), flatpak);
        const auto words = kestrune::launch::split_tokens(editor.preview(editor.read_game()));
        EXPECT_NE(std::find(words.begin(), words.end(), "MANGOHUD=1"), words.end());
        EXPECT_EQ(std::find(words.begin(), words.end(), "mangohud") != words.end(), !flatpak);
    }
}

// The global features are answered where the games run: with every game in Steam's Flatpak,
// the Flatpak's extensions decide; with games on the host too, the feature stays on offer and
// says which launcher's games it does not reach.
TEST(Sandbox, GlobalFeaturesAreAnsweredWhereTheGamesRun) {
    struct Case {
        const char* what;
        bool extension;
        bool host_games;  // a Heroic on the host as well
        bool available;
        std::string reason;
        std::string note;
    };
    const std::string missing = std::string("Needs the Flatpak extension ") + MANGOHUD_EXT;
    const Case cases[] = {
        {"every game in the Flatpak, no extension", false, false, false, missing + " — your games run inside Steam's Flatpak.", ""},
        {"every game in the Flatpak, the extension", true, false, true, "", ""},
        {"games on the host too, no extension", false, true, true, "", "Not for every game. Games in Steam's Flatpak: " + missing + "."},
        {"games on the host too, the extension", true, true, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        make_small_steam(home.flatpak_steam_root());
        install_flatpak_app(home.system_flatpak, "com.valvesoftware.Steam", "23.08");
        if (c.extension) install_flatpak_extension(home.system_flatpak, MANGOHUD_EXT, "23.08");
        if (c.host_games) make_heroic_home(home.env.home());
        const auto service = home.service();
        const auto answer = service->global_features().availability("overlay");
        EXPECT_EQ(answer.available, c.available);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(answer.note, c.note);
        // A feature the sandbox does not change keeps the machine's answer.
        EXPECT_TRUE(service->global_features().availability("frame_limit").available);
    }
}

// Steam in any flavour counts as installed on the Settings page, though no `steam` program is
// on the search path.
TEST(Sandbox, AFlatpakSteamCountsAsInstalled) {
    Home home;
    {
        const auto service = home.service();
        EXPECT_FALSE(service->machine()->has_tool("steam"));
    }
    install_flatpak_app(home.system_flatpak, "com.valvesoftware.Steam", "23.08");
    EXPECT_TRUE(home.service()->machine()->has_tool("steam"));

    Home snap;
    make_small_steam(snap.env.home() / "snap/steam/common/.local/share/Steam");
    EXPECT_TRUE(snap.service()->machine()->has_tool("steam"));
}

}  // namespace test_sandbox
