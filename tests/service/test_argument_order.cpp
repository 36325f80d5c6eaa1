// Heroic's and Lutris's game arguments through the service: the words of Kestrune's own options
// stay where the user's text had them, so an unchanged save writes nothing, while any order the
// user gives their own words is written as given.

#include "kestrune/service/service.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/launcher_reading.h"

#include <gtest/gtest.h>

namespace test_argument_order {

using namespace testing_support;
using Json = nlohmann::ordered_json;

TEST(ServiceArgumentOrder, OptionWordsStayWhereTheUserPutThem) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    // -novid and -dx11 are options' arguments; the other words are the user's.
    write_heroic_game_config(home.heroic_root, "1207664663", R"J({"launcherArgs": "-windowed -novid -w 1920 -dx11"})J");
    const fs::path lutris_file = home.lutris_config / "games/plain-wine-1700000008.yml";
    write_file(lutris_file, "game:\n  args: -windowed -novid -w 1920 -dx11\n  exe: game.exe\n");
    auto service = quiet_service(env);

    struct Case {
        std::string key;
        fs::path file;
        std::function<Json()> args;  // as the launcher reads them
    };
    const Case cases[] = {
        {"heroic:gog:1207664663", home.heroic_root / "GamesConfig/1207664663.json",
         [&] { return heroic_reading(home.heroic_root, "1207664663")["args"]; }},
        {"lutris:8", lutris_file, [&] { return lutris_reading(home.lutris_config, "plain-wine-1700000008")["args"]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto editor = service->editor(c.key);
        const std::string before = read_file(c.file);
        auto state = editor.read_game();
        ASSERT_EQ(state.extra_post, (std::vector<std::string>{"-windowed", "-w", "1920"}));
        editor.save_game(state);
        EXPECT_EQ(read_file(c.file), before);
        EXPECT_FALSE(fs::exists(c.file.string() + ".bak"));

        // The user's own words in another order: written in that order, the options' words first.
        state.extra_post = {"-w", "1920", "-windowed"};
        editor.save_game(state);
        EXPECT_EQ(c.args(), Json::parse(R"(["-novid", "-dx11", "-w", "1920", "-windowed"])"));
    }
}

}  // namespace test_argument_order
