// kestrunectl proton list|available|install|remove|move, run as a user would over the
// three-launcher home, with the release lists and builds served by the local HTTPS server.

#include "kestrune/base/files.h"
#include "kestrune/base/process.h"

#include "support/archive_fixtures.h"
#include "support/home_fixtures.h"
#include "support/online_fixtures.h"
#include "support/programs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_proton {

using namespace testing_support;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

const std::string GE20 = "GE-Proton9-20";
const std::string GE21 = "GE-Proton9-21";
const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);

class ProtonCommands : public ::testing::Test {
protected:
    void SetUp() override { serve(sha512_file(archive())); }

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
        server_.set_routes(json::array({route("/api/repos/GloriousEggroll/proton-ge-custom/releases", ge.dump()),
                                        route("/api/repos/CachyOS/proton-cachyos/releases", "[]"),
                                        route_bytes("/dl/" + GE21 + ".tar.gz", read_file(archive())),
                                        route("/dl/" + GE21 + ".sha512sum", digest + "  " + GE21 + ".tar.gz\n")}));
    }

    std::string api() const { return server_.url("/api"); }

    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
    TempDir files_;
    FixtureEnvironment env_;
    ThreeLaunchers home_ = make_three_launcher_home(env_.home());
};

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

    const auto refused = run_kestrunectl({"proton", "remove", GE20});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("Dota 2"));
    EXPECT_TRUE(fs::exists(home_.steam_root / "compatibilitytools.d" / GE20));

    const auto planned = run_kestrunectl({"proton", "move", GE20, GE21});
    ASSERT_EQ(planned.exit_code, 0) << planned.err;
    EXPECT_THAT(json::parse(planned.out)["games"].get<std::vector<std::string>>(), UnorderedElementsAre("570", WINDOWS_APP));
    const auto saved = run_kestrunectl({"proton", "move", GE20, GE21, "--save"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_THAT(json::parse(saved.out)["games"].get<std::vector<std::string>>(), UnorderedElementsAre("570", WINDOWS_APP));
    const auto show = run_kestrunectl({"show", "570"});
    EXPECT_EQ(json::parse(show.out)["proton"][0], GE21);

    const auto removed = run_kestrunectl({"proton", "remove", GE20});
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_THAT(kestrune::base::files::sorted_names(home_.steam_root / "compatibilitytools.d"), ElementsAre(GE21));

    const auto again = run_kestrunectl({"proton", "available", "--api", api()});
    EXPECT_EQ(json::parse(again.out)[0]["installed"], true);
}

TEST_F(ProtonCommands, InstallsTheLatestForHeroicAndLutris) {
    for (const std::string launcher : {"heroic", "lutris"}) {
        const auto installed = run_kestrunectl({"proton", "install", "latest-ge", "--for", launcher, "--api", api()});
        ASSERT_EQ(installed.exit_code, 0) << installed.err;
        EXPECT_EQ(json::parse(installed.out)["launcher"], launcher);
    }
    EXPECT_TRUE(fs::exists(home_.heroic_root / "tools" / "proton" / GE21 / "proton"));
    EXPECT_TRUE(fs::exists(home_.lutris_data / "runners" / "proton" / GE21 / "proton"));
    EXPECT_EQ(run_kestrunectl({"proton", "install", GE21, "--for", "bottles"}).exit_code, 2);
}

TEST_F(ProtonCommands, AMismatchedChecksumInstallsNothingAndOfflineUsesTheKeptList) {
    serve(std::string(128, '0'));
    const auto failed = run_kestrunectl({"proton", "install", GE21, "--api", api()});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_THAT(failed.err, HasSubstr("kestrunectl: The download of " + GE21 + " doesn't match its published checksum"));
    EXPECT_THAT(kestrune::base::files::sorted_names(home_.steam_root / "compatibilitytools.d"), ElementsAre(GE20));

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
