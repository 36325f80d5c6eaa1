// Kestrune's own files that a launch names (the CAS file of a game's sharpness, the global
// vkBasalt file, the Proton log folder): reading, previewing and the global layer write none of
// them, and every save creates the ones it needs just before it writes the launcher's file.

#include "kestrune/service/service.h"
#include "kestrune/base/error.h"
#include "kestrune/launch/state.h"
#include "kestrune/steam/launch_options.h"
#include "support/home_fixtures.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace test_own_files {

namespace {

using namespace testing_support;
using kestrune::service::Service;
using kestrune::launch::GameState;
using namespace std::string_literals;

const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);
const std::string CAS_35 = "effects = cas\ncasSharpness = 0.35\n";
const std::string LIGHT = "effects = cas\ncasSharpness = 0.3\n";

// The three-launcher home on a machine with vkBasalt, so that sharpening can be used.
struct Home {
    FixtureEnvironment env;
    ThreeLaunchers home = make_three_launcher_home(env.home());
    fs::path layers = write_file(env.root() / "layers" / "vkBasalt.json", "{}").parent_path();

    std::unique_ptr<Service> service() const {
        auto environment = quiet_environment();
        environment.layer_dirs = {layers};
        return std::make_unique<Service>(env.data_dir(), environment);
    }
    fs::path config() const { return env.home() / ".config" / "kestrune"; }
    fs::path logs() const { return env.home() / ".local" / "state" / "kestrune" / "proton-logs"; }
    // Where the game's launcher keeps its file.
    fs::path launcher_folder(const std::string& key) const {
        if (key.rfind("heroic:", 0) == 0) return home.heroic_root / "GamesConfig";
        if (key.rfind("lutris:", 0) == 0) return home.lutris_config / "games";
        return home.user_config;
    }
    std::string steam_string(const std::string& app_id) const {
        const auto all = kestrune::steam::get_all_launch_options(home.steam_root, ThreeLaunchers::USER);
        const auto found = all.find(app_id);
        return found == all.end() ? std::string() : found->second;
    }
};

GameState sharp_and_logged() {
    GameState state;
    state.options = {"proton_log"};
    state.values.sharpness = 35;
    return state;
}

// One game of each launcher.
const std::vector<std::string> KEYS = {"570", WINDOWS_APP, "heroic:gog:1207664663", "lutris:1"};

}  // namespace

// Everything the game and graphics pages ask while the user clicks and drags, and what
// `kestrunectl show` asks, on a home whose saved settings and global choices name every one of
// Kestrune's files while none of them exists yet.
TEST(ServiceReads, WriteNothing) {
    Home home;
    write_localconfig(home.home.user_config,
                      {{"570", "ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE=" + (home.config() / "kestrune-cas-35.conf").string() +
                                   " PROTON_LOG=1 PROTON_LOG_DIR=" + home.logs().string() + " %command%"}});
    {
        auto setup = home.service();
        setup->global_features().set_choice("sharpening", "light"s);
        setup->global_features().set_choice("frame_limit", "60"s);
    }
    const auto before = tree_snapshot(home.env.root());
    auto service = home.service();
    EXPECT_EQ(tree_changes(before, tree_snapshot(home.env.root())), "") << "building the service";
    ASSERT_EQ(service->editor("570").read_game(), sharp_and_logged());
    GameState dragged = sharp_and_logged();

    struct Case {
        std::string what;
        std::function<void()> action;
    };
    const std::vector<Case> cases = {
        {"read_game", [&] { service->editor("570").read_game(); }},
        {"preview", [&] { service->editor("570").preview(sharp_and_logged()); }},
        {"preview while a slider moves",
         [&] {
             for (int percent = 0; percent <= 100; percent += 5) {
                 dragged.values.sharpness = percent;
                 service->editor("570").preview(dragged);
             }
         }},
        {"preview of every launcher", [&] {
             for (const auto& key : KEYS) service->editor(key).preview(sharp_and_logged());
         }},
        {"a preview for no particular game", [&] { kestrune::launch::compose(sharp_and_logged(), service->options()); }},
        {"the editor's read and preview",
         [&] {
             const auto editor = service->editor("570");
             editor.preview(editor.read_game());
         }},
        {"global_layer", [&] { service->global_features().global_layer(); }},
        {"global_summary", [&] { service->global_features().global_summary(); }},
        {"global_context", [&] { service->global_features().global_context(); }},
        {"layer_for", [&] { service->editor("570").layer(); }},
        {"the graphics page's layer", [&] { service->global_features().global_layer(); }},
        {"current_string", [&] { service->editor("570").current_string(); }},
        {"tuned_ids", [&] { service->library_view().tuned_ids(); }},
        {"backups", [&] { service->editor("570").backups(); }},
        {"the Proton log",
         [&] {
             service->editor("570").proton_log();
             service->editor("570").newest_proton_log();
             service->system_view().proton_log_dir();
         }},
    };
    for (const auto& c : cases) {
        c.action();
        EXPECT_EQ(tree_changes(before, tree_snapshot(home.env.root())), "") << c.what;
    }
    EXPECT_NE(service->editor("570").preview(sharp_and_logged()).find("kestrune-cas-35.conf"), std::string::npos);
    EXPECT_NE(service->global_features().global_layer().env.size(), 0u);
}

// The CAS file has exactly the bytes it always had, and the log folder is there for Proton.
TEST(ServiceSave, ASaveCreatesTheFilesItsLaunchNames) {
    for (const auto& key : KEYS) {
        Home home;
        auto service = home.service();
        EXPECT_FALSE(fs::exists(home.config())) << key;
        EXPECT_FALSE(fs::exists(home.logs())) << key;
        service->editor(key).save_game(sharp_and_logged());
        EXPECT_EQ(read_file(home.config() / "kestrune-cas-35.conf"), CAS_35) << key;
        EXPECT_EQ(list_folder(home.config()), "kestrune-cas-35.conf") << key;
        EXPECT_TRUE(fs::is_directory(home.logs())) << key;
        EXPECT_EQ(list_folder(home.logs()), "") << key;
        GameState read = service->editor(key).read_game();
        read.passthrough.reset();
        EXPECT_EQ(read, sharp_and_logged()) << key;
    }
}

TEST(ServiceSave, AnEditedCasFileIsKept) {
    Home home;
    write_file(home.config() / "kestrune-cas-35.conf", "effects = cas\ncasSharpness = 0.36\n");
    home.service()->editor("570").save_game(sharp_and_logged());
    EXPECT_EQ(read_file(home.config() / "kestrune-cas-35.conf"), "effects = cas\ncasSharpness = 0.36\n");
}

TEST(ServiceSave, TheGlobalSharpeningFileComesWithTheSave) {
    Home home;
    auto service = home.service();
    service->global_features().set_choice("sharpening", "light"s);
    EXPECT_FALSE(fs::exists(home.config()));
    service->editor("570").save_game(GameState{});
    EXPECT_EQ(home.steam_string("570"),
              "ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE=" + (home.config() / "vkbasalt-light.conf").string() + " %command%");
    EXPECT_EQ(read_file(home.config() / "vkbasalt-light.conf"), LIGHT);
    // A game's own sharpness replaces the global file in its launch, so only its own is needed.
    Home other;
    auto again = other.service();
    again->global_features().set_choice("sharpening", "light"s);
    again->editor("570").save_game(sharp_and_logged());
    EXPECT_EQ(list_folder(other.config()), "kestrune-cas-35.conf");
}

// A variable the user pointed at a file of their own stays theirs: nothing is written there, nor
// in Kestrune's folders, even under Kestrune's own file name.
TEST(ServiceSave, AUserFileElsewhereIsNeverWritten) {
    Home home;
    const fs::path mine = home.env.home() / "shaders";
    const std::vector<std::string> files = {(mine / "sharp.conf").string(), (mine / "kestrune-cas-35.conf").string(),
                                            (home.config() / "mine.conf").string()};
    auto service = home.service();
    service->global_features().set_choice("sharpening", "light"s);  // its variable gives way to the game's
    for (const auto& key : KEYS) {
        for (const auto& file : files) {
            GameState state;
            state.extra_pre = {"VKBASALT_CONFIG_FILE=" + file, "PROTON_LOG_DIR=" + (mine / "logs").string()};
            service->editor(key).save_game(state);
            EXPECT_FALSE(fs::exists(mine)) << key << " " << file;
            EXPECT_FALSE(fs::exists(home.config())) << key << " " << file;
            EXPECT_FALSE(fs::exists(home.logs())) << key << " " << file;
        }
    }
}

// The launcher's file is written only once what it names is there: a CAS file that cannot be
// written fails the save, says why, and leaves the launcher's file and the records as they were.
TEST(ServiceSave, ACasFileThatCannotBeWrittenFailsTheSave) {
    struct Fault {
        std::string what;
        std::function<std::unique_ptr<FileSizeLimit>(const Home&)> make;
        std::function<std::string(const Home&)> error;
    };
    const std::vector<Fault> faults = {
        {"the configuration folder is a file",
         [](const Home& home) {
             write_file(home.config(), "not a folder");
             return nullptr;
         },
         [](const Home& home) { return "Could not create the configuration folder " + home.config().string() + ": "; }},
        {"the disk is full", [](const Home&) { return std::make_unique<FileSizeLimit>(10); },
         [](const Home& home) { return "Could not write " + (home.config() / "kestrune-cas-35.conf").string() + ": "; }},
    };
    for (const auto& fault : faults) {
        for (const auto& key : KEYS) {
            Home home;
            auto service = home.service();
            const auto launcher_before = tree_snapshot(home.launcher_folder(key));
            const auto data_before = tree_snapshot(home.env.data_dir());
            std::string error;
            {
                const auto limit = fault.make(home);
                error = error_of([&] { service->editor(key).save_game(sharp_and_logged()); });
            }
            const std::string expected = fault.error(home);
            EXPECT_EQ(error.substr(0, expected.size()), expected) << fault.what << " " << key << ": " << error;
            EXPECT_EQ(tree_changes(launcher_before, tree_snapshot(home.launcher_folder(key))), "") << fault.what << " " << key;
            EXPECT_EQ(tree_changes(data_before, tree_snapshot(home.env.data_dir())), "") << fault.what << " " << key;
            EXPECT_FALSE(fs::exists(home.config() / "kestrune-cas-35.conf")) << fault.what << " " << key;
        }
    }
}

// Restoring saves like an edit, so the restored launch finds its CAS file.
TEST(ServiceSave, RestoreCreatesTheFilesOfTheRestoredSettings) {
    Home home;
    write_localconfig(home.home.user_config,
                      {{"570", "ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE=" + (home.config() / "kestrune-cas-35.conf").string() +
                                   " %command%"}});
    auto service = home.service();
    service->editor("570").save_game(GameState{});  // the backup keeps the sharpness
    EXPECT_FALSE(fs::exists(home.config()));
    const auto backups = service->editor("570").backups();
    const auto sharp = std::find_if(backups.begin(), backups.end(), [](const auto& backup) {
        return backup.file == "localconfig.vdf" && backup.usable && !backup.differs.empty();
    });
    ASSERT_NE(sharp, backups.end());
    service->editor("570").restore(sharp->path);
    EXPECT_EQ(service->editor("570").read_game().values.sharpness, 35);
    EXPECT_EQ(read_file(home.config() / "kestrune-cas-35.conf"), CAS_35);
}

TEST(ServiceSave, SettingProtonWritesNoneOfKestrunesFiles) {
    Home home;
    write_localconfig(home.home.user_config,
                      {{"570", "ENABLE_VKBASALT=1 VKBASALT_CONFIG_FILE=" + (home.config() / "kestrune-cas-35.conf").string() +
                                   " PROTON_LOG=1 PROTON_LOG_DIR=" + home.logs().string() + " %command%"}});
    auto service = home.service();
    service->global_features().set_choice("sharpening", "light"s);
    service->editor("570").set_proton("GE-Proton9-20");
    EXPECT_EQ(service->editor("570").proton_for().tool, "GE-Proton9-20");
    EXPECT_FALSE(fs::exists(home.config()));
    EXPECT_FALSE(fs::exists(home.logs()));
}

TEST(ServiceApply, ApplyingToEveryGameCreatesTheGlobalFile) {
    Home home;
    auto service = home.service();
    service->editor("lutris:9").set_uses_global(false);  // its file is outside Lutris's folder
    service->global_features().set_choice("sharpening", "light"s);
    EXPECT_GT(service->global_features().apply_global_to_all(), 0);
    EXPECT_EQ(list_folder(home.config()), "vkbasalt-light.conf");
    EXPECT_EQ(read_file(home.config() / "vkbasalt-light.conf"), LIGHT);
    EXPECT_NE(home.steam_string("570").find("VKBASALT_CONFIG_FILE=" + (home.config() / "vkbasalt-light.conf").string()),
              std::string::npos);
}

// A file that cannot be created is reported as the write of each game or batch that needed it,
// and none of those launcher files is touched.
TEST(ServiceApply, AGlobalFileThatCannotBeWrittenFailsEachWriteThatNeedsIt) {
    Home home;
    auto service = home.service();
    service->editor("lutris:9").set_uses_global(false);
    service->global_features().set_choice("sharpening", "light"s);
    write_file(home.config(), "not a folder");
    const auto before = tree_snapshot(home.env.home());
    try {
        service->global_features().apply_global_to_all();
        FAIL() << "expected the failures to be reported";
    } catch (const kestrune::Error& error) {
        const std::string text = error.what();
        const std::string cause = ": Could not create the configuration folder " + home.config().string() + ": ";
        EXPECT_EQ(text.rfind("0 games updated, but these could not be saved:\n", 0), 0u) << text;
        EXPECT_NE(text.find("\nSteam games (4)" + cause), std::string::npos) << text;
        EXPECT_NE(text.find("\nNon-Steam games ("), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;  // the report's most lines
        // Every line names a write that needed the file, but Escaper's, which is outside Lutris's folder.
        size_t lines_with_cause = 0;
        for (size_t at = text.find(cause); at != std::string::npos; at = text.find(cause, at + 1)) ++lines_with_cause;
        EXPECT_GE(lines_with_cause, 7u) << text;
    }
    EXPECT_EQ(tree_changes(before, tree_snapshot(home.env.home())), "");
    EXPECT_TRUE(service->global_features().global_pending());
}

}  // namespace test_own_files
