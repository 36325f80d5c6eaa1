// Two programs saving different games of one Steam account at the same moment: the window and
// kestrunectl, or two windows. Each reads localconfig.vdf, changes its game and writes the
// whole file back, and each saves the settings file; without one writer at a time, the later
// writer used to put back what it had read before the other's write, and one save vanished.
// Here two service objects on two threads take the part of the two programs.

#include "kestrune/service/service.h"
#include "kestrune/service/settings.h"
#include "kestrune/steam/launch_options.h"
#include "support/home_fixtures.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace test_saves {

namespace {

using namespace testing_support;
using kestrune::service::Service;
using namespace std::string_literals;

// localconfig.vdf of a long-lived account: the fixture's games and 3,000 more, each with a
// launch string of its own.
void write_long_localconfig(const fs::path& user_config) {
    std::vector<std::pair<std::string, std::string>> launch = {{"1091500", "gamemoderun %command%"}, {"570", "-novid"}};
    for (int i = 0; i < 3000; ++i) launch.emplace_back(std::to_string(200000 + i), "-game " + std::to_string(i) + " %command%");
    write_localconfig(user_config, launch);
}

}  // namespace

TEST(ConcurrentSaves, TwoProgramsSavingDifferentGamesBothLand) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    write_long_localconfig(home.user_config);
    // A global feature on, so every save also records in the settings file what it injected.
    quiet_service(env)->global_features().set_choice("frame_limit", "60"s);

    const std::string games[2] = {"1091500", "570"};
    std::unique_ptr<Service> programs[2] = {quiet_service(env), quiet_service(env)};
    constexpr int ROUNDS = 100;
    int lost = 0;
    std::vector<std::string> errors;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string mark = "-round" + std::to_string(round);
        std::latch start(2);
        std::string failed[2];
        std::vector<std::thread> threads;
        for (int p = 0; p < 2; ++p) {
            threads.emplace_back([&, p] {
                kestrune::launch::GameState state;
                state.extra_post = {mark, "-player" + std::to_string(p)};
                start.arrive_and_wait();
                try {
                    programs[p]->editor(games[p]).save_game(state);
                } catch (const std::exception& e) {
                    failed[p] = e.what();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (const auto& error : failed) {
            if (!error.empty()) errors.push_back(error);
        }
        const auto strings = kestrune::steam::get_all_launch_options(home.steam_root, ThreeLaunchers::USER);
        const kestrune::service::settings::Settings saved(env.data_dir() / "settings.json");
        for (int p = 0; p < 2; ++p) {
            const auto found = strings.find(games[p]);
            const bool landed = found != strings.end() && found->second.find(mark + " -player" + std::to_string(p)) != std::string::npos;
            const bool recorded = !saved.injected_for(games[p]).empty();
            if (!landed || !recorded) ++lost;
        }
    }
    EXPECT_TRUE(errors.empty()) << errors.size() << " saves failed, the first: " << errors.front();
    EXPECT_EQ(lost, 0) << "saves lost in " << ROUNDS << " rounds";
    // The other 3,000 games kept their strings.
    const auto strings = kestrune::steam::get_all_launch_options(home.steam_root, ThreeLaunchers::USER);
    EXPECT_EQ(strings.size(), 3002u);
    EXPECT_EQ(strings.at("202999"), "-game 2999 %command%");
}

}  // namespace test_saves
