/*
 * Lays down a game's Heroic settings in a temporary home, reads them into a launch state, changes
 * something, saves, and compares the JSON with what must and must not have changed. Most cases
 * take one path: own() writes the file, state() is heroic::read followed by launch::from_stored,
 * parts() is launch::assemble, and heroic::write merges the parts into the file. The result of
 * heroic::write matters as much as the contents: true means it wrote, false means the file already
 * said the same. Reading and assembling must use the same option definitions, or an untouched save
 * would no longer be a no-op. The final case needs no files and checks how platform and
 * wineVersion pick the runtime.
 */
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/state.h"
#include "support/bounded.h"
#include "support/diag_capture.h"
#include "support/heroic_fixtures.h"
#include "support/launch_fixtures.h"
#include "support/lock_probe.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace test_settings {

namespace heroic = kestrune::heroic;
namespace launch = kestrune::launch;
using launch::Runtime;
using launch::ToolVendor;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::error_of;
using testing_support::make_heroic_home;
using testing_support::other_thread_gets_lock;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_heroic_game_config;

namespace {

const kestrune::launch::OptionDb& DEFINITIONS = testing_support::launcher_option_definitions();

// Options that assemble may hand to Heroic as switches of its own. The cases below see mangohud
// stored as showMangohud, proton_wayland as enableWineWayland, nvapi as autoInstallDxvkNvapi and
// gamemode as useGameMode, not as wrappers or variables.
const std::set<std::string> NATIVE_CAPABLE = {"gamemode", "mangohud", "proton_wayland", "nvapi"};

// Tells heroic::read which wrapper words Kestrune can show. A known one with blank arguments, such
// as obs-gamecapture, becomes a word in the stored record; one with real arguments, such as
// mangohud with --dlsym, is kept aside in the passthrough.
constexpr auto known = testing_support::known_launcher_wrapper;

// A home with Heroic's files; "Fortnite" carries settings a user made in Heroic.
struct Home {
    // The members are initialised in the order they are declared, and root is built from dir and
    // file from root, so this order has to stay.
    TempDir dir;
    fs::path root = make_heroic_home(dir.path());
    // Only a path: a fresh home holds no such file until own() or a save that changes something
    // creates it.
    fs::path file = root / "GamesConfig/Fortnite.json";

    // Takes the game's inner object only; it ends up under the "Fortnite" key, which is where
    // own_object() looks for it.
    void own(const std::string& json) { write_heroic_game_config(root, "Fortnite", json); }

    // The injected words are the variables a global layer added on an earlier save. They go to
    // both steps, so that neither takes them for something the user set.
    launch::GameState state(const std::vector<std::string>& injected = {}) const {
        const auto r = heroic::read(root, "Fortnite", known, injected);
        return launch::from_stored(r.stored, DEFINITIONS, injected);
    }

    // Without a layer the parts hold the game's own settings alone; with one, parts.injected also
    // lists what the layer added.
    launch::Parts parts(const launch::GameState& s, const kestrune::launch::global_features::Layer* layer = nullptr) const {
        return launch::assemble(s, DEFINITIONS, layer, NATIVE_CAPABLE);
    }

    // Read, change nothing, write.
    bool resave() const { return heroic::write(root, "Fortnite", parts(state())); }

    // Parses the file afresh on each call, so it shows what is on disk now and not what a test
    // last had in memory. It throws when the file is missing or is not JSON.
    Json own_object() const { return Json::parse(read_file(file))["Fortnite"]; }
};

// Each entry takes its own way through the reader: a quoted value, an empty key, a key that is no
// variable name, wrappers with and without real arguments, an argument with a space, and window
// and size settings while upscaling is off. The non-ASCII language shows how a save escapes text.
const char* USER_SETTINGS = R"J({
    "enviromentOptions": [
      {"key": "DXVK_HUD", "value": "fps"},
      {"key": "PROTON_LOG", "value": "'1'"},
      {"key": "", "value": "ignored"},
      {"key": "not a name", "value": "kept"}
    ],
    "wrapperOptions": [
      {"exe": "strangle", "args": "60"},
      {"exe": "mangohud", "args": "--dlsym"},
      {"exe": "obs-gamecapture", "args": " "}
    ],
    "launcherArgs": "-nosplash \"-lang=en US\"",
    "showMangohud": true,
    "enableWineWayland": true,
    "nvidiaPrime": true,
    "audioFix": true,
    "language": "français",
    "wineVersion": {"bin": "/opt/proton/proton", "name": "GE-Proton9-20", "type": "proton"},
    "gamescope": {"enableLimiter": true, "fpsLimiter": "60", "windowType": "borderless",
                  "upscaleWidth": "1920", "upscaleMethod": "nis", "additionalOptions": "--adaptive-sync"}
  })J";

}  // namespace

// Follows USER_SETTINGS into the three places a setting can land: fields of the stored record, its
// passthrough for what Kestrune has no control for, and the settings object, which also holds keys
// such as audioFix.
TEST(HeroicRead, StoredRecordFromTheLaunchersFields) {
    Home home;
    home.own(USER_SETTINGS);
    const auto r = heroic::read(home.root, "Fortnite", known);
    const launch::Stored& s = r.stored;
    // Variables come first, then wrappers. The quotes around '1' are removed, the entries with an
    // empty key and with "not a name" are dropped from this list, and the two wrappers with
    // arguments are missing because they go to the passthrough.
    EXPECT_EQ(s.pre, (std::vector<std::string>{"DXVK_HUD=fps", "PROTON_LOG=1", "obs-gamecapture"}));
    EXPECT_EQ(s.post, (std::vector<std::string>{"-nosplash", "-lang=en US"}));
    // useGameMode comes from Heroic's global defaults; autoInstallDxvkNvapi is missing there,
    // and Heroic on Linux then installs DXVK-NVAPI.
    EXPECT_EQ(s.native, (std::set<std::string>{"gamemode", "mangohud", "proton_wayland", "nvapi"}));
    ASSERT_TRUE(s.gamescope);
    EXPECT_EQ(s.gamescope->refresh, 60);
    EXPECT_FALSE(s.gamescope->output_w);  // sizes only count while upscaling is on
    EXPECT_FALSE(s.gamescope->fullscreen);
    EXPECT_EQ(s.gamescope->extra, (std::vector<std::string>{"--adaptive-sync"}));
    ASSERT_TRUE(s.passthrough);
    EXPECT_EQ((*s.passthrough)["wrappers"],
              Json::parse(R"J([{"exe": "strangle", "args": "60"}, {"exe": "mangohud", "args": "--dlsym"}])J"));
    EXPECT_EQ((*s.passthrough)["nvidia_prime"], true);
    EXPECT_EQ(r.settings["audioFix"], true);
}

// The settings object is filled with Heroic's defaults for the gamescope keys the file lacks,
// hence windowType "fullscreen". Comparing the whole struct shows that with upscaling off these
// leave no trace in the record: only refresh differs from a default Gamescope.
TEST(HeroicRead, GamescopeWithOnlyTheLimiter) {
    Home home;
    home.own(R"J({"gamescope": {"enableLimiter": true, "fpsLimiter": "144"}})J");
    const auto r = heroic::read(home.root, "Fortnite", known);
    ASSERT_TRUE(r.stored.gamescope);
    launch::Gamescope expected;
    expected.refresh = 144;
    EXPECT_EQ(*r.stored.gamescope, expected);
    EXPECT_EQ(r.settings["gamescope"]["windowType"], "fullscreen");
    EXPECT_EQ(r.settings["gamescope"]["enableForceGrabCursor"], false);
}

// With upscaling on, the upscale sizes become the output size and the game sizes the render size,
// and the spaces in " 1280 " are ignored. Without enableLimiter there is no refresh.
TEST(HeroicRead, GamescopeWithUpscaling) {
    Home home;
    home.own(R"J({"gamescope": {"enableUpscaling": true, "windowType": "borderless", "gameWidth": " 1280 ",
      "gameHeight": "720", "upscaleWidth": "2560", "upscaleHeight": "1440", "upscaleMethod": "nis",
      "additionalOptions": "--hdr-enabled --expose-wayland 'a b"}})J");
    const auto gs = heroic::read(home.root, "Fortnite", known).stored.gamescope;
    ASSERT_TRUE(gs);
    EXPECT_EQ(gs->output_w, 2560);
    EXPECT_EQ(gs->output_h, 1440);
    EXPECT_EQ(gs->render_w, 1280);
    EXPECT_EQ(gs->render_h, 720);
    EXPECT_FALSE(gs->refresh);
    EXPECT_FALSE(gs->fullscreen);
    EXPECT_FALSE(gs->fsr);
    // --hdr-enabled is lifted out of the additional options into its own field. Borderless has no
    // field, so it appears as the word -b at the front of extra.
    EXPECT_TRUE(gs->hdr);
    // Unbalanced quoting splits at white space.
    EXPECT_EQ(gs->extra, (std::vector<std::string>{"-b", "--expose-wayland", "'a", "b"}));
    // The record only knows FSR as a yes or no, so a method such as nis is carried in the private
    // keys; otherwise a save could not put it back.
    EXPECT_EQ((*gs->private_keys)["_method"], "nis");
}

// The opening quote stays part of its word: -a "b c gives the three words -a, "b and c, so no
// typed text is lost.
TEST(HeroicRead, UnbalancedLauncherArgsSplitAtWhiteSpace) {
    Home home;
    home.own(R"J({"launcherArgs": "-a \"b c"})J");
    EXPECT_EQ(heroic::read(home.root, "Fortnite", known).stored.post, (std::vector<std::string>{"-a", "\"b", "c"}));
}

TEST(HeroicWrite, UnchangedSaveWritesNothing) {
    // Settings that a careless round trip would tidy up: a repeated --hdr-enabled, a size given
    // twice over in the additional options, a value with its own quotes, a wrapper without an
    // "args" key beside one whose args are a single space, and a game size equal to the output
    // size.
    const char* cases[] = {
        USER_SETTINGS,
        "{}",
        R"J({"gamescope": {"enableUpscaling": true, "windowType": "borderless", "gameWidth": "1280",
             "gameHeight": "720", "upscaleWidth": "2560", "upscaleHeight": "1440", "upscaleMethod": "nis",
             "enableLimiter": true, "fpsLimiter": "90",
             "additionalOptions": "-W 3840 --hdr-enabled -r 30 \"--name=a b\" --hdr-enabled"}})J",
        R"J({"gamescope": {"enableUpscaling": true, "windowType": "fullscreen", "upscaleWidth": "1920",
             "upscaleHeight": "1080", "gameWidth": "1920", "gameHeight": "1080", "upscaleMethod": "fsr"}})J",
        R"J({"enviromentOptions": [{"key": "MANGOHUD_CONFIG", "value": "\"fps_only\""}],
             "wrapperOptions": [{"exe": "strangle"}, {"exe": "obs-gamecapture", "args": " "}]})J",
        // The limiter's switch without a rate is what keeps gamescope on.
        R"J({"gamescope": {"enableLimiter": true, "fpsLimiter": "", "additionalOptions": "--adaptive-sync"}})J",
        // A game size given in one direction only is not filled in from the output size.
        R"J({"gamescope": {"enableUpscaling": true, "windowType": "fullscreen", "upscaleWidth": "2560",
             "upscaleHeight": "1440", "gameWidth": "", "gameHeight": "1080", "upscaleMethod": "fsr"}})J",
        R"J({"gamescope": {"enableUpscaling": true, "windowType": "fullscreen", "upscaleHeight": "720",
             "upscaleMethod": "fsr"}})J",
    };
    for (const char* own : cases) {
        Home home;
        home.own(own);
        const std::string before = read_file(home.file);
        EXPECT_FALSE(home.resave()) << own;
        EXPECT_EQ(read_file(home.file), before) << own;
        // A backup is made only for a real write, so its absence shows that the file was not
        // rewritten with equal bytes.
        EXPECT_FALSE(fs::exists(home.root / "GamesConfig/Fortnite.json.bak")) << own;
    }
    // A game without a file of its own gets none.
    Home home;
    EXPECT_FALSE(home.resave());
    EXPECT_FALSE(fs::exists(home.file));
}

// The new option's argument goes in front of the user's own, and launcherArgs is quoted again as a
// whole, so "-lang=en US" comes back in single quotes. The comparison is on exact bytes, which
// works because ordered_json keeps the keys in file order. The backup must hold the content from
// before the save.
TEST(HeroicWrite, OneChangeTouchesOnlyItsKeyAndKeepsTheUsersSettings) {
    Home home;
    home.own(USER_SETTINGS);
    const std::string before = read_file(home.file);
    auto state = home.state();
    state.options.push_back("dx11");
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));

    EXPECT_EQ(read_file(home.root / "GamesConfig/Fortnite.json.bak"), before);
    Json expected = Json::parse(before);
    expected["Fortnite"]["launcherArgs"] = "-dx11 -nosplash '-lang=en US'";
    EXPECT_EQ(read_file(home.file), expected.dump(2, ' ', true));
    // Written with two-space indent and non-ASCII escaped.
    EXPECT_NE(read_file(home.file).find("\"language\": \"fran\\u00e7ais\""), std::string::npos);
    // Kestrune's own output must read back to the same parts, or each later save would change the
    // file again.
    EXPECT_FALSE(home.resave());
}

// Parts made from settings read earlier: the check, asked while the file's lock is held, says
// whether they are still the game's settings; when they changed since, nothing is written.
TEST(HeroicWrite, ACheckedWriteLeavesSettingsChangedSinceTheyWereRead) {
    for (const bool unchanged : {true, false}) {
        SCOPED_TRACE(unchanged ? "unchanged" : "changed since");
        Home home;
        home.own(USER_SETTINGS);
        const std::string before = read_file(home.file);
        auto state = home.state();
        state.options.push_back("dx11");
        bool asked_under_lock = false;
        const std::optional<bool> written = heroic::write(home.root, "Fortnite", home.parts(state), [&] {
            // The lock is tried from another thread while the check runs; failing to get it shows
            // that no other writer could slip in between the check and the write.
            asked_under_lock = !other_thread_gets_lock(home.file);
            return unchanged;
        });
        EXPECT_TRUE(asked_under_lock);
        if (unchanged) {
            EXPECT_EQ(written, std::optional<bool>(true));
            EXPECT_EQ(home.own_object()["launcherArgs"], "-dx11 -nosplash '-lang=en US'");
        } else {
            // A refused check gives nullopt, which callers can tell apart from false, the result
            // for a save that had nothing to change. Neither the file nor a backup is touched.
            EXPECT_EQ(written, std::nullopt);
            EXPECT_EQ(read_file(home.file), before);
            EXPECT_FALSE(fs::exists(home.root / "GamesConfig/Fortnite.json.bak"));
        }
    }
}

TEST(HeroicWrite, NewValuesAreAppendedAndEqualGlobalDefaultsAreNotCopied) {
    Home home;
    home.own(R"J({"showMangohud": true, "language": "en"})J");
    auto state = home.state();
    state.options.push_back("proton_wayland");
    // erase needs an element that exists; mangohud is in the list because the file has
    // showMangohud on.
    state.options.erase(std::find(state.options.begin(), state.options.end(), "mangohud"));
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    const Json own = home.own_object();
    std::vector<std::string> keys;
    for (const auto& [key, value] : own.items()) keys.push_back(key);
    // useGameMode stays on and equals the global default, so it is not written.
    EXPECT_EQ(keys, (std::vector<std::string>{"showMangohud", "language", "enableWineWayland"}));
    // A key the game already holds is changed in place, keeping its position, while
    // enableWineWayland is new and so goes to the end.
    EXPECT_EQ(own["showMangohud"], false);
    EXPECT_EQ(own["enableWineWayland"], true);
}

TEST(HeroicWrite, GameWithoutAFileGetsOneWithVersionAndExplicit) {
    Home home;
    auto state = home.state();
    state.extra_pre.push_back("MY_VAR=été");
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_FALSE(fs::exists(home.root / "GamesConfig/Fortnite.json.bak"));
    EXPECT_EQ(read_file(home.file), "{\n  \"Fortnite\": {\n    \"enviromentOptions\": [\n      {\n        \"key\": "
                                     "\"MY_VAR\",\n        \"value\": \"\\u00e9t\\u00e9\"\n      }\n    ]\n  },\n"
                                     "  \"version\": \"v0\",\n  \"explicit\": true\n}");
}

TEST(HeroicWrite, WrappersKnownOrForeign) {
    Home home;
    home.own(R"J({"wrapperOptions": [{"exe": "strangle", "args": "60"}, {"exe": "obs-gamecapture", "args": ""}]})J");
    auto state = home.state();
    // obs comes from the obs-gamecapture wrapper, gamemode and nvapi from defaults. strangle with
    // its 60 is no option and shows up nowhere here, yet it has to survive the saves below.
    EXPECT_EQ(state.options, (std::vector<std::string>{"gamemode", "nvapi", "obs"}));
    // Unchanged: the user's order stays even though Kestrune's own wrappers come first.
    EXPECT_FALSE(heroic::write(home.root, "Fortnite", home.parts(state)));
    // The entry Kestrune keeps aside stays where it stood, in front of the wrappers it wraps.
    state.extra_pre.push_back("nice");
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_EQ(home.own_object()["wrapperOptions"], Json::parse(R"J([{"exe": "strangle", "args": "60"},
        {"exe": "obs-gamecapture", "args": ""}, {"exe": "nice", "args": ""}])J"));
}

TEST(HeroicWrite, EnvironmentKeepsItsOrderAndItsEntries) {
    Home home;
    home.own(R"J({"enviromentOptions": [{"key": "B", "value": "2"}, {"key": "bad name", "value": "x"},
                  {"key": "A", "value": "'1'"}, {"key": "GONE", "value": "1"}]})J");
    auto state = home.state();
    EXPECT_EQ(state.extra_pre, (std::vector<std::string>{"B=2", "A=1", "GONE=1"}));
    state.extra_pre = {"NEW=x y", "A=1", "B=3"};
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    // Existing entries keep their places whatever the order in extra_pre. B takes its new value,
    // "bad name" stays although it was never shown, A keeps its quotes because '1' and 1 mean the
    // same, GONE is removed, and NEW is added at the end with its space intact.
    EXPECT_EQ(home.own_object()["enviromentOptions"], Json::parse(R"J([{"key": "B", "value": "3"},
        {"key": "bad name", "value": "x"}, {"key": "A", "value": "'1'"}, {"key": "NEW", "value": "x y"}])J"));
}

TEST(HeroicWrite, FrameLimiterAloneLeavesUpscalingAsTheUserLeftIt) {
    // Heroic shows the window type, sizes and method only with upscaling on; a game that
    // only limits its frame rate keeps them for when the user switches upscaling on.
    Home home;
    home.own(R"J({"gamescope": {"enableLimiter": true, "fpsLimiter": "60", "windowType": "borderless",
                  "upscaleWidth": "1920", "upscaleHeight": "1080", "upscaleMethod": "nis"}})J");
    auto state = home.state();
    ASSERT_TRUE(state.gamescope);
    // Only the rate changes, from 60 to 90, so enableUpscaling has to stay false and the stored
    // sizes must not switch it on. Heroic's default fills in the missing gameWidth as an empty
    // string.
    state.gamescope->refresh = 90;
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    const Json gs = home.own_object()["gamescope"];
    EXPECT_EQ(gs["enableUpscaling"], false);
    EXPECT_EQ(gs["windowType"], "borderless");
    EXPECT_EQ(gs["upscaleMethod"], "nis");
    EXPECT_EQ(gs["upscaleWidth"], "1920");
    EXPECT_EQ(gs["gameWidth"], "");
    EXPECT_EQ(gs["enableLimiter"], true);
    EXPECT_EQ(gs["fpsLimiter"], "90");

    // A size switches upscaling on; the render size falls back to the output size.
    state = home.state();
    state.gamescope->output_w = 2560;
    state.gamescope->output_h = 1440;
    state.gamescope->fullscreen = true;
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    const Json on = home.own_object()["gamescope"];
    EXPECT_EQ(on["enableUpscaling"], true);
    EXPECT_EQ(on["windowType"], "fullscreen");
    EXPECT_EQ(on["upscaleWidth"], "2560");
    EXPECT_EQ(on["gameWidth"], "2560");
    EXPECT_EQ(on["gameHeight"], "1440");
    // The nis that was stored while upscaling was off is not taken up when a size switches
    // upscaling on; without FSR the method is written empty.
    EXPECT_EQ(on["upscaleMethod"], "");
}

TEST(HeroicWrite, AdditionalOptionsKeepEveryWordWithoutAControl) {
    Home home;
    home.own(R"J({"gamescope": {"enableUpscaling": true, "upscaleWidth": "1920", "upscaleHeight": "1080",
                  "gameWidth": "1280", "gameHeight": "720",
                  "additionalOptions": "-W 3840 -H 2160 --hdr-enabled -r 30 -f --adaptive-sync"}})J");
    auto state = home.state();
    ASSERT_TRUE(state.gamescope);
    EXPECT_EQ(state.gamescope->output_w, 1920);
    // The size comes from upscaleWidth, not from -W 3840. Words that repeat a control, such as -W,
    // -r and -f, stay in extra in their typed order; of the words given here only --hdr-enabled
    // moves to a field.
    EXPECT_EQ(state.gamescope->extra,
              (std::vector<std::string>{"-W", "3840", "-H", "2160", "-r", "30", "-f", "--adaptive-sync"}));
    state.gamescope->hdr = false;
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    const Json gs = home.own_object()["gamescope"];
    // Switching HDR off takes out that one word and leaves its neighbours as they were. Switching
    // it on again further down appends it at the end, since its old position is not remembered.
    EXPECT_EQ(gs["additionalOptions"], "-W 3840 -H 2160 -r 30 -f --adaptive-sync");
    EXPECT_EQ(gs["upscaleWidth"], "1920");
    EXPECT_EQ(gs["gameWidth"], "1280");

    state = home.state();
    state.gamescope->hdr = true;
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_EQ(home.own_object()["gamescope"]["additionalOptions"], "-W 3840 -H 2160 -r 30 -f --adaptive-sync --hdr-enabled");
}

TEST(HeroicWrite, GamescopeOffKeepsSizesAndOtherMethodsSurvive) {
    Home home;
    home.own(R"J({"gamescope": {"enableUpscaling": true, "enableLimiter": true, "fpsLimiter": "60",
                  "upscaleWidth": "1920", "upscaleHeight": "1080", "upscaleMethod": "integer"}})J");
    auto state = home.state();
    ASSERT_TRUE(state.gamescope);
    // "integer" is neither FSR nor a method with a control, so a change of the rate must carry it
    // along unchanged.
    EXPECT_FALSE(state.gamescope->fsr);
    state.gamescope->refresh = 72;
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_EQ(home.own_object()["gamescope"]["upscaleMethod"], "integer");

    state = home.state();
    // No gamescope at all means both switches go off, as either one would keep it running. The
    // values beneath them stay for later use, including the 72 from the save just before.
    state.gamescope.reset();
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    const Json gs = home.own_object()["gamescope"];
    EXPECT_EQ(gs["enableUpscaling"], false);
    EXPECT_EQ(gs["enableLimiter"], false);
    EXPECT_EQ(gs["upscaleWidth"], "1920");
    EXPECT_EQ(gs["fpsLimiter"], "72");
    EXPECT_EQ(gs["upscaleMethod"], "integer");
}

TEST(HeroicWrite, NvapiSwitchFollowsTheOptionsThatNeedIt) {
    Home home;
    home.own(R"J({"autoInstallDxvkNvapi": false})J");
    auto state = home.state();
    // vulkan_reflex needs NVAPI, so the save also turns on the switch that the user's file had
    // off.
    state.options.push_back("vulkan_reflex");
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_EQ(home.own_object()["autoInstallDxvkNvapi"], true);
    // The variable is there, so the switch alone does not mean the nvapi option.
    state = home.state();
    EXPECT_EQ(state.options, (std::vector<std::string>{"gamemode", "vulkan_reflex"}));
    EXPECT_FALSE(home.resave());
}

TEST(HeroicWrite, GlobalNvapiVariablesDoNotSwitchTheUsersNvapiOff) {
    // The user switched NVAPI on in Heroic; the global layer adds a variable that needs it.
    Home home;
    home.own(R"J({"autoInstallDxvkNvapi": true})J");
    const kestrune::launch::global_features::Layer layer{{{"DXVK_NVAPI_VKREFLEX", "1"}}, {}};
    auto parts = home.parts(home.state(), &layer);
    // The injected list holds NAME=value words. It has to be kept and given to the next read,
    // which has no other way to tell the layer's variable from one the user typed.
    EXPECT_EQ(parts.injected, (std::vector<std::string>{"DXVK_NVAPI_VKREFLEX=1"}));
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", parts));
    EXPECT_EQ(home.own_object()["autoInstallDxvkNvapi"], true);

    // Read back with what the layer injected: the user's switch is still the nvapi option.
    const auto state = home.state(parts.injected);
    // Without the injected list the variable would explain the switch, as in the test above, and
    // nvapi would be missing from the options; the next save could then turn the user's switch
    // off.
    EXPECT_NE(std::find(state.options.begin(), state.options.end(), "nvapi"), state.options.end());
    EXPECT_FALSE(heroic::write(home.root, "Fortnite", home.parts(state, &layer)));

    // With the global feature switched off, the variable goes and the switch stays on.
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_EQ(home.own_object()["autoInstallDxvkNvapi"], true);
    // The entry the layer added is gone, but the list itself stays as an empty array, since no
    // record of added keys was passed to the write.
    EXPECT_EQ(home.own_object()["enviromentOptions"], Json::array());
}

TEST(HeroicWrite, PrimeSwitchOnlyWhenThePassthroughCarriesIt) {
    Home home;
    home.own(R"J({"nvidiaPrime": true})J");
    auto parts = home.parts(home.state());
    EXPECT_FALSE(heroic::write(home.root, "Fortnite", parts));
    // A missing passthrough key means "leave the file's value", so nothing is written. Only an
    // explicit false turns the switch off.
    parts.passthrough->erase("nvidia_prime");
    EXPECT_FALSE(heroic::write(home.root, "Fortnite", parts));
    (*parts.passthrough)["nvidia_prime"] = false;
    ASSERT_TRUE(heroic::write(home.root, "Fortnite", parts));
    EXPECT_EQ(home.own_object()["nvidiaPrime"], false);
}

TEST(HeroicWrite, UnreadableFileIsNeverReplaced) {
    // The error names the real cause.
    const std::pair<const char*, const char*> cases[] = {{"{\"Fortnite\": {\"showMangohud\": tru", "it is not valid JSON"},
                                                         {"[1, 2]", "it is not a JSON object"},
                                                         {"\"text\"", "it is not a JSON object"}};
    for (const auto& [broken, why] : cases) {
        Home home;
        write_file(home.file, broken);
        auto state = home.state();  // reads as if the game had no settings of its own
        state.options.push_back("dx11");
        EXPECT_EQ(error_of([&] { heroic::write(home.root, "Fortnite", home.parts(state)); }),
                  home.file.string() + " could not be read (" + why + "), so it was left as it is.")
            << broken;
        EXPECT_EQ(read_file(home.file), broken);
        EXPECT_FALSE(fs::exists(home.root / "GamesConfig/Fortnite.json.bak"));
    }
    // An empty file holds nothing to lose.
    Home home;
    // White space alone counts as empty, so the save goes ahead and builds the file anew.
    write_file(home.file, "\n");
    auto state = home.state();
    state.options.push_back("dx11");
    EXPECT_TRUE(heroic::write(home.root, "Fortnite", home.parts(state)));
    EXPECT_EQ(home.own_object()["launcherArgs"], "-dx11");

    // A link whose target is gone: the system's own reason, not a word about JSON.
    Home linked;
    fs::remove(linked.file);
    fs::create_directories(linked.file.parent_path());
    // The link exists but its target does not, so opening it fails with a system error. The save
    // must neither take this for a game without a file nor put a regular file in the link's place.
    fs::create_symlink(linked.root / "gone.json", linked.file);
    EXPECT_EQ(error_of([&] { heroic::write(linked.root, "Fortnite", linked.parts(state)); }),
              linked.file.string() + " could not be read (No such file or directory), so it was left as it is.");
    EXPECT_TRUE(fs::is_symlink(linked.file));
}

TEST(HeroicWrite, AppNameThatIsNoFileNameIsNeverWritten) {
    Home home;
    const std::string app = "../escape";
    // Sits exactly where GamesConfig/../escape.json would lead, so following the name would be
    // noticed: mangohud would show up in the read, or this file would change.
    write_file(home.root / "escape.json", R"J({"../escape": {"showMangohud": true}})J");
    const auto r = heroic::read(home.root, app, known);
    EXPECT_FALSE(r.stored.native.count("mangohud"));
    auto state = launch::from_stored(r.stored, DEFINITIONS);
    // With nothing to change the save just returns false; the bad name is an error only once there
    // is something to write.
    EXPECT_FALSE(heroic::write(home.root, app, home.parts(state)));
    state.options.push_back("dx11");
    EXPECT_THROW(heroic::write(home.root, app, home.parts(state)), kestrune::Error);
    EXPECT_EQ(read_file(home.root / "escape.json"), R"J({"../escape": {"showMangohud": true}})J");
}

TEST(HeroicWrite, FailedWriteLeavesTheOldFile) {
    Home home;
    home.own(R"J({"launcherArgs": "-old"})J");
    const std::string before = read_file(home.file);
    auto state = home.state();
    state.extra_post = {"-new"};
    // Clears the path first, because create_directories fails where a regular file stands.
    fs::remove(home.root / "GamesConfig/Fortnite.json.bak");
    // A folder where the backup would go makes the copy fail before anything is written.
    fs::create_directories(home.root / "GamesConfig/Fortnite.json.bak/x");
    EXPECT_THROW(heroic::write(home.root, "Fortnite", home.parts(state)), kestrune::Error);
    EXPECT_EQ(read_file(home.file), before);
}

// A game file nested tens of thousands of levels deep (a hostile or broken file) is read in
// bounded time and memory as a file that cannot be read: the game shows its defaults, and a
// save leaves the file alone. Deep recursion used to crash the program, and a file 10,000
// levels deep was rewritten 200 MB large.
TEST(HeroicWrite, DeeplyNestedFileIsUnreadableAndLeftAlone) {
    // The brackets sit inside two objects, so 65 of them make 67 levels, just above the limit of
    // 64. The larger counts show that the cost stays bounded as well.
    for (const int levels : {65, 10000, 60000}) {
        SCOPED_TRACE(levels);
        Home home;
        const std::string nested = "{\"Fortnite\": {\"launcherArgs\": \"-x\", \"deep\": " + std::string(levels, '[') +
                                   std::string(levels, ']') + "}}";
        write_file(home.file, nested);
        const bool bounded = testing_support::finishes_within({.cpu_seconds = 5}, [&] {
            testing_support::DiagCapture log;
            auto state = home.state();
            const bool defaults = state.extra_post.empty();
            state.options.push_back("dx11");
            const std::string error = error_of([&] { heroic::write(home.root, "Fortnite", home.parts(state)); });
            // One result covers three things: the game showed its defaults, the save failed with
            // the nesting given as the reason, and the log begins with the warning from the read.
            return defaults && error == home.file.string() + " could not be read (it nests deeper than 64 levels), so it was left as it is." &&
                   log.text().find("[heroic] " + home.file.string() + " nests deeper than 64 levels, so it is not read.\n") == 0;
        });
        EXPECT_TRUE(bounded);
        EXPECT_EQ(read_file(home.file), nested);
        EXPECT_FALSE(fs::exists(home.root / "GamesConfig/Fortnite.json.bak"));
    }
    // Brackets inside strings are text, not nesting.
    Home home;
    // 100 brackets are more than the 64 levels allowed, so counting them without regard to strings
    // would reject this file.
    home.own("{\"launcherArgs\": \"" + std::string(100, '[') + "\"}");
    EXPECT_EQ(home.state().extra_post, std::vector<std::string>{std::string(100, '[')});
}

// A full disk while the backup is made: no empty or partial backup, the earlier backup stays
// whole, and the game's file is not written.
TEST(HeroicWrite, ABackupThatCannotBeWrittenStopsTheSave) {
    Home home;
    // 4000 characters make the file, and so its backup, larger than the 1000 byte limit set below;
    // the copy therefore fails partway and not at the start.
    home.own(R"J({"launcherArgs": ")J" + std::string(4000, 'a') + R"J("})J");
    const std::string before = read_file(home.file);
    const fs::path backup = home.root / "GamesConfig/Fortnite.json.bak";
    fs::remove(backup);
    auto state = home.state();
    state.extra_post = {"-new"};
    {
        testing_support::FileSizeLimit limit(1000);
        EXPECT_THROW(heroic::write(home.root, "Fortnite", home.parts(state)), kestrune::Error);
    }
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(read_file(home.file), before);
    // The second round starts with a good backup in place: a failed copy must not cut it short or
    // replace it.
    write_file(backup, "the earlier backup");
    {
        testing_support::FileSizeLimit limit(1000);
        EXPECT_THROW(heroic::write(home.root, "Fortnite", home.parts(state)), kestrune::Error);
    }
    EXPECT_EQ(read_file(backup), "the earlier backup");
    EXPECT_EQ(read_file(home.file), before);
    // The temporary file of a failed copy has to be cleared away too, or leftovers would pile up
    // in Heroic's folder.
    EXPECT_EQ(testing_support::list_folder(home.root / "GamesConfig").find(".tmp-"), std::string::npos);
}

TEST(HeroicRuntime, FromPlatformAndWineVersion) {
    struct Case {
        const char* platform;
        const char* wine;
        Runtime runtime;
        std::optional<std::string> tool;
        ToolVendor vendor;
    };
    // The linux platform wins over any wineVersion. Otherwise the type decides, in either letter
    // case, between Proton and Wine, and for Proton the name decides the vendor: GE-Proton9-20 is
    // ge, "Proton 9.0" is valve, and an unfamiliar name is unknown. An empty name gives no tool.
    const Case cases[] = {
        {"linux", R"J({"name": "GE-Proton9-20", "type": "proton"})J", Runtime::native, std::nullopt, ToolVendor::native},
        {"windows", R"J({"name": "GE-Proton9-20", "type": "proton"})J", Runtime::proton, "GE-Proton9-20", ToolVendor::ge},
        {"windows", R"J({"name": "Proton - Experimental", "type": "Proton"})J", Runtime::proton, "Proton - Experimental", ToolVendor::valve},
        {"windows", R"J({"name": "Proton 9.0", "type": "proton"})J", Runtime::proton, "Proton 9.0", ToolVendor::valve},
        {"windows", R"J({"name": "Luxtorpeda", "type": "proton"})J", Runtime::proton, "Luxtorpeda", ToolVendor::unknown},
        {"windows", R"J({"name": "", "type": "proton"})J", Runtime::proton, std::nullopt, ToolVendor::unknown},
        {"windows", R"J({"name": "Wine-GE-8-26", "type": "wine"})J", Runtime::wine, "Wine-GE-8-26", ToolVendor::wine},
        {"windows", "null", Runtime::wine, std::nullopt, ToolVendor::wine},
    };
    for (const auto& c : cases) {
        Json settings = Json::object();
        const Json wine = Json::parse(c.wine);
        // The "null" row leaves wineVersion out of the settings altogether, which must read as
        // plain Wine without a named tool.
        if (!wine.is_null()) settings["wineVersion"] = wine;
        const auto rt = heroic::runtime_of(c.platform, settings);
        EXPECT_EQ(rt.runtime, c.runtime) << c.wine;
        EXPECT_EQ(rt.tool, c.tool) << c.wine;
        EXPECT_EQ(rt.vendor, c.vendor) << c.wine;
    }
}

}  // namespace test_settings
