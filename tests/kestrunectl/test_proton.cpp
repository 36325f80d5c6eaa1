// kestrunectl proton list|available|install|remove|move, run as a user would over the
// three-launcher home, with the release lists and builds served by the local HTTPS server.

#include "kestrune/base/files.h"
#include "kestrune/base/process.h"
#include "kestrune/steam/compat.h"

#include "support/archive_fixtures.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/launcher_reading.h"
#include "support/online_fixtures.h"
#include "support/programs.h"
#include "support/sysfs_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_proton {

using namespace testing_support;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Checks the life of a Proton build across Steam, Heroic and Lutris: offered, installed, given
// games, and removed. SetUp packs a small GE-Proton9-21 archive and serves it with its true
// checksum, while the fixture home already holds GE-Proton9-20 for Steam with two games on it. The
// tests then run commands in sequence, and later steps rely on the folders and settings that
// earlier ones left. Results are read from the printed JSON and from the launchers' own files.
const std::string GE20 = "GE-Proton9-20";
const std::string GE21 = "GE-Proton9-21";
const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);

class ProtonCommands : public ::testing::Test {
protected:
    void SetUp() override { serve(sha512_file(archive())); }

    // Packs the build on the first call and returns the same file afterwards. The checksum, the
    // size and the served bytes all come from this one file, so they agree within a test; packing
    // again could change the bytes.
    fs::path archive() {
        const fs::path path = files_ / (GE21 + ".tar.gz");
        if (!fs::exists(path)) write_archive(path, proton_build_members(GE21));
        return path;
    }

    // The GitHub release lists, and GE-Proton9-21 with the checksum given.
    void serve(const std::string& digest) {
        const auto url = [&](const std::string& name) { return server_.url("/dl/" + name); };
        const json ge = json::array({{{"tag_name", GE21},
                                      {"published_at", "2025-01-10T00:00:00Z"},
                                      {"assets", json::array({{{"name", GE21 + ".tar.gz"}, {"browser_download_url", url(GE21 + ".tar.gz")},
                                                               {"size", fs::file_size(archive())}},
                                                              {{"name", GE21 + ".sha512sum"}, {"browser_download_url", url(GE21 + ".sha512sum")}}})}}});
        // The checksum file has the sha512sum layout: digest, two spaces, file name. The CachyOS
        // list is empty, so exactly one release is on offer.
        server_.set_routes(json::array({route("/api/repos/GloriousEggroll/proton-ge-custom/releases", ge.dump()),
                                        route("/api/repos/CachyOS/proton-cachyos/releases", "[]"),
                                        route_bytes("/dl/" + GE21 + ".tar.gz", read_file(archive())),
                                        route("/dl/" + GE21 + ".sha512sum", digest + "  " + GE21 + ".tar.gz\n")}));
    }

    std::string api() const { return server_.url("/api"); }

    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
    TempDir files_;
    // env_ must come before home_, which is built inside env_.home(), as members are built in
    // declaration order. SetUp runs once they all exist, so it can use server_ and files_.
    FixtureEnvironment env_;
    ThreeLaunchers home_ = make_three_launcher_home(env_.home());
};

// The launcher is part of the match because the same build name can be installed for several
// launchers. With no match it returns JSON null; reading the games of that as a vector throws, so
// a missing build fails the test instead of passing as an empty list.
json by_name(const json& list, const std::string& name, const std::string& launcher) {
    for (const auto& item : list) {
        if (item["name"] == name && item["launcher"] == launcher) return item;
    }
    return nullptr;
}

TEST_F(ProtonCommands, InstallsAServedBuildThatSteamListsAndMovesAndRemovesGames) {
    const auto available = run_kestrunectl({"proton", "available", "--api", api()});
    ASSERT_EQ(available.exit_code, 0) << available.err;
    const json releases = json::parse(available.out);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]["name"], GE21);
    EXPECT_EQ(releases[0]["vendor"], "ge");
    EXPECT_EQ(releases[0]["installed"], false);

    const auto installed = run_kestrunectl({"proton", "install", GE21, "--api", api()});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    const json record = json::parse(installed.out);
    EXPECT_EQ(record["name"], GE21);
    EXPECT_EQ(record["launcher"], "steam");
    EXPECT_EQ(record["source"], "user");
    EXPECT_EQ(record["path"], (home_.steam_root / "compatibilitytools.d" / GE21).string());
    EXPECT_THAT(installed.err, HasSubstr("[proton] " + GE21 + ": downloading"));
    EXPECT_THAT(installed.err, HasSubstr("(100%)"));

    const auto steam = run_kestrunectl({"steam"});
    ASSERT_EQ(steam.exit_code, 0) << steam.err;
    EXPECT_THAT(steam.out, HasSubstr("\"" + GE21 + "\""));

    const auto list = run_kestrunectl({"proton", "list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    const json builds = json::parse(list.out);
    EXPECT_THAT(by_name(builds, GE20, "steam")["games"].get<std::vector<std::string>>(), UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_EQ(by_name(builds, "proton_9", "steam")["source"], "valve");

    // Two games still use the build, so removal without --force is refused, names a game by its
    // title, and leaves the folder in place.
    const auto refused = run_kestrunectl({"proton", "remove", GE20});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("Dota 2"));
    EXPECT_TRUE(fs::exists(home_.steam_root / "compatibilitytools.d" / GE20));

    // Without --save the move is just a plan. The saving run after it finds the same two games
    // still on the old build, which shows that the plan changed nothing.
    const auto planned = run_kestrunectl({"proton", "move", GE20, GE21});
    ASSERT_EQ(planned.exit_code, 0) << planned.err;
    EXPECT_THAT(json::parse(planned.out)["games"].get<std::vector<std::string>>(), UnorderedElementsAre("570", WINDOWS_APP));
    const auto saved = run_kestrunectl({"proton", "move", GE20, GE21, "--save"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_THAT(json::parse(saved.out)["games"].get<std::vector<std::string>>(), UnorderedElementsAre("570", WINDOWS_APP));
    const auto show = run_kestrunectl({"show", "570"});
    EXPECT_EQ(json::parse(show.out)["proton"][0], GE21);

    // The command that was refused above now works, since the move left no game on this build.
    const auto removed = run_kestrunectl({"proton", "remove", GE20});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_THAT(kestrune::base::files::sorted_names(home_.steam_root / "compatibilitytools.d"), ElementsAre(GE21));

    const auto again = run_kestrunectl({"proton", "available", "--api", api()});
    EXPECT_EQ(json::parse(again.out)[0]["installed"], true);
}

TEST_F(ProtonCommands, InstallsTheLatestForHeroicAndLutris) {
    for (const std::string launcher : {"heroic", "lutris"}) {
        // latest-ge picks from the served GE list, which holds the single GE-Proton9-21.
        const auto installed = run_kestrunectl({"proton", "install", "latest-ge", "--for", launcher, "--api", api()});
        ASSERT_EQ(installed.exit_code, 0) << installed.err;
        EXPECT_EQ(json::parse(installed.out)["launcher"], launcher);
    }
    EXPECT_TRUE(fs::exists(home_.heroic_root / "tools" / "proton" / GE21 / "proton"));
    EXPECT_TRUE(fs::exists(home_.lutris_data / "runners" / "proton" / GE21 / "proton"));
    EXPECT_EQ(run_kestrunectl({"proton", "install", GE21, "--for", "bottles"}).exit_code, 2);
}

std::vector<std::string> keys_of(const json& list) {
    std::vector<std::string> keys;
    for (const auto& item : list) keys.push_back(item["key"].get<std::string>());
    return keys;
}

TEST_F(ProtonCommands, HeroicAndLutrisGamesAreListedMovedAndSentBackThroughTheirOwnFiles) {
    const std::string app = "1207664663";
    const std::string heroic_key = "heroic:gog:" + app;
    const std::string lutris_file = "the-witcher-3-1700000000";
    const fs::path heroic_ge20 = home_.heroic_root / "tools" / "proton" / GE20;
    // Gives Heroic its own GE-Proton9-20, the same name as Steam's build, so the later steps must
    // tell the two copies apart by launcher.
    write_file(heroic_ge20 / "proton", "#!/usr/bin/env python3\n");
    write_heroic_game_config(home_.heroic_root, app,
                             json{{"wineVersion", {{"bin", (heroic_ge20 / "proton").string()}, {"name", "Proton - " + GE20}, {"type", "proton"}}}}.dump());

    const auto list = run_kestrunectl({"proton", "list"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    const json builds = json::parse(list.out);
    EXPECT_EQ(by_name(builds, GE20, "heroic")["games"], json::array({heroic_key}));
    EXPECT_EQ(by_name(builds, "lutris-GE-Proton8-26-x86_64", "lutris")["games"], json::array({"lutris:1"}));
    EXPECT_THAT(by_name(builds, GE20, "steam")["games"].get<std::vector<std::string>>(), UnorderedElementsAre("570", WINDOWS_APP));

    // --for heroic limits the removal to Heroic's copy; the game named in the refusal is the one
    // configured just above.
    const auto refused = run_kestrunectl({"proton", "remove", GE20, "--for", "heroic"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("The Witcher 3: Wild Hunt"));
    EXPECT_TRUE(fs::exists(heroic_ge20 / "proton"));

    for (const std::string launcher : {"heroic", "lutris"}) {
        ASSERT_EQ(run_kestrunectl({"proton", "install", GE21, "--for", launcher, "--api", api()}).exit_code, 0);
    }
    // Steam runs: its games cannot follow anyway (GE-Proton9-21 is not in Steam's folder), and
    // Lutris may stay open, so nothing asks Steam to close.
    const fs::path bin = env_.root() / "bin";
    // Answers yes just for the arguments -x steam and no for any other query, so a lookup through
    // pgrep does not depend on what really runs on the machine.
    write_script(bin, "pgrep", "[ \"$1\" = -x ] && [ \"$2\" = steam ] && exit 0\nexit 1\n");
    // The folder goes first in PATH so that its pgrep is found before the system's, and the old
    // PATH stays behind it for other tools. getenv can return null, which must not be added to a
    // std::string.
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    // Stays in force to the end of the test, so the Lutris move and the forced removals below run
    // under it too.
    const ScopedEnv steam_running("PATH", path.c_str());

    // One name matches builds of two launchers. Heroic's game moves, Steam's two are reported with
    // a reason, and the command still succeeds.
    const auto moved = run_kestrunectl({"proton", "move", GE20, GE21, "--save"});
    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    const json out = json::parse(moved.out);
    EXPECT_EQ(out["games"], json::array({heroic_key}));
    EXPECT_THAT(keys_of(out["not_moved"]), UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_THAT(out["not_moved"][0]["why"].get<std::string>(), HasSubstr("not installed where Steam reads"));
    EXPECT_EQ(heroic_reading(home_.heroic_root, app)["wine_version"]["bin"], (home_.heroic_root / "tools/proton" / GE21 / "proton").string());
    EXPECT_EQ(kestrune::steam::get_compat_mapping(home_.steam_root)["570"], GE20);

    const auto lutris_moved = run_kestrunectl({"proton", "move", "lutris-GE-Proton8-26-x86_64", GE21, "--save"});
    ASSERT_EQ(lutris_moved.exit_code, 0) << lutris_moved.err;
    EXPECT_EQ(json::parse(lutris_moved.out)["games"], json::array({"lutris:1"}));
    // Lutris stores the build's name, where Heroic above stores the full path of its proton
    // script.
    EXPECT_EQ(lutris_reading(home_.lutris_config, lutris_file)["wine_version"], GE21);

    // Forced removal sends each game back to its launcher's default, in its own file.
    for (const std::string launcher : {"heroic", "lutris"}) {
        const auto forced = run_kestrunectl({"proton", "remove", GE21, "--for", launcher, "--force"});
        ASSERT_EQ(forced.exit_code, 0) << forced.err;
    }
    // Heroic's entry now names its default, while the Lutris version reads as null.
    EXPECT_EQ(heroic_reading(home_.heroic_root, app)["wine_version"]["name"], "Wine Default");
    EXPECT_TRUE(lutris_reading(home_.lutris_config, lutris_file)["wine_version"].is_null());
    EXPECT_FALSE(fs::exists(home_.heroic_root / "tools/proton" / GE21));
    EXPECT_FALSE(fs::exists(home_.lutris_data / "runners/proton" / GE21));
}

TEST_F(ProtonCommands, AMismatchedChecksumInstallsNothingAndOfflineUsesTheKeptList) {
    // A SHA-512 digest is 128 hex digits, so this one is well formed but does not match the
    // archive. The install must fail at the comparison, not while reading the checksum file.
    serve(std::string(128, '0'));
    const auto failed = run_kestrunectl({"proton", "install", GE21, "--api", api()});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_THAT(failed.err, HasSubstr("kestrunectl: The download of " + GE21 + " doesn't match its published checksum"));
    EXPECT_THAT(kestrune::base::files::sorted_names(home_.steam_root / "compatibilitytools.d"), ElementsAre(GE20));

    // With no routes the release lists can't be fetched. The list shown is the copy kept during
    // the failed install above, so this step depends on that order.
    server_.set_routes(json::array());
    const auto offline = run_kestrunectl({"proton", "available", "--api", api()});
    ASSERT_EQ(offline.exit_code, 0) << offline.err;
    EXPECT_EQ(json::parse(offline.out)[0]["name"], GE21);
    EXPECT_THAT(offline.err, HasSubstr("showing the list kept from just now"));

    EXPECT_EQ(run_kestrunectl({"proton"}).exit_code, 2);
    EXPECT_EQ(run_kestrunectl({"proton", "juggle"}).exit_code, 2);
    EXPECT_EQ(run_kestrunectl({"proton", "move", GE20}).exit_code, 2);
}

}  // namespace

}  // namespace test_proton
