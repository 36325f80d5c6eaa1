// Proton choice, graphics-card roles, adding non-Steam games, play statistics, Proton logs,
// install folders and the diagnostics dump.

#include "kestrune/service/proton_choice.h"
#include "kestrune/service/service.h"
#include "kestrune/base/error.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/compat.h"
#include "support/home_fixtures.h"
#include "support/steam_writer_fixtures.h"
#include "support/sysfs_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

namespace test_extras {

namespace {

using namespace testing_support;
using kestrune::service::CardRole;
using kestrune::service::Machine;
using kestrune::service::PlayStats;
using kestrune::service::ProtonChoice;
using kestrune::launch::Runtime;
using kestrune::launch::ToolVendor;
using Json = nlohmann::ordered_json;

// These strings are library keys as the service's editor() takes them: "shortcut:" and then the
// app id in decimal. The id alone is the key in Steam's own Proton mapping, so tests that look
// there cut the nine characters of the prefix off again.
const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);
const std::string NATIVE_TOOL = "shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL);

// Writes the mapping for app id "0", which the service reads as the tool for games without a
// choice of their own. This changes only Steam's files, so a service that is already running has
// to scan again before it is asked about the new default.
void set_default_tool(const ThreeLaunchers& home, const std::string& tool) {
    kestrune::steam::set_proton_for_game(home.steam_root, "0", tool);
}

// Lays the cards out from slowest to fastest, with the Intel one as the boot card. The roles test
// expects the reverse order from the service, so a result that merely followed the card numbers or
// the boot flag would fail.
FakeSysfs three_cards(const fs::path& root) {
    FakeSysfs sys(root);
    sys.add_gpu({.card = "card0", .slot = "0000:00:02.0", .vendor = "0x8086", .device = "0x46a6", .driver = "i915",
                 .boot_vga = true, .product_name = "Intel Iris Xe Graphics"});
    sys.add_gpu({.card = "card1", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x73bf", .driver = "amdgpu",
                 .product_name = "AMD Radeon RX 6800 XT", .vram = 17163091968});
    sys.add_gpu({.card = "card2", .slot = "0000:01:00.0", .vendor = "0x10de", .device = "0x2684", .driver = "nvidia",
                 .product_name = "NVIDIA GeForce RTX 4090"});
    return sys;
}

TEST(ServiceCards, RolesAndChoicesOnThreeCards) {
    FixtureEnvironment env;
    const FakeSysfs sys = three_cards(env.root() / "sys");
    const auto service = quiet_service(env, sys.drm());
    const auto machine = service->machine();
    // An assertion that stops the test, because front(), back() and gpus[1] below would read
    // outside a shorter list.
    ASSERT_EQ(machine->gpus.size(), 3u);
    EXPECT_TRUE(machine->hybrid());
    const auto& fast = machine->gpus.front();
    const auto& slow = machine->gpus.back();
    EXPECT_EQ(fast.vendor, kestrune::system::gpu_detect::Vendor::nvidia);
    EXPECT_EQ(machine->gpus[1].vendor, kestrune::system::gpu_detect::Vendor::amd);
    EXPECT_EQ(slow.vendor, kestrune::system::gpu_detect::Vendor::intel);
    // An NVIDIA card is addressed by the fixed word "nvidia", another card by its PCI ids without
    // the 0x prefix: vendor 0x1002 and device 0x73bf become "1002:73bf".
    EXPECT_EQ(Machine::gpu_target(fast), "nvidia");
    EXPECT_EQ(Machine::gpu_target(machine->gpus[1]), "1002:73bf");

    // Each role holds the card's target and its full name. Only the first and the last card of the
    // list have one; the AMD card in the middle gets none.
    const std::map<std::string, CardRole> roles = {{"performance", {"nvidia", fast.name}}, {"powersave", {"8086:46a6", slow.name}}};
    EXPECT_EQ(machine->gpu_roles(), roles);
    // The order matters here, since the list is compared as a vector: the automatic choice with
    // its empty target first, then the cards in the order of the machine's list. The cards with a
    // role show it with their short name, while the middle card shows its full name alone.
    const std::vector<std::pair<std::string, std::string>> choices = {
        {"", "Automatic (let the game decide)"},
        {"nvidia", "High performance · " + fast.short_name()},
        {"1002:73bf", machine->gpus[1].name},
        {"8086:46a6", "Power saving · " + slow.short_name()},
    };
    EXPECT_EQ(machine->gpu_choices(), choices);

    EXPECT_EQ(machine->card_for_target("nvidia")->card, "card2");
    // The NVIDIA card is also found by its PCI ids, although gpu_target() never gives them for it.
    // An id that matches no card and the empty target of the automatic choice both give no card.
    EXPECT_EQ(machine->card_for_target("10de:2684")->card, "card2");
    EXPECT_EQ(machine->card_for_target("1002:73bf")->card, "card1");
    EXPECT_FALSE(machine->card_for_target("ffff:0000"));
    EXPECT_FALSE(machine->card_for_target(""));
}

TEST(ServiceCards, OneCardHasNoRoles) {
    FixtureEnvironment env;
    FakeSysfs sys(env.root() / "sys");
    sys.add_gpu({.card = "card0", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x73bf", .driver = "amdgpu",
                 .boot_vga = true, .product_name = "AMD Radeon RX 6800 XT"});
    const auto machine = quiet_service(env, sys.drm())->machine();
    EXPECT_FALSE(machine->hybrid());
    EXPECT_TRUE(machine->gpu_roles().empty());
    // Even one card leaves two choices, the automatic one and the card itself, so index 1 is the
    // card.
    EXPECT_EQ(machine->gpu_choices().size(), 2u);
    EXPECT_EQ(machine->gpu_choices()[1].first, "1002:73bf");
}

TEST(ServiceProton, WhichBuildRunsAGame) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    using P = ProtonChoice;
    // The first value is the build chosen for the game itself and the second is the vendor of what
    // it runs with. A game without its own choice keeps the first one empty, yet still reports the
    // vendor of the default tool, as 1091500 does.
    EXPECT_EQ(service->editor("570").proton_for(), (P{"GE-Proton9-20", ToolVendor::ge}));
    EXPECT_EQ(service->editor("1091500").proton_for(), (P{std::nullopt, ToolVendor::valve}));  // Steam's default, proton_9
    EXPECT_EQ(service->editor(WINDOWS_APP).proton_for(), (P{"GE-Proton9-20", ToolVendor::ge}));
    EXPECT_EQ(service->editor(NATIVE_TOOL).proton_for(), (P{std::nullopt, ToolVendor::native}));
    EXPECT_EQ(service->editor("lutris:1").proton_for(), (P{"lutris-GE-Proton8-26-x86_64", ToolVendor::ge}));
    EXPECT_EQ(service->editor("heroic:gog:1207664663").proton_for(), (P{"Wine Default", ToolVendor::wine}));
    EXPECT_THROW(service->editor("unknown"), kestrune::Error);  // no editor for a game not in the library
    EXPECT_EQ(service->editor("570").steam_default_tool(), "proton_9");
    // A native shortcut may be given a Proton build as well: being native now does not rule the
    // change out, as it does for the Linux game of Lutris below.
    EXPECT_TRUE(service->editor("570").can_change_proton());
    EXPECT_TRUE(service->editor(NATIVE_TOOL).can_change_proton());
    // A Windows game of Lutris or Heroic chooses its build in that launcher's files; a Linux
    // game has none to choose.
    EXPECT_TRUE(service->editor("lutris:1").can_change_proton());
    EXPECT_FALSE(service->editor("lutris:2").can_change_proton());
    EXPECT_TRUE(service->editor("heroic:gog:1207664663").can_change_proton());

    set_default_tool(home, "GE-Proton9-20");
    // The default was written straight to Steam's files, past the service, so the library is read
    // again before the vendor is checked. The game still has no build of its own; only the vendor
    // moves from valve to ge.
    service->scan_games();
    EXPECT_EQ(service->editor("1091500").proton_for(), (P{std::nullopt, ToolVendor::ge}));
    set_default_tool(home, "Luxtorpeda");
    // With Luxtorpeda as the default the vendor is expected to be valve, not unknown or none.
    service->scan_games();
    EXPECT_EQ(service->editor("1091500").proton_for(), (P{std::nullopt, ToolVendor::valve}));
}

TEST(ServiceProton, AWindowsShortcutWithoutToolRunsWithNone) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    // Taking the tool away does not turn a Windows program into a native one: the runtime stays
    // proton and the vendor becomes none. A Steam game in the same position falls back to Steam's
    // default instead, and a native shortcut goes back to native.
    service->editor(WINDOWS_APP).set_proton(std::nullopt);
    EXPECT_EQ(service->editor(WINDOWS_APP).proton_for(), (ProtonChoice{std::nullopt, ToolVendor::none}));
    const auto game = service->editor(WINDOWS_APP).game();
    EXPECT_EQ(game.runtime, Runtime::proton);
    EXPECT_EQ(game.tool_vendor, ToolVendor::none);
    EXPECT_FALSE(game.tool);
}

TEST(ServiceProton, ChangingItWritesSteamsMappingAndUpdatesTheLibrary) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    service->editor("1091500").set_proton("GE-Proton9-20");
    EXPECT_EQ(service->editor("1091500").proton_for(), (ProtonChoice{"GE-Proton9-20", ToolVendor::ge}));
    // Reads the mapping from Steam's files, apart from the service, so that a change made only in
    // the library held in memory would not pass.
    EXPECT_EQ(kestrune::steam::get_compat_mapping(home.steam_root).at("1091500"), "GE-Proton9-20");
    service->editor("1091500").set_proton(std::nullopt);
    EXPECT_EQ(service->editor("1091500").proton_for(), (ProtonChoice{std::nullopt, ToolVendor::valve}));

    service->editor(NATIVE_TOOL).set_proton("proton_experimental");
    // This is a copy of the library entry, so it has to be fetched again after the next
    // set_proton(); the old copy would still show Proton.
    auto game = service->editor(NATIVE_TOOL).game();
    EXPECT_EQ(game.runtime, Runtime::proton);
    EXPECT_EQ(game.tool, "proton_experimental");
    EXPECT_EQ(game.tool_vendor, ToolVendor::valve);
    service->editor(NATIVE_TOOL).set_proton(std::nullopt);
    game = service->editor(NATIVE_TOOL).game();
    EXPECT_EQ(game.runtime, Runtime::native);
    EXPECT_EQ(game.tool_vendor, ToolVendor::native);

    // set_proton() refuses this build for the Lutris game even though can_change_proton() is true
    // for it. For the unknown game it is editor() that throws, before set_proton() is reached.
    EXPECT_THROW(service->editor("lutris:1").set_proton("GE-Proton9-20"), kestrune::Error);
    EXPECT_THROW(service->editor("unknown").set_proton("GE-Proton9-20"), kestrune::Error);
}

// Checks which build best_proton() picks from what is on disk. Proton-CachyOS goes before
// GE-Proton, and either goes before Valve's builds. Luxtorpeda is passed over although it is
// installed like a custom build, and with nothing installed there is no answer.
TEST(ServiceProton, BestInstalledBuild) {
    struct Case {
        std::vector<std::string> custom;  // folders in compatibilitytools.d
        std::vector<std::string> valve;   // folders in the library
        std::optional<std::string> best;
    };
    const Case cases[] = {
        {{"GE-Proton9-20", "proton-cachyos-9.0-slr"}, {"Proton - Experimental"}, "proton-cachyos-9.0-slr"},
        {{"GE-Proton9-20"}, {"Proton - Experimental"}, "GE-Proton9-20"},
        {{"Luxtorpeda"}, {"Proton 9.0", "Proton - Experimental"}, "proton_experimental"},
        {{}, {"Proton 8.0", "Proton 9.0"}, "proton_8"},
        {{}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new home for each case, since folders left from an earlier case would count as
        // installed builds.
        FixtureEnvironment env;
        const fs::path root = env.home() / ".local/share/Steam";
        fs::create_directories(root / "steamapps" / "common");
        write_file(root / "steamapps" / "libraryfolders.vdf", "\"libraryfolders\"\n{\n}\n");
        for (const auto& name : c.custom) {
            // A custom build is known by the name inside its compatibilitytool.vdf. The fixture
            // uses the folder name for that and for the display name too, so the expected result
            // reads like the folder.
            write_file(root / "compatibilitytools.d" / name / "compatibilitytool.vdf",
                       "\"compatibilitytools\"\n{\n\t\"compat_tools\"\n\t{\n\t\t\"" + name + "\"\n\t\t{\n\t\t\t\"display_name\"\t\t\"" +
                           name + "\"\n\t\t}\n\t}\n}\n");
        }
        // For Valve's builds an empty folder is enough. The result is the tool's internal name,
        // not the folder's: "Proton - Experimental" is expected back as "proton_experimental".
        for (const auto& name : c.valve) fs::create_directories(root / "steamapps" / "common" / name);
        // The failure message names the first custom build; the check for an empty list keeps
        // custom[0] from being read when there is none.
        EXPECT_EQ(kestrune::service::best_proton(*quiet_core(env)), c.best) << (c.custom.empty() ? "" : c.custom[0]);
    }
}

TEST(ServiceProton, WarningsNameTheBuildsAnOptionNeeds) {
    FixtureEnvironment env;
    const auto core = quiet_core(env);
    using kestrune::service::proton_warnings;
    kestrune::launch::GameState state;
    // Of these four only fsr4_upgrade leads to a warning with a Valve build. The rest, among them
    // an id that no option has, must add nothing and must not fail. GE-Proton, an unknown vendor
    // and no Proton at all give no warnings.
    state.options = {"fsr4_upgrade", "gamemode", "dxvk_async", "no_such_option"};
    EXPECT_EQ(proton_warnings(*core, state, ToolVendor::valve),
              (std::vector<std::string>{"<b>FSR 4 upgrade</b> needs GE-Proton or Proton-CachyOS"}));
    EXPECT_TRUE(proton_warnings(*core, state, ToolVendor::ge).empty());
    EXPECT_TRUE(proton_warnings(*core, state, ToolVendor::unknown).empty());
    EXPECT_TRUE(proton_warnings(*core, state, ToolVendor::none).empty());
}

TEST(ServiceAddGame, WindowsProgramGetsTheBestProton) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    // With an empty name the game is called after the program file without its extension, so
    // setup.exe becomes "setup". The new entry is in the library without the caller asking for a
    // scan.
    const auto added = service->library_view().add_game("", "/home/u/Games/setup.exe");
    EXPECT_EQ(added.proton_error, "");
    const std::string key = added.key;
    ASSERT_TRUE(service->library()->find(key));
    const auto game = service->editor(key).game();
    EXPECT_EQ(game.name, "setup");
    EXPECT_EQ(game.tool, "GE-Proton9-20");
    EXPECT_EQ(game.runtime, Runtime::proton);
    // The part after "shortcut:" is the app id, under which Steam's mapping holds the build.
    const std::string id = key.substr(std::string("shortcut:").size());
    EXPECT_EQ(kestrune::steam::get_compat_mapping(home.steam_root).at(id), "GE-Proton9-20");

    // Spaces around the name are trimmed. A shell script is taken as native, so no Proton is set
    // and the mapping gets no entry for it; the 9 below is the length of "shortcut:".
    const std::string native = service->library_view().add_game("  My Game ", "/opt/my game/run.sh").key;
    EXPECT_EQ(service->editor(native).game().name, "My Game");
    EXPECT_EQ(service->editor(native).game().runtime, Runtime::native);
    EXPECT_FALSE(kestrune::steam::get_compat_mapping(home.steam_root).count(native.substr(9)));
    const auto shortcuts = kestrune::steam::shortcuts::list_shortcuts(home.steam_root, ThreeLaunchers::USER);
    // The new shortcut is the last in Steam's list. Its path holds a space and must be read back
    // whole and without quotes, and the start folder is the one the program lies in.
    EXPECT_EQ(shortcuts.back().exe, "/opt/my game/run.sh");
    EXPECT_EQ(shortcuts.back().start_dir, "/opt/my game");
}

// The shortcut is written before the Proton build is set: when setting it fails, the game is
// still added and in the library, the result says why it has no Proton, and adding the same
// program again sets Proton on that shortcut instead of writing a second one.
TEST(ServiceAddGame, ProtonThatCannotBeSetLeavesTheGameAdded) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    const fs::path config = home.steam_root / "config" / "config.vdf";
    const fs::path aside = home.steam_root / "config" / "config.vdf.aside";
    // Without config.vdf the build has nowhere to be written, while the list of shortcuts can
    // still be changed. That makes exactly the second half of add_game() fail.
    fs::rename(config, aside);

    const auto added = service->library_view().add_game("Some Tool", "/home/u/Games/tool.exe");
    EXPECT_THAT(added.proton_error, testing::HasSubstr("config.vdf"));
    ASSERT_TRUE(service->library()->find(added.key));
    EXPECT_EQ(service->editor(added.key).game().name, "Some Tool");
    EXPECT_FALSE(service->editor(added.key).game().tool.has_value());
    // Counted after the first add, so the number already includes the new shortcut and has to stay
    // the same when the program is added again.
    const auto count = kestrune::steam::shortcuts::list_shortcuts(home.steam_root, ThreeLaunchers::USER).size();

    fs::rename(aside, config);
    const auto again = service->library_view().add_game("Some Tool", "/home/u/Games/tool.exe");
    EXPECT_EQ(again.key, added.key);
    EXPECT_EQ(again.proton_error, "");
    EXPECT_EQ(kestrune::steam::shortcuts::list_shortcuts(home.steam_root, ThreeLaunchers::USER).size(), count);
    EXPECT_EQ(service->editor(added.key).game().tool, "GE-Proton9-20");

    // Another name is another game.
    EXPECT_NE(service->library_view().add_game("Other Tool", "/home/u/Games/tool.exe").key, added.key);
}

TEST(ServiceAddGame, NeedsASteamAccount) {
    FixtureEnvironment env;
    // On a home set up like this add_game() throws. That differs from a failure to set Proton,
    // which is reported in the result's proton_error while the game stays added.
    make_three_launcher_home(env.home(), {true, false, false, false});
    auto service = quiet_service(env);
    EXPECT_THROW(service->library_view().add_game("x", "/bin/true"), kestrune::Error);
}

TEST(ServicePlayStats, PerLauncher) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    const auto service = quiet_service(env);
    // The stats are the last start in Unix time and the play time in minutes. The two are
    // independent: 0 stands for no known start and an empty value for no known play time, so the
    // Windows shortcut can have the first without the second.
    struct Case {
        std::string key;
        PlayStats stats;
    };
    const Case cases[] = {
        {"1091500", {1700000000, 600}},
        {"570", {0, std::nullopt}},
        {NATIVE_TOOL, {1710000000, 42}},
        {WINDOWS_APP, {1690000000, std::nullopt}},  // the shortcut's own last start
        {"heroic:legendary:Fortnite", {1709294400, 125}},
        {"heroic:legendary:Sugar", {0, std::nullopt}},
        {"lutris:1", {1700000000, 90}},  // 1.5 hours
    };
    for (const auto& c : cases) EXPECT_EQ(service->editor(c.key).play_stats(), c.stats) << c.key;
    EXPECT_THROW(service->editor("unknown"), kestrune::Error);
}

TEST(ServicePlayStats, SteamWithoutAnAccountKnowsNothing) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home(), {true, false, false, false});
    // The same game has a start time and 600 minutes on the full home, so the empty result comes
    // from the home and not from the game.
    EXPECT_EQ(quiet_service(env)->editor("1091500").play_stats(), PlayStats{});
}

TEST(ServiceLogs, ProtonLogsInTheLogFolderThenHome) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    const auto service = quiet_service(env);
    const fs::path logs = service->system_view().proton_log_dir();
    EXPECT_EQ(logs, env.home() / ".local/state/kestrune/proton-logs");
    EXPECT_FALSE(service->editor("1091500").proton_log());
    EXPECT_FALSE(service->editor("1091500").newest_proton_log());

    write_file(env.home() / "steam-1091500.log", "home");
    EXPECT_EQ(service->editor("1091500").proton_log(), env.home() / "steam-1091500.log");
    // Both logs exist from here on, and the one in the log folder is preferred to the one in the
    // home folder.
    write_file(logs / "steam-1091500.log", "folder");
    EXPECT_EQ(service->editor("1091500").proton_log(), logs / "steam-1091500.log");

    // A shortcut's long game id has the app id in the upper 32 bits and 0x02000000 in the lower
    // ones; app id 1 would give 4328521728. The id is widened to 64 bits first, because shifting a
    // 32-bit value by 32 is undefined.
    const std::uint64_t game_id = (std::uint64_t{ThreeLaunchers::WINDOWS_APP} << 32) | 0x02000000;
    write_file(logs / ("steam-" + std::to_string(ThreeLaunchers::WINDOWS_APP) + ".log"), "short id");
    EXPECT_EQ(service->editor(WINDOWS_APP).proton_log(), logs / ("steam-" + std::to_string(ThreeLaunchers::WINDOWS_APP) + ".log"));
    // A log under the short app id is accepted, but once one under the long id exists, that one is
    // returned.
    write_file(logs / ("steam-" + std::to_string(game_id) + ".log"), "game id");
    EXPECT_EQ(service->editor(WINDOWS_APP).proton_log(), logs / ("steam-" + std::to_string(game_id) + ".log"));
    EXPECT_FALSE(service->editor("lutris:1").proton_log());
    EXPECT_THROW(service->editor("unknown"), kestrune::Error);

    fs::create_directories(logs / "folder.log");
    write_file(logs / "notes.txt", "");
    // The times are set by hand, as files written one right after another may carry the same
    // stamp. The text file is made the newest and would win if its extension were not looked at.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(logs / "steam-1091500.log", now - std::chrono::hours(1));
    fs::last_write_time(logs / ("steam-" + std::to_string(game_id) + ".log"), now);
    fs::last_write_time(logs / "notes.txt", now + std::chrono::hours(1));
    // Asked through 1091500 but answered with the shortcut's log: newest_proton_log() looks at the
    // logs of every game, unlike proton_log().
    EXPECT_EQ(service->editor("1091500").newest_proton_log(), logs / ("steam-" + std::to_string(game_id) + ".log"));
}

TEST(ServiceFolders, InstallFolderOfEachGame) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    fs::create_directories(env.home() / "Games" / "pw");
    // YAML's single quotes leave the double quotes inside the value, so they have to be removed
    // before the folder is taken from the path. Only the folder is created, not game.exe, which
    // shows that the program itself need not exist.
    write_file(home.lutris_config / "games" / "plain-wine-1700000008.yml",
               "game:\n  exe: '\"" + (env.home() / "Games/pw/game.exe").string() + "\"'\n");
    const auto service = quiet_service(env);
    EXPECT_EQ(service->editor("1091500").game_folder(), home.steam_root / "steamapps/common/Cyberpunk 2077");
    EXPECT_FALSE(service->editor("570").game_folder());  // not on disk
    EXPECT_EQ(service->editor(WINDOWS_APP).game_folder(), env.home() / "Games/app");
    EXPECT_EQ(service->editor("lutris:8").game_folder(), env.home() / "Games/pw");  // quoted, and the file is not there
    EXPECT_FALSE(service->editor("heroic:gog:1207664663").game_folder());
    EXPECT_THROW(service->editor("unknown"), kestrune::Error);
}

TEST(ServiceDebug, DumpDescribesTheSystem) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const auto service = quiet_service(env);
    const std::string text = service->dump_debug();
    const Json dump = Json::parse(text);
    // Parsing and writing again with an indent of two must give the same text. This needs
    // ordered_json, because the plain json type would sort the keys.
    EXPECT_EQ(dump.dump(2), text);
    // No graphics card is set up here, and the dump then has placeholder texts in these fields
    // instead of null.
    EXPECT_EQ(dump["gpu"]["vendor"], "unknown");
    EXPECT_EQ(dump["gpu"]["name"], "Unknown GPU");
    EXPECT_EQ(dump["tools"]["mangohud"], false);
    EXPECT_EQ(dump["steam"], home.steam_root.string());
    EXPECT_EQ(dump["heroic"], home.heroic_root.string());
    EXPECT_EQ(dump["lutris"], home.lutris_data.string());
    EXPECT_EQ(dump["games"], 19);
    // The counts add up to the total above: 4 + 2 + 8 + 5 = 19. Ordered objects also compare by
    // position, so the order of the launchers is checked too.
    EXPECT_EQ(dump["by_launcher"], Json({{"steam", 4}, {"shortcut", 2}, {"heroic", 8}, {"lutris", 5}}));

    FixtureEnvironment empty;
    // With no launcher at all the three paths are present as null, and the counts are an empty
    // object, not a row of zeros.
    const Json none = Json::parse(quiet_service(empty)->dump_debug());
    EXPECT_TRUE(none["steam"].is_null());
    EXPECT_TRUE(none["heroic"].is_null());
    EXPECT_TRUE(none["lutris"].is_null());
    EXPECT_EQ(none["by_launcher"], Json::object());
}

}  // namespace

}  // namespace test_extras
