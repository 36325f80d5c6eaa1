#include "kestrune/base/error.h"
#include "kestrune/steam/shortcuts.h"
#include "support/steam_writer_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_shortcut_removal {

namespace sc = kestrune::steam::shortcuts;
namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Entries as Steam and other tools write them, with value types we carry without reading
// (a float, a 64-bit number), lower-case keys and keys that are not numbered in a row.
const std::string FIRST = bin_block(
    "0", bin_int("appid", -1234567) + bin_text("AppName", "Heroic Game") + bin_text("Exe", "\"/usr/bin/heroic\"") +
             bin_raw(0x03, "Scale", std::string("\x00\x00\x80\x3f", 4)) + bin_int("LastPlayTime", 1700000000) +
             bin_block("tags", bin_text("0", "favorite")));
const std::string ADDED = bin_block(
    "1", bin_int("appid", static_cast<std::int32_t>(3123456789u - 4294967296u)) + bin_text("AppName", "Added Game") +
             bin_text("Exe", "\"/games/added/game.exe\"") + bin_text("LaunchOptions", "-windowed"));
const std::string LAST = bin_block(
    "5", bin_text("appname", "Old Game") + bin_text("exe", "\"/games/Old Game/GAME.EXE\"") +
             bin_raw(0x07, "SteamID64", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)) + bin_int("IsHidden", 1));

struct Account {
    TempDir tmp;
    fs::path root = tmp / "Steam";
    std::string user = "12345";
    fs::path file = sc::shortcuts_path(root, user);

    int backups() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(file.parent_path())) n += e.path().filename().string().starts_with("shortcuts_backup_");
        return n;
    }
};

}  // namespace

// Every other shortcut keeps its bytes, its key and its place; only the removed block goes.
TEST(ShortcutRemoval, LeavesEveryOtherShortcutByteIdentical) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::uint32_t id;
        std::vector<std::string> after;
    };
    const std::uint32_t first_id = 4294967296u - 1234567u;
    const std::uint32_t last_id = sc::generated_appid("\"/games/Old Game/GAME.EXE\"", "Old Game");
    const Case cases[] = {
        {"the middle one", {FIRST, ADDED, LAST}, 3123456789u, {FIRST, LAST}},
        {"the first one", {FIRST, ADDED, LAST}, first_id, {ADDED, LAST}},
        {"one without a stored id", {FIRST, ADDED, LAST}, last_id, {FIRST, ADDED}},
        {"the only one", {ADDED}, 3123456789u, {}},
    };
    for (const Case& c : cases) {
        Account account;
        std::string before, after;
        for (const auto& entry : c.before) before += entry;
        for (const auto& entry : c.after) after += entry;
        write_file(account.file, bin_shortcuts_file(before));
        sc::remove_shortcut(account.root, account.user, c.id);
        EXPECT_EQ(read_file(account.file), bin_shortcuts_file(after)) << c.what;
        EXPECT_EQ(account.backups(), 1) << c.what;
    }
}

TEST(ShortcutRemoval, AnUnknownIdWritesNothing) {
    Account account;
    const std::string bytes = bin_shortcuts_file(FIRST + ADDED);
    write_file(account.file, bytes);
    EXPECT_THROW(sc::remove_shortcut(account.root, account.user, 42), kestrune::Error);
    EXPECT_EQ(read_file(account.file), bytes);
    EXPECT_EQ(account.backups(), 0);
    // No file at all is the same: nothing to remove, nothing made.
    Account empty;
    EXPECT_THROW(sc::remove_shortcut(empty.root, empty.user, 3123456789u), kestrune::Error);
    EXPECT_FALSE(fs::exists(empty.file));
}

// The id foretold before the file is written is the one the shortcut gets, also when the
// generated one is taken.
TEST(ShortcutRemoval, NextIdIsTheOneAddingGives) {
    Account account;
    write_file(account.file, bin_shortcuts_file(FIRST));
    const std::uint32_t foretold = sc::next_shortcut_id(account.root, account.user, "Game", "/games/game.exe");
    EXPECT_EQ(sc::add_shortcut(account.root, account.user, "Game", "/games/game.exe"), foretold);
    const std::uint32_t again = sc::next_shortcut_id(account.root, account.user, "Game", "/games/game.exe");
    EXPECT_NE(again, foretold);
    EXPECT_EQ(sc::add_shortcut(account.root, account.user, "Game", "/games/game.exe"), again);
}

}  // namespace test_shortcut_removal
