/*
 * Checks that listing, adding and editing Steam's binary list of non-Steam games changes only what
 * was asked for and keeps other tools' bytes. Hand-built entries are joined into one sample file,
 * which most tests write into a fresh temporary Steam folder before calling the library. They then
 * compare the file's bytes, the listed records or the number of backups. Expected bytes come from
 * the fixture builders and the library's own id functions, which the arithmetic test pins to fixed
 * numbers. The sample is a shared constant, while each folder belongs to one test or case.
 */
#include "kestrune/base/error.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/shortcuts.h"
#include "support/steam_fixtures.h"
#include "support/steam_writer_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_shortcuts {

namespace kv = kestrune::steam::keyvalues;
namespace sc = kestrune::steam::shortcuts;
namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Entries as other tools write them: lower-case keys, value types we do not interpret
// (a float and a 64-bit number), a negative stored id, no stored id at all.
const std::string HEROIC_ENTRY = bin_block(
    "0", bin_int("appid", -1234567) + bin_text("AppName", "Heroic Game") +
             bin_text("Exe", "\"/usr/bin/heroic\"") + bin_text("StartDir", "\"/usr/bin/\"") +
             bin_text("LaunchOptions", "--no-gui heroic://launch/legendary/abc") + bin_int("IsHidden", 0) +
             bin_raw(0x03, "Scale", std::string("\x00\x00\x80\x3f", 4)) + bin_int("LastPlayTime", 1700000000) +
             bin_block("tags", bin_text("0", "favorite")));
// Name and program carry outer blanks on purpose: a listing trims them, but the computed id is
// taken over the stored text, blanks and quotes included.
const std::string TOOL_ENTRY = bin_block(
    "1", bin_text("appname", "  Old Game  ") + bin_text("exe", " \"/games/Old Game/GAME.EXE\" ") +
             bin_text("StartDir", "\"/games/Old Game/\"") + bin_text("launchoptions", "-windowed") +
             bin_raw(0x07, "SteamID64", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)) + bin_int("IsHidden", 1));
// An empty name with a real program still makes a listed shortcut. The key jumps from 1 to 5, so
// code may not take a key for a position.
const std::string NAMELESS_ENTRY = bin_block("5", bin_text("AppName", "") + bin_text("Exe", "\"/opt/tool/run.sh\""));
// Blank once trimmed and unquoted, so a listing leaves it out. It still has a computed id, and the
// batch test below addresses it by that.
const std::string EMPTY_ENTRY = bin_block("7", bin_text("AppName", " ") + bin_text("Exe", "\"\""));
// A text value where a block is expected. It has to survive a rewrite, and its key still counts
// when the next free key is chosen.
const std::string TEXT_CHILD = bin_text("8", "not a shortcut");

std::string file_with(const std::vector<std::string>& entries) {
    std::string all;
    for (const auto& e : entries) all += e;
    return bin_shortcuts_file(all);
}

// Built from the constants above when the program starts. Strings in one source file are
// initialised in order of definition, so this has to stay below them.
const std::string FILE_BYTES = file_with({HEROIC_ENTRY, TOOL_ENTRY, NAMELESS_ENTRY, EMPTY_ENTRY, TEXT_CHILD});

// The stored -1234567 read as an unsigned 32-bit number: 4294967296 - 1234567 = 4293732729.
constexpr std::uint32_t HEROIC_ID = 4294967296u - 1234567u;

// The order of the members matters: each initialiser reads the ones declared before it (root needs
// tmp, file needs root and user, folder needs file). The list itself is not created here, so a
// test that writes nothing starts without one.
struct Account {
    TempDir tmp;
    fs::path root = tmp / "Steam";
    std::string user = "12345";
    fs::path file = sc::shortcuts_path(root, user);
    fs::path folder = file.parent_path();

    void write(std::string_view bytes) const { write_file(file, bytes); }
    // A missing folder counts as no backups. The check comes first because directory_iterator
    // throws on a path that does not exist.
    int backups() const {
        int n = 0;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().starts_with("shortcuts_backup_");
        return n;
    }
};

// Hashes the text exactly as TOOL_ENTRY stores it; trimmed or unquoted arguments would give a
// different id.
std::uint32_t tool_entry_id() { return sc::generated_appid(" \"/games/Old Game/GAME.EXE\" ", "  Old Game  "); }

// Key order and spelling are part of the expectation, since callers compare whole files byte for
// byte. The program and the start folder must be passed with their quotes already on.
std::string expected_new_entry(std::string_view key, std::uint32_t id, std::string_view name, std::string_view exe,
                               std::string_view start_dir, std::string_view options) {
    return bin_block(key, bin_int("appid", sc::signed_id(id)) + bin_text("AppName", name) + bin_text("Exe", exe) +
                              bin_text("StartDir", start_dir) + bin_text("icon", "") + bin_text("ShortcutPath", "") +
                              bin_text("LaunchOptions", options) + bin_int("IsHidden", 0) +
                              bin_int("AllowDesktopConfig", 1) + bin_int("AllowOverlay", 1) + bin_int("OpenVR", 0) +
                              bin_int("Devkit", 0) + bin_text("DevkitGameID", "") + bin_int("DevkitOverrideAppID", 0) +
                              bin_int("LastPlayTime", 0) + bin_text("FlatpakAppID", "") + bin_text("sortas", "") +
                              bin_block("tags", ""));
}

}  // namespace

TEST(ShortcutIds, Arithmetic) {
    // The program and the name are hashed as one joined string, program first, so "12345" and
    // "6789" give the well-known check value. Its top bit is already set and nothing is added.
    EXPECT_EQ(sc::generated_appid("12345", "6789"), 0xCBF43926u);    // CRC-32 of "123456789"
    EXPECT_EQ(sc::generated_appid("ab", "c"), 0x352441C2u | 0x80000000u);  // top bit added
    // The CRC-32 of no bytes is 0, which leaves just the added top bit.
    EXPECT_EQ(sc::generated_appid("", ""), 0x80000000u);
    EXPECT_EQ(sc::unsigned_id(-1), 0xFFFFFFFFu);
    EXPECT_EQ(sc::unsigned_id(-1234567), HEROIC_ID);
    EXPECT_EQ(sc::unsigned_id(42), 42u);
    // Spelled as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
    // would have a wider type.
    EXPECT_EQ(sc::signed_id(2147483648u), -2147483647 - 1);
    EXPECT_EQ(sc::signed_id(0xFFFFFFFFu), -1);
    EXPECT_EQ(sc::signed_id(2147483647u), 2147483647);
    // The id fills the upper 32 bits and a fixed number the lower ones: id 1 gives 4294967296 +
    // 33554432 = 4328521728. Even the largest id stays within 64 bits.
    for (const std::uint32_t u : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, HEROIC_ID})
        EXPECT_EQ(sc::game_id(u), std::uint64_t{u} * 4294967296ull + 33554432ull);
}

// A free start value is returned unchanged, otherwise the search steps up by one. Past 0xFFFFFFFF
// it goes on at 0x80000000 instead of 0, so the top bit is kept.
TEST(ShortcutIds, NextFreeIdKeepsTheTopBitAndWraps) {
    EXPECT_EQ(sc::next_free_id(0x90000000u, {}), 0x90000000u);
    EXPECT_EQ(sc::next_free_id(0x90000000u, {0x90000000u, 0x90000001u}), 0x90000002u);
    EXPECT_EQ(sc::next_free_id(0xFFFFFFFFu, {0xFFFFFFFFu}), 0x80000000u);
    EXPECT_EQ(sc::next_free_id(0xFFFFFFFFu, {0xFFFFFFFFu, 0x80000000u}), 0x80000001u);
}

TEST(ShortcutIds, StoredIdWinsOverTheComputedOne) {
    kv::Block entry;
    entry.append("AppName", "Game");
    entry.append("Exe", "\"/g\"");
    EXPECT_EQ(sc::entry_appid(entry), sc::generated_appid("\"/g\"", "Game"));
    // A stored 0 counts as no id, so the computed one still applies. The same block is then given
    // 77 in place, which wins.
    entry.append("appid", std::int32_t{0});
    EXPECT_EQ(sc::entry_appid(entry), sc::generated_appid("\"/g\"", "Game"));
    *entry.find("appid") = std::int32_t{77};
    EXPECT_EQ(sc::entry_appid(entry), 77u);
}

// One pair of quotes goes, after the outer blanks. A doubled pair keeps its inner one, and a
// single quote mark stays because it has no partner.
TEST(ShortcutText, QuotesAndOwners) {
    EXPECT_EQ(sc::strip_quotes("  \"/a b/c\"  "), "/a b/c");
    EXPECT_EQ(sc::strip_quotes("\"\"x\"\""), "\"x\"");
    EXPECT_EQ(sc::strip_quotes("\""), "\"");
    EXPECT_EQ(sc::strip_quotes("/plain"), "/plain");

    struct Case {
        std::string exe, options, owner;
    };
    const Case cases[] = {
        {"\"/usr/bin/flatpak\"", "run com.heroicgameslauncher.hgl", "heroic"},
        {"\"/usr/bin/xdg-open\"", "HEROIC://launch/gog/1", "heroic"},
        {"\"/usr/bin/lutris\"", "lutris:rungameid/3", "lutris"},
        {"\"/usr/bin/flatpak\"", "run net.lutris.Lutris lutris:rungame/x", "lutris"},
        {"\"/usr/bin/x\"", "heroic://a lutris:rungame/b", "heroic"},  // heroic is tested first
        {"\"/opt/HeroicGamesLauncher/heroic\"", "", "heroic"},  // the program path gives it away too
        {"\"/games/game.exe\"", "%command%", ""},
    };
    for (const auto& c : cases) {
        // The lower-case key is deliberate: the lookup has to find the program under "exe" as well
        // as "Exe".
        kv::Block entry;
        entry.append("exe", c.exe);
        entry.append("LaunchOptions", c.options);
        EXPECT_EQ(sc::owner_launcher(entry), c.owner) << c.exe << " " << c.options;
    }
}

TEST(ShortcutList, RecordsInFileOrder) {
    Account a;
    a.write(FILE_BYTES);
    const auto list = sc::list_shortcuts(a.root, a.user);
    ASSERT_EQ(list.size(), 3u);  // the blank entry and the text child are no shortcuts

    // Paths come back without their quotes, the negative stored id comes back unsigned, and the
    // trailing slash of the start folder is kept.
    EXPECT_EQ(list[0], (sc::Shortcut{"0", HEROIC_ID, "Heroic Game", "/usr/bin/heroic", "/usr/bin/",
                                     "--no-gui heroic://launch/legendary/abc", 1700000000, false, "heroic", false}));
    // Name, program and options are trimmed here, while the id still comes from the untrimmed
    // text. A missing play time reads as 0, and the upper-case .EXE is enough to set the last
    // flag.
    EXPECT_EQ(list[1], (sc::Shortcut{"1", tool_entry_id(), "Old Game", "/games/Old Game/GAME.EXE", "/games/Old Game/",
                                     "-windowed", 0, true, "", true}));
    EXPECT_EQ(list[2].name, "run");  // no name: the program's file name without extension
    EXPECT_FALSE(list[2].windows);
    // The id is computed from the stored empty name and not from the "run" that is shown, so the
    // display fallback cannot shift it.
    EXPECT_EQ(list[2].appid, sc::generated_appid("\"/opt/tool/run.sh\"", ""));
}

TEST(ShortcutList, MissingOrDamagedFile) {
    Account a;
    // No file is an ordinary state for an account and gives an empty list.
    EXPECT_TRUE(sc::list_shortcuts(a.root, a.user).empty());
    // Cutting five bytes takes both closing markers and the end of the last text, so the tree
    // can't be read to its end. A listing then gives nothing and logs the reason.
    a.write(FILE_BYTES.substr(0, FILE_BYTES.size() - 5));
    DiagCapture log;
    EXPECT_TRUE(sc::list_shortcuts(a.root, a.user).empty());
    EXPECT_TRUE(log.text().starts_with("[shortcuts] could not read shortcuts.vdf: ")) << log.text();
    // The writers name the file they could not read.
    a.write("shortcuts");
    // The first byte, "s", is taken as a value type, so the key starts at offset 1 and the data
    // runs out before the zero that should end it.
    const std::string error = "Could not read " + sc::shortcuts_path(a.root, a.user).string() +
                              ": offset 1: the data ends inside a key.";
    // Adding and changing must refuse where listing just returns nothing: going on from an empty
    // list would replace a file that could not be read.
    EXPECT_EQ(error_of([&] { sc::add_shortcut(a.root, a.user, "Game", "/games/game.exe", "", ""); }), error);
    // Id 1 is unknown as well, but the read error is the one reported, because the file has to be
    // read before ids can be matched.
    EXPECT_EQ(error_of([&] { sc::set_launch_options_batch(a.root, a.user, {{1u, "-x"}}); }), error);
    EXPECT_EQ(read_file(sc::shortcuts_path(a.root, a.user)), "shortcuts");
}

TEST(ShortcutAdd, OtherToolsEntriesStayByteIdentical) {
    Account a;
    a.write(FILE_BYTES);
    const std::uint32_t id = sc::add_shortcut(a.root, a.user, "My Game", "/games/my game/Game.exe", "", "-fullscreen");
    // The program is hashed with the quotes it is stored with. An id computed from the bare path
    // would not match the entry.
    EXPECT_EQ(id, sc::generated_appid("\"/games/my game/Game.exe\"", "My Game"));

    // Everything before the two closing bytes is untouched; the new entry follows, under
    // one more than the largest numbered key ("0", "1", "5", "7", "8" → "9").
    const std::string head = FILE_BYTES.substr(0, FILE_BYTES.size() - 2);
    // With no start folder given, the program's own folder is used, quoted and without a closing
    // slash. The last two bytes close the list and the tree around it.
    const std::string want = head +
                             expected_new_entry("9", id, "My Game", "\"/games/my game/Game.exe\"",
                                                "\"/games/my game\"", "-fullscreen") +
                             "\x08\x08";
    EXPECT_EQ(read_file(a.file), want);
    EXPECT_EQ(a.backups(), 1);
    EXPECT_EQ(sc::list_shortcuts(a.root, a.user).back().appid, id);
}

// Bytes after the file's closing marker (another tool's, or padding) are not ours to drop: a
// rewrite puts them back after the new tree, for an added shortcut and a changed one alike.
TEST(ShortcutWrites, BytesAfterTheEndStay) {
    // The explicit length is needed because the text starts with a zero byte, which would
    // otherwise end it at once. 24 is the 23 bytes written out plus the literal's own closing
    // zero.
    const std::string tail = std::string("\x00\x01tail of another tool\x08", 24);
    Account a;
    a.write(FILE_BYTES + tail);
    const std::uint32_t id = sc::add_shortcut(a.root, a.user, "My Game", "/games/my game/Game.exe", "", "");
    std::string now = read_file(a.file);
    // Stops the test if the file is shorter than the tail; the unsigned subtraction below would
    // wrap round.
    ASSERT_GE(now.size(), tail.size());
    EXPECT_EQ(now.substr(now.size() - tail.size()), tail);
    sc::set_launch_options_batch(a.root, a.user, {{id, "-windowed"}});
    now = read_file(a.file);
    EXPECT_EQ(now.substr(now.size() - tail.size()), tail);
    // After two rewrites the sample's entries still stand unchanged at the front. Its last two
    // bytes are left out because the new entry now begins there.
    EXPECT_EQ(now.substr(0, FILE_BYTES.size() - 2), FILE_BYTES.substr(0, FILE_BYTES.size() - 2));
    EXPECT_EQ(sc::list_shortcuts(a.root, a.user).back().launch_options, "-windowed");
}

TEST(ShortcutAdd, MissingFileIsCreatedWithItsFolderWithoutBackup) {
    Account a;
    const std::uint32_t id = sc::add_shortcut(a.root, a.user, "Tool", "/opt/tool/run.sh", "/work", "");
    // An empty list starts with key "0", and a start folder that is given is used as it is, apart
    // from the quotes.
    EXPECT_EQ(read_file(a.file),
              bin_shortcuts_file(expected_new_entry("0", id, "Tool", "\"/opt/tool/run.sh\"", "\"/work\"", "")));
    // There was no earlier file, so there is nothing to back up.
    EXPECT_EQ(a.backups(), 0);
}

TEST(ShortcutAdd, TakenIdMovesOnAndLargeIdsAreStoredNegative) {
    Account a;
    const std::uint32_t generated = sc::generated_appid("\"/g/x.exe\"", "X");
    // Both the generated id and the one after it are taken, so a search that tried just one step
    // would fail. The second entry has no name or program, yet its id still counts as taken.
    a.write(bin_shortcuts_file(bin_block("0", bin_int("appid", sc::signed_id(generated)) + bin_text("AppName", "other")) +
                               bin_block("1", bin_int("appid", sc::signed_id(sc::next_free_id(generated + 1, {}))))));
    const std::uint32_t id = sc::add_shortcut(a.root, a.user, "X", "/g/x.exe");
    // Setting the top bit covers the wrap: if the generated id were 0xFFFFFFFF, adding one gives
    // 0, and the next candidate is 0x80000000.
    EXPECT_EQ(id, sc::next_free_id(generated, {generated, (generated + 1) | 0x80000000u}));
    EXPECT_GE(id, 2147483648u);
    const auto tree = kv::load_binary(a.file);
    // Reads the raw tree, since a listing would already have turned the id unsigned. The new entry
    // has key "2" because "0" and "1" are in use.
    const kv::Value* stored = tree.find("shortcuts")->as_block()->find("2")->as_block()->find("appid");
    // Has to stop the test on failure, as the lines below dereference the pointer.
    ASSERT_TRUE(stored && stored->as_int());
    EXPECT_LT(*stored->as_int(), 0);
    EXPECT_EQ(sc::unsigned_id(*stored->as_int()), id);
}

TEST(ShortcutLaunchOptions, OnlyTheMatchedValuesChange) {
    Account a;
    a.write(FILE_BYTES);
    DiagCapture log;
    sc::set_launch_options_batch(a.root, a.user,
                                 {{HEROIC_ID, "  gamemoderun %command%  "}, {tool_entry_id(), ""}});
    // Spelled out in full to show that just two values differ from the sample. The new options are
    // trimmed, and an empty string clears the value but keeps the key, its lower-case spelling and
    // its place.
    const std::string want = file_with(
        {bin_block("0", bin_int("appid", -1234567) + bin_text("AppName", "Heroic Game") +
                            bin_text("Exe", "\"/usr/bin/heroic\"") + bin_text("StartDir", "\"/usr/bin/\"") +
                            bin_text("LaunchOptions", "gamemoderun %command%") + bin_int("IsHidden", 0) +
                            bin_raw(0x03, "Scale", std::string("\x00\x00\x80\x3f", 4)) +
                            bin_int("LastPlayTime", 1700000000) + bin_block("tags", bin_text("0", "favorite"))),
         bin_block("1", bin_text("appname", "  Old Game  ") + bin_text("exe", " \"/games/Old Game/GAME.EXE\" ") +
                            bin_text("StartDir", "\"/games/Old Game/\"") + bin_text("launchoptions", "") +
                            bin_raw(0x07, "SteamID64", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)) +
                            bin_int("IsHidden", 1)),
         NAMELESS_ENTRY, EMPTY_ENTRY, TEXT_CHILD});
    EXPECT_EQ(read_file(a.file), want);
    EXPECT_EQ(a.backups(), 1);
}

TEST(ShortcutLaunchOptions, KeyIsAddedWhenMissingAndEveryMatchingEntryChanges) {
    Account a;
    // Shares id 99 with the other entry. Ids in the file need not be unique, and a change goes to
    // both holders.
    const std::string twin = bin_block("3", bin_int("appid", 99) + bin_text("AppName", "B"));
    a.write(bin_shortcuts_file(bin_block("2", bin_int("appid", 99) + bin_text("AppName", "A")) + twin));
    sc::set_launch_options_batch(a.root, a.user, {{99u, "-x"}});
    // A missing key is added at the end of its block, so the keys before it keep their order.
    EXPECT_EQ(read_file(a.file),
              bin_shortcuts_file(bin_block("2", bin_int("appid", 99) + bin_text("AppName", "A") + bin_text("LaunchOptions", "-x")) +
                                 bin_block("3", bin_int("appid", 99) + bin_text("AppName", "B") + bin_text("LaunchOptions", "-x"))));
}

// A batch worked out from strings read earlier: a shortcut whose string another writer changed
// since is left as that writer wrote it, and named; the others are written. A shortcut the list
// leaves out (no name, no program) had no string to read.
TEST(ShortcutLaunchOptions, AShortcutChangedSinceItWasReadIsLeftAsItIs) {
    using Strings = std::map<std::uint32_t, std::string>;
    const std::uint32_t unlisted = sc::generated_appid("\"\"", " ");  // EMPTY_ENTRY
    const Strings changes{{HEROIC_ID, "-a"}, {tool_entry_id(), "-b"}, {unlisted, "-c"}};
    // The unlisted id has no string here. A missing one is compared as empty, which matches an
    // entry without launch options, so that shortcut is not reported as changed.
    const Strings as_read{{HEROIC_ID, "--no-gui heroic://launch/legendary/abc"}, {tool_entry_id(), "-windowed"}};
    // In "one cleared" the second id was read as having no string, but the file holds "-windowed".
    // The two differ, so its "-b" is not written and the id is returned.
    const struct {
        const char* name;
        Strings read;
        std::vector<std::uint32_t> left;
        Strings after;  // of the listed shortcuts
    } cases[] = {
        {"nothing changed since", as_read, {}, {{HEROIC_ID, "-a"}, {tool_entry_id(), "-b"}}},
        {"one changed", {{HEROIC_ID, "--no-gui heroic://launch/legendary/abc"}, {tool_entry_id(), "-fullscreen"}},
         {tool_entry_id()}, {{HEROIC_ID, "-a"}, {tool_entry_id(), "-windowed"}}},
        {"one cleared", {{HEROIC_ID, "--no-gui heroic://launch/legendary/abc"}}, {tool_entry_id()},
         {{HEROIC_ID, "-a"}, {tool_entry_id(), "-windowed"}}},
        {"every one changed", {{HEROIC_ID, "-old"}, {tool_entry_id(), "-old"}, {unlisted, "-old"}},
         {tool_entry_id(), unlisted, HEROIC_ID}, {{HEROIC_ID, "--no-gui heroic://launch/legendary/abc"}, {tool_entry_id(), "-windowed"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Account a;
        a.write(FILE_BYTES);
        DiagCapture log;
        std::vector<std::uint32_t> left = sc::set_launch_options_batch(a.root, a.user, changes, c.read);
        EXPECT_EQ(log.text(), c.left.empty() ? std::string()
                                             : "[shortcuts] Left " + std::to_string(c.left.size()) +
                                                   " shortcut(s) whose launch options changed meanwhile\n");
        // Both lists are sorted because the order of the returned ids is not part of what is
        // tested.
        std::vector<std::uint32_t> want = c.left;
        std::sort(left.begin(), left.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want);
        Strings after;
        for (const auto& shortcut : sc::list_shortcuts(a.root, a.user)) {
            // The nameless shortcut is listed too but is in no batch, so it is kept out of the
            // comparison.
            if (shortcut.appid == HEROIC_ID || shortcut.appid == tool_entry_id()) after[shortcut.appid] = shortcut.launch_options;
        }
        EXPECT_EQ(after, c.after);
        if (c.left.size() == changes.size()) {
            EXPECT_EQ(read_file(a.file), FILE_BYTES);  // nothing written, nothing backed up
            EXPECT_EQ(a.backups(), 0);
        } else {
            // One backup for the whole batch, however many entries it changes.
            EXPECT_EQ(a.backups(), 1);
        }
    }
    // An id no shortcut has any more still refuses the whole batch.
    Account a;
    a.write(FILE_BYTES);
    EXPECT_EQ(error_of([&] { sc::set_launch_options_batch(a.root, a.user, {{HEROIC_ID, "-x"}, {1u, "-y"}}, {}); }),
              "Steam no longer lists 1 of these non-Steam games. Restart Kestrune and try again.");
    EXPECT_EQ(read_file(a.file), FILE_BYTES);
}

TEST(ShortcutLaunchOptions, VanishedShortcutRefusesTheWholeBatch) {
    Account a;
    a.write(FILE_BYTES);
    // Two of the three ids are unknown, so the message counts 2. The valid change to the first
    // shortcut is held back with them.
    EXPECT_EQ(error_of([&] { sc::set_launch_options_batch(a.root, a.user, {{HEROIC_ID, "-x"}, {1u, "-y"}, {2u, "-z"}}); }),
              "Steam no longer lists 2 of these non-Steam games. Restart Kestrune and try again.");
    EXPECT_EQ(read_file(a.file), FILE_BYTES);
    EXPECT_EQ(a.backups(), 0);
    // An empty batch is not an error and leaves no backup behind.
    sc::set_launch_options_batch(a.root, a.user, {});
    EXPECT_EQ(a.backups(), 0);
}

TEST(ShortcutWrites, FailedWriteLeavesFileAndBackupIntact) {
    Account a;
    a.write(FILE_BYTES);
    {
        // The limit leaves room for a backup as large as the sample, but not for a list grown by
        // 4000 characters of options. It is held in its own block so that it ends before the
        // checks.
        FileSizeLimit limit(FILE_BYTES.size() + 100);
        EXPECT_THROW(sc::add_shortcut(a.root, a.user, "Big", "/g/big.exe", "", std::string(4000, 'x')), kestrune::Error);
    }
    EXPECT_EQ(read_file(a.file), FILE_BYTES);
    // The backup is made before the write that fails, so one exists even though the list never
    // changed.
    ASSERT_EQ(a.backups(), 1);
    // Looks at each file in the folder, so a half-written leftover would fail the test as well.
    for (const auto& e : fs::directory_iterator(a.folder)) EXPECT_EQ(read_file(e.path()), FILE_BYTES) << e.path();
}

TEST(ShortcutWrites, UnwritableFolderRaises) {
    Account a;
    // A plain file stands where the account's folder should be, so the folders for the list can't
    // be created.
    write_file(a.root / "userdata" / a.user, "a file where the account folder belongs");
    EXPECT_THROW(sc::add_shortcut(a.root, a.user, "X", "/x"), kestrune::Error);
}

TEST(ShortcutArt, FirstNonEmptyPictureOfTheKind) {
    Account a;
    const fs::path grid = a.folder / "grid";
    // An empty file does not count as a picture, so the search passes it and takes the .jpg with
    // the same stem.
    write_file(grid / "123p.png", "");
    write_file(grid / "123p.jpg", "jpeg");
    write_file(grid / "123_hero.webp", "webp");
    EXPECT_EQ(sc::grid_art(a.root, a.user, 123, "cover"), grid / "123p.jpg");
    EXPECT_EQ(sc::grid_art(a.root, a.user, 123, "hero"), grid / "123_hero.webp");
    EXPECT_EQ(sc::grid_art(a.root, a.user, 124, "cover"), std::nullopt);
    EXPECT_EQ(sc::grid_art(a.root, a.user, 123, "logo"), std::nullopt);
    // Without a Steam folder or a user there is nowhere to look, which gives no picture instead of
    // an error.
    EXPECT_EQ(sc::grid_art(std::nullopt, a.user, 123, "cover"), std::nullopt);
    EXPECT_EQ(sc::grid_art(a.root, std::nullopt, 123, "cover"), std::nullopt);
}

}  // namespace test_shortcuts
