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
#include "support/home_fixtures.h"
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

const InstalledBuild* find(const std::vector<InstalledBuild>& builds, const std::string& name, Launcher launcher) {
    for (const auto& build : builds) {
        if (build.name == name && build.launcher == launcher) return &build;
    }
    return nullptr;
}

// A build folder as an install leaves it, with the manifest Steam reads.
void put_build(const fs::path& folder, const std::string& name) {
    const fs::path scratch = folder.parent_path() / ("." + name + ".tar.gz");
    write_archive(scratch, proton_build_members(name));
    fs::create_directories(folder);
    kestrune::online::archive::unpack_build(scratch, folder);
    fs::remove(scratch);
}

std::vector<std::string> config_backups(const fs::path& steam_root) {
    std::vector<std::string> out;
    for (const auto& name : kestrune::base::files::sorted_names(steam_root / "config")) {
        if (name.starts_with("config_backup_")) out.push_back(name);
    }
    return out;
}

std::string mapped(const fs::path& root, const std::string& key) {
    return kestrune::steam::get_compat_mapping(root)[key];
}

TEST(ProtonBuilds, ListsEveryLaunchersBuildsWithTheirGames) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    const auto builds = service->proton_builds().installed();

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

TEST(ProtonBuilds, InstallFoldersOfEachLauncherIncludingFlatpakSteam) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    {
        auto service = quiet_service(env);
        const auto builds = service->proton_builds();
        EXPECT_EQ(builds.install_folder(Launcher::steam), home.steam_root / "compatibilitytools.d");
        EXPECT_EQ(builds.install_folder(Launcher::heroic), home.heroic_root / "tools" / "proton");
        EXPECT_EQ(builds.install_folder(Launcher::lutris), home.lutris_data / "runners" / "proton");
        EXPECT_THAT(builds.install_launchers(), ElementsAre(Launcher::steam, Launcher::heroic, Launcher::lutris));
    }
    // The same Steam as the Flatpak keeps it: its user tools live inside the sandbox's data folder.
    const fs::path flatpak = env.home() / ".var/app/com.valvesoftware.Steam/data/Steam";
    fs::create_directories(flatpak.parent_path());
    fs::rename(home.steam_root, flatpak);
    auto service = quiet_service(env);
    EXPECT_EQ(service->proton_builds().install_folder(Launcher::steam), flatpak / "compatibilitytools.d");
}

class ServedInstall : public ::testing::Test {
protected:
    kestrune::online::proton_releases::Release serve(const std::string& name) {
        const fs::path archive = files_ / (name + ".tar.gz");
        write_archive(archive, proton_build_members(name, name + " (served)"));
        server_.set_routes(json::array({route_bytes("/dl/" + name + ".tar.gz", read_file(archive)),
                                        route("/dl/" + name + ".sha512sum", sha512_file(archive) + "  " + name + ".tar.gz\n")}));
        return {name, name, kestrune::launch::proton::Vendor::ge, "2025-01-01T00:00:00Z",
                {name + ".tar.gz", server_.url("/dl/" + name + ".tar.gz"), 0},
                {name + ".sha512sum", server_.url("/dl/" + name + ".sha512sum"), 0}};
    }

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

    for (const Launcher launcher : {Launcher::steam, Launcher::heroic, Launcher::lutris}) {
        const auto folder = builds.install_folder(launcher);
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(kestrune::online::proton_install::install(release, *folder), *folder / GE21);
        builds.tools_changed();
        const auto found = builds.find(GE21, launcher);
        ASSERT_TRUE(found.has_value()) << service->launcher_homes().steam_root->string();
        EXPECT_EQ(found->source, "user");
        EXPECT_TRUE(builds.is_installed(GE21, launcher));
    }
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

    EXPECT_THAT(builds.games_on_older(GE21), UnorderedElementsAre("570", WINDOWS_APP));
    const auto planned = builds.plan_move(GE20, GE21);
    EXPECT_THAT(planned.games, UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_TRUE(config_backups(home.steam_root).empty());  // planning writes nothing

    // Removing it while games use it is refused, naming them, and touches nothing.
    try {
        builds.remove(GE20, Launcher::steam);
        FAIL() << "expected a refusal";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Dota 2"));
        EXPECT_THAT(error.what(), HasSubstr("Windows App"));
    }
    EXPECT_TRUE(fs::exists(home.steam_root / "compatibilitytools.d" / GE20));

    EXPECT_THROW(builds.move(GE20, "GE-Proton1-1"), Error);  // not installed
    const auto moved = builds.move(GE20, GE21);
    EXPECT_THAT(moved.games, UnorderedElementsAre("570", WINDOWS_APP));
    EXPECT_EQ(config_backups(home.steam_root).size(), 1u);
    EXPECT_EQ(mapped(home.steam_root, "570"), GE21);
    EXPECT_EQ(mapped(home.steam_root, std::to_string(ThreeLaunchers::WINDOWS_APP)), GE21);
    EXPECT_EQ(mapped(home.steam_root, "0"), "proton_9");
    EXPECT_EQ(service->editor("570").proton_for().tool, GE21);
    EXPECT_EQ(service->library()->find(WINDOWS_APP)->tool, GE21);

    builds.remove(GE20, Launcher::steam);
    EXPECT_THAT(kestrune::base::files::sorted_names(home.steam_root / "compatibilitytools.d"), ElementsAre(GE21));
    EXPECT_EQ(builds.find(GE20, Launcher::steam), std::nullopt);
}

TEST(ProtonBuilds, RemovalRefusesOthersBuildsAndForceSendsGamesToTheDefault) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    auto builds = service->proton_builds();

    EXPECT_THAT([&] { builds.remove("proton_9", Launcher::steam); }, testing::ThrowsMessage<Error>(HasSubstr("Valve's own")));
    EXPECT_THAT([&] { builds.remove("GE-Proton0-0", Launcher::steam); }, testing::ThrowsMessage<Error>(HasSubstr("No build named")));
    EXPECT_TRUE(fs::exists(home.steam_root / "steamapps" / "common" / "Proton 9.0"));

    builds.remove(GE20, Launcher::steam, true);
    EXPECT_FALSE(fs::exists(home.steam_root / "compatibilitytools.d" / GE20));
    EXPECT_TRUE(kestrune::base::files::sorted_names(home.steam_root / "compatibilitytools.d").empty());
    EXPECT_EQ(config_backups(home.steam_root).size(), 1u);
    const auto mapping = kestrune::steam::get_compat_mapping(home.steam_root);
    EXPECT_EQ(mapping.count("570"), 0u);
    EXPECT_EQ(mapping.at("0"), "proton_9");
    EXPECT_EQ(service->editor("570").proton_for().tool, std::nullopt);

    // A Lutris game's build is refused even with force: its choice is not Kestrune's to change here.
    EXPECT_THAT([&] { builds.remove("lutris-GE-Proton8-26-x86_64", Launcher::lutris, true); },
                testing::ThrowsMessage<Error>(HasSubstr("cannot change here")));
    EXPECT_TRUE(fs::exists(home.lutris_data / "runners" / "wine" / "lutris-GE-Proton8-26-x86_64"));
}

}  // namespace

}  // namespace test_proton_builds
