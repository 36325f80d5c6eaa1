/*
 * Checks how the steam functions find a Steam installation on disk and read its libraries, games
 * and accounts, using small fake trees instead of a real Steam. A typical test builds a folder
 * tree in a TempDir, points HOME or PATH at it when the function reads the environment, calls the
 * function and compares the whole result. The data follows one path: a root gives library folders,
 * the folders give manifests, and the manifests give games, install paths and tools. Accounts hang
 * off the same root, through userdata and the login file. Where damaged input matters, a
 * DiagCapture holds the warnings so that their exact text is compared too.
 */
#include "kestrune/steam/steam.h"
#include "support/steam_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <set>

namespace test_library {

namespace kv = kestrune::steam::keyvalues;
namespace steam = kestrune::steam;
namespace fs = std::filesystem;
using testing_support::add_user;
using testing_support::DiagCapture;
using testing_support::make_steam_root;
using testing_support::ScopedEnv;
using testing_support::steam_id64;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_library_folders;
using testing_support::write_loginusers;
using testing_support::write_manifest;

namespace {

// Flattens each game to "id=name", so that one vector comparison covers the ids, the names and the
// order, and a failure prints readable text.
std::vector<std::string> names_of(const std::vector<steam::InstalledGame>& games) {
    std::vector<std::string> out;
    for (const auto& game : games) out.push_back(game.app_id + "=" + game.name);
    return out;
}

// Sets a fixed modification time, so that tests on the newest folder don't depend on how fast the
// folders were created. last_write_time takes a file_clock time, whose epoch may differ from the
// system clock's, hence the conversion from seconds since 1970.
void set_mtime(const fs::path& path, std::chrono::seconds since_epoch) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{since_epoch}));
}

}  // namespace

// ---- Case-insensitive access ---------------------------------------------------------------

TEST(SteamCiGet, ExactMatchWinsElseFirstInFileOrder) {
    // Three keys differ only in letter case, and each holds something different, so the value
    // returned tells which one was picked. "apps" has an exact match in second place and gives
    // "2"; "aPPs" has none, so the first in the file, "Apps", gives "1".
    const auto tree = kv::read_text(R"("Apps" { "x" "1" } "apps" { "x" "2" } "APPS" "3" "other" "4")");
    EXPECT_EQ(steam::ci_get_text(steam::ci_get(tree, "apps"), "x"), "2");
    EXPECT_EQ(steam::ci_get_text(steam::ci_get(tree, "aPPs"), "x"), "1");
    EXPECT_EQ(steam::ci_get_text(tree, "APPS"), "3");
    EXPECT_EQ(steam::ci_get(tree, "missing"), nullptr);
    EXPECT_EQ(steam::ci_get_text(tree, "missing", "fallback"), "fallback");
    // The exact match for "apps" is a block, not text, so the caller's default comes back. The
    // lookup doesn't move on to "APPS", which does hold text.
    EXPECT_EQ(steam::ci_get_text(tree, "apps", "not text"), "not text");
}

TEST(SteamCiGet, NodesThatAreNotBlocksGiveNothing) {
    const auto tree = kv::read_text(R"("a" "text")");
    EXPECT_EQ(steam::ci_get(tree.find("a"), "x"), nullptr);
    // A failed lookup returns a null Value pointer, so null has to be accepted as input. That is
    // what lets calls be nested, as in ci_get_text(ci_get(...), "x"), without a check in between.
    EXPECT_EQ(steam::ci_get(static_cast<const kv::Value*>(nullptr), "x"), nullptr);
    EXPECT_EQ(steam::ci_get_path(tree, {"a", "x"}), nullptr);
}

TEST(SteamCiGet, PathWalksEveryStepCaseInsensitively) {
    // The tree is not const here, because the second half of the test needs ci_get_path to hand
    // out a pointer it can write through.
    auto tree = kv::read_text(R"("UserLocalConfigStore" { "software" { "Valve" { "STEAM" { "Apps" { "10" { "launchoptions" "-x" } } } } } })");
    const kv::Value* apps = steam::ci_get_path(tree, {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"});
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(steam::ci_get_text(steam::ci_get(apps, "10"), "LaunchOptions"), "-x");
    // The walk stops at the first step that isn't found: "Nope" is missing, so "Valve" is not
    // looked for elsewhere in the tree.
    EXPECT_EQ(steam::ci_get_path(tree, {"UserLocalConfigStore", "Nope", "Valve"}), nullptr);

    kv::Value* writable = steam::ci_get_path(tree, {"userlocalconfigstore", "software"});
    ASSERT_NE(writable, nullptr);
    // The pointer must refer to the node inside the tree and not to a copy. The new key is
    // therefore read back through a fresh lookup from the top, spelled in another case.
    writable->as_block()->set("added", "1");
    EXPECT_EQ(steam::ci_get_text(steam::ci_get_path(tree, {"UserLocalConfigStore", "Software"}), "added"), "1");
}

// ---- Root, flavour and shutdown ------------------------------------------------------------

TEST(SteamRoot, EachCandidateIsFoundWithItsFlavour) {
    // One row per candidate. The index is used both in STEAM_CANDIDATES, for the trace text, and
    // in steam_candidates(home), for the expanded path, so the two lists must keep the same order.
    struct Case {
        std::size_t index;
        const char* flavour;
        std::vector<std::string> shutdown;
    };
    // Index 8 has no row: it is the absolute path /usr/share/steam, which a temporary home can't
    // stand in for. Its flavour is checked after the loop on the bare path. Inserting or moving a
    // candidate shifts these numbers.
    const Case cases[] = {
        {0, "native", {"steam", "-shutdown"}},
        {1, "native", {"steam", "-shutdown"}},
        {2, "native", {"steam", "-shutdown"}},
        {3, "flatpak", {"flatpak", "run", "com.valvesoftware.Steam", "-shutdown"}},
        {4, "flatpak", {"flatpak", "run", "com.valvesoftware.Steam", "-shutdown"}},
        {5, "snap", {"snap", "run", "steam", "-shutdown"}},
        {6, "snap", {"snap", "run", "steam", "-shutdown"}},
        {7, "snap", {"snap", "run", "steam", "-shutdown"}},  // the hidden-folder layout
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(steam::STEAM_CANDIDATES[c.index]));
        // A new home for each row leaves only one candidate in place. With a shared home, a root
        // made for an earlier row would be found first and hide the one under test.
        TempDir home;
        ScopedEnv env("HOME", home.path().c_str());
        const fs::path expected = steam::steam_candidates(home.path())[c.index];
        make_steam_root(expected);
        const auto root = steam::find_steam_root();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->string(), expected.string());
        EXPECT_EQ(steam::steam_flavour(root), c.flavour);
        EXPECT_EQ(steam::shutdown_command(root), c.shutdown);
    }
    EXPECT_EQ(steam::steam_flavour(fs::path("/usr/share/steam")), "native");
    // With no root at all the answer is still "native", and the shutdown command is the plain
    // steam one, so callers can pass on the result of find_steam_root without checking it.
    EXPECT_EQ(steam::steam_flavour(std::nullopt), "native");
    EXPECT_EQ(steam::shutdown_command(std::nullopt), (std::vector<std::string>{"steam", "-shutdown"}));
}

// The list is built from the home path alone: nothing is created on disk, and all nine entries are
// still returned. The order matters because find_steam_root takes the first match.
TEST(SteamRoot, CandidatesExpandTheHomeFolder) {
    const auto candidates = steam::steam_candidates("/home/u");
    ASSERT_EQ(candidates.size(), 9u);
    EXPECT_EQ(candidates[0], "/home/u/.steam/steam");
    EXPECT_EQ(candidates[3], "/home/u/.var/app/com.valvesoftware.Steam/.local/share/Steam");
    EXPECT_EQ(candidates[7], "/home/u/.snap/data/steam/common/.local/share/Steam");
    EXPECT_EQ(candidates[8], "/usr/share/steam");
}

// Both the real folder and the link to it are usable roots. The link is candidate 0, so it wins,
// and the path comes back as the link is spelled; resolving it would give .local/share/Steam
// instead.
TEST(SteamRoot, FirstCandidateWinsAndLinksAreNotResolved) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    make_steam_root(home / ".local/share/Steam");
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    EXPECT_EQ(steam::find_steam_root(), home / ".steam/steam");
}

TEST(SteamRoot, FallsBackToTheRootLinkThenToNothing) {
    // The system-wide candidate doesn't depend on HOME, so on a machine that has it the search
    // would find a root where this test expects none.
    if (fs::exists("/usr/share/steam/steamapps")) GTEST_SKIP() << "this machine has a system-wide Steam";
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    fs::create_directories(home / ".steam");
    fs::create_directories(home / ".local/share/Steam");  // no steamapps: not a root
    EXPECT_EQ(steam::find_steam_root(), std::nullopt);

    // The real folder lies at a place of the test's own choosing, so the search can reach it only
    // through .steam/root. The result again keeps the link's path.
    make_steam_root(home / "elsewhere/Steam");
    fs::create_directory_symlink(home / "elsewhere/Steam", home / ".steam/root");
    EXPECT_EQ(steam::find_steam_root(), home / ".steam/root");
}

// ---- Running check ---------------------------------------------------------------------------

TEST(SteamRunning, AsksPgrepForAProcessNamedExactlySteam) {
    TempDir bin;
    // Exit code 0 is pgrep's way of saying that a process matched, and 1 that none did.
    for (const auto& [exit_code, expected] : {std::pair{0, true}, std::pair{1, false}}) {
        // The fake pgrep accepts exactly the two arguments "-x steam". The tests are chained with
        // &&, so any mismatch falls through to exit 9. The round that expects true therefore also
        // proves how pgrep was called.
        write_file(bin / "pgrep", "#!/bin/sh\n[ \"$1\" = -x ] && [ \"$2\" = steam ] && [ $# -eq 2 ] || exit 9\nexit " +
                                      std::to_string(exit_code) + "\n");
        fs::permissions(bin / "pgrep", fs::perms::owner_all);
        // PATH holds nothing but the fake. The script still runs, because /bin/sh is given in full
        // and the shell has [ and exit built in. The process folder passed below doesn't exist, so
        // a true answer can only come from pgrep.
        ScopedEnv path("PATH", bin.path().c_str());
        EXPECT_EQ(steam::is_steam_running("/nonexistent"), expected);
    }
}

TEST(SteamRunning, ReadsProcItselfWhenPgrepIsMissing) {
    TempDir empty_bin, proc;
    // An empty folder as PATH means pgrep can't be found, which forces the reading of the process
    // folder given as argument.
    ScopedEnv path("PATH", empty_bin.path().c_str());
    write_file(proc / "1/comm", "systemd\n");
    // The name must match as a whole: "steamwebhelper" begins with "steam" but doesn't count.
    write_file(proc / "40/comm", "steamwebhelper\n");
    write_file(proc / "self/comm", "steam\n");  // not a pid
    fs::create_directories(proc / "41");        // no comm: skipped
    EXPECT_FALSE(steam::is_steam_running(proc.path()));
    // The space in front and the space and newline behind are trimmed before the comparison. The
    // kernel ends comm with a newline, so an untrimmed comparison would not match a real process.
    write_file(proc / "77/comm", " steam \n");
    EXPECT_TRUE(steam::is_steam_running(proc.path()));
    EXPECT_FALSE(steam::is_steam_running(proc / "missing"));
}

// ---- Library folders -------------------------------------------------------------------------

TEST(SteamLibraries, OldAndNewLayoutsGiveTheSameList) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    make_steam_root(dir / "games1");
    make_steam_root(dir / "games2");
    // The root's own steamapps comes first, then the others in file order. The file names the root
    // as well, yet it is expected once.
    const std::vector<std::string> expected = {(root / "steamapps").string(), (dir / "games1/steamapps").string(),
                                               (dir / "games2/steamapps").string()};
    for (const bool old_layout : {false, true}) {
        SCOPED_TRACE(old_layout ? "old" : "new");
        write_library_folders(root, {root.string(), (dir / "games1").string(), (dir / "games2").string()}, old_layout);
        EXPECT_EQ(steam::find_library_folders(root), expected);
    }
}

TEST(SteamLibraries, MissingFoldersDuplicatesAndEmptyPathsAreLeftOut) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    make_steam_root(dir / "games");
    // Five entries shrink to two results: "gone" isn't on disk, the second "games" repeats the
    // first, and the empty path is dropped. None of them stops the entries after it from being
    // read.
    write_library_folders(root, {root.string(), (dir / "gone").string(), (dir / "games").string(), (dir / "games").string(),
                                 ""});
    EXPECT_EQ(steam::find_library_folders(root),
              (std::vector<std::string>{(root / "steamapps").string(), (dir / "games/steamapps").string()}));
}

// The root reached through ~/.steam/steam and the entry naming its target are one folder: its
// manifests are read once.
TEST(SteamLibraries, OneFolderReachedThroughALinkCountsOnce) {
    TempDir home;
    make_steam_root(home / ".local/share/Steam");
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    const fs::path root = home / ".steam/steam";
    make_steam_root(home / "games");
    fs::create_directory_symlink(home / "games", home / "games-link");
    write_library_folders(home / ".local/share/Steam",
                          {(home / ".local/share/Steam").string(), (home / "games").string(), (home / "games-link").string()});
    write_manifest(home / ".local/share/Steam/steamapps", "10", "Game", "4");

    const auto libraries = steam::find_library_folders(root);
    // When two paths lead to the same folder, the first spelling seen is kept. The root was passed
    // in as the link, so its result has .steam/steam in it, and "games" comes before "games-link"
    // in the file.
    EXPECT_EQ(libraries, (std::vector<std::string>{(root / "steamapps").string(), (home / "games/steamapps").string()}));
    EXPECT_EQ(names_of(steam::get_installed_games(libraries)), (std::vector<std::string>{"10=Game"}));
}

// Steam accepts any letter case for steamapps and for the library paths it wrote down.
TEST(SteamLibraries, LetterCaseIsMatchedAgainstTheDisk) {
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    const fs::path root = home / ".local/share/Steam";
    fs::create_directories(root / "SteamApps");
    fs::create_directories(home / "Games/Library/steamapps");
    fs::create_directories(home / "Other/SteamApps");
    // Entry 1 differs from the disk in two parts of its path, entry 2 in one, and entry 3 matches
    // nothing in any case and is left out. The expected results carry the spelling found on disk,
    // which later file access needs on a case-sensitive file system.
    write_file(root / "SteamApps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"0\"\t{ \"path\" \"" + root.string() + "\" }\n\t\"1\"\t{ \"path\" \"" +
                   (home / "games/library").string() + "\" }\n\t\"2\"\t{ \"path\" \"" + (home / "OTHER").string() +
                   "\" }\n\t\"3\"\t{ \"path\" \"" + (home / "nowhere/Else").string() + "\" }\n}\n");
    write_manifest(root / "SteamApps", "10", "Game", "4", "Game");
    write_manifest(home / "Games/Library/steamapps", "20", "Other game", "4");

    EXPECT_EQ(steam::find_steam_root(), root);
    const auto libraries = steam::find_library_folders(root);
    EXPECT_EQ(libraries, (std::vector<std::string>{(root / "SteamApps").string(), (home / "Games/Library/steamapps").string(),
                                                   (home / "Other/SteamApps").string()}));
    EXPECT_EQ(names_of(steam::get_installed_games(libraries)), (std::vector<std::string>{"10=Game", "20=Other game"}));
    EXPECT_EQ(steam::get_install_paths(libraries).at("10"), (root / "SteamApps/common/Game").string());
}

// The root's library comes from the argument and not from libraryfolders.vdf, so it is listed even
// when there is no such file.
TEST(SteamLibraries, WithoutTheFileOnlyTheRootIsListed) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    EXPECT_EQ(steam::find_library_folders(root), (std::vector<std::string>{(root / "steamapps").string()}));
}

TEST(SteamLibraries, ADamagedFileIsLoggedAndTheRootKept) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    write_file(root / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/x\n");
    DiagCapture log;
    EXPECT_EQ(steam::find_library_folders(root), (std::vector<std::string>{(root / "steamapps").string()}));
    EXPECT_EQ(log.text(), "[steam_utils] Warning: could not parse libraryfolders.vdf: line 5: quoted text is not closed\n");
}

// ---- Installed games -------------------------------------------------------------------------

TEST(SteamGames, OnlyFullyInstalledGamesAreListedByNameIgnoringCase) {
    TempDir dir;
    const fs::path library = make_steam_root(dir / "Steam") / "steamapps";
    // The flag value 4 is what decides, tested as a bit and not by equality: 6 is 4 + 2 and 1030
    // is 1024 + 4 + 2, so both count as installed, while 2 and 1026 (1024 + 2) lack it.
    write_manifest(library, "1", "zeta", "4");
    write_manifest(library, "2", "Downloading", "2");
    write_manifest(library, "3", "Alpha", "6");
    // An empty name is replaced by "Unknown (4)", where 4 is the app id and not the flags. The
    // game is sorted under that replacement, between "beta" and "zeta".
    write_manifest(library, "4", "", "4");
    write_manifest(library, "5", "beta", "1030");
    write_manifest(library, "6", "Updating", "1026");
    // Files that don't fit the appmanifest_<id>.acf pattern are passed over without a warning, as
    // the empty log shows.
    write_file(library / "appmanifest_7.acf.bak", "not a manifest");
    write_file(library / "notes.txt", "");
    DiagCapture log;
    EXPECT_EQ(names_of(steam::get_installed_games({library.string()})),
              (std::vector<std::string>{"3=Alpha", "5=beta", "4=Unknown (4)", "1=zeta"}));
    EXPECT_EQ(log.text(), "");
}

// Older manifests keep the name only under UserConfig; the top-level name wins when both exist.
TEST(SteamGames, TheNameFallsBackToUserConfig) {
    TempDir dir;
    const fs::path library = make_steam_root(dir / "Steam") / "steamapps";
    write_file(library / "appmanifest_107.acf",
               "\"AppState\"\n{\n\t\"appid\"\t\"107\"\n\t\"StateFlags\"\t\"4\"\n\t\"UserConfig\"\n\t{\n\t\t\"name\"\t\"Old Game\"\n\t}\n}\n");
    // This manifest and the next hold no "appid" key, yet 108 and 109 are expected, so the id can
    // be taken from the file name.
    write_file(library / "appmanifest_108.acf",
               "\"AppState\" { \"name\" \"Top\" \"StateFlags\" \"4\" \"userconfig\" { \"NAME\" \"Nested\" } }");
    write_file(library / "appmanifest_109.acf", "\"AppState\" { \"StateFlags\" \"4\" \"UserConfig\" { \"language\" \"english\" } }");
    EXPECT_EQ(names_of(steam::get_installed_games({library.string()})),
              (std::vector<std::string>{"107=Old Game", "108=Top", "109=Unknown (109)"}));
}

// "Same" and "same" are equal once case is ignored, so the first library's game stays ahead, even
// though id 10 would sort before 20. App 30 is in both libraries but listed once, with the later
// name, and sorted by that name: "New name" comes before "Same".
TEST(SteamGames, EqualNamesKeepLibraryOrderAndALaterManifestRenames) {
    TempDir dir;
    const fs::path first = make_steam_root(dir / "a") / "steamapps";
    const fs::path second = make_steam_root(dir / "b") / "steamapps";
    write_manifest(first, "20", "Same", "4");
    write_manifest(first, "30", "Old name", "4");
    write_manifest(second, "10", "same", "4");
    write_manifest(second, "30", "New name", "4");
    EXPECT_EQ(names_of(steam::get_installed_games({first.string(), second.string()})),
              (std::vector<std::string>{"30=New name", "20=Same", "10=same"}));
}

TEST(SteamGames, BrokenManifestsAreSkippedWithAWarning) {
    TempDir dir;
    const fs::path library = make_steam_root(dir / "Steam") / "steamapps";
    write_manifest(library, "1", "Good", "4");
    // Flags that aren't a number make the whole manifest unusable. The game is dropped with a
    // warning and not treated as having no flags.
    write_manifest(library, "2", "Bad flags", "four");
    write_file(library / "appmanifest_3.acf", "\"AppState\"\n{\n");
    write_file(library / "appmanifest_4.acf", "\"appstate\" { \"NAME\" \"Lower case keys\" \"stateflags\" \"4\" }");
    DiagCapture log;
    // The missing library folder adds neither a game nor a warning; the expected log holds lines
    // for manifests 2 and 3 only.
    EXPECT_EQ(names_of(steam::get_installed_games({library.string(), (dir / "missing").string()})),
              (std::vector<std::string>{"1=Good", "4=Lower case keys"}));
    EXPECT_EQ(log.text(),
              "[steam_utils] Warning: could not parse appmanifest_2.acf: StateFlags \"four\" is not a number\n"
              "[steam_utils] Warning: could not parse appmanifest_3.acf: line 3: the file ends before the block "
              "opened on line 2 is closed\n");
}

// App 10 has flags 2, so it wouldn't be listed as a game, but it still gets a path. App 20 is in
// both libraries, and the second one's "Other Copy" replaces the first.
TEST(SteamGames, InstallPathsIgnoreFlagsAndTheLastLibraryWins) {
    TempDir dir;
    const fs::path first = make_steam_root(dir / "a") / "steamapps";
    const fs::path second = make_steam_root(dir / "b") / "steamapps";
    write_manifest(first, "10", "Game", "2", "Game Folder");
    write_manifest(first, "20", "Other", "4", "Other");
    write_manifest(second, "20", "Other", "4", "Other Copy");
    write_manifest(second, "30", "No folder", "4");
    // A folder name must stay below common. This one climbs out of it, and the absolute one after
    // it would replace the whole path, since joining paths with / discards the left side when the
    // right side is absolute. Both apps are left out.
    write_manifest(second, "40", "Escaping", "4", "../../etc");
    write_manifest(second, "50", "Absolute", "4", "/etc");
    write_file(second / "appmanifest_60.acf", "broken {");
    DiagCapture log;
    EXPECT_EQ(steam::get_install_paths({first.string(), second.string()}),
              (std::map<std::string, std::string>{{"10", (first / "common/Game Folder").string()},
                                                  {"20", (second / "common/Other Copy").string()}}));
    // The broken manifest 60 is skipped silently here, whereas get_installed_games writes a
    // warning for such a file.
    EXPECT_EQ(log.text(), "");
}

// Steam's runtimes and compatibility tools carry a toolmanifest.vdf in their install folder;
// the folder that counts is the one the install paths name, so the last library wins here too.
TEST(SteamGames, ToolsAreTheAppsWhoseInstallFolderHoldsAToolManifest) {
    TempDir dir;
    const fs::path first = make_steam_root(dir / "a") / "steamapps";
    const fs::path second = make_steam_root(dir / "b") / "steamapps";
    write_manifest(first, "10", "Proton 9.0", "4", "Proton 9.0");
    write_file(first / "common/Proton 9.0/toolmanifest.vdf", "\"manifest\" {}");
    write_manifest(first, "20", "Game", "4", "Game");
    fs::create_directories(first / "common/Game");
    write_manifest(first, "30", "Moved tool", "4", "Tool");
    write_file(first / "common/Tool/toolmanifest.vdf", "\"manifest\" {}");
    // This later copy decides for app 30. Its folder has no tool manifest, so the app isn't a
    // tool, whatever the first library's folder holds.
    write_manifest(second, "30", "Moved tool", "4", "Tool");  // no toolmanifest.vdf in this copy
    write_manifest(second, "40", "Tool by link", "4", "Linked");
    write_file(dir / "elsewhere/toolmanifest.vdf", "\"manifest\" {}");
    fs::create_directories(second / "common");
    // A link placed inside common is followed, so app 40 counts as a tool although the files lie
    // outside the library.
    fs::create_directory_symlink(dir / "elsewhere", second / "common/Linked");
    write_manifest(second, "50", "Escaping", "4", "../../elsewhere");

    // The second argument is the number of threads.
    const steam::ManifestScan scan = steam::scan_manifests({first.string(), second.string()}, 1);
    EXPECT_EQ(scan.tools, (std::set<std::string>{"10", "40"}));
}

// Manifests read on two threads give the games, the install paths and every warning line of
// a plain one-thread scan, in the same order: the threads only read and parse, the lines are
// written while the results are gathered in file order.
TEST(SteamGames, AThreadedScanMatchesAPlainOneLineForLine) {
    TempDir dir;
    const fs::path first = make_steam_root(dir / "a") / "steamapps";
    const fs::path second = make_steam_root(dir / "b") / "steamapps";
    // The branches are tried in order, so i = 0, which divides by 17, 23 and 29 alike, becomes a
    // broken file. In all there are 9 broken files, 6 with bad flags and 5 folders, which leaves
    // 130 proper manifests. Of those, 26 have flags "2" because i divides by 5, so 104 games are
    // installed.
    for (int i = 0; i < 150; ++i) {
        const fs::path& library = i % 3 ? first : second;
        const std::string id = std::to_string(100 + i);
        if (i % 17 == 0) {
            write_file(library / ("appmanifest_" + id + ".acf"), "\"AppState\"\n{\n");
        } else if (i % 23 == 0) {
            write_manifest(library, id, "Bad flags " + id, "x" + id);
        } else if (i % 29 == 0) {
            fs::create_directories(library / ("appmanifest_" + id + ".acf"));  // a folder: not a manifest
        } else {
            // Names repeat every 40 steps, as with i = 2 and i = 42, so the order of games with
            // equal names is compared between the two scans as well.
            write_manifest(library, id, "Game " + std::to_string(i % 40), i % 5 ? "4" : "2", "Folder" + id);
        }
    }
    // App 101 was already written to the first library (i = 1), so the threaded scan must also let
    // the later library win.
    write_manifest(second, "101", "Renamed in the second library", "4", "Elsewhere");
    const std::vector<std::string> libraries = {first.string(), second.string()};

    steam::ManifestScan plain;
    std::string plain_log;
    {
        // The inner block ends this capture before the next one begins, which keeps the two logs
        // apart.
        DiagCapture log;
        plain = steam::scan_manifests(libraries, 1);
        plain_log = log.text();
    }
    DiagCapture log;
    const steam::ManifestScan threaded = steam::scan_manifests(libraries, 2);
    EXPECT_EQ(threaded.games, plain.games);
    EXPECT_EQ(threaded.install_paths, plain.install_paths);
    EXPECT_EQ(threaded.tools, plain.tools);
    // Read before the older calls below, because get_installed_games writes its own warnings while
    // this capture is still active.
    EXPECT_EQ(log.text(), plain_log);
    // Guards against two scans that agree only because both found little or nothing. The two
    // checks after it do the same for the log: i = 17 gives the broken file 117, and i = 23 the
    // bad flags of 123.
    EXPECT_GT(plain.games.size(), 90u);
    EXPECT_NE(plain_log.find("appmanifest_117.acf: line 3"), std::string::npos);
    EXPECT_NE(plain_log.find("appmanifest_123.acf: StateFlags \"x123\" is not a number"), std::string::npos);
    // The same as the two older calls give.
    EXPECT_EQ(plain.games, steam::get_installed_games(libraries));
    EXPECT_EQ(plain.install_paths, steam::get_install_paths(libraries));
}

// ---- Accounts --------------------------------------------------------------------------------

TEST(SteamUsers, OnlyNumberedFoldersOtherThanZeroAreUsers) {
    // A root without users gives an empty list and no error. Folder 222 is made before 111, yet
    // the result is in ascending order, which directory reading alone doesn't promise.
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    EXPECT_TRUE(steam::find_user_ids(root).empty());
    add_user(root, "0");
    add_user(root, "ac");
    add_user(root, "222");
    add_user(root, "111");
    write_file(root / "userdata/333", "a file, not a folder");
    EXPECT_EQ(steam::find_user_ids(root), (std::vector<std::string>{"111", "222"}));
}

TEST(SteamUsers, TheMostRecentLoginWinsWhateverItsKeyCase) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    add_user(root, "111");
    add_user(root, "222");
    // Makes 111 the newer folder, with a time in 2033, so that falling back to folder times would
    // give 111. The answer 222 can then only come from the login file.
    set_mtime(root / "userdata/111", std::chrono::seconds(2000000000));
    write_loginusers(root, {{steam_id64(111), false}, {steam_id64(222), true}}, "mostrecent");
    EXPECT_EQ(steam::find_active_user_id(root), "222");
}

TEST(SteamUsers, AMostRecentUserWithoutFolderIsPassedOver) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    add_user(root, "111");
    add_user(root, "222");
    set_mtime(root / "userdata/111", std::chrono::seconds(1600000000));
    set_mtime(root / "userdata/222", std::chrono::seconds(1500000000));
    // Three logins are marked as most recent. The first two match no folder under userdata, so the
    // search goes on to 222. That folder is the older one, so the result can't come from the
    // fallback.
    write_loginusers(root, {{steam_id64(999), true}, {"76561197960265728", true}, {steam_id64(222), true}});
    EXPECT_EQ(steam::find_active_user_id(root), "222");
    write_loginusers(root, {{steam_id64(999), true}});
    EXPECT_EQ(steam::find_active_user_id(root), "111");  // newest folder
}

TEST(SteamUsers, WithoutAMostRecentLoginTheNewestFolderWins) {
    TempDir dir;
    const fs::path root = make_steam_root(dir / "Steam");
    // With no user folders there is nothing to choose from, and the result is empty.
    EXPECT_EQ(steam::find_active_user_id(root), std::nullopt);
    add_user(root, "111");
    EXPECT_EQ(steam::find_active_user_id(root), "111");
    add_user(root, "222");
    add_user(root, "333");
    set_mtime(root / "userdata/111", std::chrono::seconds(1500000000));
    set_mtime(root / "userdata/222", std::chrono::seconds(1700000000));
    set_mtime(root / "userdata/333", std::chrono::seconds(1700000000));
    // The login file is present and readable but marks nobody, which leads to the folder times
    // just as a missing file does.
    write_loginusers(root, {{steam_id64(111), false}, {steam_id64(222), false}});
    EXPECT_EQ(steam::find_active_user_id(root), "222");  // equal times: the first listed
}

TEST(SteamUsers, ADamagedLoginFileIsLoggedAndFallsBack) {
    // The log field is the exact text expected, and an empty one means that nothing may be
    // written. A file that parses but has no "users" block is such a case: it names no login, but
    // it isn't damaged.
    struct Case {
        const char* name;
        std::string contents;
        std::string log;
    };
    const Case cases[] = {
        {"unparsable", "\"users\" {", "[steam_utils] Warning: could not parse loginusers.vdf: line 1: the file ends before the block opened on line 1 is closed\n"},
        {"id not a number", "\"users\" { \"abc\" { \"mostrecent\" \"1\" } }",
         "[steam_utils] Warning: could not parse loginusers.vdf: the Steam id \"abc\" is not a number\n"},
        {"no users block", "\"other\" { }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = make_steam_root(dir / "Steam");
        // With a single user folder, the fallback gives 111 in all three cases, so only the log
        // tells them apart.
        add_user(root, "111");
        write_file(root / "config/loginusers.vdf", c.contents);
        DiagCapture log;
        EXPECT_EQ(steam::find_active_user_id(root), "111");
        EXPECT_EQ(log.text(), c.log);
    }
}

}  // namespace test_library
