/*
 * Checks the code that finds Heroic's folder, lists its games, reads play times and settings,
 * finds pictures, builds launch addresses and asks a running Heroic to close. The file tests build
 * a home or a bare root in a temporary folder and pass it in; the find_root test points HOME there
 * instead. The process tests replace /proc with a made-up table. The closing test lists real child
 * processes in that table, because the signals it checks are real.
 */
#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"
#include "kestrune/heroic/heroic.h"
#include "support/diag_capture.h"
#include "support/heroic_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_back_end {

namespace heroic = kestrune::heroic;
namespace fs = std::filesystem;
using testing_support::make_heroic_home;
using testing_support::DiagCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_heroic_game_config;

namespace {

// Returns a pointer into the given list, valid as long as the list lives and is not changed, or
// null when the name is absent. The first match wins if two stores use the same name.
const heroic::Game* find_game(const std::vector<heroic::Game>& games, const std::string& app) {
    for (const auto& g : games) {
        if (g.app_name == app) return &g;
    }
    return nullptr;
}

}  // namespace

TEST(HeroicRoot, PlainFolderWinsWhenItHasAMarker) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    EXPECT_FALSE(heroic::find_root());

    const fs::path flatpak = home / ".var/app/com.heroicgameslauncher.hgl/config/heroic";
    // One marker folder is enough for the Flatpak location to count.
    fs::create_directories(flatpak / "GamesConfig");
    EXPECT_EQ(heroic::find_root(), flatpak);

    // A plain folder without any marker entry does not count.
    fs::create_directories(home / ".config/heroic/logs");
    EXPECT_EQ(heroic::find_root(), flatpak);

    struct Marker {
        const char* path;
        bool folder;
    };
    for (const Marker& marker : {Marker{"GamesConfig", true}, Marker{"config.json", false}, Marker{"store_cache", true}}) {
        // Clears the plain folder in each round, so the marker of the round before cannot make
        // this one pass.
        fs::remove_all(home / ".config/heroic");
        if (marker.folder) {
            fs::create_directories(home / ".config/heroic" / marker.path);
        } else {
            write_file(home / ".config/heroic" / marker.path, "{}");
        }
        // The Flatpak folder still has its marker, so this shows both that the single entry is
        // enough and that the plain folder goes first.
        EXPECT_EQ(heroic::find_root(), home / ".config/heroic") << marker.path;
    }
}

TEST(HeroicList, GamesFromEveryStoreInOrder) {
    TempDir home;
    const fs::path root = make_heroic_home(home.path());
    const auto games = heroic::list_games(root);

    std::vector<std::string> order;
    // Joins store and name, so a game listed under the wrong store shows up as well as a wrong
    // order.
    for (const auto& g : games) order.push_back(g.runner + ":" + g.app_name);
    EXPECT_EQ(order, (std::vector<std::string>{"legendary:Fortnite", "legendary:Sugar", "gog:1207664663",
                                               "gog:1423049311", "nile:amzn1.adg.product.aaaa",
                                               "nile:amzn1.adg.product.bbbb", "sideload:SL1", "sideload:SL4"}));

    struct Expect {
        const char* app;
        const char* title;
        const char* platform;
        const char* path;
        const char* cover;
        const char* hero;
    };
    const Expect expected[] = {
        {"Fortnite", "Fortnite Battle Royale", "windows", "/games/Epic/Fortnite", "https://cdn.example/fn_override.jpg",
         "https://cdn.example/fn_bg.jpg"},
        {"Sugar", "Sugar Rush", "mac", "/games/Epic/Sugar", "", ""},
        {"1207664663", "The Witcher 3: Wild Hunt", "windows", "/games/GOG/The Witcher 3",
         "https://images.gog.example/w3_sq.jpg", "https://images.gog.example/w3_cover.jpg"},
        {"1423049311", "Stardew Valley", "linux", "/games/GOG/Stardew Valley/", "", ""},
        {"amzn1.adg.product.aaaa", "Quake", "windows", "/games/Amazon/Quake", "", "https://amazon.example/q.jpg"},
        {"amzn1.adg.product.bbbb", "Other Game", "windows", "/games/Amazon/Other Game", "", ""},
        {"SL1", "My Tool", "windows", "/games/tool/tool.exe", "file:///games/tool/cover.png",
         "https://example.org/tool.jpg"},
        {"SL4", "SL4", "linux", "/games/native/run.sh", "", ""},
    };
    for (const auto& e : expected) {
        const auto* g = find_game(games, e.app);
        // Stops the test before a missing game is read through a null pointer.
        ASSERT_NE(g, nullptr) << e.app;
        EXPECT_EQ(g->title, e.title) << e.app;
        EXPECT_EQ(g->platform, e.platform) << e.app;
        EXPECT_EQ(g->install_path, e.path) << e.app;
        // at() throws on a missing key, so both picture keys must be there for a game without
        // pictures too, holding an empty string.
        EXPECT_EQ(g->art.at("cover"), e.cover) << e.app;
        EXPECT_EQ(g->art.at("hero"), e.hero) << e.app;
    }
}

TEST(HeroicList, MissingAndBrokenFilesListNothing) {
    TempDir tmp;
    EXPECT_TRUE(heroic::list_games(tmp.path()).empty());
    // The first file is not JSON at all. The other three parse, but hold nothing that can be
    // listed, and none of them may make the listing throw.
    write_file(tmp / "legendaryConfig/legendary/installed.json", "{ not json");
    write_file(tmp / "gog_store/installed.json", R"({"installed": {"not": "a list"}})");
    write_file(tmp / "nile_config/nile/installed.json", R"({"id": "x"})");
    write_file(tmp / "sideload_apps/library.json", "[]");
    EXPECT_TRUE(heroic::list_games(tmp.path()).empty());
}

TEST(HeroicList, AppNameThatIsNoFileNameIsListedWithOneLine) {
    TempDir tmp;
    write_file(tmp / "legendaryConfig/legendary/installed.json",
               R"({"../../escape": {"title": "Escaper", "install_path": "/g"}, "Good": {"title": "Good"}})");
    // Must exist before the listing, since the line is written while the games are read.
    DiagCapture capture;
    const auto games = heroic::list_games(tmp.path());
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].title, "Escaper");
    const std::string lines = capture.text();
    // Two games are listed but one line is written: "Good" is a usable file name and gives no
    // message.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_NE(lines.find("[heroic] Escaper:"), std::string::npos) << lines;
    // The name becomes part of a file path, so one that would lead out of GamesConfig gives no
    // path, whether it climbs with ".." or is absolute.
    EXPECT_FALSE(heroic::config_path(tmp.path(), "../../escape"));
    EXPECT_FALSE(heroic::config_path(tmp.path(), "/etc/passwd"));
    // The length is given because a plain literal would end at the zero byte and leave "a", which
    // is a valid name.
    EXPECT_FALSE(heroic::config_path(tmp.path(), std::string("a\0b", 3)));
    EXPECT_EQ(heroic::config_path(tmp.path(), "Good"), tmp / "GamesConfig/Good.json");
}

TEST(HeroicStats, LastPlayedAndMinutes) {
    TempDir home;
    const fs::path root = make_heroic_home(home.path());
    const auto stats = heroic::play_stats(root);
    EXPECT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats.at("Fortnite").last, 1709294400);  // 2024-03-01 12:00:00 UTC
    EXPECT_EQ(stats.at("Fortnite").minutes, 125);
    // A game can be listed with both values 0; callers must not take an entry as proof that it was
    // played.
    EXPECT_EQ(stats.at("1207664663").last, 0);
    EXPECT_EQ(stats.at("1207664663").minutes, 0);
    EXPECT_EQ(stats.at("SL1").minutes, 7);
    EXPECT_FALSE(stats.count("broken"));
}

TEST(HeroicStats, TimeWithoutZoneIsLocal) {
    TempDir tmp;
    write_file(tmp / "store/timestamp.json", R"({"A": {"lastPlayed": "2024-03-01T12:00:00"}})");
    // Qt reads a time without an offset as local, so the expected value follows the machine's
    // zone. A fixed number would hold in one zone: 12:00 is 1709294400 in UTC but 1709290800 one
    // hour east of it.
    const auto expected = QDateTime::fromString("2024-03-01T12:00:00", Qt::ISODate).toSecsSinceEpoch();
    EXPECT_EQ(heroic::play_stats(tmp.path()).at("A").last, expected);
}

TEST(HeroicSettings, EffectiveSettingsLayerDefaultsGlobalAndGame) {
    TempDir home;
    const fs::path root = make_heroic_home(home.path());
    write_heroic_game_config(root, "Fortnite", R"({
      "showMangohud": true, "useGameMode": null, "launcherArgs": "-nosplash",
      "gamescope": {"enableLimiter": true, "fpsLimiter": "60"}})");

    // The layers are built-in defaults, then the global settings, then the game's own. A null in a
    // layer leaves the value from below in place.
    const auto s = heroic::effective_settings(root, "Fortnite");
    EXPECT_EQ(s["useGameMode"], true);          // global; the game's null does not count
    EXPECT_EQ(s["showMangohud"], true);         // game over global null
    EXPECT_EQ(s["launcherArgs"], "-nosplash");  // game
    EXPECT_EQ(s["enableWineWayland"], false);   // built-in default
    EXPECT_EQ(s["checkForUpdatesOnStartup"], true);
    EXPECT_EQ(s["wineVersion"]["name"], "Wine Default");
    // The game's gamescope replaced the global one whole, then defaults fill every member.
    const auto& gs = s["gamescope"];
    EXPECT_EQ(gs["enableLimiter"], true);
    // The limit stays text as it was written and is not turned into a number.
    EXPECT_EQ(gs["fpsLimiter"], "60");
    // The global settings have true here, as the last check of this test shows. False proves that
    // nothing from the global gamescope object is mixed into the game's.
    EXPECT_EQ(gs["enableForceGrabCursor"], false);
    EXPECT_EQ(gs["enableUpscaling"], false);
    EXPECT_EQ(gs["windowType"], "fullscreen");
    EXPECT_EQ(gs["upscaleMethod"], "fsr");
    // The game's two members are names the defaults have as well, so filling up must end at
    // exactly the default count, with nothing missing and nothing extra.
    EXPECT_EQ(gs.size(), heroic::DEFAULTS["gamescope"].size());

    // Without a game file the global gamescope member is completed.
    EXPECT_EQ(heroic::effective_settings(root, "Sugar")["gamescope"]["enableForceGrabCursor"], true);
}

TEST(HeroicSettings, BrokenGameFileReadsAsNoOwnSettings) {
    TempDir home;
    const fs::path root = make_heroic_home(home.path());
    // The text breaks off in the middle of true, as after an interrupted write. The value must not
    // be guessed from the part that is there.
    write_file(root / "GamesConfig/Fortnite.json", "{\"Fortnite\": {\"showMangohud\": tru");
    EXPECT_EQ(heroic::effective_settings(root, "Fortnite")["showMangohud"], false);
    // This one is valid JSON, but the game's entry is a list where an object is needed, so the
    // global value shows through.
    write_file(root / "GamesConfig/Fortnite.json", R"({"Fortnite": ["not", "an", "object"]})");
    EXPECT_EQ(heroic::effective_settings(root, "Fortnite")["useGameMode"], true);
}

TEST(HeroicArt, CachedImages) {
    TempDir home;
    const fs::path root = make_heroic_home(home.path());
    const std::string address = "https://cdn.example/fn_square.jpg";
    EXPECT_FALSE(heroic::cached_image(root, ""));
    EXPECT_FALSE(heroic::cached_image(root, address));
    // A cached picture is named by the SHA-256 of its full address, without an extension, so the
    // same address leads to the same file.
    const fs::path cached = root / "images-cache" / kestrune::base::files::sha256_hex(address);
    write_file(cached, "");
    EXPECT_FALSE(heroic::cached_image(root, address));  // empty files do not count
    write_file(cached, "JPEG");
    EXPECT_EQ(heroic::cached_image(root, address), cached);

    const fs::path local = write_file(home / "cover.png", "PNG");
    EXPECT_EQ(heroic::cached_image(root, "file://" + local.string()), local);
    EXPECT_EQ(heroic::cached_image(root, local.string()), local);
    EXPECT_FALSE(heroic::cached_image(root, "file://" + (home / "missing.png").string()));
}

TEST(HeroicLaunch, AppNameIsPercentEncoded) {
    EXPECT_EQ(heroic::launch_url("gog", "1423049311"), "heroic://launch?appName=1423049311&runner=gog");
    // A bare "&" would end the appName value early and cut the name to "My Game ", so it must
    // become %26.
    EXPECT_EQ(heroic::launch_url("sideload", "My Game & Co"),
              "heroic://launch?appName=My%20Game%20%26%20Co&runner=sideload");
    // Slash, hyphen, underscore, dot and tilde stay as they are.
    EXPECT_EQ(heroic::launch_url("legendary", "a/b-c_d.e~f"), "heroic://launch?appName=a/b-c_d.e~f&runner=legendary");
}

namespace {

// Writes the two files of one process in the layout of /proc: comm ends with a newline, and in
// stat the parent follows the name in brackets and the state letter. For pid 100, bash and parent
// 1, stat begins "100 (bash) S 1".
void write_proc_entry(const fs::path& proc, long pid, const std::string& comm, long parent) {
    write_file(proc / std::to_string(pid) / "comm", comm + "\n");
    write_file(proc / std::to_string(pid) / "stat",
               std::to_string(pid) + " (" + comm + ") S " + std::to_string(parent) + " 1 1 0 -1");
}

// waitpid with WNOHANG returns 0 while the child still runs. It works for the test's own children
// only, and it collects a child that has ended.
bool alive(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Looks up to 200 times with 10 ms between, about two seconds in all. The call that sees the end
// also collects the child, so asking again for the same pid would wait the full time and return
// false.
bool wait_gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(HeroicProcess, RunningCheckReadsCommNames) {
    TempDir proc;
    EXPECT_FALSE(heroic::is_running(proc.path(), "heroic"));
    write_proc_entry(proc.path(), 100, "bash", 1);
    write_file(proc / "self/comm", "heroic\n");  // not a process number
    write_file(proc / "101/stat", "101 (x) S 1");  // no comm file
    EXPECT_FALSE(heroic::is_running(proc.path(), "heroic"));
    // The capital letter differs from the name asked for, so the comparison ignores case.
    write_proc_entry(proc.path(), 102, "Heroic", 1);
    EXPECT_TRUE(heroic::is_running(proc.path(), "heroic"));
    // A process table that cannot be read means not running, not an error.
    EXPECT_FALSE(heroic::is_running(proc / "missing", "heroic"));
}

TEST(HeroicProcess, CloseSignalsOnlyTheMainProcess) {
    // Stand-in processes listed in a fake process table under a name no real program
    // uses: a main process, a child of it with the same name (as Electron forks them),
    // and an entry whose process no longer exists.
    const char* name = "kestrunefakehl";
    // Starts a real process that can receive a signal. The 30 seconds limit how long it stays if
    // the test stops early.
    const auto spawn = [] {
        const pid_t pid = ::fork();
        // The child turns into sleep. If that fails it leaves with _exit, because returning would
        // run the rest of the test a second time in the child.
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const pid_t main_pid = spawn();
    const pid_t child_pid = spawn();
    // fork returns -1 on failure, and kill with -1 addresses every process the user may signal.
    // The test must therefore stop here before such a value reaches the table or the kill below.
    ASSERT_GT(main_pid, 0);
    ASSERT_GT(child_pid, 0);

    TempDir proc;
    // The parent is the test program, which is not in the table under this name, so this entry
    // counts as the main process.
    write_proc_entry(proc.path(), main_pid, name, ::getpid());
    // In truth both are children of the test, which lets waitpid watch them. Their relation as
    // parent and child exists in the table alone.
    write_proc_entry(proc.path(), child_pid, name, main_pid);
    // This number is above the largest pid Linux hands out, so no real process can be hit by it.
    // Its signal fails, yet the request below succeeds because the one to the main process got
    // through.
    write_proc_entry(proc.path(), 999999999, name, 1);

    EXPECT_TRUE(heroic::request_close(proc.path(), name));
    EXPECT_TRUE(wait_gone(main_pid));
    // Still running although it has the same name: the parent link in stat kept it from being
    // signalled.
    EXPECT_TRUE(alive(child_pid));
    ::kill(child_pid, SIGKILL);
    // Collects the killed child, so it does not remain as a zombie while the other tests run.
    wait_gone(child_pid);

    // Only a process that is gone: no signal got through.
    TempDir stale;
    write_proc_entry(stale.path(), 999999999, name, 1);
    // The running check trusts the table and sends nothing, so the two answers differ: the name is
    // listed, but there is no process to close.
    EXPECT_TRUE(heroic::is_running(stale.path(), name));
    EXPECT_FALSE(heroic::request_close(stale.path(), name));
}

}  // namespace test_back_end
