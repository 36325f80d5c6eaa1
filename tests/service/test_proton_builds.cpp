// The Proton builds of every launcher over the three-launcher home: which games use each,
// installing a served build where each launcher reads it (Steam native and Flatpak, Heroic,
// Lutris), moving games from one build to another in one save, and removing a build.

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/online/proton_install.h"
#include "kestrune/service/proton_builds.h"
#include "kestrune/service/service.h"
#include "kestrune/steam/compat.h"

#include "support/archive_fixtures.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/launcher_reading.h"
#include "support/online_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_proton_builds {

namespace {

using namespace testing_support;
using kestrune::Error;
using kestrune::service::InstalledBuild;
using kestrune::service::Launcher;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);
const std::string GE20 = "GE-Proton9-20";
const std::string GE21 = "GE-Proton9-21";

// The result points into the caller's vector, so that vector must outlive it, and null means no
// entry matched. Name alone is not enough: a build such as "Proton 9.0" is listed once for Heroic
// and once for Lutris. If several entries share name and launcher, the first one wins.
const InstalledBuild* find(const std::vector<InstalledBuild>& builds, const std::string& name, Launcher launcher) {
    for (const auto& build : builds) {
        if (build.name == name && build.launcher == launcher) return &build;
    }
    return nullptr;
}

// A build folder as an install leaves it, with the manifest Steam reads.
void put_build(const fs::path& folder, const std::string& name) {
    // `folder` is the one that holds the builds, not the build's own: for `compatibilitytools.d`
    // and GE-Proton9-21 the files land in `compatibilitytools.d/GE-Proton9-21`. The archive is
    // packed one level above it, so it never lies among the builds, and creating `folder` first
    // also makes that level exist.
    const fs::path scratch = folder.parent_path() / ("." + name + ".tar.gz");
    fs::create_directories(folder);
    write_archive(scratch, proton_build_members(name));
    kestrune::online::archive::unpack_build(scratch, folder);
    fs::remove(scratch);
}

// The tests take the number of these backups as the number of times Steam's config.vdf was saved,
// so a save of several games at once must leave one name here. The names come back sorted.
std::vector<std::string> config_backups(const fs::path& steam_root) {
    std::vector<std::string> out;
    for (const auto& name : kestrune::base::files::sorted_names(steam_root / "config")) {
        if (name.starts_with("config_backup_")) out.push_back(name);
    }
    return out;
}

// The key is Steam's bare id, so a shortcut is asked for without its "shortcut:" prefix, and "0"
// is the default. A key with no entry gives an empty string here; a test that must prove an entry
// is gone counts it in the mapping instead.
std::string mapped(const fs::path& root, const std::string& key) {
    return kestrune::steam::get_compat_mapping(root)[key];
}

TEST(ProtonBuilds, ListsEveryLaunchersBuildsWithTheirGames) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    const auto builds = service->proton_builds().installed();

    // These pointers reach into `builds`, which stays unchanged to the end of the test.
    const InstalledBuild* ge = find(builds, GE20, Launcher::steam);
    ASSERT_NE(ge, nullptr);
    EXPECT_EQ(ge->source, "user");
    EXPECT_EQ(ge->path, home.steam_root / "compatibilitytools.d" / GE20);
    EXPECT_THAT(ge->games, UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_TRUE(ge->removable());

    // Steam's default ("0") is no game of its own.
    const InstalledBuild* valve = find(builds, "proton_9", Launcher::steam);
    ASSERT_NE(valve, nullptr);
    EXPECT_EQ(valve->source, "valve");
    // Steam's mapping knows this build as proton_9 while its folder is "Proton 9.0", so the same
    // build is looked up under the folder's name for Heroic and Lutris below.
    EXPECT_EQ(valve->path, home.steam_root / "steamapps" / "common" / "Proton 9.0");
    EXPECT_TRUE(valve->games.empty());
    EXPECT_FALSE(valve->removable());

    const InstalledBuild* lutris = find(builds, "lutris-GE-Proton8-26-x86_64", Launcher::lutris);
    ASSERT_NE(lutris, nullptr);
    EXPECT_EQ(lutris->source, "user");
    EXPECT_FALSE(lutris->games.empty());
    EXPECT_EQ(find(builds, "wine-8.0-staging-amd64", Launcher::lutris), nullptr);  // Wine, no Proton

    // Heroic and Lutris also run Steam's builds, by folder name; they are not theirs to remove.
    for (const Launcher launcher : {Launcher::heroic, Launcher::lutris}) {
        const InstalledBuild* steams = find(builds, "Proton 9.0", launcher);
        ASSERT_NE(steams, nullptr);
        EXPECT_EQ(steams->source, "valve");
        EXPECT_FALSE(steams->removable());
    }
}

// The service finds the launchers' folders by itself, so each layout gets its own service, built
// once the folders are in place.
TEST(ProtonBuilds, InstallFoldersOfEachLauncherIncludingFlatpakSteam) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    {
        auto service = quiet_service(env);
        const auto builds = service->proton_builds();
        EXPECT_EQ(builds.install_folder(Launcher::steam), home.steam_root / "compatibilitytools.d");
        EXPECT_EQ(builds.install_folder(Launcher::heroic), home.heroic_root / "tools" / "proton");
        // New Proton builds go to `runners/proton`, although the older GE build of the
        // three-launcher home lies in `runners/wine`; both count as Lutris builds.
        EXPECT_EQ(builds.install_folder(Launcher::lutris), home.lutris_data / "runners" / "proton");
        EXPECT_THAT(builds.install_launchers(), ElementsAre(Launcher::steam, Launcher::heroic, Launcher::lutris));
    }
    // The same Steam as the Flatpak keeps it: its user tools live inside the sandbox's data folder.
    const fs::path flatpak = env.home() / ".var/app/com.valvesoftware.Steam/data/Steam";
    fs::create_directories(flatpak.parent_path());
    // The whole Steam root moves, so nothing is left at the native place and the Flatpak folder is
    // the one Steam to be found. The rename needs the parent folder made just above.
    fs::rename(home.steam_root, flatpak);
    auto service = quiet_service(env);
    EXPECT_EQ(service->proton_builds().install_folder(Launcher::steam), flatpak / "compatibilitytools.d");
}

// Serves a made-up Proton release over a local HTTPS server, so that the real download, checksum
// and unpacking steps run without the internet.
class ServedInstall : public ::testing::Test {
protected:
    // Packs a build, offers it with its checksum file, and returns the release that points at
    // both. The display name gets " (served)" so that a test can tell that it was read from the
    // unpacked build and not made from the folder name.
    kestrune::online::proton_releases::Release serve(const std::string& name) {
        const fs::path archive = files_ / (name + ".tar.gz");
        write_archive(archive, proton_build_members(name, name + " (served)"));
        // The checksum is taken from the very archive that is served, written as sha512sum prints
        // it: the hash, two spaces, the file name.
        server_.set_routes(json::array({route_bytes("/dl/" + name + ".tar.gz", read_file(archive)),
                                        route("/dl/" + name + ".sha512sum", sha512_file(archive) + "  " + name + ".tar.gz\n")}));
        return {name, name, kestrune::launch::proton::Vendor::ge, "2025-01-01T00:00:00Z",
                {name + ".tar.gz", server_.url("/dl/" + name + ".tar.gz"), 0},
                {name + ".sha512sum", server_.url("/dl/" + name + ".sha512sum"), 0}};
    }

    // OpenSSL reads its trusted certificates from the file this variable names, which lets the
    // client accept the local server. Members are built in order and destroyed in reverse, so the
    // setting is there before the server starts and until after it stops.
    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
    TempDir files_;
};

TEST_F(ServedInstall, ABuildInstalledForEachLauncherIsListedAndOfferedAtOnce) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path flatpak = env.home() / ".var/app/com.valvesoftware.Steam/data/Steam";
    fs::create_directories(flatpak.parent_path());
    fs::rename(home.steam_root, flatpak);
    auto service = quiet_service(env);
    auto builds = service->proton_builds();
    const auto release = serve(GE21);

    // One release goes into three folders in turn, and each pass must find its own copy under the
    // launcher it was installed for.
    for (const Launcher launcher : {Launcher::steam, Launcher::heroic, Launcher::lutris}) {
        const auto folder = builds.install_folder(launcher);
        ASSERT_TRUE(folder.has_value());
        // The install takes the folder that holds the builds and returns the new build's own
        // folder inside it.
        EXPECT_EQ(kestrune::online::proton_install::install(release, *folder), *folder / GE21);
        // The install is a free function that knows nothing of this service, so the service has to
        // be told that the folders changed before the build is looked up.
        builds.tools_changed();
        const auto found = builds.find(GE21, launcher);
        ASSERT_TRUE(found.has_value()) << service->launcher_homes().steam_root->string();
        EXPECT_EQ(found->source, "user");
        EXPECT_TRUE(builds.is_installed(GE21, launcher));
    }
    // Steam's copy must be in the sandbox's folder, which shows that the install followed the
    // moved Steam root.
    EXPECT_EQ(*builds.find(GE21, Launcher::steam)->path, flatpak / "compatibilitytools.d" / GE21);
    EXPECT_EQ(builds.find(GE21, Launcher::steam)->display, GE21 + " (served)");
    // The game page's Proton choice offers it without a restart.
    const auto tools = service->editor("570").compat_tools();
    EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [](const auto& tool) { return tool.internal == GE21; }));
}

TEST(ProtonBuilds, MovesEveryGameOfABuildInOneSaveThenRemovesIt) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    put_build(home.steam_root / "compatibilitytools.d", GE21);
    auto service = quiet_service(env);
    auto builds = service->proton_builds();

    // The Lutris game runs an older GE build Lutris keeps among its Wine runners; Lutris also
    // runs the builds in Steam's folder, so it may follow.
    EXPECT_THAT(builds.games_on_older(GE21), UnorderedElementsAre("570", WINDOWS_APP, "lutris:1"));
    // The plan goes by the exact build named, not by age: lutris:1 runs GE-Proton8-26, so it
    // counts as being on an older build above but is not part of this move.
    const auto planned = builds.plan_move(GE20, GE21);
    EXPECT_THAT(planned.games, UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_TRUE(config_backups(home.steam_root).empty());  // planning writes nothing

    // Removing it while games use it is refused, naming them, and touches nothing.
    try {
        // Without the force argument a build in use must stay; the catch below checks that the
        // message gives the games' names, not their keys.
        builds.remove(GE20, Launcher::steam);
        FAIL() << "expected a refusal";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Dota 2"));
        EXPECT_THAT(error.what(), HasSubstr("Windows App"));
    }
    EXPECT_TRUE(fs::exists(home.steam_root / "compatibilitytools.d" / GE20));

    // The target is checked before anything is written, so the failed move leaves no backup for
    // the count below.
    EXPECT_THROW(builds.move(GE20, "GE-Proton1-1"), Error);  // not installed
    const auto moved = builds.move(GE20, GE21);
    EXPECT_THAT(moved.games, UnorderedElementsAre("570", WINDOWS_APP));
    // One backup for two games: both mappings changed in a single save, and neither the plan, the
    // refused removal nor the failed move had written before it.
    EXPECT_EQ(config_backups(home.steam_root).size(), 1u);
    EXPECT_EQ(mapped(home.steam_root, "570"), GE21);
    EXPECT_EQ(mapped(home.steam_root, std::to_string(ThreeLaunchers::WINDOWS_APP)), GE21);
    // Steam's default ran proton_9, not the build being replaced, so the move must leave it alone.
    EXPECT_EQ(mapped(home.steam_root, "0"), "proton_9");
    // The same service has to show the new build straight after its own move, with no call to
    // tools_changed().
    EXPECT_EQ(service->editor("570").proton_for().tool, GE21);
    EXPECT_EQ(service->library()->find(WINDOWS_APP)->tool, GE21);

    // No force is needed now, since the move left no game on this build.
    builds.remove(GE20, Launcher::steam);
    EXPECT_THAT(kestrune::base::files::sorted_names(home.steam_root / "compatibilitytools.d"), ElementsAre(GE21));
    EXPECT_EQ(builds.find(GE20, Launcher::steam), std::nullopt);
}

TEST(ProtonBuilds, RemovalRefusesOthersBuildsAndForceSendsGamesToTheDefault) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    auto builds = service->proton_builds();

    // Two different refusals: a build that Valve supplies is known but not the user's to remove,
    // and an unknown name matches nothing.
    EXPECT_THAT([&] { builds.remove("proton_9", Launcher::steam); }, testing::ThrowsMessage<Error>(HasSubstr("Valve's own")));
    EXPECT_THAT([&] { builds.remove("GE-Proton0-0", Launcher::steam); }, testing::ThrowsMessage<Error>(HasSubstr("No build named")));
    EXPECT_TRUE(fs::exists(home.steam_root / "steamapps" / "common" / "Proton 9.0"));

    // The third argument forces the removal although 570 and the Windows shortcut still use the
    // build.
    builds.remove(GE20, Launcher::steam, true);
    EXPECT_FALSE(fs::exists(home.steam_root / "compatibilitytools.d" / GE20));
    EXPECT_TRUE(kestrune::base::files::sorted_names(home.steam_root / "compatibilitytools.d").empty());
    // Both games lose their mapping in one save, hence one backup and not two.
    EXPECT_EQ(config_backups(home.steam_root).size(), 1u);
    const auto mapping = kestrune::steam::get_compat_mapping(home.steam_root);
    // The entry itself must be gone, not set to the default's name, so that the game follows
    // whatever the default is later; proton_for() then reports no tool of its own.
    EXPECT_EQ(mapping.count("570"), 0u);
    EXPECT_EQ(mapping.at("0"), "proton_9");
    EXPECT_EQ(service->editor("570").proton_for().tool, std::nullopt);

    // A Lutris game's build goes as well: the game is sent back to Lutris's default in its own file.
    builds.remove("lutris-GE-Proton8-26-x86_64", Launcher::lutris, true);
    EXPECT_FALSE(fs::exists(home.lutris_data / "runners" / "wine" / "lutris-GE-Proton8-26-x86_64"));
    EXPECT_TRUE(lutris_reading(home.lutris_config, "the-witcher-3-1700000000")["wine_version"].is_null());
}

// Heroic's entry for a build, as Heroic itself writes it into a game's GamesConfig file.
std::string heroic_version(const fs::path& build) {
    // `bin` is the `proton` program inside the build, and `name` puts "Proton - " before the
    // folder name, which is also how the library later reports the game's tool.
    return json{{"bin", (build / "proton").string()}, {"name", "Proton - " + build.filename().string()}, {"type", "proton"}}.dump();
}

// The service's key carries the launcher and the store, while Heroic names the game's file, and
// the entry inside it, by the bare id.
const std::string HEROIC_GAME = "heroic:gog:1207664663";
const std::string HEROIC_APP = "1207664663";
const std::string LUTRIS_FILE = "the-witcher-3-1700000000";

TEST(ProtonBuilds, HeroicAndLutrisGamesMoveThroughTheirOwnFiles) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    // Steam's folder has a build of this name too, so the test can tell two copies of
    // GE-Proton9-20 apart by their place.
    const fs::path heroic_ge20 = home.heroic_root / "tools" / "proton" / GE20;
    put_build(heroic_ge20.parent_path(), GE20);
    put_build(home.steam_root / "compatibilitytools.d", GE21);
    put_build(home.heroic_root / "tools" / "proton", "GE-Proton9-25");  // Heroic's alone
    // `enableEsync` has nothing to do with the build; it is there to prove that a move keeps the
    // game's other settings.
    write_heroic_game_config(home.heroic_root, HEROIC_APP, R"({"wineVersion": )" + heroic_version(heroic_ge20) + R"(, "enableEsync": true})");
    auto service = quiet_service(env);
    auto builds = service->proton_builds();

    // Listed with the builds they run; Steam's own entry of the same name keeps only Steam's games.
    const auto listed = builds.installed();
    const InstalledBuild* heroic = nullptr;
    // find() compares name and launcher but not the folder, so the path is checked here to be sure
    // of Heroic's own copy.
    for (const auto& build : listed) {
        if (build.launcher == Launcher::heroic && build.path == heroic_ge20) heroic = &build;
    }
    ASSERT_NE(heroic, nullptr);
    EXPECT_THAT(heroic->games, ElementsAre(HEROIC_GAME));
    EXPECT_THAT(find(listed, "lutris-GE-Proton8-26-x86_64", Launcher::lutris)->games, ElementsAre("lutris:1"));
    EXPECT_THAT(find(listed, GE20, Launcher::steam)->games, UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_THAT(builds.games_on_older(GE21), UnorderedElementsAre("570", WINDOWS_APP, HEROIC_GAME, "lutris:1"));
    // A build installed for Heroic is offered to Heroic's games only.
    EXPECT_THAT(builds.games_on_older("GE-Proton9-25", Launcher::heroic), ElementsAre(HEROIC_GAME));
    // Steam and Heroic have to be closed before their games are changed; Lutris does not, so its
    // game adds nothing to the list.
    EXPECT_THAT(builds.must_close_for({"570", HEROIC_GAME, "lutris:1"}), ElementsAre(Launcher::steam, Launcher::heroic));
    EXPECT_TRUE(builds.must_close_for({"lutris:1"}).empty());

    // Removal is refused while they use them, naming them, with nothing touched.
    const std::string heroic_file = read_file(home.heroic_root / "GamesConfig" / (HEROIC_APP + ".json"));
    EXPECT_THAT([&] { builds.remove(GE20, Launcher::heroic); }, testing::ThrowsMessage<Error>(HasSubstr("The Witcher 3: Wild Hunt")));
    EXPECT_THAT([&] { builds.remove("lutris-GE-Proton8-26-x86_64", Launcher::lutris); },
                testing::ThrowsMessage<Error>(HasSubstr("The Witcher 3")));
    EXPECT_EQ(read_file(home.heroic_root / "GamesConfig" / (HEROIC_APP + ".json")), heroic_file);

    // Moving every game named GE-Proton9-20: Steam's in one config.vdf write, Heroic's in its file.
    const auto planned = builds.plan_move(GE20, GE21);
    EXPECT_THAT(planned.games, UnorderedElementsAre("570", WINDOWS_APP, HEROIC_GAME));
    EXPECT_EQ(read_file(home.heroic_root / "GamesConfig" / (HEROIC_APP + ".json")), heroic_file);
    const auto moved = builds.move(GE20, GE21);
    EXPECT_THAT(moved.games, UnorderedElementsAre("570", WINDOWS_APP, HEROIC_GAME));
    EXPECT_TRUE(moved.not_moved.empty());
    EXPECT_EQ(config_backups(home.steam_root).size(), 1u);
    EXPECT_EQ(mapped(home.steam_root, "570"), GE21);
    const json heroic_reads = heroic_reading(home.heroic_root, HEROIC_APP);
    // GE-Proton9-21 was put in Steam's folder and nowhere else, so the Heroic game now starts the
    // program there instead of one under Heroic's tools.
    EXPECT_EQ(heroic_reads["wine_version"]["bin"], (home.steam_root / "compatibilitytools.d" / GE21 / "proton").string());
    EXPECT_EQ(heroic_reads["wine_version"]["type"], "proton");
    EXPECT_EQ(read_file(home.heroic_root / "GamesConfig" / (HEROIC_APP + ".json.bak")), heroic_file);
    EXPECT_EQ(json::parse(read_file(home.heroic_root / "GamesConfig" / (HEROIC_APP + ".json")))[HEROIC_APP]["enableEsync"], true);
    EXPECT_EQ(service->library()->find(HEROIC_GAME)->tool, "Proton - " + GE21);

    // A chosen set: the Lutris game in its yml; games that cannot follow say why and stay.
    const std::string celeste = read_file(home.lutris_config / "games" / "celeste-1700000001.yml");
    // The build exists, for Heroic, so the call does not throw but gives a reason for each game,
    // in the order asked: lutris:1, lutris:2, 570.
    const auto chosen = builds.move_games({"lutris:1", "lutris:2", "570"}, "GE-Proton9-25");
    EXPECT_TRUE(chosen.games.empty());
    ASSERT_EQ(chosen.not_moved.size(), 3u);
    EXPECT_THAT(chosen.not_moved[0].why, HasSubstr("Lutris does not offer GE-Proton9-25"));
    EXPECT_THAT(chosen.not_moved[1].why, HasSubstr("Celeste does not run with Wine or Proton"));
    EXPECT_THAT(chosen.not_moved[2].why, HasSubstr("not installed where Steam reads"));
    EXPECT_EQ(read_file(home.lutris_config / "games" / "celeste-1700000001.yml"), celeste);
    EXPECT_EQ(mapped(home.steam_root, "570"), GE21);

    const auto lutris_moved = builds.move_games({"lutris:1"}, GE21);
    EXPECT_THAT(lutris_moved.games, ElementsAre("lutris:1"));
    // Lutris stores the bare build name, where Heroic stores the path of the program.
    EXPECT_EQ(lutris_reading(home.lutris_config, LUTRIS_FILE)["wine_version"], GE21);
    EXPECT_TRUE(fs::exists(home.lutris_config / "games" / (LUTRIS_FILE + ".yml.bak")));
    EXPECT_THROW(builds.move_games({"lutris:1"}, "GE-Proton1-1"), Error);  // installed nowhere

    // Now nothing runs the old builds, and they go.
    builds.remove(GE20, Launcher::heroic);
    builds.remove("lutris-GE-Proton8-26-x86_64", Launcher::lutris);
    EXPECT_FALSE(fs::exists(heroic_ge20));
}

TEST(ProtonBuilds, ForcedRemovalSendsEveryLaunchersGamesToTheirDefault) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path steam_ge20 = home.steam_root / "compatibilitytools.d" / GE20;
    // Heroic and Lutris run Steam's build folder too (once it holds the program they start).
    write_file(steam_ge20 / "proton", "#!/usr/bin/env python3\n");
    write_heroic_game_config(home.heroic_root, HEROIC_APP, R"({"wineVersion": )" + heroic_version(steam_ge20) + "}");
    const fs::path lutris_yml = home.lutris_config / "games" / (LUTRIS_FILE + ".yml");
    std::string yml = read_file(lutris_yml);
    // If the home's yml ever stops naming this build, find() gives npos and replace() throws, so
    // the test cannot go on with an unchanged file.
    yml.replace(yml.find("lutris-GE-Proton8-26-x86_64"), std::string("lutris-GE-Proton8-26-x86_64").size(), GE20);
    write_file(lutris_yml, yml);
    auto service = quiet_service(env);
    auto builds = service->proton_builds();

    const auto steam_build = builds.find(GE20, Launcher::steam);
    ASSERT_TRUE(steam_build.has_value());
    // One folder, four users from three launchers: users() has to count the Heroic and Lutris
    // games that run Steam's copy, or a removal would leave them without their build.
    EXPECT_THAT(builds.users(*steam_build), UnorderedElementsAre("570", WINDOWS_APP, HEROIC_GAME, "lutris:1"));
    try {
        builds.remove(GE20, Launcher::steam);
        FAIL() << "expected a refusal";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("The Witcher 3: Wild Hunt"));
        EXPECT_THAT(error.what(), HasSubstr("Dota 2"));
    }

    // A single forced removal has to change three kinds of file: Steam's mapping, Heroic's game
    // file and Lutris's yml. Each launcher's result is checked below.
    builds.remove(GE20, Launcher::steam, true);
    EXPECT_FALSE(fs::exists(steam_ge20));
    EXPECT_EQ(kestrune::steam::get_compat_mapping(home.steam_root).count("570"), 0u);
    EXPECT_EQ(heroic_reading(home.heroic_root, HEROIC_APP)["wine_version"]["name"], "Wine Default");  // config.json's default
    EXPECT_TRUE(lutris_reading(home.lutris_config, LUTRIS_FILE)["wine_version"].is_null());
    EXPECT_TRUE(fs::exists(home.heroic_root / "GamesConfig" / (HEROIC_APP + ".json.bak")));
    EXPECT_TRUE(fs::exists(lutris_yml.string() + ".bak"));

    // A build Lutris's own default runs is left alone even with force: every default game needs it.
    put_build(home.lutris_data / "runners" / "proton", "GE-Proton9-30");
    // This file sets the build for Lutris's Wine runner as a whole, not for one game. It is
    // written after the service was built and with no call to tools_changed(), and the removal
    // must still take it into account.
    write_file(home.lutris_config / "runners" / "wine.yml", "wine:\n  version: GE-Proton9-30\n");
    EXPECT_THAT([&] { builds.remove("GE-Proton9-30", Launcher::lutris, true); },
                testing::ThrowsMessage<Error>(HasSubstr("Lutris's default build")));
    // Checking the program inside, not just the folder, shows that the refusal came before any of
    // the build was deleted.
    EXPECT_TRUE(fs::exists(home.lutris_data / "runners" / "proton" / "GE-Proton9-30" / "proton"));
}

}  // namespace

}  // namespace test_proton_builds
