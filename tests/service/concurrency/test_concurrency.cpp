// The art lookup running on worker threads while the GUI thread rescans the library. Kept
// apart from the other art tests so that a ThreadSanitizer build of this program runs nothing
// but it (the download tests start a web server process, after which the sanitizer's reports
// cannot be trusted).

#include "kestrune/service/service.h"
#include "support/home_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace test_concurrency {

namespace {

using namespace testing_support;
using kestrune::service::Service;

const std::string NATIVE_TOOL = "shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL);

// The art workers look pictures up while the GUI thread rescans the library and changes a
// game's entry; each lookup must see one whole library, never one being replaced.
TEST(ServiceArt, LookupWhileTheLibraryIsRescanned) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    write_file(home.steam_root / "appcache/librarycache/1091500_library_600x900.jpg", "JPEG");
    Service service(env.data_dir(), quiet_environment());
    std::vector<std::string> keys;
    for (const auto& [key, name] : game_list(service)) keys.push_back(key);
    keys.emplace_back("unknown");

    std::atomic<bool> running{true};
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            while (running) {
                for (const auto& key : keys) {
                    if (service.art_lookup().find_art(key, "cover", false)) ++found;
                }
            }
        });
    }
    // A worker may also take one lookup value and keep it without the service.
    workers.emplace_back([&, lookup = service.art_lookup()] {
        while (running) {
            for (const auto& key : keys) {
                if (lookup.find_art(key, "cover", false)) ++found;
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        service.scan_games();
        service.editor(NATIVE_TOOL).set_proton(round % 2 ? std::optional<std::string>("GE-Proton9-20") : std::nullopt);
    }
    running = false;
    for (auto& worker : workers) worker.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(service.library()->list.size(), 19u);
    EXPECT_TRUE(service.art_lookup().find_art("1091500", "cover", false));
}

}  // namespace

}  // namespace test_concurrency
