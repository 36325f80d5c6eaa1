// Steam as its client sees it, through the service: Valve's forced tools from appinfo.vdf, and
// tools from every folder Steam reads them from, chosen like any other.

#include "kestrune/service/service.h"
#include "kestrune/steam/appinfo.h"
#include "kestrune/steam/compat.h"
#include "support/appinfo_writer.h"
#include "support/home_fixtures.h"

#include <gtest/gtest.h>

namespace test_discovery {

namespace {

using namespace testing_support;
using kestrune::launch::ToolVendor;
using kestrune::service::Service;
using kestrune::service::ValveDefault;

std::string tool_manifest(const std::string& name, const std::string& display) {
    return "\"compatibilitytools\"\n{\n\t\"compat_tools\"\n\t{\n\t\t\"" + name +
           "\"\n\t\t{\n\t\t\t\"install_path\"\t\t\".\"\n\t\t\t\"display_name\"\t\t\"" + display + "\"\n\t\t}\n\t}\n}\n";
}

}  // namespace

// The user's own choice for a game wins, then Valve's, then the user's default for all games.
TEST(ServiceValveTools, ValvesMappingComesBetweenTheGamesChoiceAndTheDefault) {
    FixtureEnvironment env;
    const ThreeLaunchers home = make_three_launcher_home(env.home());
    write_appinfo(home.steam_root, 29,
                  {{10, {}},
                   {kestrune::steam::appinfo::STEAM_PLAY_MANIFEST,
                    steam_play_manifest({{"1091500", "proton_experimental"}, {"570", "proton_8"}, {"620", "proton_8"}},
                                        {{"proton_8", "Proton 8.0"}, {"proton_experimental", "Proton Experimental"}})}});
    const auto service = quiet_service(env);

    // Installed: the name of the installed build.
    EXPECT_EQ(service->editor("1091500").valve_default(), (ValveDefault{"proton_experimental", "Proton - Experimental"}));
    EXPECT_EQ(service->editor("1091500").proton_for().tool, std::nullopt);
    EXPECT_EQ(service->editor("1091500").proton_for().vendor, ToolVendor::valve);
    // Not installed: Valve's own name for it.
    EXPECT_EQ(service->editor("620").valve_default(), (ValveDefault{"proton_8", "Proton 8.0"}));
    // The user's GE-Proton for 570 wins over Valve's choice.
    EXPECT_EQ(service->editor("570").valve_default(), std::nullopt);
    EXPECT_EQ(service->editor("570").proton_for().vendor, ToolVendor::ge);
    // No entry: Steam's default for all games.
    EXPECT_EQ(service->editor("292030").valve_default(), std::nullopt);

    // Clearing a game's own choice hands it back to Valve's.
    service->editor("570").set_proton(std::nullopt);
    EXPECT_EQ(service->editor("570").valve_default(), (ValveDefault{"proton_8", "Proton 8.0"}));
}

// A build a distribution package installs into a system folder is listed with its source and
// can be chosen for a game; the choice is written into config.vdf, nothing into that folder.
TEST(ServiceCompatTools, ASystemBuildCanBeChosenAndItsFolderIsLeftAlone) {
    FixtureEnvironment env;
    const ThreeLaunchers home = make_three_launcher_home(env.home());
    const fs::path system = env.root() / "system" / "compatibilitytools.d";  // as the fixture environment names it
    write_file(system / "proton-cachyos/compatibilitytool.vdf", tool_manifest("proton-cachyos", "Proton-CachyOS"));
    const auto before = tree_digest(system);
    const auto service = quiet_service(env);

    auto editor = service->editor("292030");
    const auto& tools = editor.compat_tools();
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools.front().internal, "proton-cachyos");
    EXPECT_EQ(tools.front().source, kestrune::steam::ToolSource::system);
    EXPECT_EQ(editor.best_proton(), "proton-cachyos");
    editor.set_proton("proton-cachyos");
    EXPECT_EQ(service->editor("292030").proton_for().vendor, ToolVendor::cachy);
    EXPECT_NE(read_file(home.steam_root / "config/config.vdf").find("proton-cachyos"), std::string::npos);
    EXPECT_EQ(tree_digest(system), before);
}

}  // namespace test_discovery
