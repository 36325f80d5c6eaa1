// Kestrune's own files a launch names: which variables name one, what each holds, how a save
// creates them, and that working a launch out (parsing, assembling, composing, building the
// global layer) writes nothing at all.

#include "kestrune/base/error.h"
#include "kestrune/base/paths.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch_files.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/state.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace test_launch_files {

namespace fs = std::filesystem;
namespace gf = kestrune::launch::global_features;
namespace launch = kestrune::launch;
namespace launch_files = kestrune::launch::launch_files;
using kestrune::launch::values::Env;
using launch_files::File;
using launch_files::Folders;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::tree_changes;
using testing_support::tree_snapshot;
using testing_support::write_file;
using Files = std::vector<File>;

namespace {

// The exact text expected for a sharpness of 35: the percentage becomes a fraction, 35 / 100 =
// 0.35. It is compared as a whole string, so the line order and the final newline count too.
const std::string CAS_35 = "effects = cas\ncasSharpness = 0.35\n";
// This and the log folder's wording are compared as part of a File, and the same words return in
// the message of a failed creation, "Could not create the configuration folder ...".
const std::string CONFIG_FOLDER = "the configuration folder";
const std::string LOG_FOLDER = "the Proton log folder";

// HOME and the XDG folders inside one temp folder, none of them created yet.
class Home {
public:
    // The variables must be set before anything asks Kestrune for its folders, so a test
    // constructs its Home before it builds a layer or definitions.
    Home() {
        set("HOME", tmp_ / "home");
        set("XDG_CONFIG_HOME", tmp_ / "home" / ".config");
        set("XDG_STATE_HOME", tmp_ / "home" / ".local" / "state");
        set("XDG_DATA_HOME", tmp_ / "home" / ".local" / "share");
        // Just the home folder itself is made. The configuration and log folders stay absent, so a
        // test can tell that a call created them, or that it did not.
        fs::create_directories(tmp_ / "home");
    }
    const fs::path& root() const { return tmp_.path(); }
    // Has to match what Kestrune works out from XDG_CONFIG_HOME, because some tests let the
    // library find the folder and then compare the result with this path.
    fs::path config() const { return tmp_ / "home" / ".config" / "kestrune"; }
    fs::path logs() const { return tmp_ / "home" / ".local" / "state" / "kestrune" / "proton-logs"; }
    Folders folders() const { return {config(), logs()}; }

private:
    // Each variable is held through a pointer, so the vector can grow without moving or ending a
    // ScopedEnv that is already in force.
    void set(const char* name, const fs::path& value) { env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str())); }

    // Declared before env_, so it is destroyed after it: the variables are let go while the folder
    // they point into still exists.
    TempDir tmp_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// The Proton Logging option as the service adapts it: its folder is Kestrune's own.
launch::OptionDb definitions() {
    // Read from the environment at the time of the call. With a Home alive this is a path in the
    // temp folder; without one it would be that of the account running the tests.
    const std::string logs = kestrune::base::paths::proton_log_dir().string();
    return launch::read_option_db({{"proton_log", {{"env_vars", {{"PROTON_LOG", "1"}, {"PROTON_LOG_DIR", logs}}}}},
                                   {"mangohud", {{"command_prefix", "mangohud"}}}});
}

// Every global feature on, vkBasalt installed.
gf::Context sharpening_machine() {
    // The tools are stated here instead of being looked up, so the layer comes out the same on a
    // machine without vkBasalt. The configuration folder does come from the environment and needs
    // a live Home.
    gf::Context context;
    context.vendor = kestrune::system::gpu_detect::Vendor::amd;
    context.tools = {{"mangohud", true}, {"vkbasalt", true}};
    context.config_dir = kestrune::base::paths::config_dir();
    return context;
}

}  // namespace

// The folders are passed in and the paths are compared as given, so nothing here needs to exist on
// disk. A value counts when it is exactly the log folder, or a name Kestrune gives placed directly
// in the configuration folder.
TEST(LaunchFiles, VariablesThatNameKestrunesOwnFiles) {
    const fs::path config = "/home/u/.config/kestrune";
    const fs::path logs = "/home/u/.local/state/kestrune/proton-logs";
    const Folders folders{config, logs};
    const File cas{config / "kestrune-cas-35.conf", CAS_35, CONFIG_FOLDER};
    const File medium{config / "vkbasalt-medium.conf", "effects = cas\ncasSharpness = 0.5\n", CONFIG_FOLDER};
    // No contents marks an entry as a folder to create; the two configuration files above carry
    // the text to write.
    const File log_folder{logs, std::nullopt, LOG_FOLDER};
    struct Case {
        std::string what;
        Env env;
        Files expected;
    };
    // After the first four cases the expected list is empty. The near misses matter most: config /
    // ".." / "kestrune-cas-35.conf" starts with the right folder and ends with a right name, so
    // comparing just the beginning and the file name would take it wrongly. Likewise
    // kestrune-cas-101.conf has the right shape but a strength beyond the named ones.
    const std::vector<Case> cases = {
        {"a game's CAS file", {{"ENABLE_VKBASALT", "1"}, {"VKBASALT_CONFIG_FILE", cas.path.string()}}, {cas}},
        {"the global vkBasalt file", {{"VKBASALT_CONFIG_FILE", medium.path.string()}}, {medium}},
        {"the Proton log folder", {{"PROTON_LOG", "1"}, {"PROTON_LOG_DIR", logs.string()}}, {log_folder}},
        {"each once, in the variables' order",
         {{"PROTON_LOG_DIR", logs.string()}, {"VKBASALT_CONFIG_FILE", cas.path.string()}, {"PROTON_LOG_DIR", logs.string()},
          {"VKBASALT_CONFIG_FILE", cas.path.string()}},
         {log_folder, cas}},
        {"the user's file elsewhere", {{"VKBASALT_CONFIG_FILE", "/home/u/vkbasalt/kestrune-cas-35.conf"}}, {}},
        {"the user's file in Kestrune's folder", {{"VKBASALT_CONFIG_FILE", (config / "mine.conf").string()}}, {}},
        {"Kestrune's name in a folder below",
         {{"VKBASALT_CONFIG_FILE", (config / "sub" / "kestrune-cas-35.conf").string()}},
         {}},
        {"Kestrune's name beside its folder", {{"VKBASALT_CONFIG_FILE", "/home/u/.config/kestrune-cas-35.conf"}}, {}},
        {"a path that climbs out", {{"VKBASALT_CONFIG_FILE", (config / ".." / "kestrune-cas-35.conf").string()}}, {}},
        {"a strength Kestrune never names", {{"VKBASALT_CONFIG_FILE", (config / "kestrune-cas-101.conf").string()}}, {}},
        {"a level Kestrune never names", {{"VKBASALT_CONFIG_FILE", (config / "vkbasalt-ultra.conf").string()}}, {}},
        {"a relative path", {{"VKBASALT_CONFIG_FILE", "kestrune-cas-35.conf"}}, {}},
        {"an empty value", {{"VKBASALT_CONFIG_FILE", ""}, {"PROTON_LOG_DIR", ""}}, {}},
        {"another log folder", {{"PROTON_LOG_DIR", "/home/u/logs"}}, {}},
        {"a folder below the log folder", {{"PROTON_LOG_DIR", (logs / "game").string()}}, {}},
        {"Kestrune's paths in other variables", {{"MY_CONFIG", cas.path.string()}, {"MY_LOGS", logs.string()}}, {}},
    };
    // Whole lists are compared, so a repeated entry or a changed order fails. In the fourth case
    // four variables give two files, ordered by where each is first named.
    for (const auto& c : cases) EXPECT_EQ(launch_files::needed(c.env, folders), c.expected) << c.what;
    // Without folders of its own nothing is Kestrune's.
    const Env relative = {{"VKBASALT_CONFIG_FILE", "kestrune-cas-35.conf"}, {"PROTON_LOG_DIR", ""}};
    // With empty folders, an empty PROTON_LOG_DIR equals the log folder, and the parent of a bare
    // file name equals the configuration folder. Both must still be refused, or a save would
    // create files relative to the working directory.
    EXPECT_TRUE(launch_files::needed(relative, Folders{}).empty());
}

// A value the user wrote is shell text, while the program's own is literal. Quotes can be taken
// off without a shell, so '/home/u/...' still names the file; $HOME and ~ get their meaning from
// the shell, so such a value names nothing here even if it would lead to the same file.
TEST(LaunchFiles, ValuesTheUserWroteCountWhenTheyArePlainText) {
    const fs::path config = "/home/u/.config/kestrune";
    const Folders folders{config, "/home/u/logs"};
    const File cas{config / "kestrune-cas-35.conf", CAS_35, CONFIG_FOLDER};
    struct Case {
        std::string what;
        std::string value;
        bool written;
        Files expected;
    };
    const std::vector<Case> cases = {
        {"the program's own text", cas.path.string(), false, {cas}},
        {"the user's plain text", cas.path.string(), true, {cas}},
        {"the user's quoted text", "'" + cas.path.string() + "'", true, {cas}},
        {"the user's text the shell expands", "$HOME/.config/kestrune/kestrune-cas-35.conf", true, {}},
        {"the user's text with a tilde", "~/.config/kestrune/kestrune-cas-35.conf", true, {}},
    };
    for (const auto& c : cases) {
        launch::Parts parts;
        parts.env = {{"ENABLE_VKBASALT", "1"}, {"VKBASALT_CONFIG_FILE", c.value}};
        // Holds the variable's name, not its value. Left empty, the value is taken as the
        // program's own literal text.
        if (c.written) parts.as_written = {"VKBASALT_CONFIG_FILE"};
        EXPECT_EQ(launch_files::needed(parts, folders), c.expected) << c.what;
    }
}

// What a save finds in the parts: the game's CAS file wins over the layer's vkBasalt file, and
// the Proton Logging option names the log folder.
TEST(LaunchFiles, WhatTheAssembledPartsNeed) {
    // Comes first because the layer, the definitions and the lookup at the end all take their
    // folders from the environment it sets.
    const Home home;
    const auto layer = gf::build_layer({{"sharpening", "light"}}, sharpening_machine());
    const File cas{home.config() / "kestrune-cas-35.conf", CAS_35, CONFIG_FOLDER};
    const File light{home.config() / "vkbasalt-light.conf", "effects = cas\ncasSharpness = 0.3\n", CONFIG_FOLDER};
    const File log_folder{home.logs(), std::nullopt, LOG_FOLDER};
    struct Case {
        std::string what;
        std::function<void(launch::GameState&)> edit;
        bool with_layer;
        Files expected;
    };
    // Where the game and the layer both sharpen, just the game's file is expected, so a save does
    // not leave an unused vkbasalt-light.conf behind. The last case works the same way: the user's
    // own path replaces the layer's, and since /home/u/mine.conf is not Kestrune's, nothing
    // remains to create.
    const std::vector<Case> cases = {
        {"nothing", [](launch::GameState&) {}, false, {}},
        {"the layer's sharpening", [](launch::GameState&) {}, true, {light}},
        {"the game's sharpness", [](launch::GameState& s) { s.values.sharpness = 35; }, false, {cas}},
        {"the game's sharpness over the layer's", [](launch::GameState& s) { s.values.sharpness = 35; }, true, {cas}},
        {"Proton logging", [](launch::GameState& s) { s.options = {"proton_log"}; }, false, {log_folder}},
        {"both with the layer",
         [](launch::GameState& s) {
             s.options = {"proton_log"};
             s.values.sharpness = 35;
         },
         true,
         {log_folder, cas}},
        {"the user's own vkBasalt file",
         [](launch::GameState& s) { s.extra_pre = {"ENABLE_VKBASALT=1", "VKBASALT_CONFIG_FILE=/home/u/mine.conf"}; }, true, {}},
    };
    for (const auto& c : cases) {
        launch::GameState state;
        c.edit(state);
        // A null layer stands for a launch without global features, which keeps the game's own
        // needs apart from the layer's.
        const auto parts = launch::assemble(state, definitions(), c.with_layer ? &layer : nullptr);
        // No folders are passed, so the library has to find them itself; the expected paths lie in
        // the temp home and match just when it follows the XDG variables.
        EXPECT_EQ(launch_files::needed(parts), c.expected) << c.what;
    }
}

// VKBASALT_CONFIG_FILE appears twice with different values and both files are expected, since
// repeats are dropped by the file named and not by the variable.
TEST(LaunchFiles, CreatingWhatIsMissing) {
    const Home home;
    const Files files = launch_files::needed(Env{{"PROTON_LOG_DIR", home.logs().string()},
                                                 {"VKBASALT_CONFIG_FILE", (home.config() / "kestrune-cas-35.conf").string()},
                                                 {"VKBASALT_CONFIG_FILE", (home.config() / "vkbasalt-strong.conf").string()}},
                                             home.folders());
    ASSERT_EQ(files.size(), 3u);
    // Neither parent folder exists yet, so this has to create the whole chain, such as
    // .local/state/kestrune/proton-logs, before the files.
    launch_files::create_missing(files);
    EXPECT_TRUE(fs::is_directory(home.logs()));
    EXPECT_EQ(read_file(home.config() / "kestrune-cas-35.conf"), CAS_35);
    EXPECT_EQ(read_file(home.config() / "vkbasalt-strong.conf"), "effects = cas\ncasSharpness = 0.8\n");
    // The complete listing shows that nothing else, such as a temporary file, is left beside the
    // two.
    EXPECT_EQ(testing_support::list_folder(home.config()), "kestrune-cas-35.conf vkbasalt-strong.conf");

    // Once there, they stay as they are: a file the user edited is kept.
    write_file(home.config() / "kestrune-cas-35.conf", "casSharpness = 0.4\n");
    // The edited 0.4 differs from the 0.35 Kestrune would write, so overwriting the file would
    // show up both in the tree and in its text.
    const auto before = tree_snapshot(home.root());
    launch_files::create_missing(files);
    EXPECT_EQ(tree_changes(before, tree_snapshot(home.root())), "");
    EXPECT_EQ(read_file(home.config() / "kestrune-cas-35.conf"), "casSharpness = 0.4\n");
}

// A regular file sits where a folder is needed, either at the folder itself or further up.
// Creation must then fail with a message that names the folder, and must leave the obstacle alone.
TEST(LaunchFiles, WhatCannotBeCreatedIsAnError) {
    struct Case {
        std::string what;
        bool log_folder;   // else the CAS file
        fs::path blocker;  // a file where a folder must go, under the home folder
    };
    const std::vector<Case> cases = {
        {"the configuration folder is a file", false, ".config/kestrune"},
        {"a file above the configuration folder", false, ".config"},
        {"the log folder is a file", true, ".local/state/kestrune/proton-logs"},
        {"a file above the log folder", true, ".local/state"},
    };
    for (const auto& c : cases) {
        const Home home;
        const fs::path blocker = write_file(home.root() / "home" / c.blocker, "in the way");
        const Env env = c.log_folder ? Env{{"PROTON_LOG_DIR", home.logs().string()}}
                                     : Env{{"VKBASALT_CONFIG_FILE", (home.config() / "kestrune-cas-35.conf").string()}};
        // For the CAS file too the message names the folder and not the file, since the folder is
        // what fails first. The text after the colon gives the cause and may differ between
        // systems, so the comparison ends before it.
        const std::string expected = c.log_folder ? "Could not create the Proton log folder " + home.logs().string() + ": "
                                                  : "Could not create the configuration folder " + home.config().string() + ": ";
        const std::string error =
            testing_support::error_of([&] { launch_files::create_missing(launch_files::needed(env, home.folders())); });
        // Taking a prefix works on a shorter string as well, so a missing or cut-off message fails
        // the comparison instead of throwing.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << c.what << ": " << error;
        EXPECT_EQ(read_file(blocker), "in the way") << c.what;
    }
}

// Parsing, assembling, composing and building the layer only compute: the home stays as it was,
// down to the folders, however many of Kestrune's files the result names.
TEST(LaunchFiles, WorkingOutALaunchWritesNothing) {
    const Home home;
    const auto defs = definitions();
    const gf::Context machine = sharpening_machine();
    const gf::Json every_feature = {{"frame_limit", "60"}, {"overlay", "fps"}, {"sharpening", "medium"}};
    const auto layer = gf::build_layer(every_feature, machine);
    launch::GameState state;
    state.options = {"proton_log", "mangohud"};
    // The layer sharpens at medium as well; the game's 35 wins, which is why the composed launch
    // is searched for kestrune-cas-35.conf below.
    state.values.sharpness = 35;
    const std::string saved = launch::compose(state, defs, &layer).launch;
    // These two checks give the test its meaning: if the launch named none of Kestrune's files,
    // finding nothing written would prove nothing.
    ASSERT_NE(saved.find("kestrune-cas-35.conf"), std::string::npos);
    ASSERT_NE(saved.find("PROTON_LOG_DIR="), std::string::npos);

    struct Case {
        std::string what;
        std::function<void()> action;
    };
    const std::vector<Case> cases = {
        {"parse", [&] { launch::parse(saved, defs); }},
        {"parse with the layer's tokens", [&] { launch::parse(saved, defs, launch::compose(state, defs, &layer).injected); }},
        {"assemble", [&] { launch::assemble(state, defs); }},
        {"assemble with the layer", [&] { launch::assemble(state, defs, &layer); }},
        {"compose", [&] { launch::compose(state, defs, &layer); }},
        {"build the layer", [&] { gf::build_layer(every_feature, machine); }},
        {"describe the layer", [&] { gf::describe(every_feature, machine); }},
        {"name a CAS file", [&] { kestrune::launch::values::cas_config(70); }},
        {"list the files a save needs", [&] { launch_files::needed(launch::assemble(state, defs, &layer)); }},
        {"ask for the folders", [&] { launch_files::own_folders(); }},
    };
    // Taken after the setup has already built a layer and composed once. A write made there would
    // be part of this snapshot and pass unnoticed in the loop, so the two checks at the end look
    // for the folders themselves.
    const auto before = tree_snapshot(home.root());
    for (const auto& c : cases) {
        c.action();
        // The same first snapshot serves all cases, so one that writes makes the later ones fail
        // too; the first name reported is the one to look at.
        EXPECT_EQ(tree_changes(before, tree_snapshot(home.root())), "") << c.what;
    }
    EXPECT_FALSE(fs::exists(home.config()));
    EXPECT_FALSE(fs::exists(home.logs()));
}

}  // namespace test_launch_files
