// The global features as the graphics page and `kestrunectl global` use them, and the
// preferences of the window and the settings page.

#include "kestrune/service/service.h"
#include "kestrune/base/error.h"
#include "support/home_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <thread>
#include <tuple>

namespace test_global {

namespace {

using namespace testing_support;
using kestrune::service::GlobalChoices;
using kestrune::service::settings::FeatureChoice;
using kestrune::service::settings::Settings;
using namespace std::string_literals;

std::vector<std::string> keys_of(const std::vector<kestrune::launch::global_features::Choice>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.key);
    return out;
}

// A store judged against a fixed machine, as `kestrunectl global` does it.
TEST(GlobalChoices, TypedChoicesOfOneStore) {
    TempDir tmp;
    Settings store(tmp / "settings.json");
    kestrune::launch::global_features::Context context;
    context.vendor = kestrune::system::gpu_detect::Vendor::amd;
    context.tools = {{"mangohud", true}, {"vkbasalt", false}};
    context.config_dir = tmp / "config";
    context.refresh_hz = 144;
    context.screen_rates = {60, 144};
    GlobalChoices global(store, [context] { return context; });

    EXPECT_EQ(global.choice("overlay"), FeatureChoice("off"s));
    EXPECT_EQ(global.choice("low_latency"), FeatureChoice(false));
    EXPECT_FALSE(global.global_pending());
    EXPECT_TRUE(global.global_summary().empty());

    global.set_choice("frame_limit", "60"s);
    global.set_choice("overlay", "fps"s);
    global.set_choice("low_latency", true);
    EXPECT_EQ(global.choice("frame_limit"), FeatureChoice("60"s));
    EXPECT_TRUE(global.global_pending());
    EXPECT_EQ(Settings(tmp / "settings.json").global_choice("overlay"), FeatureChoice("fps"s));  // saved at once
    // Low latency needs low_latency_layer or GE-Proton here, so it adds nothing.
    EXPECT_EQ(global.global_summary(), (std::vector<std::string>{"60 FPS cap", "FPS overlay"}));
    EXPECT_FALSE(global.availability("low_latency").available);
    EXPECT_FALSE(global.global_layer().env.empty());
    EXPECT_THROW(global.set_choice("warp_drive", true), kestrune::Error);

    EXPECT_TRUE(global.availability("overlay").available);
    EXPECT_FALSE(global.availability("sharpening").available);
    EXPECT_FALSE(global.availability("sharpening").reason.empty());
    EXPECT_EQ(keys_of(global.entries("overlay")), (std::vector<std::string>{"off", "fps", "detailed"}));
    const auto rates = keys_of(global.entries("frame_limit"));
    EXPECT_NE(std::find(rates.begin(), rates.end(), "monitor"), rates.end());  // the screen's rate is known
    EXPECT_TRUE(global.entries("low_latency").empty());
    EXPECT_TRUE(global.entries("warp_drive").empty());
}

TEST(GlobalFeatures, TheServicesChoicesAndApplyingThem) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    service->editor("lutris:9").set_uses_global(false);  // its file is outside Lutris's folder
    auto global = service->global_features();
    EXPECT_EQ(global.needs_closing(), (std::vector<kestrune::service::Launcher>{kestrune::service::Launcher::steam, kestrune::service::Launcher::heroic}));
    EXPECT_EQ(global.global_context().vendor, service->global_features().global_context().vendor);
    EXPECT_TRUE(global.global_context().tools.at("ge_or_cachy"));

    global.set_choice("frame_limit", "60"s);
    EXPECT_EQ(global.global_summary(), service->global_features().global_summary());
    EXPECT_EQ(global.global_layer(), service->global_features().global_layer());
    EXPECT_TRUE(global.global_pending());
    EXPECT_TRUE(service->global_features().global_pending());
    EXPECT_EQ(global.apply_global_to_all(), 4 + 1 + 6 + 3);  // native games take no frame cap
    EXPECT_FALSE(global.global_pending());
    // "-novid" had no "%command%"; the one the layer needed is recorded as the layer's.
    EXPECT_EQ(service->editor("570").injected(),
              (std::vector<std::string>{"DXVK_CONFIG=dxgi.maxFrameRate=60;d3d9.maxFrameRate=60", "VKD3D_FRAME_RATE=60", "%command%"}));
}

// The apply in small steps, with the files written on another thread, gives what the
// apply in one call gives, and tells how far it got on the way. Both run on the same home,
// put back as it was in between, since some files hold the home's own path.
TEST(GlobalFeatures, ApplyingInStepsMatchesApplyingAtOnce) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    const fs::path pristine = env.root() / "pristine";
    fs::copy(env.home(), pristine, fs::copy_options::recursive);
    const auto apply = [&](bool in_steps) {
        fs::remove_all(env.home());
        fs::copy(pristine, env.home(), fs::copy_options::recursive);
        fs::remove(env.data_dir() / "settings.json");
        auto service = quiet_service(env);
        service->editor("lutris:9").set_uses_global(false);
        auto global = service->global_features();
        global.set_choice("frame_limit", "60"s);
        int changed = 0;
        if (!in_steps) {
            changed = global.apply_global_to_all();
        } else {
            auto run = global.start_apply();
            const int total = run.total();
            EXPECT_EQ(total, static_cast<int>(service->library()->list.size()));
            EXPECT_EQ(run.done(), 0);
            int steps = 0;
            // A deadline already passed still goes through one game a step.
            while (!run.step(std::chrono::steady_clock::now())) {
                ++steps;
                EXPECT_EQ(run.done(), steps);
            }
            EXPECT_EQ(run.done(), total);
            EXPECT_EQ(steps, total - 1);
            EXPECT_TRUE(global.global_pending());  // nothing recorded as applied yet
            // Every Heroic and Lutris game its own file, and Steam's two batches.
            const auto& list = service->library()->list;
            const auto own = std::count_if(list.begin(), list.end(), [](const kestrune::service::games::Game& game) {
                return !kestrune::service::games::in_steam(game.source);
            });
            EXPECT_EQ(run.files(), own + 2);
            EXPECT_EQ(run.files_done(), 0);
            std::thread writer([&run] { run.write_files(); });
            writer.join();
            EXPECT_EQ(run.files_done(), run.files());
            changed = run.finish();
        }
        EXPECT_FALSE(global.global_pending());
        auto files = tree_digest(env.home());
        std::erase_if(files, [](const auto& entry) { return entry.first.find("_backup_") != std::string::npos; });
        return std::tuple(changed, files, nlohmann::json::parse(read_file(env.data_dir() / "settings.json")));
    };
    const auto [changed_at_once, files_at_once, settings_at_once] = apply(false);
    const auto [changed_in_steps, files_in_steps, settings_in_steps] = apply(true);
    EXPECT_EQ(changed_in_steps, changed_at_once);
    EXPECT_EQ(files_in_steps, files_at_once);
    EXPECT_EQ(settings_in_steps, settings_at_once);
}

// finish() does whatever step was left undone.
TEST(GlobalFeatures, FinishingEarlyWritesEveryGame) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    auto service = quiet_service(env);
    service->editor("lutris:9").set_uses_global(false);
    auto global = service->global_features();
    global.set_choice("frame_limit", "60"s);
    auto run = global.start_apply();
    run.step(std::chrono::steady_clock::now());
    EXPECT_EQ(run.finish(), 4 + 1 + 6 + 3);
    EXPECT_FALSE(global.global_pending());
}

TEST(Preferences, StoredAtOnce) {
    FixtureEnvironment env;
    auto service = quiet_service(env);
    auto preferences = service->preferences();
    EXPECT_TRUE(preferences.simple_mode());
    EXPECT_TRUE(preferences.update_checks());
    EXPECT_FALSE(preferences.update_last_check());
    EXPECT_FALSE(preferences.update_skipped());

    preferences.set_simple_mode(false);
    preferences.set_update_checks(false);
    preferences.set_update_last_check(1700000123.25);
    preferences.set_update_skipped("2.0.1");
    const Settings saved(env.data_dir() / "settings.json");
    EXPECT_FALSE(saved.simple_mode());
    EXPECT_FALSE(saved.update_checks());
    EXPECT_EQ(saved.update_last_check(), 1700000123.25);
    EXPECT_EQ(saved.update_skipped(), "2.0.1");
    preferences.set_update_skipped(std::nullopt);
    EXPECT_FALSE(Settings(env.data_dir() / "settings.json").update_skipped());
}

}  // namespace

}  // namespace test_global
