#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "support/bounded.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace test_files {

namespace files = kestrune::base::files;
using testing_support::FileSizeLimit;
using testing_support::list_folder;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesAndKeepsPermissionBits) {
    TempDir tmp;
    const auto target = write_file(tmp / "config.vdf", "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    files::write_atomic(target, "new contents");
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(list_folder(tmp.path()), "config.vdf");  // no temporary file is left behind
}

TEST(Files, AtomicWriteCreatesNewFile) {
    TempDir tmp;
    files::write_atomic(tmp / "fresh.json", "{}");
    EXPECT_EQ(read_file(tmp / "fresh.json"), "{}");
}

TEST(Files, FailedAtomicWriteLeavesOriginal) {
    TempDir tmp;
    const auto target = write_file(tmp / "folder" / "file.vdf", "original");
    {
        // A write that runs out of room half-way (root ignores folder permissions, a size
        // limit binds everybody).
        const FileSizeLimit limit(4);
        EXPECT_THROW(files::write_atomic(target, "much longer than four bytes"), kestrune::Error);
    }
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(list_folder(tmp / "folder"), "file.vdf");  // no temporary file left behind
    if (::geteuid() != 0) {
        fs::permissions(tmp / "folder", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(files::write_atomic(target, "new"), kestrune::Error);
        EXPECT_EQ(read_file(target), "original");
        fs::permissions(tmp / "folder", fs::perms::owner_all);
    }
}

TEST(Files, AtomicWriteIntoMissingFolderThrows) {
    TempDir tmp;
    EXPECT_THROW(files::write_atomic(tmp / "no" / "such" / "file", "x"), kestrune::Error);
}

TEST(Files, PlainFileNames) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {{"game.json", true}, {".hidden", true}, {"", false},        {".", false},
                          {"..", false},       {"a/b", false},    {"/etc", false},    {"..x", true}};
    for (const auto& c : cases) EXPECT_EQ(files::is_plain_file_name(c.name), c.plain) << c.name;
    EXPECT_FALSE(files::is_plain_file_name(std::string_view("a\0b", 3)));
}

TEST(Files, Sha256) {
    EXPECT_EQ(files::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    TempDir tmp;
    write_file(tmp / "f", "abc");
    EXPECT_EQ(files::sha256_file(tmp / "f"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(files::sha256_file(tmp / "missing"));
}

TEST(Files, ReadFileOfProcFileAndMissingFile) {
    const auto meminfo = files::read_file("/proc/meminfo");
    ASSERT_TRUE(meminfo);
    EXPECT_NE(meminfo->find("MemTotal"), std::string::npos);
    EXPECT_FALSE(files::read_file("/no/such/file"));
    EXPECT_FALSE(files::read_file("/tmp"));  // a folder is not a file (it used to throw bad_alloc)
}

// A write that fails midway (here: the file-size limit, which behaves like a full disk and
// also applies to root) leaves the old file and no temporary file.
TEST(Files, WriteFailingMidwayLeavesOriginal) {
    TempDir tmp;
    const auto target = write_file(tmp / "localconfig.vdf", "original");
    {
        FileSizeLimit limit(4);
        EXPECT_THROW(files::write_atomic(target, std::string(4096, 'x')), kestrune::Error);
    }
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(list_folder(tmp.path()), "localconfig.vdf");
}

TEST(Files, AtomicWriteThroughASymlinkKeepsTheLink) {
    TempDir tmp;
    const auto real = write_file(tmp / "real" / "localconfig.vdf", "old");
    fs::create_directories(tmp / "user");
    fs::create_symlink(real, tmp / "user" / "localconfig.vdf");
    files::write_atomic(tmp / "user" / "localconfig.vdf", "new");
    EXPECT_TRUE(fs::is_symlink(tmp / "user" / "localconfig.vdf"));
    EXPECT_EQ(read_file(real), "new");
}

TEST(Files, AtomicFileStreamsAndCommitsWithTheGivenBits) {
    TempDir tmp;
    const auto target = write_file(tmp / "Kestrune.AppImage", "old");
    {
        files::AtomicFile file(target);
        file.write("new ");
        file.write("contents");
        EXPECT_EQ(read_file(target), "old");  // nothing changes before the commit
        file.commit(fs::perms::owner_all | fs::perms::group_read);
    }
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(list_folder(tmp.path()), "Kestrune.AppImage");
}

TEST(Files, AtomicFileWithoutCommitLeavesTheOldFile) {
    TempDir tmp;
    const auto target = write_file(tmp / "Kestrune.AppImage", "old");
    {
        files::AtomicFile file(target);
        file.write("half a download");
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(list_folder(tmp.path()), "Kestrune.AppImage");
}

TEST(Files, SmallReaders) {
    TempDir tmp;
    write_file(tmp / "b" / "vendor", " 0x1002\n");
    write_file(tmp / "b" / "empty", "");
    fs::create_directories(tmp / "b" / "a");
    EXPECT_EQ(files::read_trimmed(tmp / "b" / "vendor"), "0x1002");
    EXPECT_EQ(files::read_trimmed(tmp / "b" / "empty"), "");
    EXPECT_FALSE(files::read_trimmed(tmp / "b" / "missing"));
    EXPECT_TRUE(files::is_nonempty_file(tmp / "b" / "vendor"));
    EXPECT_FALSE(files::is_nonempty_file(tmp / "b" / "empty"));
    EXPECT_FALSE(files::is_nonempty_file(tmp / "b" / "a"));
    EXPECT_FALSE(files::is_nonempty_file(tmp / "b" / "missing"));
    EXPECT_EQ(files::sorted_names(tmp / "b"), (std::vector<std::string>{"a", "empty", "vendor"}));
    EXPECT_TRUE(files::sorted_names(tmp / "missing").empty());
}

TEST(Files, MakeFolderNamesWhatItCouldNotCreate) {
    TempDir tmp;
    files::make_folder(tmp / "a" / "b");
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "b"));
    write_file(tmp / "file", "x");
    const std::string error = testing_support::error_of([&] { files::make_folder(tmp / "file" / "c", "the art folder"); });
    EXPECT_TRUE(error.starts_with("Could not create the art folder " + (tmp / "file" / "c").string() + ": ")) << error;
}

// Every launcher's file is backed up with one guarantee: the copy holds the file exactly as
// the launcher left it (bytes, permission bits, access and modification times) and is never
// half-written. Only the naming and what happens to an earlier copy differ per launcher.
TEST(Files, BackupOfEveryLauncherFile) {
    struct Case {
        const char* launcher;
        const char* file;
        const char* copy;
        files::Existing existing;
        const char* copy_after_next_save;  // "original" or "first write"
    };
    const Case cases[] = {
        // Two writes within one second share a name; the first copy holds the user's file.
        {"Steam", "localconfig.vdf", "localconfig_backup_20261215_101010.vdf", files::Existing::keep, "original"},
        {"Heroic", "Fortnite.json", "Fortnite.json.bak", files::Existing::replace, "first write"},
        {"Lutris", "the-witcher-3-1700000000.yml", "the-witcher-3-1700000000.yml.bak", files::Existing::replace,
         "first write"},
    };
    const timespec accessed{1000000000, 123456789};
    const timespec modified{1100000000, 987654321};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher);
        TempDir tmp;
        const auto file = write_file(tmp / c.file, "original");
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const timespec times[2] = {accessed, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

        files::back_up(file, tmp / c.copy, c.existing);
        struct stat st {};  // before reading the copy, which may set its access time
        ASSERT_EQ(::stat((tmp / c.copy).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_atim.tv_sec, accessed.tv_sec);
        EXPECT_EQ(st.st_atim.tv_nsec, accessed.tv_nsec);
        EXPECT_EQ(st.st_mtim.tv_sec, modified.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, modified.tv_nsec);
        EXPECT_EQ(read_file(tmp / c.copy), "original");
        EXPECT_EQ(list_folder(tmp.path()), std::string(c.file) + " " + c.copy);

        write_file(file, "first write");
        files::back_up(file, tmp / c.copy, c.existing);
        EXPECT_EQ(read_file(tmp / c.copy), c.copy_after_next_save);

        // A copy that fails part-way (a full disk) leaves the earlier copy whole, and no
        // temporary file; a kept copy is not written at all.
        write_file(file, std::string(4096, 'x'));
        {
            FileSizeLimit limit(1024);
            if (c.existing == files::Existing::keep) {
                EXPECT_NO_THROW(files::back_up(file, tmp / c.copy, c.existing));
            } else {
                EXPECT_THROW(files::back_up(file, tmp / c.copy, c.existing), kestrune::Error);
            }
        }
        EXPECT_EQ(read_file(tmp / c.copy), c.copy_after_next_save);
        EXPECT_EQ(list_folder(tmp.path()), std::string(c.file) + " " + c.copy);
    }
}

TEST(Files, BackupOfAMissingFileFails) {
    TempDir tmp;
    EXPECT_THROW(files::back_up(tmp / "config.vdf", tmp / "config.vdf.bak", files::Existing::replace), kestrune::Error);
    EXPECT_EQ(list_folder(tmp.path()), "");
}

// A file another program replaced by a FIFO, a device or a link to one is unreadable, and
// reading it never waits: a FIFO would wait for a writer forever, /dev/zero never ends.
TEST(FilesRead, OnlyRegularFilesAreOpened) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink(tmp / "fifo", tmp / "link-to-fifo");
    fs::create_symlink("/dev/zero", tmp / "link-to-zero");
    fs::create_directories(tmp / "folder");
    const struct {
        const char* name;
        fs::path path;
        const char* why;
    } cases[] = {
        {"FIFO", tmp / "fifo", "it is not a regular file"},
        {"link to a FIFO", tmp / "link-to-fifo", "it is not a regular file"},
        {"link to /dev/zero", tmp / "link-to-zero", "it is not a regular file"},
        {"device", "/dev/null", "it is not a regular file"},
        {"folder", tmp / "folder", "it is a folder"},
        {"missing", tmp / "missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const bool refused = testing_support::finishes_within({.cpu_seconds = 5, .wall_seconds = 20}, [&] {
            std::string why;
            return !files::read_file(c.path, &why) && why == c.why;
        });
        EXPECT_TRUE(refused) << c.name;
    }
}

// A scan opens files by name in a folder it holds open; that reads and refuses exactly what
// opening the full path does, and so does a "folder" that cannot be opened as one.
TEST(FilesRead, AnOpenFolderReadsWhatItsFullPathsRead) {
    TempDir tmp;
    write_file(tmp / "file", "bytes");
    write_file(tmp / "folder/inner", "inner");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp / "link-to-zero");
    fs::create_symlink(tmp / "fifo", tmp / "link-to-fifo");
    const files::OpenFolder folder(tmp.path());
    const files::OpenFolder not_a_folder(tmp / "file");
    for (const char* name : {"file", "fifo", "link-to-zero", "folder", "missing"}) {
        const bool same = testing_support::finishes_within({.cpu_seconds = 5, .wall_seconds = 20}, [&] {
            std::string why_open, why_path, why_fallback, why_fallback_path;
            const auto by_name = folder.read_listed(name, &why_open);
            const auto by_path = files::read_listed_file(tmp / name, &why_path);
            const auto fallback = not_a_folder.read_listed(name, &why_fallback);
            const auto fallback_path = files::read_listed_file(tmp / "file" / name, &why_fallback_path);
            return by_name == by_path && why_open == why_path && fallback == fallback_path &&
                   why_fallback == why_fallback_path;
        });
        EXPECT_TRUE(same) << name;
    }
    EXPECT_EQ(folder.read_listed("file"), "bytes");
    EXPECT_TRUE(folder.has("file"));
    EXPECT_TRUE(folder.has("folder/inner"));
    EXPECT_TRUE(folder.has("link-to-fifo"));
    EXPECT_FALSE(folder.has("missing"));
    EXPECT_FALSE(folder.has("file/inner"));
    EXPECT_FALSE(not_a_folder.has("inner"));
}

TEST(FilesRead, FilesLargerThanTheLimitAreNotRead) {
    TempDir tmp;
    write_file(tmp / "small", std::string(64, 'x'));
    write_file(tmp / "large", std::string(65, 'x'));
    EXPECT_EQ(files::read_file(tmp / "small", nullptr, 64), std::string(64, 'x'));
    std::string why;
    EXPECT_FALSE(files::read_file(tmp / "large", &why, 64));
    EXPECT_EQ(why, "it is larger than 64 bytes");
    // A file under /proc says it is empty; the limit holds while it is read.
    EXPECT_FALSE(files::read_file("/proc/self/status", &why, 16));
    EXPECT_EQ(why, "it is larger than 16 bytes");
    // The default ceiling, without writing 64 MB: a sparse file.
    {
        std::ofstream(tmp / "huge") << "x";
    }
    fs::resize_file(tmp / "huge", files::MAX_READ_SIZE + 1);
    EXPECT_FALSE(files::read_file(tmp / "huge", &why));
    EXPECT_EQ(why, "it is larger than 64 MB");
}

// A killed writer leaves its temporary file; the next write into that folder removes ours once
// they are an hour old, and nothing else.
TEST(FilesTemporary, StaleTemporaryFilesOfOursAreRemoved) {
    TempDir tmp;
    const auto age = [](const fs::path& path, int seconds) {
        const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const char* kept[] = {
        ".localconfig.vdf.tmp-aB3xY9",   // ours, but written a minute ago: a write in progress
        ".localconfig.vdf.tmp-12345",    // not six characters
        "localconfig.vdf.tmp-abcdef",    // not hidden
        ".notes.tmp-abc_ef",             // not what mkstemp makes
        "settings.tmp",
        "Fortnite.json.bak",
    };
    for (const char* name : kept) write_file(tmp / name, "x");
    for (const char* name : kept) age(tmp / name, 7200);
    age(tmp / kept[0], 60);
    write_file(tmp / ".Fortnite.json.tmp-Q1w2E3", std::string(1000, 'x'));
    age(tmp / ".Fortnite.json.tmp-Q1w2E3", 7200);
    // A link or a folder named like ours is not ours.
    write_file(tmp / "elsewhere" / "target", "x");
    fs::create_symlink(tmp / "elsewhere" / "target", tmp / ".link.tmp-zzzzzz");
    age(tmp / ".link.tmp-zzzzzz", 7200);
    fs::create_directories(tmp / ".folder.tmp-yyyyyy");
    age(tmp / ".folder.tmp-yyyyyy", 7200);

    files::write_atomic(tmp / "Fortnite.json", "{}");
    EXPECT_EQ(list_folder(tmp.path()),
              ".folder.tmp-yyyyyy .link.tmp-zzzzzz .localconfig.vdf.tmp-12345 .localconfig.vdf.tmp-aB3xY9 "
              ".notes.tmp-abc_ef Fortnite.json Fortnite.json.bak elsewhere localconfig.vdf.tmp-abcdef settings.tmp");
    EXPECT_EQ(read_file(tmp / "elsewhere" / "target"), "x");

    // Once per folder and run: a later write into the same folder does not list it again.
    write_file(tmp / ".Fortnite.json.tmp-R4t5Y6", "x");
    age(tmp / ".Fortnite.json.tmp-R4t5Y6", 7200);
    files::write_atomic(tmp / "Fortnite.json", "{}");
    EXPECT_TRUE(fs::exists(tmp / ".Fortnite.json.tmp-R4t5Y6"));
}

// A link planted where a backup goes is replaced by the backup, never written through: its
// target outside the launcher's folder keeps its bytes.
TEST(FilesBackup, ALinkInTheBackupsPlaceIsReplaced) {
    TempDir tmp;
    const fs::path outside = write_file(tmp / "outside" / "passwords", "secret");
    const fs::path file = write_file(tmp / "games" / "Fortnite.json", "{\"a\": 1}");
    for (const auto existing : {files::Existing::keep, files::Existing::replace}) {
        const fs::path copy = tmp / "games" / "Fortnite.json.bak";
        fs::remove(copy);
        fs::create_symlink(outside, copy);
        files::back_up(file, copy, existing);
        EXPECT_FALSE(fs::is_symlink(copy));
        EXPECT_EQ(read_file(copy), "{\"a\": 1}");
        EXPECT_EQ(read_file(outside), "secret");
    }
    // The dated copy, made as a second name of the single backup, too.
    const fs::path single = tmp / "games" / "Fortnite.json.bak";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const fs::path dated = files::back_up_dated(file, "Fortnite", '_', ".json.bak", single);
        fs::remove(dated);
        fs::create_symlink(outside, dated);
        EXPECT_EQ(files::back_up_dated(file, "Fortnite", '_', ".json.bak", single), dated);
        if (fs::is_symlink(dated)) continue;  // a new second began between the two: try again
        EXPECT_EQ(read_file(dated), "{\"a\": 1}");
        break;
    }
    EXPECT_EQ(read_file(outside), "secret");
}

// A launcher file the user made read-only, or that belongs to someone else, is not replaced.
TEST(FilesBackup, WriteProtectedFilesAreLeftAsTheyAre) {
    TempDir tmp;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> protect;
        const char* says;
    };
    const Case cases[] = {
        {"read-only", [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
         " is read-only, so Kestrune left it as it is; make it writable to save these settings."},
        {"another user's", [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)), 0); },
         " belongs to another user, so Kestrune left it as it is."},
    };
    for (const auto& c : cases) {
        const fs::path file = write_file(tmp / c.what / "localconfig.vdf", "\"x\" {}");
        c.protect(file);
        EXPECT_EQ(testing_support::error_of([&] { files::check_replaceable(file); }), file.string() + c.says) << c.what;
        EXPECT_EQ(testing_support::error_of([&] { files::back_up_dated(file, "localconfig", '_', ".vdf"); }), file.string() + c.says);
        EXPECT_EQ(list_folder(tmp / c.what), "localconfig.vdf") << c.what;
    }
    EXPECT_NO_THROW(files::check_replaceable(tmp / "missing.vdf"));
}

// Per file, the first backup ever made (the file as it was before Kestrune) and the ten newest
// stay; older dated copies of ours go, and nothing else in the folder is touched.
TEST(FilesBackup, TheFirstAndTheTenNewestBackupsAreKept) {
    TempDir tmp;
    const fs::path file = write_file(tmp / "localconfig.vdf", "\"x\" {}");
    std::vector<std::string> made;
    for (int day = 1; day <= 30; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "localconfig_backup_202001%02d_120000.vdf", day);
        made.emplace_back(name);
        write_file(tmp / name, "old");
    }
    const char* others[] = {"localconfig_backup_notadate.vdf", "shortcuts_backup_20200101_120000.vdf", "localconfig.vdf.bak",
                            "my_localconfig_backup_20200101_120000.vdf"};
    for (const char* name : others) write_file(tmp / name, "theirs");
    const fs::path newest = files::back_up_dated(file, "localconfig", '_', ".vdf");
    std::vector<std::string> expected = {made.front()};
    expected.insert(expected.end(), made.end() - 9, made.end());
    expected.push_back(newest.filename().string());
    for (const char* name : others) expected.emplace_back(name);
    expected.emplace_back("localconfig.vdf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files::sorted_names(tmp.path()), expected);
}

// What Kestrune can write it can back up again: a copy is streamed, not held by the limit on
// files read whole.
TEST(FilesBackup, AFileLargerThanTheReadLimitIsBackedUp) {
    TempDir tmp;
    const fs::path file = tmp / "localconfig.vdf";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string line(1 << 20, 'x');
        for (std::uint64_t i = 0; i <= (files::MAX_READ_SIZE >> 20); ++i) out << line;
    }
    const fs::path copy = files::back_up_dated(file, "localconfig", '_', ".vdf");
    EXPECT_EQ(fs::file_size(copy), fs::file_size(file));
    EXPECT_EQ(files::sha256_file(copy), files::sha256_file(file));
}

// A backup that cannot be written in full (a full disk) leaves no backup at all, not an empty
// or partial one, and the write it was made for does not go ahead.
TEST(FilesBackup, AFirstBackupThatFailsLeavesNoFile) {
    TempDir tmp;
    const auto file = write_file(tmp / "Fortnite.json", std::string(4096, 'x'));
    {
        FileSizeLimit limit(1024);
        EXPECT_THROW(files::back_up(file, tmp / "Fortnite.json.bak", files::Existing::replace), kestrune::Error);
    }
    EXPECT_EQ(list_folder(tmp.path()), "Fortnite.json");
    EXPECT_EQ(read_file(file), std::string(4096, 'x'));
    // A FIFO in the file's place cannot be copied: nothing waits, nothing is made.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const std::string error =
        testing_support::error_of([&] { files::back_up(file, tmp / "Fortnite.json.bak", files::Existing::replace); });
    EXPECT_EQ(error, "Could not copy " + file.string() + " to " + (tmp / "Fortnite.json.bak").string() +
                         ": it is not a regular file.");
    EXPECT_EQ(list_folder(tmp.path()), "Fortnite.json");
}

// The dated copy beside a single backup shares that backup's bytes on disk; replacing the
// single backup at the next save leaves the dated copy as it was.
TEST(FilesBackup, ADatedCopyBesideTheSingleBackupKeepsItsBytes) {
    TempDir tmp;
    const auto file = write_file(tmp / "Fortnite.json", "first");
    const fs::path single = tmp / "Fortnite.json.bak";
    files::back_up(file, single, files::Existing::replace);
    const fs::path dated = files::back_up_dated(file, "Fortnite", '_', ".json.bak", single);
    EXPECT_EQ(read_file(dated), "first");
    EXPECT_TRUE(fs::equivalent(dated, single));
    EXPECT_TRUE(files::dated_backup_stamp(dated.filename().string(), "Fortnite", ".json.bak"));

    write_file(file, "second");
    files::back_up(file, single, files::Existing::replace);
    EXPECT_EQ(read_file(single), "second");
    EXPECT_EQ(read_file(dated), "first");
    // Within the same second the earlier dated copy stays: it holds the older state.
    const fs::path again = files::back_up_dated(file, "Fortnite", '_', ".json.bak", single);
    if (again == dated) {
        EXPECT_EQ(read_file(dated), "first");
    }
}

}  // namespace test_files
