// The service's construction and its game library across Steam, shortcuts, Heroic and Lutris.

#include "kestrune/service/availability.h"
#include "kestrune/service/core.h"
#include "kestrune/service/service.h"
#include "kestrune/service/game_profiles.h"
#include "kestrune/base/error.h"
#include "kestrune/launch/profiles.h"
#include "support/home_fixtures.h"
#include "support/steam_fixtures.h"
#include "support/sysfs_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_construction {

namespace {

using namespace testing_support;
using kestrune::service::Service;
using kestrune::launch::Runtime;
using kestrune::launch::ToolVendor;

// The local keeps the result of library() alive for the whole loop; ranging directly over
// service.library()->list could leave a temporary handle destroyed before the first step. The keys
// come out in the library's own order, which the sorting tests compare exactly.
std::vector<std::string> keys_of(const Service& service) {
    std::vector<std::string> out;
    const auto library = service.library();
    for (const auto& game : library->list) out.push_back(game.key);
    return out;
}

// Exact match on the full key. An absent key gives false, whereas service.editor() throws for one,
// so this is the helper for checking that something was left out.
bool listed(const Service& service, const std::string& key) {
    const auto keys = keys_of(service);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// These are library keys, the prefix "shortcut:" followed by the decimal id. They hide nothing of
// the fixture's own constants, which stay numbers: RecordsPerSource uses the string to look a game
// up and the number to check the "appid" in its record.
const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);
const std::string NATIVE_TOOL = "shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL);
const std::string HEROIC_LINK = "shortcut:" + std::to_string(ThreeLaunchers::HEROIC_LINK);
const std::string LUTRIS_LINK = "shortcut:" + std::to_string(ThreeLaunchers::LUTRIS_LINK);
const std::string HIDDEN_ONE = "shortcut:" + std::to_string(ThreeLaunchers::HIDDEN_ONE);

// The home has to be filled before the Service is made, because the constructor does the scan and
// nothing here asks for another one.
TEST(ServiceLibrary, GamesOfAllThreeLaunchersSortedByName) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    Service service(env.data_dir(), quiet_environment());

    EXPECT_EQ(service.system_view().launchers(), (std::vector<std::string>{"Steam", "Heroic", "Lutris"}));
    EXPECT_TRUE(service.library_view().any_launcher());
    EXPECT_TRUE(service.library_view().steam_ready());
    EXPECT_EQ(service.launcher_homes().user_id, ThreeLaunchers::USER);
    // The Heroic link, the Lutris link and the hidden shortcut are not among the 19, which is why
    // two shortcuts remain. In the order below, "lutris:1" is plain "The Witcher 3", a prefix of
    // the longer title, so it comes first; the two equal titles then fall back to their keys, and
    // "292030" precedes "heroic:gog:1207664663" because '2' sorts before 'h'.
    EXPECT_EQ(service.library()->list.size(), 19u);  // 4 Steam, 2 shortcuts, 8 Heroic, 5 Lutris

    // Names lower-cased, then keys: the two "The Witcher 3: Wild Hunt" entries by key.
    EXPECT_EQ(keys_of(service),
              (std::vector<std::string>{"lutris:2", "1091500", "570", "lutris:7", "lutris:9",
                                        "heroic:legendary:Fortnite", "heroic:sideload:SL1", NATIVE_TOOL,
                                        "heroic:nile:amzn1.adg.product.bbbb", "lutris:8", "620",
                                        "heroic:nile:amzn1.adg.product.aaaa", "heroic:sideload:SL4", "heroic:gog:1423049311", "heroic:legendary:Sugar",
                                        "lutris:1", "292030", "heroic:gog:1207664663", WINDOWS_APP}));
    // game_list pairs key with name, in that order, and follows the library's sorting, so its
    // front is the same "lutris:2" that heads the key list.
    const auto pairs = game_list(service);
    ASSERT_EQ(pairs.size(), 19u);
    EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"lutris:2", "Celeste"}));
}

// One game per source is checked in detail. The common fields mean the same everywhere, but the
// contents of ref depend on the source: Steam has "app_id" as a string, a shortcut has "appid" as
// a number, and Heroic has "app_name" with "runner".
TEST(ServiceLibrary, RecordsPerSource) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    Service service(env.data_dir(), quiet_environment());

    const auto steam = service.editor("1091500").game();
    EXPECT_EQ(steam.source, kestrune::service::games::Source::steam);
    EXPECT_EQ(steam.store, "Steam");
    EXPECT_EQ(steam.runtime, Runtime::proton);
    EXPECT_EQ(steam.tool_vendor, ToolVendor::valve);
    // No tool is named although the runtime is Proton and the vendor is Valve, so code that needs
    // to know whether a game runs through Proton must look at runtime and not at tool.
    EXPECT_FALSE(steam.tool);
    // A game from the Steam store gets an empty badge, while the shortcut and the GOG game below
    // show their store's name there.
    EXPECT_EQ(steam.badge(), "");
    EXPECT_EQ(steam.launcher(), "Steam");
    EXPECT_EQ((*steam.ref)["app_id"], "1091500");
    EXPECT_EQ((*steam.ref)["path"], (home.steam_root / "steamapps/common/Cyberpunk 2077").string());

    const auto windows = service.editor(WINDOWS_APP).game();
    EXPECT_EQ(windows.source, kestrune::service::games::Source::shortcut);
    EXPECT_EQ(windows.store, "Non-Steam");
    EXPECT_EQ(windows.badge(), "Non-Steam");
    // Store and launcher are separate: a shortcut belongs to no Steam store page, yet Steam is
    // what lists and starts it.
    EXPECT_EQ(windows.launcher(), "Steam");
    EXPECT_EQ(windows.runtime, Runtime::proton);
    EXPECT_EQ(windows.tool, "GE-Proton9-20");
    EXPECT_EQ(windows.tool_vendor, ToolVendor::ge);
    EXPECT_EQ((*windows.ref)["appid"], ThreeLaunchers::WINDOWS_APP);
    EXPECT_EQ((*windows.ref)["windows"], true);
    // For a shortcut the path is the executable itself, unlike the Steam game above, whose path is
    // its install folder.
    EXPECT_EQ((*windows.ref)["path"], (*windows.ref)["exe"]);
    EXPECT_EQ((*windows.ref)["last_played"], 1690000000);

    const auto native = service.editor(NATIVE_TOOL).game();
    EXPECT_EQ(native.runtime, Runtime::native);
    EXPECT_EQ(native.tool_vendor, ToolVendor::native);

    const auto heroic = service.editor("heroic:gog:1207664663").game();
    EXPECT_EQ(heroic.source, kestrune::service::games::Source::heroic);
    EXPECT_EQ(heroic.store, "GOG");
    EXPECT_EQ(heroic.badge(), "GOG");
    EXPECT_EQ(heroic.launcher(), "Heroic");
    EXPECT_EQ(heroic.runtime, Runtime::wine);
    EXPECT_EQ((*heroic.ref)["app_name"], "1207664663");
    EXPECT_EQ((*heroic.ref)["runner"], "gog");
    EXPECT_EQ((*heroic.ref)["path"], "/games/GOG/The Witcher 3");
    EXPECT_EQ(heroic.art.at("cover"), "https://images.gog.example/w3_sq.jpg");
    // The runtime is decided per game and not per launcher: this GOG title is native, while the
    // one above runs in Wine.
    EXPECT_EQ(service.editor("heroic:gog:1423049311").game().runtime, Runtime::native);
    EXPECT_EQ(service.editor("heroic:legendary:Fortnite").game().store, "Epic");

    const auto lutris = service.editor("lutris:1").game();
    EXPECT_EQ(lutris.source, kestrune::service::games::Source::lutris);
    EXPECT_EQ(lutris.name, "The Witcher 3");
    EXPECT_EQ(lutris.store, "GOG");
    EXPECT_EQ(lutris.launcher(), "Lutris");
    EXPECT_EQ(lutris.runtime, Runtime::proton);
    EXPECT_EQ(lutris.tool, "lutris-GE-Proton8-26-x86_64");
    // The vendor is still recognised as GE behind the "lutris-" prefix and the architecture suffix
    // of the tool name.
    EXPECT_EQ(lutris.tool_vendor, ToolVendor::ge);
    EXPECT_EQ((*lutris.ref)["slug"], "the-witcher-3");
    EXPECT_EQ((*lutris.ref)["path"], "/home/user/Games/the-witcher-3/bin/x64/witcher3.exe");
    EXPECT_EQ(service.editor("lutris:2").game().runtime, Runtime::native);
    // Without an executable in its configuration, the game's folder stands for it.
    EXPECT_EQ((*service.editor("lutris:9").game().ref)["path"], "/home/user/Games/escaper");

    EXPECT_THROW(service.editor("nope").game(), kestrune::Error);
    // Looking up an unknown key in the library gives an empty result instead of an exception, so
    // callers can test for a game without a try block.
    EXPECT_FALSE(service.library()->find("nope"));
}

// A shortcut that points into Heroic or Lutris is dropped when that launcher is found, since the
// launcher then lists its own games, and kept when it is not. In the second case Heroic is absent,
// so the Heroic link is listed and the Lutris link is not.
TEST(ServiceLibrary, ShortcutOwnershipFollowsTheLaunchersFound) {
    struct Case {
        // The flags stand for Steam, its active user, Heroic and Lutris, in that order.
        HomeParts parts;
        bool heroic_link;
        bool lutris_link;
    };
    const Case cases[] = {
        {{true, true, true, true}, false, false},
        {{true, true, false, true}, true, false},
        {{true, true, true, false}, false, true},
        {{true, true, false, false}, true, true},
    };
    for (const auto& c : cases) {
        // A new environment per case keeps one layout's files from being found by the next.
        FixtureEnvironment env;
        make_three_launcher_home(env.home(), c.parts);
        Service service(env.data_dir(), quiet_environment());
        EXPECT_EQ(listed(service, HEROIC_LINK), c.heroic_link) << c.parts.heroic;
        EXPECT_EQ(listed(service, LUTRIS_LINK), c.lutris_link) << c.parts.lutris;
        // The hidden shortcut and the two excluded apps do not depend on which launchers exist, so
        // they are checked in all four layouts.
        EXPECT_FALSE(listed(service, HIDDEN_ONE));
        EXPECT_FALSE(listed(service, "1493710"));  // Proton Experimental is a tool, not a game
        EXPECT_FALSE(listed(service, "228980"));
    }
}

// Steam marks its runtimes and compatibility tools with a toolmanifest.vdf in their folder; such
// an app is no game even when the exclusions list does not know it yet.
TEST(ServiceLibrary, AppsWithAToolManifestAreNoGames) {
    FixtureEnvironment env;
    const ThreeLaunchers home = make_three_launcher_home(env.home());
    // The folder name given here must equal the one the toolmanifest.vdf is written under, because
    // the app's manifest is what leads to its folder below "common".
    write_manifest(home.second_library, "4183110", "Steam Linux Runtime 4.0", "4", "SteamLinuxRuntime_4");
    // An empty manifest block is enough: the app is left out although the file says nothing about
    // the tool.
    write_file(home.second_library / "common" / "SteamLinuxRuntime_4" / "toolmanifest.vdf", "\"manifest\"\n{\n}\n");
    // Portal is the counterpart, in the same library folder and with a file of its own but no
    // toolmanifest.vdf. Its being listed shows that newly written manifests there are scanned,
    // without which the runtime's absence would prove nothing.
    write_manifest(home.second_library, "400", "Portal", "4", "Portal");
    write_file(home.second_library / "common" / "Portal" / "hl2.sh", "#!/bin/sh\n");
    Service service(env.data_dir(), quiet_environment());
    EXPECT_FALSE(listed(service, "4183110"));
    EXPECT_TRUE(listed(service, "400"));
}

// Shortcuts are stored per Steam user, so without an active one there is no list to read, while
// installed games are found through the library folders.
TEST(ServiceLibrary, SteamWithoutAnActiveUserListsGamesButNoShortcuts) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home(), {true, false, false, false});
    Service service(env.data_dir(), quiet_environment());
    EXPECT_TRUE(service.launcher_homes().steam_root);
    EXPECT_FALSE(service.launcher_homes().user_id);
    EXPECT_FALSE(service.library_view().steam_ready());
    // An empty launcher list does not imply an empty library: Steam counts as a launcher here only
    // once it has a user, yet its four games are listed below.
    EXPECT_TRUE(service.system_view().launchers().empty());
    EXPECT_FALSE(service.library_view().any_launcher());
    EXPECT_EQ(keys_of(service), (std::vector<std::string>{"1091500", "570", "620", "292030"}));
}

// Finding no launcher is a normal state: construction succeeds with an empty library and unset
// roots.
TEST(ServiceLibrary, NothingInstalled) {
    FixtureEnvironment env;
    Service service(env.data_dir(), quiet_environment());
    EXPECT_TRUE(service.library()->list.empty());
    EXPECT_TRUE(service.system_view().launchers().empty());
    EXPECT_FALSE(service.launcher_homes().steam_root);
    EXPECT_FALSE(service.launcher_homes().heroic_root);
    EXPECT_FALSE(service.launcher_homes().lutris);
}

// "portal" and "PORTAL" compare equal once lower-cased, so the keys decide and "100" precedes
// "900". "Älska" lands after "zebra" because names are ordered by bytes and not by a locale: in
// UTF-8 both Ä and ä begin with 0xC3, above 'z' at 0x7A.
TEST(ServiceLibrary, SameNameInAnotherCaseSortsByKey) {
    FixtureEnvironment env;
    const fs::path root = make_steam_root(env.home() / ".local/share/Steam");
    write_library_folders(root, {root.string()});
    write_manifest(root / "steamapps", "900", "portal", "4");
    write_manifest(root / "steamapps", "100", "PORTAL", "4");
    write_manifest(root / "steamapps", "50", "Älska", "4");
    write_manifest(root / "steamapps", "70", "zebra", "4");
    Service service(env.data_dir(), quiet_environment());
    EXPECT_EQ(keys_of(service), (std::vector<std::string>{"100", "900", "70", "50"}));
}

TEST(ServiceConstruction, DetectsTheMachineBeforeReadingTheDatabase) {
    FixtureEnvironment env;
    FakeSysfs sysfs = intel_nvidia_laptop(env.root() / "sys");
    // Passing the fake DRM folder makes detection read the two GPUs and the screen from the
    // fixture and not from the machine running the test.
    Service service(env.data_dir(), quiet_environment(sysfs.drm()));

    const auto machine = service.machine();
    EXPECT_EQ(machine->gpus.size(), 2u);
    EXPECT_TRUE(machine->hybrid());
    EXPECT_EQ(machine->preferred_res, "1920x1200");
    EXPECT_EQ(machine->resolutions.front(), "1920x1200");
    // Resolutions can be known while refresh rates are not; the missing rate is an empty optional,
    // not a zero.
    EXPECT_FALSE(machine->refresh_hz);
    EXPECT_TRUE(machine->screen_rates.empty());
    EXPECT_EQ(service.data_dir(), env.data_dir());
    EXPECT_EQ(service.system_view().profiles_dir(), env.data_dir() / "profiles");
    // The settings store is the data folder's "settings.json".
    service.preferences().set_simple_mode(false);
    // A second store opened on the same path reads the value back, which ties the service's
    // preferences to that file.
    EXPECT_FALSE(kestrune::service::settings::Settings(env.data_dir() / "settings.json").simple_mode());

    // Tools are known before the database is adapted, so each option that needs a missing tool
    // says which.
    for (const char* id : {"gamemode", "mangohud", "anti_lag"}) {
        ASSERT_TRUE(service.options().contains(id)) << id;
        // The assertion guards the dereference on the next line, since find() returns a pointer
        // that may be null.
        ASSERT_TRUE(service.availability().find(id)) << id;
        EXPECT_FALSE(service.availability().find(id)->missing_tool.empty()) << id;
    }
    EXPECT_EQ(service.availability().find("mangohud")->missing_tool, "mangohud");
    EXPECT_FALSE(service.simple_groups().empty());
    EXPECT_EQ(service.system_view().profile_count(), 5u);
    EXPECT_TRUE(service.system_view().profile_errors().empty());
}

// The launchers are scanned on a second thread while the machine is detected. Whichever ends
// first, the lines come out in the documented order (the GPU line, then the scan's) and the
// library is the same: here with no lspci, a quick one, and one slow enough that the scan is
// surely done before it.
TEST(ServiceConstruction, DiagnosticsKeepTheirOrderWhicheverPartEndsFirst) {
    struct Case {
        const char* name;
        const char* lspci;  // the fake program's body; nullptr: not installed
        const char* gpu_line;
    };
    // The doubled backslashes survive C++ as \t and \n for the shell's printf to expand, giving
    // tab-separated fields and a blank line that ends the record.
    const std::string record = "printf 'Slot:\\t03:00.0\\nClass:\\tVGA compatible controller\\nVendor:\\tAdvanced Micro "
                               "Devices, Inc. [AMD/ATI]\\nDevice:\\tNavi 31\\n\\n'\n";
    // The delay only makes it likely that the scan finishes first; the expected lines are the same
    // as for the quick program, so the test does not hinge on the timing.
    const std::string slow = "sleep 0.3\n" + record;
    // The cases borrow their text through c_str(), so record and slow must outlive this array and
    // stay unchanged.
    const Case cases[] = {
        {"no lspci", nullptr, "[gpu_detect] Could not detect GPU — all options will be shown"},
        {"quick lspci", record.c_str(), "[gpu_detect] AMD via lspci: Navi 31"},
        {"slow lspci", slow.c_str(), "[gpu_detect] AMD via lspci: Navi 31"},
    };
    for (const auto& c : cases) {
        FixtureEnvironment env;
        const auto home = make_three_launcher_home(env.home());
        write_file(home.steam_root / "steamapps" / "appmanifest_31337.acf", "\"AppState\"\n{\n\t\"appid\" \"31337\"\n");
        const fs::path bin = env.root() / "bin";
        fs::create_directories(bin);
        if (c.lspci) write_script(bin, "lspci", c.lspci);
        auto environment = quiet_environment();
        // The lookup is confined to this folder, so an lspci installed on the host cannot change
        // the GPU line.
        environment.which = lookup_in(bin);

        // The capture must exist before the service, because these lines are produced during
        // construction.
        DiagCapture diag;
        Service service(env.data_dir(), environment);
        EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                             c.gpu_line,
                             "[steam_utils] Warning: could not parse appmanifest_31337.acf: line 4: the file ends before "
                             "the block opened on line 2 is closed",
                             "[lutris] Escaper: its configpath \"../../escape\" would leave the games folder, so its "
                             "settings are not read or saved.",
                         }))
            << c.name;
        // The broken manifest costs a warning and adds no game, and Escaper stays listed despite
        // its refused configpath, so the count matches that of the undamaged home.
        EXPECT_EQ(service.library()->list.size(), 19u) << c.name;
        EXPECT_EQ(service.system_view().launchers(), (std::vector<std::string>{"Steam", "Heroic", "Lutris"})) << c.name;
    }
}

// The environment's lookup and layer folders point at a folder that starts empty. Files added
// later become visible when refresh_tools() looks again, in three stages: nothing installed, the
// program alone, then the program with its layer.
TEST(ServiceConstruction, RefreshToolsSeesANewlyInstalledTool) {
    FixtureEnvironment env;
    const fs::path bin = env.root() / "bin";
    fs::create_directories(bin);
    auto environment = quiet_environment();
    environment.which = lookup_in(bin);
    environment.layer_dirs = {tool_layers(bin)};
    Service service(env.data_dir(), environment);
    EXPECT_FALSE(service.availability().find("mangohud")->missing_tool.empty());
    // Taken before the first refresh, so that the end of the test can compare the old description
    // with the one that replaced it.
    const auto before = service.machine();
    // A missing tool still has an entry, holding a false value; at() would throw if the name were
    // absent.
    EXPECT_FALSE(before->tools.at("mangohud"));

    // The program alone does not show the overlay: its Vulkan layer is missing, and so says why.
    write_script(bin, "mangohud", "exit 0\n");
    service.refresh_tools();
    EXPECT_FALSE(service.machine()->has_tool("mangohud"));
    const std::string no_layer =
        "MangoHud's Vulkan layer (its MangoHud.json manifest) is missing, so the overlay does not show; reinstall MangoHud.";
    // A separate Core built from the same environment does its own detection, and both it and the
    // service's "overlay" feature have to give the same sentence.
    const kestrune::service::Core core(env.data_dir(), environment);
    EXPECT_EQ(kestrune::service::why_not(core, "mangohud", nullptr), no_layer);
    EXPECT_EQ(service.global_features().availability("overlay").reason, no_layer);

    // Unlike the bare script above, this also supplies what the layer check looks for, so the next
    // refresh reports the tool as present.
    fake_tool(bin, "mangohud");
    service.refresh_tools();
    EXPECT_TRUE(service.machine()->tools.at("mangohud"));
    EXPECT_TRUE(service.machine()->has_tool("mangohud"));
    // Null means nothing stands against the option. An entry may remain for some other reason, so
    // the check rules out just a missing tool.
    const kestrune::launch::Unavailable* mangohud = service.availability().find("mangohud");
    EXPECT_FALSE(mangohud && !mangohud->missing_tool.empty());
    // The description handed out before stays as it was; the new one replaced it.
    EXPECT_FALSE(before->tools.at("mangohud"));
    EXPECT_NE(service.machine(), before);
}

// A missing option database is fatal, unlike missing launchers: the exception leaves the
// constructor, so no half-built service exists.
TEST(ServiceConstruction, AMissingOptionDatabaseStopsTheStart) {
    FixtureEnvironment env;
    fs::remove(env.data_dir() / "launch_options.json");
    EXPECT_THROW(Service(env.data_dir(), quiet_environment()), kestrune::Error);
}

// Steam games match a profile by app id, others by a normalised name. Normalising lower-cases and
// drops marks, punctuation, bracketed years and edition suffixes: "The Witcher® 3: Wild Hunt –
// Game of the Year Edition" becomes "the witcher 3 wild hunt", and the alias "Witcher 3 GOTY"
// becomes "witcher 3".
TEST(ServiceProfiles, SteamByAppIdOthersByNormalisedNameOrAlias) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    write_file(env.data_dir() / "profiles" / "witcher_3.json",
               R"({"app_id": "292030", "name": "The Witcher® 3: Wild Hunt – Game of the Year Edition",
                   "aliases": ["Witcher 3 GOTY"], "recommended": ["skip_launcher"]})");
    // The J delimiter is needed because the name ends in )" after 1996, which would close a plain
    // raw string early. Name and alias both normalise to "quake", so one profile may claim the
    // same name twice.
    write_file(env.data_dir() / "profiles" / "quake.json",
               R"J({"app_id": "2310", "name": "Quake (1996)", "aliases": ["QUAKE™"], "recommended": []})J");
    // A later file claiming a name already taken does not take it over.
    write_file(env.data_dir() / "profiles" / "zz_other.json",
               R"({"app_id": "99", "name": "Quake", "recommended": []})");
    // Profiles are read during construction, so the files above have to be in place first.
    Service service(env.data_dir(), quiet_environment());

    EXPECT_EQ(service.editor("1091500").profile().value()["name"], "Cyberpunk 2077");
    EXPECT_EQ(service.editor("292030").profile().value()["app_id"], "292030");
    EXPECT_EQ(service.editor("heroic:gog:1207664663").profile().value()["app_id"], "292030");
    // This game matches "quake", claimed by both 2310 and 99; the earlier file, quake.json, holds
    // it.
    EXPECT_EQ(service.editor("heroic:nile:amzn1.adg.product.aaaa").profile().value()["app_id"], "2310");
    EXPECT_FALSE(service.library_view().has_profile("620"));
    EXPECT_FALSE(service.library_view().has_profile("lutris:1"));  // "the witcher 3" is not "the witcher 3 wild hunt"
    // An unknown key answers false here instead of throwing as editor() does.
    EXPECT_FALSE(service.library_view().has_profile("unknown"));
    EXPECT_TRUE(service.library_view().has_profile("570"));

    // Builds the index directly from the same folder, so the normalised names themselves can be
    // checked and not just the matches they lead to.
    const auto index = kestrune::service::profile_name_index(kestrune::launch::load_profiles(service.system_view().profiles_dir()).by_app_id);
    EXPECT_EQ(index.at("quake"), "2310");
    EXPECT_EQ(index.at("the witcher 3 wild hunt"), "292030");
    EXPECT_EQ(index.at("witcher 3"), "292030");

    fs::remove(env.data_dir() / "profiles" / "quake.json");
    // Reloading rebuilds the name matches from the files that are left. With quake.json gone,
    // nothing precedes zz_other.json's claim to "quake", so the same game now gets profile 99.
    service.reload_profiles();
    EXPECT_EQ(service.editor("heroic:nile:amzn1.adg.product.aaaa").profile().value()["app_id"], "99");
}

}  // namespace

}  // namespace test_construction
