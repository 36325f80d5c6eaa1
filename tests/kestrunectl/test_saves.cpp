// kestrunectl as several copies of it run at once, or over files another program left in a
// state it should never wait on: every save that exits 0 has landed, a save that could not land
// exits 1 with a sentence naming the file, and hostile files never make a command hang.

#include "kestrune/base/file_lock.h"
#include "kestrune/steam/launch_options.h"
#include "support/home_fixtures.h"
#include "support/programs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <thread>

namespace test_saves {

using namespace testing_support;

namespace {

// Runs kestrunectl with `input` on its standard input, through a file: run_kestrunectl has no
// input of its own.
kestrune::base::process::Result save_with(const fs::path& folder, const std::string& app_id, const std::string& state_json) {
    const fs::path input = folder / ("state-" + app_id + ".json");
    write_file(input, state_json);
    return run_kestrunectl({"save", app_id, input.string()});
}

std::string state_with_post(const std::string& text) { return R"({"extra_post": [")" + text + R"("]})"; }

}  // namespace

// Two kestrunectl processes saving different games of one account at the same moment, over a
// localconfig.vdf of 3,000 games: both exit 0 and both saves are in the file every round.
TEST(ConcurrentProcesses, TwoSavesOfDifferentGamesBothLand) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    std::vector<std::pair<std::string, std::string>> launch = {{"1091500", "gamemoderun %command%"}, {"570", "-novid"}};
    for (int i = 0; i < 3000; ++i) launch.emplace_back(std::to_string(200000 + i), "-game " + std::to_string(i) + " %command%");
    write_localconfig(home.user_config, launch);

    const std::string games[2] = {"1091500", "570"};
    constexpr int ROUNDS = 20;
    int lost = 0, failed = 0;
    std::string first_error;
    for (int round = 0; round < ROUNDS; ++round) {
        kestrune::base::process::Result results[2];
        const std::string marks[2] = {"-r" + std::to_string(round) + "p0", "-r" + std::to_string(round) + "p1"};
        std::thread other([&] { results[1] = save_with(env.root(), games[1], state_with_post(marks[1])); });
        results[0] = save_with(env.root(), games[0], state_with_post(marks[0]));
        other.join();
        const auto strings = kestrune::steam::get_all_launch_options(home.steam_root, ThreeLaunchers::USER);
        for (int p = 0; p < 2; ++p) {
            if (!results[p].ok()) {
                ++failed;
                if (first_error.empty()) first_error = results[p].err;
                continue;
            }
            // Exited 0: the save must be in the file.
            const auto found = strings.find(games[p]);
            if (found == strings.end() || found->second.find(marks[p]) == std::string::npos) ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "saves that exited 0 but were not in the file, in " << ROUNDS << " rounds";
    EXPECT_EQ(failed, 0) << first_error;
    const auto strings = kestrune::steam::get_all_launch_options(home.steam_root, ThreeLaunchers::USER);
    EXPECT_EQ(strings.size(), 3002u);
    EXPECT_EQ(strings.at("202999"), "-game 2999 %command%");
}

// Another writer holds localconfig.vdf past the wait: the save does not land and says so, with
// exit status 1, never 0.
TEST(ConcurrentProcesses, ASaveThatCannotGetTheLockExitsOne) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path file = home.user_config / "localconfig.vdf";
    const std::string before = read_file(file);
    const kestrune::base::files::FileLock held(file);
    const auto result = save_with(env.root(), "570", state_with_post("-blocked"));
    EXPECT_EQ(result.exit_code, 1);
    // The diagnostic lines of the run come first; the error is the last line.
    EXPECT_TRUE(result.err.ends_with("\nkestrunectl: Another Kestrune (a window or kestrunectl) was still writing " + file.string() +
                              " after 5 seconds, so nothing was saved; try again in a moment.\n"))
        << result.err;
    EXPECT_EQ(read_file(file), before);
}

// Files no launcher would leave: localconfig.vdf as a FIFO or a link to /dev/zero, a Heroic
// game file nested 60,000 levels deep, a Lutris game file of nested aliases. `games` lists the
// library without waiting or running away; the bad file's games show their defaults.
TEST(HostileFiles, GamesListsTheLibraryWithoutHanging) {
    const struct {
        const char* name;
        std::function<void(const ThreeLaunchers&)> spoil;
    } cases[] = {
        {"localconfig.vdf is a FIFO",
         [](const ThreeLaunchers& home) {
             fs::remove(home.user_config / "localconfig.vdf");
             ASSERT_EQ(::mkfifo((home.user_config / "localconfig.vdf").c_str(), 0600), 0);
         }},
        {"localconfig.vdf links to /dev/zero",
         [](const ThreeLaunchers& home) {
             fs::remove(home.user_config / "localconfig.vdf");
             fs::create_symlink("/dev/zero", home.user_config / "localconfig.vdf");
         }},
        {"Heroic file nested 60,000 deep",
         [](const ThreeLaunchers& home) {
             write_file(home.heroic_root / "GamesConfig" / "Fortnite.json",
                        "{\"Fortnite\": {\"x\": " + std::string(60000, '[') + std::string(60000, ']') + "}}");
         }},
        {"Lutris alias bomb",
         [](const ThreeLaunchers& home) {
             std::string yaml = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
             for (int i = 1; i <= 9; ++i) {
                 yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
                 for (int k = 0; k < 10; ++k) yaml += (k ? ", *a" : "*a") + std::to_string(i - 1);
                 yaml += "]\n";
             }
             for (const auto& entry : fs::directory_iterator(home.lutris_config / "games")) write_file(entry.path(), yaml);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureEnvironment env;
        const auto home = make_three_launcher_home(env.home());
        c.spoil(home);
        const auto listed = run_kestrunectl({"games"});
        EXPECT_FALSE(listed.timed_out);
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_NE(listed.out.find("Dota 2"), std::string::npos);
    }
}

// A settings file with one typo holds the only record of what the global features put into
// every game: no command runs on the defaults in its place, and none writes over it.
TEST(BrokenSettings, EveryCommandExitsOneNamingTheFile) {
    FixtureEnvironment env;
    make_three_launcher_home(env.home());
    const fs::path file = env.data_dir() / "settings.json";
    const std::string broken = R"({"global": {"frame_limit": "60"}, "injected": {"570": ["DXVK_FRAME_RATE=60"]},})";
    write_file(file, broken);
    const fs::path state = write_file(env.root() / "state.json", "{}");
    const std::vector<std::vector<std::string>> commands = {
        {"global"}, {"global", "frame_limit", "\"off\""}, {"games"}, {"show", "570"}, {"save", "570", state.string()}, {"apply-global"}};
    for (const auto& command : commands) {
        const auto result = run_kestrunectl(command);
        EXPECT_EQ(result.exit_code, 1) << command[0] << ": " << result.out;
        EXPECT_NE(result.err.find("kestrunectl: Kestrune's settings file " + file.string() + " could not be read"), std::string::npos)
            << command[0] << ": " << result.err;
        EXPECT_EQ(read_file(file), broken) << command[0];
    }
    // Kept aside once, however many commands saw it.
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(env.data_dir())) {
        if (entry.path().filename().string().starts_with("settings.json.unreadable-")) ++aside;
    }
    EXPECT_EQ(aside, 1);
}

// add-game takes what it writes into Steam's list of games only when it can be a game: a name
// on one line and the full path of a program file that is there.
TEST(AddGame, RefusesWhatCannotBeAGame) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path program = write_file(env.root() / "Games" / "game.exe", "MZ");
    const fs::path shortcuts = home.user_config / "shortcuts.vdf";
    const std::string before = read_file(shortcuts);
    const struct {
        std::string name;
        std::string path;
        std::string says;
    } cases[] = {
        {"", program.string(), "The game needs a name."},
        {"   ", program.string(), "The game needs a name."},
        {"Two\nLines", program.string(), "The game's name cannot hold line breaks or other control characters."},
        {"Game", "Games/game.exe", "The program must be given with its full path (such as /home/you/Games/game.exe), not Games/game.exe."},
        {"Game", (env.root() / "missing.exe").string(), (env.root() / "missing.exe").string() + " does not exist, so it cannot be added as a game."},
        {"Game", (env.root() / "Games").string(), (env.root() / "Games").string() + " is not a file, so it cannot be added as a game."},
        {"Game", program.string() + "\n", "The program's path cannot hold line breaks or other control characters."},
    };
    for (const auto& c : cases) {
        const auto result = run_kestrunectl({"add-game", c.name, c.path});
        EXPECT_EQ(result.exit_code, 1) << c.name << " " << c.path;
        EXPECT_EQ(result.err, "kestrunectl: " + c.says + "\n") << c.name << " " << c.path;
    }
    EXPECT_EQ(read_file(shortcuts), before);
    const auto added = run_kestrunectl({"add-game", "Game", program.string()});
    EXPECT_EQ(added.exit_code, 0) << added.err;
}

// show says so when the launcher file a game's settings come from could not be read, instead
// of showing an empty launch string as if that were the game's.
TEST(Show, WarnsWhenTheStoredFileCouldNotBeRead) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    write_file(home.user_config / "localconfig.vdf", "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n");
    const auto result = run_kestrunectl({"show", "570"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto shown = nlohmann::json::parse(result.out);
    EXPECT_EQ(shown["current"], "");
    ASSERT_FALSE(shown["warnings"].empty());
    EXPECT_EQ(shown["warnings"][0].get<std::string>().rfind((home.user_config / "localconfig.vdf").string() + " could not be read (", 0), 0u)
        << shown["warnings"];
}

// A Lutris database another program holds locked past our waits is said to be locked, not
// taken for a library without Lutris's games.
TEST(LockedLutris, GamesAndShowSayTheListIsLocked) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open((home.lutris_data / "pga.db").c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"games"}, std::vector<std::string>{"show", "lutris:1"}}) {
        const auto result = run_kestrunectl(command);
        EXPECT_EQ(result.exit_code, 1) << command[0];
        EXPECT_NE(result.err.find("is locked by another program, so Lutris's games could not be listed"), std::string::npos)
            << command[0] << ": " << result.err;
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(run_kestrunectl({"show", "lutris:1"}).exit_code, 0);
}

namespace {

// Starts kestrunectl with `args` and kills it (SIGKILL) after `delay`, or lets it finish when it
// ends first. The exit status does not matter: a killed write is the point.
void run_and_kill(const std::vector<std::string>& args, std::chrono::milliseconds delay) {
    std::vector<std::string> words = {kestrunectl_path().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// How often each of the global layer's own words occurs in every launcher file of the home.
std::map<std::string, std::size_t> layer_words(const ThreeLaunchers& home) {
    static const char* WORDS[] = {"dxvk.maxFrameRate=60", "VKD3D_FRAME_RATE=60", "MANGOHUD_CONFIG", "fps_only"};
    std::map<std::string, std::size_t> out;
    for (const fs::path& folder : {home.user_config, home.heroic_root / "GamesConfig", home.lutris_config / "games"}) {
        std::error_code ec;  // Heroic's folder is made by the first write into it
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            // Backups, and the temporary files a killed write leaves (removed once an hour old),
            // are not what the launcher reads.
            if (!entry.is_regular_file() || name.find("_backup_") != std::string::npos || name.ends_with(".bak") ||
                name.starts_with(".")) {
                continue;
            }
            const std::string text = read_file(entry.path());
            for (const char* word : WORDS) {
                std::size_t at = 0;
                while ((at = text.find(word, at)) != std::string::npos) ++out[name + " " + word], ++at;
            }
        }
    }
    return out;
}

}  // namespace

// Applies and saves killed at every moment, over and over: whatever a kill left, switching
// every global feature off and applying once more takes out all the layer put in.
TEST(KilledWrites, SwitchingEverythingOffLeavesNoTokenBehind) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path state = write_file(env.root() / "state.json", R"({"extra_post": ["-killed"]})");
    const auto before = layer_words(home);
    ASSERT_EQ(run_kestrunectl({"global", "overlay", "\"fps\""}).exit_code, 0);
    for (int round = 0; round < 24; ++round) {
        const bool on = round % 2 == 0;
        run_kestrunectl({"global", "frame_limit", on ? "\"60\"" : "\"off\""});
        const auto delay = std::chrono::milliseconds(20 + (round * 37) % 400);
        if (round % 3 == 2) {
            run_and_kill({"save", round % 2 ? "570" : "heroic:legendary:Fortnite", state.string()}, delay);
        } else {
            run_and_kill({"apply-global"}, delay);
        }
    }
    ASSERT_EQ(run_kestrunectl({"global", "frame_limit", "\"off\""}).exit_code, 0);
    ASSERT_EQ(run_kestrunectl({"global", "overlay", "\"off\""}).exit_code, 0);
    run_kestrunectl({"apply-global"});  // one Lutris game's file lies outside its folder: exit 1
    EXPECT_EQ(layer_words(home), before);
    EXPECT_FALSE(fs::exists(env.data_dir() / "settings.pending.json"));
}

}  // namespace test_saves
