/*
 * Checks how a Lutris game's YAML file is read into a launch record and written back, mostly by
 * comparing the file's exact text before and after. A test builds a temporary home with the Lutris
 * fixtures, reads a game into a stored record and from there into an editable state, changes that
 * state and saves it. Saving assembles the state into parts, puts the arguments back in the file's
 * order and hands them to the Lutris writer, whose result says whether the file was written.
 * Reading and saving need the same option definitions and the same answer about GameMode being
 * installed, or an untouched game would look changed. The later tests feed in broken, hostile or
 * unwritable files and expect the game's file to stay as it was.
 */
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/launch/argument_order.h"
#include "kestrune/launch/state.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/base/process.h"
#include "support/bounded.h"
#include "support/diag_capture.h"
#include "support/launch_fixtures.h"
#include "support/lock_probe.h"
#include "support/lutris_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

namespace test_settings {

namespace lutris = kestrune::lutris;
namespace launch = kestrune::launch;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::error_of;
using testing_support::make_lutris_home;
using testing_support::other_thread_gets_lock;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Used both to turn a file's words into option ids and to turn the ids back into words, so a state
// read with it must be saved with it too.
const kestrune::launch::OptionDb& DEFINITIONS = testing_support::launcher_option_definitions();

// Passed to the reader to tell wrappers the options know from words of the user's own command.
constexpr auto known = testing_support::known_launcher_wrapper;

// The configpath, without ".yml", of a fixture game whose file already has environment, prefix
// command, arguments and gamescope keys. Tests using it depend on that fixture's exact lines.
const char* WITCHER = "the-witcher-3-1700000000";

// A fresh Lutris home. The order of the members matters: the folder exists before HOME is pointed
// at it, and HOME is restored before the folder is destroyed. Loops make a new one per case, so no
// file or backup carries over from the case before.
struct Home {
    TempDir dir;
    ScopedEnv env{"HOME", dir.path().c_str()};
    lutris::LutrisInstall inst;
    // The options assemble may hand over as Lutris's own switches. One left out is written as a
    // wrapper in the prefix command, which a test below uses for GameMode.
    std::set<std::string> native_capable = {"gamemode", "mangohud"};
    // Decides what a missing gamemode key means: while this is true, a game without the key reads
    // as having GameMode on. Read and write are both given it and have to agree.
    bool gamemode_installed = true;

    Home() {
        make_lutris_home(dir.path());
        // The result is dereferenced without a check, so the fixtures have to be in place and HOME
        // set before this runs.
        inst = *lutris::find_install();
    }

    // Id and name are the same for every game here; the configpath is what selects the file.
    Json row(const std::string& configpath, const std::string& runner = "wine") const {
        return Json{{"id", 1}, {"name", "Game"}, {"runner", runner}, {"configpath", configpath}};
    }
    // The configpath is joined as plain text, so one such as "../../escape" names a file outside
    // the games folder.
    fs::path file(const std::string& configpath) const { return inst.config_dir / "games" / (configpath + ".yml"); }
    // Where a save keeps the text it replaces. Tests also take its absence as a sign that nothing
    // was written.
    fs::path backup(const std::string& configpath) const {
        return inst.config_dir / "games" / (configpath + ".yml.bak");
    }

    launch::Stored stored(const std::string& configpath) const {
        return lutris::read(inst, row(configpath), known, gamemode_installed);
    }
    launch::GameState state(const std::string& configpath) const {
        return launch::from_stored(stored(configpath), DEFINITIONS);
    }
    // As the service saves: the options' arguments stay where the file had them.
    bool save(const std::string& configpath, const launch::GameState& s) const {
        launch::Parts parts = launch::assemble(s, DEFINITIONS, nullptr, native_capable);
        // The order comes from the file as it is at this moment, not from when the state was read,
        // so a second save in a row works against the text the first one wrote.
        launch::keep_stored_argument_order(parts, s, stored(configpath).post);
        return lutris::write(inst, row(configpath), parts, gamemode_installed);
    }
    // Reads and saves without a change in between, so false is the expected answer for a file that
    // reads and writes back faithfully.
    bool resave(const std::string& configpath) const { return save(configpath, state(configpath)); }

    // A game file of the test's own.
    std::string game(const std::string& yaml) const {
        // Replaces any earlier custom-1 in this home, but leaves a backup made by an earlier save
        // where it is.
        write_file(file("custom-1"), yaml);
        return "custom-1";
    }
};

}  // namespace

TEST(LutrisRead, StoredRecordFromTheGameFile) {
    Home home;
    const auto s = home.stored(WITCHER);
    // The user's own command after the known wrapper is shown, so it can be edited.
    EXPECT_EQ(s.pre, (std::vector<std::string>{"DXVK_ASYNC=1", "__GL_SHADER_DISK_CACHE=1", "obs-gamecapture", "strangle", "60"}));
    // The file's own order: the option's -dx11 comes after the user's argument here, and an
    // unchanged save has to keep it there.
    EXPECT_EQ(s.post, (std::vector<std::string>{"--launcher-skip", "-dx11"}));
    EXPECT_EQ(s.native, (std::set<std::string>{"gamemode"}));  // installed, and no file switches it off
    ASSERT_TRUE(s.gamescope);
    const auto& gs = *s.gamescope;
    EXPECT_EQ(gs.output_w, 2560);
    EXPECT_EQ(gs.output_h, 1440);
    EXPECT_EQ(gs.render_w, 1920);
    EXPECT_EQ(gs.render_h, 1080);
    EXPECT_EQ(gs.refresh, 60);
    EXPECT_TRUE(gs.fullscreen);  // no window mode: Lutris's fullscreen
    EXPECT_TRUE(gs.fsr);
    EXPECT_FALSE(gs.hdr);
    // A size given in the flags does not override the size key: output_w stays 2560 while "-W
    // 3840" is kept as plain extra words.
    EXPECT_EQ(gs.extra, (std::vector<std::string>{"--adaptive-sync", "-W", "3840"}));
    // Sharpness has no field of its own in the gamescope record, so it travels as text among the
    // private keys.
    EXPECT_EQ((*gs.private_keys)["_sharpness"], "5");
    // What the record has no other place for is carried here from read to write: the rest of the
    // prefix command and the chosen card.
    EXPECT_EQ(*s.passthrough, (Json{{"prefix_rest", Json::array()}, {"gpu_card", ""}}));
}

TEST(LutrisRead, SwitchesWindowModesAndUnbalancedQuotes) {
    Home home;
    const std::string cp = home.game(
        "game:\n  args: -a \"b c\nsystem:\n  mangohud: true\n  gamemode: false\n  gpu: card1\n"
        "  env:\n    A: \"'x y'\"\n    bad-name: 1\n    EMPTY:\n  prefix_command: gamemoderun 'obs-gamecapture' nice -n 5\n"
        "  gamescope: true\n  gamescope_window_mode: ''\n  gamescope_flags: --hdr-enabled -F FSR\n");
    const auto s = home.stored(cp);
    // Variables come first, then the prefix command. "bad-name" cannot be a variable name and is
    // not shown, a key without a value becomes "EMPTY=", and the quotes inside A's text are taken
    // off.
    EXPECT_EQ(s.pre, (std::vector<std::string>{"A=x y", "EMPTY=", "gamemoderun", "obs-gamecapture", "nice", "-n", "5"}));
    // With the quote left open the text is split at spaces and the quote stays in its word, so
    // nothing the user typed is lost.
    EXPECT_EQ(s.post, (std::vector<std::string>{"-a", "\"b", "c"}));
    // An explicit "gamemode: false" beats the default of an installed GameMode. The gamemoderun in
    // the prefix command does not turn the switch on; it stays among the words above.
    EXPECT_EQ(s.native, (std::set<std::string>{"mangohud"}));
    EXPECT_EQ(*s.passthrough, (Json{{"prefix_rest", Json::array()}, {"gpu_card", "card1"}}));
    ASSERT_TRUE(s.gamescope);
    EXPECT_FALSE(s.gamescope->fullscreen);  // an empty window mode is windowed
    EXPECT_TRUE(s.gamescope->hdr);
    EXPECT_TRUE(s.gamescope->fsr);
    // "--hdr-enabled" and "-F FSR", in capitals too, were turned into the two settings above, so
    // no words are left over.
    EXPECT_TRUE(s.gamescope->extra.empty());
    EXPECT_FALSE(s.gamescope->output_w);
}

// A known wrapper followed by its own options ("mangohud --dlsym") is the user's command, not
// the option: taken out, its options would be left to run as the command.
TEST(LutrisRead, WrapperWithOptionsStaysTheUsersCommand) {
    struct Case {
        std::string prefix;
        std::vector<std::string> pre;
        std::vector<std::string> rest;
    };
    // The split falls at the wrapper that has options: in the second case gamemoderun is still
    // recognised, while "mangohud --dlsym" goes whole into prefix_rest.
    const Case cases[] = {
        {"mangohud --dlsym", {}, {"mangohud", "--dlsym"}},
        {"gamemoderun mangohud --dlsym", {"gamemoderun"}, {"mangohud", "--dlsym"}},
        {"gamemoderun mangohud", {"gamemoderun", "mangohud"}, {}},
    };
    for (const auto& c : cases) {
        Home home;
        const std::string cp = home.game("system:\n  prefix_command: " + c.prefix + "\n");
        const auto s = home.stored(cp);
        EXPECT_EQ(s.pre, c.pre) << c.prefix;
        EXPECT_EQ(s.passthrough->at("prefix_rest"), Json(c.rest)) << c.prefix;
    }
    Home home;
    const std::string cp = home.game("system:\n  prefix_command: mangohud --dlsym\n");
    // The words in prefix_rest have to come back through the passthrough; if they were dropped,
    // this save would change the command.
    EXPECT_FALSE(home.resave(cp));
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  prefix_command: mangohud --dlsym\n");
}

TEST(LutrisWrite, UnchangedSaveWritesNothing) {
    // Spellings that a plain rewrite would normalise: yes and on for booleans, numbers with and
    // without quotes, flags that repeat a key, an empty section and odd quoting.
    const char* documents[] = {
        "game:\n  exe: game.exe\nsystem:\n  gamescope: true\n  gamescope_fps_limiter: 60\n",
        "game:\n  args: --a 'b c'\nsystem:\n  gamemode: yes\n  mangohud: false\n  env:\n    X: \"1\"\n    ON: on\n"
        "    bad-name: 2\n  gamescope: yes\n  gamescope_window_mode: -b\n  gamescope_hdr: false\n"
        "  gamescope_flags: -b --hdr-enabled -W 3840 -r 30 -U --expose-wayland\n",
        "system:\n  gamescope: false\n  gamescope_output_res: 1920x1080\n  gamescope_window_mode: -f\n",
        "system:\nwine:\n  version: ge-proton\n",
        // Arguments with quotes of their own, or quotes left open, are kept as written.
        "game:\n  args: -a '\"-lang=en\"'\n",
        "game:\n  args: -dx11 \"-lang=en \"-x\"\n",
        "system:\n  prefix_command: strangle \"'2'\" nice\n",
        "system:\n  prefix_command: my-tool drive_c'/GOG Games '2'\n",
    };
    for (const char* doc : documents) {
        Home home;
        const std::string cp = home.game(doc);
        EXPECT_FALSE(home.resave(cp)) << doc;
        EXPECT_EQ(read_file(home.file(cp)), doc);
        EXPECT_FALSE(fs::exists(home.backup(cp))) << doc;
    }
    for (const char* cp : {WITCHER, "celeste-1700000001", "epic-thing-1700000007", "plain-wine-1700000008"}) {
        Home home;
        const std::string before = read_file(home.file(cp));
        EXPECT_FALSE(home.resave(cp)) << cp;
        EXPECT_EQ(read_file(home.file(cp)), before);
        EXPECT_FALSE(fs::exists(home.backup(cp))) << cp;
    }
    // A game without a file of its own gets none.
    Home home;
    // With no file the state is made of defaults, and saving defaults must not create a file that
    // only repeats them.
    EXPECT_FALSE(home.resave("never-written"));
    EXPECT_FALSE(fs::exists(home.file("never-written")));
}

TEST(LutrisWrite, OneChangeAddsOnlyItsKey) {
    Home home;
    const std::string before = read_file(home.file(WITCHER));
    // Taken before the save, since the file's times are new afterwards.
    struct stat old_times {};
    ::stat(home.file(WITCHER).c_str(), &old_times);
    auto state = home.state(WITCHER);
    state.options.push_back("mangohud");
    ASSERT_TRUE(home.save(WITCHER, state));

    std::string expected = before;
    const std::string anchor = "  gamescope_flags: --adaptive-sync -W 3840\n";
    // The expected text is the old text plus one line, so a reordered key, changed quoting or lost
    // comment anywhere else fails the comparison.
    expected.insert(expected.find(anchor) + anchor.size(), "  mangohud: true\n");
    EXPECT_EQ(read_file(home.file(WITCHER)), expected);

    // The backup holds the old text and the old file times.
    EXPECT_EQ(read_file(home.backup(WITCHER)), before);
    struct stat backup_times {};
    ::stat(home.backup(WITCHER).c_str(), &backup_times);
    EXPECT_EQ(backup_times.st_mtim.tv_sec, old_times.st_mtim.tv_sec);
    // Nanoseconds are compared as well, because a copy that kept whole seconds would pass the
    // check above.
    EXPECT_EQ(backup_times.st_mtim.tv_nsec, old_times.st_mtim.tv_nsec);
    // The file just written reads back to the same settings, so saving once more has nothing to
    // do.
    EXPECT_FALSE(home.resave(WITCHER));
}

// Parts made from settings read earlier: the check, asked while the file's lock is held, says
// whether they are still the game's settings; when they changed since, nothing is written.
TEST(LutrisWrite, ACheckedWriteLeavesSettingsChangedSinceTheyWereRead) {
    for (const bool unchanged : {true, false}) {
        SCOPED_TRACE(unchanged ? "unchanged" : "changed since");
        Home home;
        const std::string before = read_file(home.file(WITCHER));
        auto state = home.state(WITCHER);
        state.options.push_back("mangohud");
        // Starts as false, so the test also fails if the check is never called.
        bool asked_under_lock = false;
        const std::optional<bool> written =
            lutris::write(home.inst, home.row(WITCHER), launch::assemble(state, DEFINITIONS, nullptr, home.native_capable),
                          home.gamemode_installed, [&] {
                              // The lock is tried from another thread while the writer waits for
                              // this answer; failing to get it means the writer holds it.
                              asked_under_lock = !other_thread_gets_lock(home.file(WITCHER));
                              return unchanged;
                          });
        EXPECT_TRUE(asked_under_lock);
        if (unchanged) {
            EXPECT_EQ(written, std::optional<bool>(true));
            EXPECT_NE(read_file(home.file(WITCHER)).find("  mangohud: true\n"), std::string::npos);
        } else {
            // No value means the settings had changed since they were read. That differs from
            // false, which means there was nothing to write.
            EXPECT_EQ(written, std::nullopt);
            EXPECT_EQ(read_file(home.file(WITCHER)), before);
            EXPECT_FALSE(fs::exists(home.backup(WITCHER)));
        }
    }
}

TEST(LutrisWrite, LutrisLoadsTheWrittenFileWithTheRightTypes) {
    if (!kestrune::base::process::run({"/usr/bin/python3", "-c", "import yaml"}, std::chrono::seconds(20)).ok()) {
        GTEST_SKIP() << "python3-yaml is not installed";
    }
    Home home;
    auto state = home.state(WITCHER);
    state.options.push_back("mangohud");
    // Before the user's own command, which the free field shows after the variables.
    state.extra_pre.insert(state.extra_pre.begin(), "NEW_VAR=yes");
    state.extra_post.push_back("--name=Géralt of Rivia");
    state.gamescope->refresh = 120;
    state.gamescope->hdr = true;
    ASSERT_TRUE(home.save(WITCHER, state));
    const char* script =
        "import sys, yaml\n"
        "d = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
        "s = d['system']\n"
        "print(repr(s['mangohud']), repr(s['gamescope_fps_limiter']), repr(s['gamescope_hdr']), "
        "repr(s['env']['NEW_VAR']), repr(s['env']['DXVK_ASYNC']), repr(s['env']['__GL_SHADER_DISK_CACHE']), "
        "repr(d['game']['args']), repr(d['requires']), repr(d['year']))\n";
    const auto result =
        kestrune::base::process::run({"/usr/bin/python3", "-c", script, home.file(WITCHER).string()}, std::chrono::seconds(20));
    ASSERT_TRUE(result.ok()) << result.err;
    // repr shows the types. Switches load as booleans, while the new limiter and NEW_VAR load as
    // text. Untouched entries keep their type: DXVK_ASYNC is the text '1', the shader cache the
    // number 1, the empty requires None and the year 2015. With an argument added, the option's
    // -dx11 now comes before the free field's arguments, and the one with spaces is quoted.
    EXPECT_EQ(result.out,
              "True '120' True 'yes' '1' 1 \"-dx11 --launcher-skip '--name=Géralt of Rivia'\" None 2015\n");
}

TEST(LutrisWrite, GameModeSwitchOnlyWhereItDiffersFromLutrisDefault) {
    Home home;
    const std::string cp = home.game("game:\n  exe: game.exe\n");
    auto state = home.state(cp);
    // The file says nothing about GameMode; the option is on because it counts as installed.
    EXPECT_EQ(state.options, (std::vector<std::string>{"gamemode"}));
    EXPECT_FALSE(home.save(cp, state));
    state.options.clear();
    ASSERT_TRUE(home.save(cp, state));
    // Off differs from the default, so the key is written, together with the system section the
    // file did not have.
    EXPECT_EQ(read_file(home.file(cp)), "game:\n  exe: game.exe\nsystem:\n  gamemode: false\n");
    state.options = {"gamemode"};
    ASSERT_TRUE(home.save(cp, state));
    // Back at the default the key goes, and the section left empty by it goes too, which restores
    // the first text exactly.
    EXPECT_EQ(read_file(home.file(cp)), "game:\n  exe: game.exe\n");

    // A switch the user set in Lutris that repeats the default stays.
    const std::string own = home.game("system:\n  gamemode: true\n  mangohud: false\n");
    EXPECT_FALSE(home.resave(own));
}

TEST(LutrisWrite, KnownWrappersBeforeTheUsersOwnCommand) {
    Home home;
    home.native_capable = {"mangohud"};  // GameMode written as its wrapper
    const std::string cp = home.game("system:\n  gamemode: false\n  prefix_command: gamemoderun strangle 60\n");
    auto state = home.state(cp);
    // The wrapper in the command counts as the option even though Lutris's switch is off.
    EXPECT_EQ(state.options, (std::vector<std::string>{"gamemode"}));
    EXPECT_FALSE(home.save(cp, state));
    state.options.push_back("obs");
    ASSERT_TRUE(home.save(cp, state));
    // The new wrapper goes after the known one and before "strangle 60", so the user's command
    // still runs last in the chain with its own argument.
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  gamemode: false\n  prefix_command: gamemoderun obs-gamecapture strangle 60\n");

    // As Lutris's own switch, GameMode leaves the command and turns the switch on.
    home.native_capable = {"gamemode", "mangohud"};
    ASSERT_TRUE(home.save(cp, home.state(cp)));
    // The false is removed instead of being changed to true, since on is already the default with
    // GameMode installed.
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  prefix_command: obs-gamecapture strangle 60\n");
}

TEST(LutrisWrite, EnvironmentKeepsOrderTextAndForeignEntries) {
    Home home;
    const std::string cp = home.game("system:\n  env:\n    B: '2'\n    bad-name: x\n    A: \"'1'\"\n    GONE: 1\n");
    auto state = home.state(cp);
    EXPECT_EQ(state.extra_pre, (std::vector<std::string>{"B=2", "A=1", "GONE=1"}));
    // B is changed, A kept, GONE left out and NEW added, in an order unlike the file's.
    state.extra_pre = {"NEW=a b", "A=1", "B=3"};
    ASSERT_TRUE(home.save(cp, state));
    // Existing keys keep their places and NEW goes to the end. B stays quoted so that it loads as
    // text. A still reads as 1, so its value keeps the inner quotes; '''1''' is YAML's
    // single-quoted way to write '1'.
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  env:\n    B: '3'\n    bad-name: x\n    A: '''1'''\n    NEW: a b\n");
    state.extra_pre.clear();
    ASSERT_TRUE(home.save(cp, state));
    // The env section stays because it still holds the entry that was never shown to the user.
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  env:\n    bad-name: x\n");
}

TEST(LutrisWrite, GamescopeKeysLutrisAssumesStayAbsent) {
    Home home;
    const std::string cp = home.game("system:\n  gamescope: true\n  gamescope_fps_limiter: '60'\n");
    auto state = home.state(cp);
    ASSERT_TRUE(state.gamescope);
    state.gamescope->refresh = 90;
    ASSERT_TRUE(home.save(cp, state));
    // The game is fullscreen without HDR, which is what missing keys already mean, so neither key
    // is added beside the new limit.
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  gamescope: true\n  gamescope_fps_limiter: '90'\n");

    // Windowed cannot be left to a missing key, because that means fullscreen; an empty window
    // mode has to be written.
    state.gamescope->fullscreen = false;
    state.gamescope->hdr = true;
    ASSERT_TRUE(home.save(cp, state));
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  gamescope: true\n  gamescope_fps_limiter: '90'\n"
                                        "  gamescope_window_mode: ''\n  gamescope_hdr: true\n");
}

TEST(LutrisWrite, FlagsKeepEveryWordWithoutASettingOfItsOwn) {
    Home home;
    const std::string cp = home.game("system:\n  gamescope: true\n"
                                     "  gamescope_flags: -W 3840 -H 2160 --hdr-enabled -r 30 -f -F fsr -w 1280\n");
    auto state = home.state(cp);
    ASSERT_TRUE(state.gamescope);
    EXPECT_TRUE(state.gamescope->hdr);
    EXPECT_TRUE(state.gamescope->fsr);
    EXPECT_FALSE(state.gamescope->output_w);
    // Only the words for HDR and FSR were taken out. Sizes, rate and "-f" stay as words in their
    // order and do not fill the fields, so output_w has no value.
    EXPECT_EQ(state.gamescope->extra, (std::vector<std::string>{"-W", "3840", "-H", "2160", "-r", "30", "-f", "-w", "1280"}));
    EXPECT_FALSE(home.save(cp, state));

    state.gamescope->hdr = false;
    ASSERT_TRUE(home.save(cp, state));
    EXPECT_EQ(read_file(home.file(cp)),
              "system:\n  gamescope: true\n  gamescope_flags: -W 3840 -H 2160 -r 30 -f -F fsr -w 1280\n");
    state = home.state(cp);
    state.gamescope->fsr = false;
    ASSERT_TRUE(home.save(cp, state));
    // The flag leaves together with its value; a stray "fsr" would otherwise be left among the
    // flags.
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  gamescope: true\n  gamescope_flags: -W 3840 -H 2160 -r 30 -f -w 1280\n");
}

TEST(LutrisWrite, SharpnessWindowModeAndSwitchingGamescopeOff) {
    Home home;
    auto state = home.state(WITCHER);
    state.gamescope->fsr = false;
    ASSERT_TRUE(home.save(WITCHER, state));
    // Sharpness means nothing without FSR, so its key goes with it.
    EXPECT_EQ(read_file(home.file(WITCHER)).find("gamescope_fsr_sharpness"), std::string::npos);
    state = home.state(WITCHER);
    state.gamescope->fsr = true;
    ASSERT_TRUE(home.save(WITCHER, state));
    // The file's earlier 5 went with the key and the state was read again since, so turning FSR on
    // writes the default 2.
    EXPECT_NE(read_file(home.file(WITCHER)).find("  gamescope_fsr_sharpness: '2'\n"), std::string::npos);

    // Borderless, then gamescope off: only the switch changes.
    state = home.state(WITCHER);
    // Added as an extra word, but saved under the window mode key and not in the flags.
    state.gamescope->extra.push_back("-b");
    ASSERT_TRUE(home.save(WITCHER, state));
    EXPECT_NE(read_file(home.file(WITCHER)).find("  gamescope_window_mode: -b\n"), std::string::npos);
    const std::string on = read_file(home.file(WITCHER));
    state = home.state(WITCHER);
    state.gamescope.reset();
    ASSERT_TRUE(home.save(WITCHER, state));
    std::string off = on;
    // 18 is the length of the replaced line with its two spaces and its newline. The other
    // gamescope keys stay, ready for switching it on again.
    off.replace(off.find("  gamescope: true\n"), 18, "  gamescope: false\n");
    EXPECT_EQ(read_file(home.file(WITCHER)), off);
}

TEST(LutrisWrite, CardChoiceInThePassthrough) {
    Home home;
    const std::string cp = home.game("system:\n  gpu: card0\n");
    // The card is changed directly in the assembled parts, so the writer is called without the
    // save helper.
    auto parts = launch::assemble(home.state(cp), DEFINITIONS, nullptr, home.native_capable);
    EXPECT_EQ((*parts.passthrough)["gpu_card"], "card0");
    EXPECT_FALSE(lutris::write(home.inst, home.row(cp), parts, true));
    (*parts.passthrough)["gpu_card"] = "card1";
    ASSERT_TRUE(lutris::write(home.inst, home.row(cp), parts, true));
    EXPECT_EQ(read_file(home.file(cp)), "system:\n  gpu: card1\n");
    (*parts.passthrough)["gpu_card"] = "";
    ASSERT_TRUE(lutris::write(home.inst, home.row(cp), parts, true));
    // Without a card the key goes, then its empty section; what remains is an empty mapping, which
    // still loads as one.
    EXPECT_EQ(read_file(home.file(cp)), "{}\n");
}

TEST(LutrisWrite, UnreadableFileIsNeverReplaced) {
    // Broken syntax, a list at the top, a section given twice, a section that is not a mapping,
    // and two documents in one file.
    const char* documents[] = {
        "system: [unclosed\n",
        "- a list\n- not a mapping\n",
        "system:\n  mangohud: true\nsystem:\n  gamemode: true\n",
        "system: just text\n",
        "game: {}\n---\nsystem: {}\n",
    };
    for (const char* doc : documents) {
        Home home;
        const std::string cp = home.game(doc);
        // Reading does not throw for such a file. The refusal comes with the save, once there is a
        // change to write.
        auto state = home.state(cp);
        state.options.push_back("dx11");
        EXPECT_EQ(error_of([&] { home.save(cp, state); }),
                  home.file(cp).string() + " could not be read as Lutris settings, so it was left as it is.")
            << doc;
        EXPECT_EQ(read_file(home.file(cp)), doc);
        EXPECT_FALSE(fs::exists(home.backup(cp))) << doc;
    }
    // A link whose target is gone: the system's own reason, not a word about its contents.
    Home home;
    const std::string cp = home.game("system: {}\n");
    fs::remove(home.file(cp));
    // Opening the link fails with the same reason as a file that was never there, yet it must not
    // be treated as a new game, or the save would replace the user's link.
    fs::create_symlink(home.file(cp).parent_path() / "gone.yml.target", home.file(cp));
    auto state = home.state(cp);
    state.options.push_back("dx11");
    EXPECT_EQ(error_of([&] { home.save(cp, state); }),
              home.file(cp).string() + " could not be read (No such file or directory), so it was left as it is.");
    // Looks at the link itself without following it, so it holds although the target does not
    // exist.
    EXPECT_TRUE(fs::is_symlink(home.file(cp)));
}

namespace {

// A few hundred bytes whose aliases expand to 10^levels values ("billion laughs").
std::string alias_bomb(int levels) {
    std::string yaml = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Each line lists the one before ten times: about 60 more bytes of text make ten times as many
    // values once the aliases are followed.
    for (int i = 1; i <= levels; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k) yaml += (k ? ", " : "") + prev;
        yaml += "]\n";
    }
    return yaml + "system:\n  env:\n    MANGOHUD: 1\n";
}

}  // namespace

// A small file whose aliases would expand to billions of values is unreadable, found out in
// bounded time and memory, and never rewritten; it used to take minutes and gigabytes.
// Ordinary files with an alias here and there still read and save.
TEST(LutrisRead, AliasBombIsUnreadableAndLeftAlone) {
    Home home;
    const std::string bomb = alias_bomb(9);
    ASSERT_LT(bomb.size(), 1000u);
    const std::string cp = home.game(bomb);
    const bool bounded = testing_support::finishes_within({.cpu_seconds = 5}, [&] {
        // Set up before the read, so that it catches the message the read logs.
        testing_support::DiagCapture log;
        auto state = home.state(cp);
        const bool empty = state.extra_pre.empty();
        state.options.push_back("dx11");
        const std::string error = error_of([&] { home.save(cp, state); });
        return empty && error == home.file(cp).string() + " could not be read as Lutris settings, so it was left as it is." &&
               log.text().find("[lutris] " + home.file(cp).string() +
                               " holds more than 100000 values once its aliases are followed, so it is not read.\n") == 0;
    });
    EXPECT_TRUE(bounded);
    EXPECT_EQ(read_file(home.file(cp)), bomb);
    EXPECT_FALSE(fs::exists(home.backup(cp)));

    // The same in the runner's or the system's defaults: the game still reads, without them.
    write_file(home.inst.config_dir / "system.yml", bomb);
    // Finishing within the limit is the whole check here; the settings that come back are not
    // compared.
    EXPECT_TRUE(testing_support::finishes_within({.cpu_seconds = 5}, [&] {
        testing_support::DiagCapture log;
        home.state(home.game("system:\n  env:\n    A: b\n"));
        return true;
    }));

    const std::string ordinary = home.game("base: &base\n  MANGOHUD: 1\nsystem:\n  env: *base\n");
    // An alias used once is followed as usual, even while the system defaults beside it are still
    // the unreadable ones.
    EXPECT_EQ(home.stored(ordinary).pre, std::vector<std::string>{"MANGOHUD=1"});
}

// A "," where a node should start made the YAML library read empty documents forever (a
// three-byte file hung the program). Such a file is unreadable, found out at once, and left alone.
TEST(LutrisRead, CommaWhereANodeStartsIsUnreadable) {
    // The comma stands at the start, after a space, a comment, a document marker, an anchor and a
    // list entry: different ways to arrive where a node should begin.
    for (const char* text : {",sy", ",", " ,", "# note\n,", "--- ,", "&a ,", "- a\n,"}) {
        Home home;
        const std::string cp = home.game(text);
        EXPECT_TRUE(testing_support::finishes_within({.cpu_seconds = 5}, [&] {
            auto state = home.state(cp);
            state.options.push_back("dx11");
            const std::string error = error_of([&] { home.save(cp, state); });
            return state.extra_pre.empty() &&
                   error == home.file(cp).string() + " could not be read as Lutris settings, so it was left as it is.";
        })) << text;
        EXPECT_EQ(read_file(home.file(cp)), text);
    }
}

// A full disk while the backup is made: no empty or partial backup, the earlier backup stays
// whole, and the game's file is not written.
TEST(LutrisWrite, ABackupThatCannotBeWrittenStopsTheSave) {
    Home home;
    // Over 4000 bytes, so its backup cannot fit under the limit of 1000 set below, while the new
    // text with "-new" would. The failure therefore comes from the backup, and a writer that
    // ignored it would go on to replace the file.
    const std::string cp = home.game("game:\n  args: " + std::string(4000, 'a') + "\n");
    const std::string before = read_file(home.file(cp));
    auto state = home.state(cp);
    state.extra_post = {"-new"};
    {
        // The limit ends with this block, before the test writes files of its own again.
        testing_support::FileSizeLimit limit(1000);
        EXPECT_THROW(home.save(cp, state), kestrune::Error);
    }
    EXPECT_FALSE(fs::exists(home.backup(cp)));
    EXPECT_EQ(read_file(home.file(cp)), before);
    write_file(home.backup(cp), "the earlier backup");
    {
        testing_support::FileSizeLimit limit(1000);
        EXPECT_THROW(home.save(cp, state), kestrune::Error);
    }
    EXPECT_EQ(read_file(home.backup(cp)), "the earlier backup");
    EXPECT_EQ(read_file(home.file(cp)), before);
    // The failed attempts must not leave their temporary files among the games either.
    EXPECT_EQ(testing_support::list_folder(home.inst.config_dir / "games").find(".tmp-"), std::string::npos);
}

TEST(LutrisWrite, ConfigpathThatIsNoFileNameIsNeverWritten) {
    Home home;
    const std::string cp = "../../escape";
    auto state = home.state(cp);
    EXPECT_TRUE(state.options == std::vector<std::string>{"gamemode"});  // the escaping file was not read
    // An unchanged state has nothing to write, so the name is no error yet; the change added next
    // makes the same save throw.
    EXPECT_FALSE(home.save(cp, state));
    state.options.push_back("dx11");
    EXPECT_THROW(home.save(cp, state), kestrune::Error);
    EXPECT_EQ(read_file(home.dir / ".config/escape.yml"), "system:\n  mangohud: true\n");
}

TEST(LutrisWrite, NewGameFileAndFolder) {
    Home home;
    // Without the folder, the save has to create it as well as the file.
    fs::remove_all(home.inst.config_dir / "games");
    auto state = home.state("brand-new-1");
    state.options.push_back("dx11");
    state.extra_pre.push_back("TZ=UTC");
    ASSERT_TRUE(home.save("brand-new-1", state));
    // GameMode is on in this state too, but as the default it gets no key.
    EXPECT_EQ(read_file(home.file("brand-new-1")), "game:\n  args: -dx11\nsystem:\n  env:\n    TZ: UTC\n");
    // There was no earlier text to keep.
    EXPECT_FALSE(fs::exists(home.backup("brand-new-1")));
}

}  // namespace test_settings
