// kestrunectl's reading commands write nothing: `show` of a game whose settings name Kestrune's
// CAS file and Proton log folder, with the global sharpening on, leaves the whole home and data
// folder as they were, folders included. The first run may seed the data folder; every run
// after it must change nothing.

#include "support/home_fixtures.h"
#include "support/programs.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace test_reads {

using namespace testing_support;

TEST(KestrunectlReads, ShowParseAndGlobalWriteNothing) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    // vkBasalt as kestrunectl finds it on this machine, so the global sharpening is available.
    write_file(env.home() / ".local/share/vulkan/implicit_layer.d/vkBasalt.json", "{}");
    const fs::path config = env.home() / ".config" / "kestrune";
    const fs::path logs = env.home() / ".local" / "state" / "kestrune" / "proton-logs";
    const std::string saved = "ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE=" + (config / "kestrune-cas-35.conf").string() +
                              " PROTON_LOG=1 PROTON_LOG_DIR=" + logs.string() + " %command%";
    write_localconfig(home.user_config, {{"570", saved}});
    ASSERT_TRUE(run_kestrunectl({"global", "sharpening", "\"light\""}).ok());

    const auto first = run_kestrunectl({"show", "570"});
    ASSERT_TRUE(first.ok()) << first.err;
    EXPECT_NE(first.out.find("kestrune-cas-35.conf"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("PROTON_LOG_DIR="), std::string::npos) << first.out;

    const std::vector<std::vector<std::string>> commands = {
        {"show", "570"},
        {"show", "1091500"},
        {"show", "heroic:gog:1207664663"},
        {"show", "lutris:1"},
        {"parse", saved},
        {"global"},
        {"global", "sharpening"},
        {"games"},
    };
    const auto before = tree_snapshot(env.root());
    for (const auto& command : commands) {
        const auto result = run_kestrunectl(command);
        EXPECT_TRUE(result.ok()) << command[0] << ": " << result.err;
        EXPECT_EQ(tree_changes(before, tree_snapshot(env.root())), "") << command[0] << " " << command.back();
    }
    // The global layer names its file all the same.
    EXPECT_NE(run_kestrunectl({"global"}).out.find((config / "vkbasalt-light.conf").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(logs));
}

// `games` prints its records as they come; the text is still exactly the list's document as
// the JSON library lays it out, for a library with games and for an empty one.
TEST(KestrunectlReads, GamesPrintsTheListAsOneDocument) {
    FixtureEnvironment env;
    const auto result = run_kestrunectl({"games"});
    ASSERT_TRUE(result.ok()) << result.err;
    EXPECT_EQ(result.out, "[]\n");

    make_three_launcher_home(env.home());
    const auto listed = run_kestrunectl({"games"});
    ASSERT_TRUE(listed.ok()) << listed.err;
    const auto document = nlohmann::ordered_json::parse(listed.out);
    ASSERT_GT(document.size(), 3u);
    EXPECT_EQ(listed.out, document.dump(2) + "\n");
}

}  // namespace test_reads
