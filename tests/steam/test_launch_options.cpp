/*
 * Checks how launch options and play times are read from and written to a real localconfig.vdf on
 * disk. A test typically builds an Account over its own temporary Steam root, writes a starting
 * file, calls the reader or one of the two writers, then compares the file's bytes or parsed tree,
 * the backups beside it and the captured diagnostic text. Expected results are mostly derived from
 * LOCALCONFIG by a small edit, so an unintended change elsewhere in the file fails the comparison
 * too. Later tests cover damaged, oversized and special files, writes that fail midway, and the
 * texts that say what went wrong.
 */
#include "kestrune/base/error.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/steam.h"
#include "kestrune/steam/launch_options.h"
#include "support/steam_fixtures.h"
#include "support/steam_writer_fixtures.h"
#include "support/bounded.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sys/stat.h>

namespace test_launch_options {

namespace kv = kestrune::steam::keyvalues;
namespace steam = kestrune::steam;
namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The layout Steam writes: tabs for indentation, two tabs between key and value. The file
// uses the spellings of older Steam versions ("Apps", "launchoptions").
constexpr std::string_view LOCALCONFIG =
    "\"UserLocalConfigStore\"\n{\n"
    "\t\"Broadcast\"\n\t{\n\t\t\"Permissions\"\t\t\"1\"\n\t}\n"
    "\t\"Software\"\n\t{\n"
    "\t\t\"Valve\"\n\t\t{\n"
    "\t\t\t\"Steam\"\n\t\t\t{\n"
    "\t\t\t\t\"Apps\"\n\t\t\t\t{\n"
    "\t\t\t\t\t\"1091500\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n"
    "\t\t\t\t\t\t\"Playtime\"\t\t\"1234\"\n"
    "\t\t\t\t\t\t\"launchoptions\"\t\t\"PROTON_LOG=1 %command%\"\n"
    "\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n\t\t\t\t\t\t}\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t\t\"620\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"Playtime2wks\"\t\t\"30\"\n"
    "\t\t\t\t\t\t\"Playtime\"\t\t\"many\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t\t\"400\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"LastPlayed\"\t\t\"0\"\n"
    "\t\t\t\t\t\t\"LaunchOptions\"\t\t\"\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t}\n"
    "\t\t\t\t\"SomethingElse\"\t\t\"x\"\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\t\"friends\"\n\t{\n\t\t\"name\"\t\t\"Someone \\\"quoted\\\"\"\n\t}\n"
    "}\n";

// A Steam root with one user. The members are initialised in declaration order and build on each
// other (tmp, root, file, folder), so they must not be reordered. Constructing it leaves root
// itself uncreated, which lets tests start from an account that has no file yet.
struct Account {
    TempDir tmp;
    fs::path root = tmp / "Steam";
    std::string user = "12345";
    fs::path file = steam::get_localconfig_path(root, user);
    fs::path folder = file.parent_path();

    // Also used on a fresh account, where neither root nor the account folder exists, so
    // write_file has to create the parent folders.
    fs::path write(std::string_view text) const { return write_file(file, text); }
    kv::Block tree() const { return kv::load_text(file); }
    // Finds backups by name prefix, in whatever order the directory yields them, so an index into
    // the result is only meaningful when there is exactly one.
    std::vector<fs::path> backups() const {
        std::vector<fs::path> out;
        // directory_iterator throws on a missing folder; an account without one simply has no
        // backups.
        if (!fs::exists(folder)) return out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with("localconfig_backup_")) out.push_back(e.path());
        return out;
    }
};

// Looks the path up without regard to case, so it finds both the "Apps" of LOCALCONFIG and the
// "apps" of a newly made file. The result refers into the given tree, so edits change that tree
// and it must outlive the reference. The path must exist and end in a block, as nothing is checked
// here.
kv::Block& apps_of(kv::Block& tree) { return *steam::ci_get_path(tree, {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"})->as_block(); }

// Replaces the first occurrence only, so the searched text has to be specific enough to hit the
// intended place. When it is missing, the expectation records which text it was, and replace then
// throws std::out_of_range because npos lies past the end, which stops the test.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

}  // namespace

// Of the three games one is expected: 1091500 has its string under the lower-case key, 620 has no
// such key, and the empty string of 400 counts as none.
TEST(LaunchOptionsRead, EveryNonEmptyStringUnderAnySpelling) {
    Account a;
    a.write(LOCALCONFIG);
    const std::map<std::string, std::string> expected{{"1091500", "PROTON_LOG=1 %command%"}};
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user), expected);
}

TEST(LaunchOptionsWrite, OneGameChangesOnlyItsLineUnderTheSpellingFound) {
    Account a;
    a.write(LOCALCONFIG);
    DiagCapture log;
    // The spaces in front and the space and tab behind are there to be trimmed: the file, the
    // reader and the log line below all show the text without them.
    steam::set_launch_options(a.root, a.user, "1091500", "  gamemoderun %command% -dx11 \t");

    // Byte for byte the same file apart from the one value: no second "apps" block, no
    // second launch-options key, every other key and value where it was.
    EXPECT_EQ(read_file(a.file), replaced(std::string(LOCALCONFIG), "\"PROTON_LOG=1 %command%\"",
                                          "\"gamemoderun %command% -dx11\""));
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user).at("1091500"), "gamemoderun %command% -dx11");

    const auto backups = a.backups();
    // Fatal on purpose, since backups[0] is read next.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(R"(localconfig_backup_\d{8}_\d{6}\.vdf)")));
    // The backup must hold the bytes from before the write, so it has to be made before the file
    // is replaced.
    EXPECT_EQ(read_file(backups[0]), LOCALCONFIG);
    EXPECT_EQ(log.text(), "[steam_utils] Backup → " + backups[0].filename().string() +
                              "\n[steam_utils] Wrote for 1091500: 'gamemoderun %command% -dx11'\n");
}

TEST(LaunchOptionsWrite, BackupKeepsTheOriginalsTimesAndPermissions) {
    Account a;
    a.write(LOCALCONFIG);
    fs::permissions(a.file, fs::perms::owner_read | fs::perms::owner_write);
    // The count starts at the file clock's own epoch, which need not be the Unix one. The value
    // just has to differ clearly from the present, so that a backup stamped with the time of
    // copying is noticed.
    const auto old_time = fs::file_time_type(std::chrono::seconds(1600000000));
    fs::last_write_time(a.file, old_time);
    steam::set_launch_options(a.root, a.user, "620", "-novid");
    // at(0) throws when no backup was made, where indexing would read past the end.
    const auto backup = a.backups().at(0);
    EXPECT_EQ(fs::last_write_time(backup), old_time);
    // the rewritten file keeps its permission bits as well
    EXPECT_EQ(fs::status(a.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(LaunchOptionsWrite, BlankStringRemovesTheKeyButKeepsTheGame) {
    Account a;
    a.write(LOCALCONFIG);
    DiagCapture log;
    // Three spaces trim down to nothing, and an empty string means remove the key. The game keeps
    // its block because LastPlayed, Playtime and cloud are still in it.
    steam::set_launch_options(a.root, a.user, "1091500", "   ");
    // The tree needs a name of its own: game points into it, and apps_of takes a reference that
    // cannot bind to a temporary.
    auto tree = a.tree();
    const kv::Value* game = apps_of(tree).find("1091500");
    ASSERT_TRUE(game && game->is_block());
    // The lookup ignores case, so it would also find a leftover "launchoptions", the spelling the
    // file used.
    EXPECT_EQ(steam::ci_get(game, "LaunchOptions"), nullptr);
    EXPECT_NE(steam::ci_get(game, "cloud"), nullptr);
    EXPECT_TRUE(steam::get_all_launch_options(a.root, a.user).empty());
    EXPECT_NE(log.text().find("[steam_utils] Cleared launch options for 1091500\n"), std::string::npos);
}

TEST(LaunchOptionsWrite, QuotesAndBackslashesReadBackUnchanged) {
    Account a;
    a.write(LOCALCONFIG);
    // Holds what the file format has to escape: double quotes, and backslashes both inside a word
    // and right before a space.
    const std::string text = R"(WINEDLLOVERRIDES="dxgi=n,b" FOO='a b' C:\path\ %command% --name "x y")";
    steam::set_launch_options(a.root, a.user, "1091500", text);
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user).at("1091500"), text);
    // The single write replaced an existing value; this one goes through the batch writer and adds
    // the key to a game that had none.
    steam::set_launch_options_batch(a.root, a.user, {{"620", text}});
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user).at("620"), text);
}

TEST(LaunchOptionsWrite, NewAccountGetsTheWholeChainWithoutBackup) {
    Account a;
    DiagCapture log;
    EXPECT_TRUE(steam::get_all_launch_options(a.root, a.user).empty());
    // Compared before get_play_stats runs, so the expected text covers the launch-options reader
    // alone.
    EXPECT_EQ(log.text(), "[steam_utils] localconfig.vdf not found: " + a.file.string() + "\n");
    EXPECT_TRUE(steam::get_play_stats(a.root, a.user).empty());

    steam::set_launch_options(a.root, a.user, "570", "-high");
    // There was no earlier file to copy.
    EXPECT_TRUE(a.backups().empty());
    auto tree = a.tree();
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.entries[0].key, "UserLocalConfigStore");
    const auto& apps = apps_of(tree);
    ASSERT_NE(steam::ci_get_path(tree, {"UserLocalConfigStore", "Software", "Valve", "Steam"}), nullptr);
    // Compares the exact spelling: a chain made from nothing uses lower-case "apps", while an
    // existing "Apps" keeps its spelling, as the byte comparison in
    // OneGameChangesOnlyItsLineUnderTheSpellingFound shows.
    EXPECT_EQ(steam::ci_get_path(tree, {"UserLocalConfigStore", "Software", "Valve", "Steam"})->as_block()->entries[0].key,
              "apps");
    EXPECT_EQ(*apps.find("570")->as_block()->find("LaunchOptions")->as_text(), "-high");
}

TEST(LaunchOptionsBatch, ManyGamesReadBackAndEverythingElseStays) {
    Account a;
    a.write(LOCALCONFIG);
    const std::map<std::string, std::string> changes{
        {"1091500", ""},                           // cleared
        {"620", " DXVK_HUD=fps %command% "},       // existing game without a string
        {"9000", "mangohud %command%"},             // unknown to the file: appended
        {"400", "-windowed"},                       // existing empty value, exact spelling
    };
    DiagCapture log;
    steam::set_launch_options_batch(a.root, a.user, changes);
    // The count includes the cleared game: one removed and three set make 4.
    EXPECT_EQ(log.text(), "[steam] Batch-wrote launch options for 4 game(s)\n");
    // One backup for the whole batch, not one for each game.
    EXPECT_EQ(a.backups().size(), 1u);

    const std::map<std::string, std::string> expected{
        {"620", "DXVK_HUD=fps %command%"}, {"9000", "mangohud %command%"}, {"400", "-windowed"}};
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user), expected);

    // The same tree as the original with exactly these edits.
    kv::Block want = kv::read_text(LOCALCONFIG);
    // Refers into want, so the edits below build the expected tree in place.
    kv::Block& apps = apps_of(want);
    // The exact lower-case spelling is what LOCALCONFIG holds for this game; its other entries
    // stay.
    std::erase_if(apps.find("1091500")->as_block()->entries, [](const kv::Entry& e) { return e.key == "launchoptions"; });
    apps.find("620")->as_block()->append("LaunchOptions", "DXVK_HUD=fps %command%");
    *apps.find("400")->as_block()->find("LaunchOptions") = "-windowed";
    kv::Block game;
    game.append("LaunchOptions", "mangohud %command%");
    apps.append("9000", game);
    EXPECT_EQ(a.tree(), want);
}

// A global feature switched on and off again for every game leaves the file as it was: no
// empty block for a game that had none, and a block holding only launch options goes with them.
TEST(LaunchOptionsBatch, SwitchingOnAndOffLeavesNoEmptyBlocks) {
    Account a;
    a.write(LOCALCONFIG);
    steam::set_launch_options_batch(a.root, a.user, {{"9000", "mangohud %command%"}, {"400", "mangohud %command%"}});
    // 9000 loses the block the first batch made for it. 400 keeps its block because LastPlayed is
    // still there. 7777 was never in the file, and clearing it must not create a block.
    steam::set_launch_options_batch(a.root, a.user, {{"9000", ""}, {"400", ""}, {"7777", ""}});
    // The same rule for the single writer: clearing an unknown game adds nothing.
    steam::set_launch_options(a.root, a.user, "8888", "");
    steam::set_launch_options(a.root, a.user, "1091500", "");

    kv::Block want = kv::read_text(LOCALCONFIG);
    kv::Block& apps = apps_of(want);
    // LOCALCONFIG gives 400 an empty LaunchOptions. Clearing removes the key instead of storing an
    // empty value again, so the expected tree has to drop it as well.
    std::erase_if(apps.find("400")->as_block()->entries, [](const kv::Entry& e) { return e.key == "LaunchOptions"; });
    std::erase_if(apps.find("1091500")->as_block()->entries, [](const kv::Entry& e) { return e.key == "launchoptions"; });
    EXPECT_EQ(a.tree(), want);

    // A game whose block held nothing but its launch options loses the block with them.
    steam::set_launch_options(a.root, a.user, "9000", "-x");
    steam::set_launch_options(a.root, a.user, "9000", " ");
    kv::Block now = a.tree();
    EXPECT_EQ(apps_of(now).find("9000"), nullptr);
    EXPECT_EQ(now, want);
}

TEST(LaunchOptionsBatch, EmptyBatchTouchesNothing) {
    Account a;
    steam::set_launch_options_batch(a.root, a.user, {});
    // Not even the Steam root is created for an empty batch.
    EXPECT_FALSE(fs::exists(a.root));
    a.write(LOCALCONFIG);
    steam::set_launch_options_batch(a.root, a.user, {});
    EXPECT_TRUE(a.backups().empty());
    EXPECT_EQ(read_file(a.file), LOCALCONFIG);
}

// A batch worked out from strings read earlier: a game whose string another writer changed
// since is left as that writer wrote it, and named; the others are written. What counts is the
// stored string exactly as it was read, and no string at all for a game without one.
TEST(LaunchOptionsBatch, AGameChangedSinceItWasReadIsLeftAsItIs) {
    using Strings = std::map<std::string, std::string>;
    // One batch for all cases; what varies is the caller's idea of what the file held. Without
    // that fourth argument, as in ManyGamesReadBackAndEverythingElseStays, stored strings are
    // replaced with no comparison.
    const Strings changes{{"1091500", "-a"}, {"620", "-b"}, {"400", "-c"}, {"9000", "-d"}};
    // 400 is missing here although the file stores an empty string for it, and it is still
    // written: an empty string and no string count as the same.
    const Strings as_read{{"1091500", "PROTON_LOG=1 %command%"}};  // what LOCALCONFIG holds
    const struct {
        const char* name;
        // What the caller believes is stored, compared without trimming: two spaces before
        // %command% against the file's one make 1091500 a changed game. In the fourth case 620 is
        // left because "-x" was expected and the file has no string, while the "" given for 9000
        // matches its absence.
        Strings read;
        // The skipped games in text order, not numeric order: "1091500" comes before "400".
        std::vector<std::string> left;
        Strings after;
        // The line about skipped games comes first. The "Batch-wrote" line counts the written
        // games and is absent when there are none.
        const char* log;
    } cases[] = {
        {"nothing changed since", as_read, {}, {{"1091500", "-a"}, {"620", "-b"}, {"400", "-c"}, {"9000", "-d"}},
         "[steam] Batch-wrote launch options for 4 game(s)\n"},
        {"a string changed", {{"1091500", "gamemoderun %command%"}}, {"1091500"},
         {{"1091500", "PROTON_LOG=1 %command%"}, {"620", "-b"}, {"400", "-c"}, {"9000", "-d"}},
         "[steam] Left 1 game(s) whose launch options changed meanwhile\n[steam] Batch-wrote launch options for 3 game(s)\n"},
        {"the same words spaced otherwise", {{"1091500", "PROTON_LOG=1  %command%"}}, {"1091500"},
         {{"1091500", "PROTON_LOG=1 %command%"}, {"620", "-b"}, {"400", "-c"}, {"9000", "-d"}},
         "[steam] Left 1 game(s) whose launch options changed meanwhile\n[steam] Batch-wrote launch options for 3 game(s)\n"},
        {"a string cleared and another added", {{"1091500", "PROTON_LOG=1 %command%"}, {"620", "-x"}, {"9000", ""}}, {"620"},
         {{"1091500", "-a"}, {"400", "-c"}, {"9000", "-d"}},
         "[steam] Left 1 game(s) whose launch options changed meanwhile\n[steam] Batch-wrote launch options for 3 game(s)\n"},
        {"every game changed", {{"1091500", "-old"}, {"620", "-old"}, {"400", "-old"}, {"9000", "-old"}},
         {"1091500", "400", "620", "9000"}, as_read, "[steam] Left 4 game(s) whose launch options changed meanwhile\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Account a;
        a.write(LOCALCONFIG);
        DiagCapture log;
        EXPECT_EQ(steam::set_launch_options_batch(a.root, a.user, changes, c.read), c.left);
        EXPECT_EQ(log.text(), c.log);
        EXPECT_EQ(steam::get_all_launch_options(a.root, a.user), c.after);
        if (c.left.size() == changes.size()) {
            EXPECT_EQ(read_file(a.file), LOCALCONFIG);  // nothing written, nothing backed up
            EXPECT_TRUE(a.backups().empty());
        } else {
            EXPECT_EQ(a.backups().size(), 1u);
        }
    }
}

TEST(LaunchOptionsBatch, TextWhereABlockBelongsBecomesABlock) {
    Account a;
    // Text sits where the chain to the apps needs a block, so the writer cannot just descend
    // through "Software".
    a.write("\"UserLocalConfigStore\"\n{\n\t\"Software\"\t\t\"oops\"\n}\n");
    steam::set_launch_options_batch(a.root, a.user, {{"10", "-x"}});
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user).at("10"), "-x");
}

TEST(LaunchOptionsErrors, DamagedFileIsReportedAndLeftAlone) {
    Account a;
    const std::string broken = "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n";
    a.write(broken);
    {
        DiagCapture log;
        EXPECT_TRUE(steam::get_all_launch_options(a.root, a.user).empty());
        EXPECT_TRUE(log.text().starts_with("[steam_utils] Failed to parse localconfig.vdf: ")) << log.text();
        EXPECT_TRUE(steam::get_play_stats(a.root, a.user).empty());
    }
    // Both writers name the file and say where it is damaged.
    const std::string expected = "Could not read " + a.file.string() + ": line 5: the file ends before the block opened on line 4 is closed.";
    EXPECT_EQ(error_of([&] { steam::set_launch_options(a.root, a.user, "1", "-x"); }), expected);
    EXPECT_EQ(error_of([&] { steam::set_launch_options_batch(a.root, a.user, {{"1", "-x"}}); }), expected);
    EXPECT_EQ(read_file(a.file), broken);
}

// The file used to be rewritten in place; a write cut short (disk full) left Steam a
// truncated localconfig.vdf. Now the old file stays whole and the backup is intact.
TEST(LaunchOptionsErrors, FailedWriteLeavesFileAndBackupIntact) {
    Account a;
    a.write(LOCALCONFIG);
    // 8003 characters, enough to push the rewritten file past the limit set below.
    const std::string long_text = "-x " + std::string(8000, 'a');
    for (const bool batch : {false, true}) {
        // Clears the previous round's backup, so that exactly one is expected in both rounds.
        for (const auto& b : a.backups()) fs::remove(b);
        {
            // The backup, as large as LOCALCONFIG, fits with 1000 bytes to spare; the new file
            // needs about 8000 more and does not. So the failure strikes after the backup is
            // complete and while the new file is being written.
            FileSizeLimit limit(LOCALCONFIG.size() + 1000);
            if (batch) {
                EXPECT_THROW(steam::set_launch_options_batch(a.root, a.user, {{"620", long_text}}), kestrune::Error);
            } else {
                EXPECT_THROW(steam::set_launch_options(a.root, a.user, "620", long_text), kestrune::Error);
            }
        }
        EXPECT_EQ(read_file(a.file), LOCALCONFIG);
        const auto backups = a.backups();
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(read_file(backups[0]), LOCALCONFIG);
        EXPECT_EQ(list_folder(a.folder), "localconfig.vdf " + backups[0].filename().string());  // no temp file left
    }
}

// Another tool wrote a launch option in Latin-1 ("-name=J\xF6rg"): saving any other game keeps
// those bytes, and every other byte we did not change, as they were.
TEST(LaunchOptionsBytes, TextThatIsNotUtf8IsKeptThroughASave) {
    Account a;
    // The inner call gives 620 a Latin-1 launch option, the outer one puts stray bytes into the
    // friend's name. A hex escape in C++ takes in all hex digits that follow it, so the characters
    // after these have to be something else, like the r and t here.
    const std::string latin1 = replaced(replaced(std::string(LOCALCONFIG), "\"Playtime2wks\"\t\t\"30\"",
                                                 "\"Playtime2wks\"\t\t\"30\"\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-name=J\xF6rg\""),
                                        "\"Someone", "\"J\xF6rg \xE9t\xE9 \xFF");
    a.write(latin1);
    EXPECT_EQ(steam::get_all_launch_options(a.root, a.user).at("620"), "-name=J\xF6rg");
    // The batch round runs on the file the single round left. Both expectations start from latin1,
    // since the string of 1091500 is all that may differ.
    for (const bool batch : {false, true}) {
        if (batch) {
            steam::set_launch_options_batch(a.root, a.user, {{"1091500", "-batch"}});
        } else {
            steam::set_launch_options(a.root, a.user, "1091500", "-single");
        }
        EXPECT_EQ(read_file(a.file), replaced(latin1, "\"PROTON_LOG=1 %command%\"", batch ? "\"-batch\"" : "\"-single\""));
        // EF BF BD is U+FFFD in UTF-8, which a lossy decoding would have put in place of the stray
        // bytes.
        EXPECT_EQ(read_file(a.file).find("\xEF\xBF\xBD"), std::string::npos);  // no replacement character
    }
}

// localconfig.vdf replaced by a FIFO, by a link to /dev/zero, or grown past the size we read:
// the readers give nothing at once with one line saying why, and the writers refuse, naming
// the file, without waiting and without touching it.
TEST(LaunchOptionsErrors, AFileThatIsNoRegularFileIsUnreadable) {
    const struct {
        const char* name;
        // Returns nothing because ASSERT_EQ needs a void function; a failure there leaves the
        // lambda, not the test.
        std::function<void(const fs::path&)> make;
        // The reason shared by both sides: the readers log it as it stands, the writers end their
        // error with it and a full stop.
        const char* why;
    } cases[] = {
        {"FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is not a regular file"},
        {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, "it is not a regular file"},
        // Past what a rewrite may make of it (our own writes can take it past 64 MB).
        {"larger than 512 MB",
         [](const fs::path& file) {
             write_file(file, LOCALCONFIG);
             // 536,870,913 bytes, one more than 512 MB allows.
             fs::resize_file(file, (512u << 20) + 1);  // sparse: nothing is really written
         },
         "it is larger than 512 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Account a;
        // Neither mkfifo nor create_symlink makes missing parent folders.
        fs::create_directories(a.folder);
        c.make(a.file);
        // symlink_status looks at the link itself; status would follow it to /dev/zero.
        const auto status_before = fs::symlink_status(a.file).type();
        // Opening a FIFO that has no writer can wait without using the processor, which the wall
        // limit catches; reading /dev/zero never reaches an end and burns processor time, which
        // the other limit catches.
        const bool bounded = finishes_within({.cpu_seconds = 10, .wall_seconds = 30}, [&] {
            DiagCapture log;
            const bool empty = steam::get_all_launch_options(a.root, a.user).empty() && steam::get_play_stats(a.root, a.user).empty();
            // The whole log is compared after both readers ran, so get_play_stats must add no line
            // of its own.
            return empty && log.text() == "[steam_utils] Failed to parse localconfig.vdf: " + std::string(c.why) + "\n";
        });
        EXPECT_TRUE(bounded);
        const bool refused = finishes_within({.cpu_seconds = 10, .wall_seconds = 30}, [&] {
            const std::string single = error_of([&] { steam::set_launch_options(a.root, a.user, "620", "-x"); });
            const std::string batch = error_of([&] { steam::set_launch_options_batch(a.root, a.user, {{"620", "-x"}}); });
            const auto names_why = [&](const std::string& error) {
                return error.find(a.file.string()) != std::string::npos && error.ends_with(std::string(c.why) + ".");
            };
            return names_why(single) && names_why(batch);
        });
        EXPECT_TRUE(refused);
        // Replacing the file by renaming a new one over it would turn the FIFO or the link into a
        // regular file.
        EXPECT_EQ(fs::symlink_status(a.file).type(), status_before);
        EXPECT_TRUE(a.backups().empty());
    }
}

TEST(LaunchOptionsErrors, FolderThatCannotBeCreatedRaises) {
    Account a;
    // A regular file takes the place of a folder on the path, so the folders for localconfig.vdf
    // cannot be made.
    write_file(a.root / "userdata" / a.user, "a file where the account folder belongs");
    EXPECT_THROW(steam::set_launch_options(a.root, a.user, "1", "-x"), kestrune::Error);
}

TEST(AppsNode, DiagnosticNamesTheMissingKeyAndItsParent) {
    struct Case {
        std::string_view text;
        std::string_view diagnostic;
    };
    // The first tree has nine keys and its message lists eight, so the list is cut there. Keys
    // match in any case, but messages name the missing one in its standard spelling. A "steam"
    // that holds text is reported as not found although it is listed among the keys present. The
    // last case shows that an empty "APPS" block is enough.
    const Case cases[] = {
        {"\"a\" \"1\" \"b\" \"2\" \"c\" \"3\" \"d\" \"4\" \"e\" \"5\" \"f\" \"6\" \"g\" \"7\" \"h\" \"8\" \"i\" \"9\"",
         "'UserLocalConfigStore' key not found.\nTop-level keys: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']"},
        {"\"userlocalconfigstore\" { }", "'Software' key not found under UserLocalConfigStore.\nKeys present: []"},
        {"\"UserLocalConfigStore\" { \"software\" { \"x\" \"1\" } }",
         "'Valve' key not found under Software.\nKeys present: ['x']"},
        {"\"UserLocalConfigStore\" { \"Software\" { \"Valve\" { \"steam\" \"text\" } } }",
         "'Steam' key not found under Valve.\nKeys present: ['steam']"},
        {"\"UserLocalConfigStore\" { \"Software\" { \"Valve\" { \"Steam\" { \"friends\" { } } } } }",
         "'apps' key not found under Steam.\nKeys present: ['friends']"},
        {"\"UserLocalConfigStore\" { \"Software\" { \"Valve\" { \"Steam\" { \"APPS\" { } } } } }", ""},
    };
    for (const auto& c : cases) {
        const auto tree = kv::read_text(c.text);
        const auto [apps, why] = steam::find_apps_node(tree);
        EXPECT_EQ(why, c.diagnostic) << c.text;
        // A null node and a non-empty explanation go together: exactly one of the two results says
        // something.
        EXPECT_EQ(apps != nullptr, c.diagnostic.empty()) << c.text;
    }
    Account a;
    // Index 4 is the tree that gets as far as Steam but has no apps; the reader must log the same
    // explanation behind its own prefix.
    a.write(cases[4].text);
    DiagCapture log;
    EXPECT_TRUE(steam::get_all_launch_options(a.root, a.user).empty());
    EXPECT_EQ(log.text(), "[steam_utils] Could not navigate localconfig.vdf: " + std::string(cases[4].diagnostic) + "\n");
}

TEST(PlayStats, GamesWithSomeNumberOnly) {
    Account a;
    a.write(LOCALCONFIG);
    // The numbers are LastPlayed, Playtime and Playtime2wks, with 0 for one that is missing or
    // unreadable. Game 400 is absent because its only number, LastPlayed, is 0.
    const std::map<std::string, steam::PlayStats> expected{
        {"1091500", {1700000000, 1234, 0}},
        {"620", {0, 0, 30}},  // "many" minutes is no number
    };
    EXPECT_EQ(steam::get_play_stats(a.root, a.user), expected);
}

}  // namespace test_launch_options
