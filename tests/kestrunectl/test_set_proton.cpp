// `kestrunectl set-proton` for Heroic and Lutris games: the build is written where the launcher
// reads it, checked the way the launcher itself reads the file, and cleared again.

#include "support/home_fixtures.h"
#include "support/launcher_reading.h"
#include "support/programs.h"

#include <gtest/gtest.h>

#include <functional>

namespace test_set_proton {

using namespace testing_support;
using Json = nlohmann::ordered_json;

TEST(KestrunectlSetProton, HeroicAndLutrisGamesTakeABuildOfTheirLauncher) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    write_file(home.heroic_root / "tools/proton/GE-Proton9-20/proton", "#!/usr/bin/env python3\n");

    struct Case {
        std::vector<std::string> args;
        Json printed;  // the "proton" kestrunectl prints
        std::function<void()> check;
    };
    const Case cases[] = {
        // Lutris: the version is the build's folder.
        {{"set-proton", "lutris:1", "wine-8.0-staging-amd64"}, Json::array({"wine-8.0-staging-amd64", "wine"}),
         [&] { EXPECT_EQ(lutris_reading(home.lutris_config, "the-witcher-3-1700000000")["wine_version"], "wine-8.0-staging-amd64"); }},
        // Cleared: Lutris's default, the newest GE-Proton.
        {{"set-proton", "lutris:1"}, Json::array({"GE-Proton (latest)", "ge"}),
         [&] { EXPECT_TRUE(lutris_reading(home.lutris_config, "the-witcher-3-1700000000")["wine_version"].is_null()); }},
        // Heroic: named by its folder or as Heroic lists it.
        {{"set-proton", "heroic:gog:1207664663", "GE-Proton9-20"}, Json::array({"Proton - GE-Proton9-20", "ge"}),
         [&] {
             const Json version = heroic_reading(home.heroic_root, "1207664663")["wine_version"];
             EXPECT_EQ(version["type"], "proton");
             EXPECT_EQ(version["bin"], (home.heroic_root / "tools/proton/GE-Proton9-20/proton").string());
         }},
        {{"set-proton", "heroic:gog:1207664663"}, Json::array({"Wine Default", "wine"}),
         [&] { EXPECT_EQ(heroic_reading(home.heroic_root, "1207664663")["wine_version"]["name"], "Wine Default"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto result = run_kestrunectl(c.args);
        ASSERT_TRUE(result.ok()) << result.err;
        EXPECT_EQ(Json::parse(result.out)["proton"], c.printed) << result.out;
        c.check();
    }
    EXPECT_TRUE(fs::exists(home.lutris_config / "games/the-witcher-3-1700000000.yml.bak"));
    EXPECT_TRUE(fs::exists(home.heroic_root / "GamesConfig/1207664663.json.bak"));

    // A build the launcher does not offer, and a Linux game, are refused with nothing written.
    const std::string before = read_file(home.lutris_config / "games/the-witcher-3-1700000000.yml");
    const auto unknown = run_kestrunectl({"set-proton", "lutris:1", "no-such-build"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.err.find("no-such-build is not one of the Wine or Proton builds Lutris offers"), std::string::npos) << unknown.err;
    EXPECT_EQ(read_file(home.lutris_config / "games/the-witcher-3-1700000000.yml"), before);
    const auto native = run_kestrunectl({"set-proton", "lutris:2", "wine-8.0-staging-amd64"});
    EXPECT_EQ(native.exit_code, 1);
}

}  // namespace test_set_proton
