/*
 * Checks how shipped data files are synced into a data folder, and how the program's folders are
 * worked out from the environment. The sync tests lay out a shipped tree and a data tree in one
 * temporary folder, call sync_bundled, and then look at the returned notes, the files and the
 * manifest .bundled.json. That manifest holds the hash of what was installed, so a second call in
 * a test depends on what the first one recorded. The other tests override environment variables
 * for their own scope and compare the resulting paths.
 */
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include <sys/stat.h>

namespace test_paths {

namespace paths = kestrune::base::paths;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// A new fixture is built for each test, so no manifest carries over from one test to the next. tmp
// must stay declared before the two paths, because members are initialised in declaration order
// and both paths are made from it.
struct SyncFixture : ::testing::Test {
    TempDir tmp;
    // These are paths only; a folder appears when a test writes a file below it or when the sync
    // creates it.
    fs::path shipped = tmp / "shipped";
    fs::path data = tmp / "data";

    // Reads the file anew on each call, so it shows the state after the latest sync. Damaged text
    // makes parse throw and the test fail, so a call also proves that the manifest is valid JSON.
    nlohmann::json manifest() const { return nlohmann::json::parse(read_file(data / ".bundled.json")); }

    // A larger age means an older file: 48 hours sets the time to two days before now. The file
    // must exist already, as last_write_time throws otherwise.
    static void set_age(const fs::path& file, std::chrono::hours age) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    }
};

}  // namespace

TEST_F(SyncFixture, FirstRunCopiesEverythingButSettingsAndRecordsHashes) {
    write_file(shipped / "launch_options.json", "{\"options\":[]}");
    write_file(shipped / "exclusions.json", "[]");
    write_file(shipped / "profiles" / "game.json", "{}");
    write_file(shipped / "settings.json", "{}");
    // The same name one folder down is skipped too, so the exception goes by file name and not by
    // the path from the top.
    write_file(shipped / "profiles" / "settings.json", "{}");

    EXPECT_TRUE(paths::sync_bundled(shipped, data).empty());

    EXPECT_EQ(read_file(data / "launch_options.json"), "{\"options\":[]}");
    EXPECT_EQ(read_file(data / "profiles" / "game.json"), "{}");
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_FALSE(fs::exists(data / "profiles" / "settings.json"));
    const auto m = manifest();
    // Five files are shipped and two of them are named settings.json, which leaves three records.
    EXPECT_EQ(m.size(), 3u);
    // Keys are paths relative to the shipped folder. The text check below compares 26 characters:
    // 23 up to and including the quote that opens the first hash, then 3 hash digits.
    EXPECT_EQ(m["profiles/game.json"], kestrune::base::files::sha256_hex("{}"));
    // indent 1, keys sorted
    EXPECT_EQ(read_file(data / ".bundled.json").substr(0, 26), "{\n \"exclusions.json\": \"" + m["exclusions.json"].get<std::string>().substr(0, 3));
}

// A start that changes nothing leaves the manifest file alone; one that changes something
// writes it, also when the old manifest was damaged.
TEST_F(SyncFixture, ManifestIsRewrittenOnlyWhenItChanges) {
    write_file(shipped / "exclusions.json", "[1]");
    paths::sync_bundled(shipped, data);
    const fs::path file = data / ".bundled.json";
    const std::string first = read_file(file);
    // A rewrite replaces the file by a new one, with a new inode.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();

    // Nothing changed since the first sync. The text alone could not tell a rewrite with equal
    // content from no rewrite, hence the inode check as well.
    paths::sync_bundled(shipped, data);
    EXPECT_EQ(read_file(file), first);
    EXPECT_EQ(inode(), before);

    write_file(shipped / "exclusions.json", "[2]");
    // Only the time changes here. The content still has the recorded hash, so the file counts as
    // untouched and is replaced by the shipped one.
    set_age(data / "exclusions.json", std::chrono::hours(48));
    paths::sync_bundled(shipped, data);
    EXPECT_EQ(manifest()["exclusions.json"], kestrune::base::files::sha256_hex("[2]"));

    // The data file already equals the shipped "[2]", so with the old records lost the sync has
    // just the hash to write again.
    write_file(file, "{not json");
    paths::sync_bundled(shipped, data);
    EXPECT_EQ(manifest()["exclusions.json"], kestrune::base::files::sha256_hex("[2]"));
}

TEST_F(SyncFixture, UntouchedFileIsUpdatedEditedFileIsKept) {
    write_file(shipped / "exclusions.json", "[1]");
    write_file(shipped / "launch_options.json", "{}");
    paths::sync_bundled(shipped, data);

    // The record holds the hash of "[1]", which no longer matches this content; that mismatch is
    // what marks the file as edited. launch_options.json still matches its record and may be
    // replaced.
    write_file(data / "exclusions.json", "[1, 99]");  // the user's edit
    write_file(shipped / "exclusions.json", "[1, 2]");
    write_file(shipped / "launch_options.json", "{\"v\":2}");

    const auto notes = paths::sync_bundled(shipped, data);
    // A fatal check, because notes[0] below must not be read from an empty list.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Kept your edited exclusions.json (the app's newer version was not installed over it).");
    EXPECT_EQ(read_file(data / "exclusions.json"), "[1, 99]");
    EXPECT_EQ(read_file(data / "launch_options.json"), "{\"v\":2}");
    // The record keeps the hash of the version last installed, neither the user's nor the newer
    // shipped one. Recording "[1, 99]" would make the edit look untouched at the next sync, and it
    // would be overwritten.
    EXPECT_EQ(manifest()["exclusions.json"], kestrune::base::files::sha256_hex("[1]"));
}

TEST_F(SyncFixture, UnrecordedAppFileIsBackedUpThenReplaced) {
    write_file(shipped / "launch_options.json", "new");
    // There is no manifest yet, so nothing tells whether "old" is an earlier shipped version or
    // the user's work. That is why a copy is kept.
    write_file(data / "launch_options.json", "old");

    const auto notes = paths::sync_bundled(shipped, data);
    const std::string backup = "launch_options.json.backup-" + kestrune::base::files::today_yyyymmdd();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Updated launch_options.json (old copy saved as " + backup + ").");
    EXPECT_EQ(read_file(data / backup), "old");
    EXPECT_EQ(read_file(data / "launch_options.json"), "new");
}

TEST_F(SyncFixture, UnrecordedProfileFollowsModificationTime) {
    write_file(shipped / "profiles" / "newer.json", "shipped");
    write_file(shipped / "profiles" / "older.json", "shipped");
    write_file(data / "profiles" / "newer.json", "downloaded");
    write_file(data / "profiles" / "older.json", "stale");
    // For newer.json the shipped file is 48 hours old and the data file was written just now, so
    // the data file stays. For older.json it is 1 hour against 24, so the shipped file wins.
    set_age(shipped / "profiles" / "newer.json", std::chrono::hours(48));
    set_age(shipped / "profiles" / "older.json", std::chrono::hours(1));
    set_age(data / "profiles" / "older.json", std::chrono::hours(24));

    EXPECT_TRUE(paths::sync_bundled(shipped, data).empty());
    EXPECT_EQ(read_file(data / "profiles" / "newer.json"), "downloaded");
    EXPECT_EQ(read_file(data / "profiles" / "older.json"), "shipped");
    const auto m = manifest();
    // A kept file must not be recorded: with a record of its own content it would pass for an
    // untouched installed file later.
    EXPECT_FALSE(m.contains("profiles/newer.json"));
    EXPECT_TRUE(m.contains("profiles/older.json"));
    // the copy carries the shipped modification time
    EXPECT_EQ(fs::last_write_time(data / "profiles" / "older.json"),
              fs::last_write_time(shipped / "profiles" / "older.json"));
}

TEST_F(SyncFixture, IdenticalFileIsOnlyRecorded) {
    write_file(shipped / "exclusions.json", "[]");
    write_file(data / "exclusions.json", "[]");
    // The shipped file was written just now, so a needless copy would show as a jump of 100 hours
    // in the modification time.
    set_age(data / "exclusions.json", std::chrono::hours(100));
    const auto before = fs::last_write_time(data / "exclusions.json");
    paths::sync_bundled(shipped, data);
    EXPECT_EQ(fs::last_write_time(data / "exclusions.json"), before);
    EXPECT_TRUE(manifest().contains("exclusions.json"));
}

TEST_F(SyncFixture, CorruptManifestCountsAsEmpty) {
    write_file(shipped / "exclusions.json", "[]");
    write_file(data / ".bundled.json", "{not json");
    write_file(data / "exclusions.json", "[5]");
    const auto notes = paths::sync_bundled(shipped, data);
    ASSERT_EQ(notes.size(), 1u);  // backed up as an unrecorded app file
    EXPECT_EQ(read_file(data / "exclusions.json"), "[]");
    EXPECT_TRUE(manifest().contains("exclusions.json"));
}

TEST_F(SyncFixture, SameFolderOrMissingSourceCopiesNothing) {
    write_file(shipped / "exclusions.json", "[]");
    // With source and destination the same, not even a manifest may be written into the shipped
    // folder.
    EXPECT_TRUE(paths::sync_bundled(shipped, shipped).empty());
    EXPECT_FALSE(fs::exists(shipped / ".bundled.json"));
    // A missing source is no error, and the data folder is created all the same.
    EXPECT_TRUE(paths::sync_bundled(tmp / "nowhere", data).empty());
    EXPECT_TRUE(fs::is_directory(data));
}

TEST_F(SyncFixture, UncreatableDestinationIsAnError) {
    // A path below a regular file cannot be created by any user, so this also works for root,
    // where a folder without write permission might not.
    write_file(tmp / "blocker", "a file, not a folder");
    EXPECT_THROW(paths::sync_bundled(shipped, tmp / "blocker" / "data"), kestrune::Error);
}

TEST(Paths, DataDirFromEnvironmentIsSeeded) {
    TempDir tmp;
    ScopedEnv env("KESTRUNE_DATA_DIR", (tmp / "mine").c_str());
    // Unlike the getters tested further down, resolving the data folder also creates it.
    EXPECT_EQ(paths::resolve_data_dir(), tmp / "mine");
    EXPECT_TRUE(fs::is_directory(tmp / "mine"));
}

// An AppImage's folder disappears when the program quits, also when the runtime unpacked it
// into a writable temporary folder: the data folder is then the user's own.
TEST(Paths, InsideAnAppImageTheDataFolderIsTheUsers) {
    TempDir tmp;
    // The variable decides the folder by itself in the test above, so it must be out of the way
    // here.
    ScopedEnv chosen("KESTRUNE_DATA_DIR", nullptr);
    ScopedEnv data_home("XDG_DATA_HOME", (tmp / "share").c_str());
    // Names the folder above the test program's own as the AppImage folder, so the program appears
    // to run from inside it.
    ScopedEnv appdir("APPDIR", paths::app_dir().parent_path().c_str());
    EXPECT_EQ(paths::resolve_data_dir(), tmp / "share" / "kestrune");
    EXPECT_TRUE(fs::is_directory(tmp / "share" / "kestrune"));
}

// The getters only compute: asking for a folder creates nothing, and a folder that could not be
// created is no reason to fail.
TEST(Paths, XdgFoldersAndDefaults) {
    TempDir tmp;
    ScopedEnv home("HOME", tmp.path().c_str());
    {
        // One variable is empty and the other is passed as null; both must lead to the default
        // below HOME.
        ScopedEnv state("XDG_STATE_HOME", "");
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(paths::proton_log_dir(), tmp / ".local/state/kestrune/proton-logs");
        EXPECT_EQ(paths::config_dir(), tmp / ".config/kestrune");
        EXPECT_FALSE(fs::exists(tmp / ".config"));
        EXPECT_FALSE(fs::exists(tmp / ".local"));
    }
    // The block above has ended, so its overrides are gone before new ones are set.
    ScopedEnv state("XDG_STATE_HOME", (tmp / "st").c_str());
    EXPECT_EQ(paths::proton_log_dir(), tmp / "st/kestrune/proton-logs");
    EXPECT_FALSE(fs::exists(tmp / "st"));

    // A regular file stands where the base folder should be. Creating anything below it would
    // fail, yet the paths still come out.
    write_file(tmp / "cfgfile", "x");
    ScopedEnv config("XDG_CONFIG_HOME", (tmp / "cfgfile").c_str());
    EXPECT_EQ(paths::config_dir(), tmp / "cfgfile/kestrune");
    ScopedEnv state_bad("XDG_STATE_HOME", (tmp / "cfgfile").c_str());
    EXPECT_EQ(paths::proton_log_dir(), tmp / "cfgfile/kestrune/proton-logs");
    EXPECT_EQ(read_file(tmp / "cfgfile"), "x");
}

TEST(Paths, WritabilityProbeLeavesNoTrace) {
    TempDir tmp;
    // Neither a nor b exists beforehand; a folder that can still be made counts as writable.
    EXPECT_TRUE(paths::is_writable_dir(tmp / "a" / "b"));
    EXPECT_FALSE(fs::exists(tmp / "a" / "b" / ".write_test"));
    write_file(tmp / "file", "x");
    EXPECT_FALSE(paths::is_writable_dir(tmp / "file" / "sub"));
}

}  // namespace test_paths
