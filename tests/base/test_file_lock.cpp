// One writer at a time per file: the lock every writer into a launcher's file and into the
// settings file holds from its read through its rename.

#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace test_file_lock {

namespace files = kestrune::base::files;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::error_of;
using testing_support::list_folder;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

struct Folders {
    TempDir tmp;
    ScopedEnv state{"XDG_STATE_HOME", (tmp / "state").c_str()};
    fs::path locks = tmp / "state" / "kestrune" / "locks";
    fs::path file = write_file(tmp / "steam" / "localconfig.vdf", "x");
};

// Whether another thread (which holds no lock of its own) gets the lock of `path` within `wait`.
bool other_thread_gets(const fs::path& path, std::chrono::milliseconds wait, std::string* error = nullptr) {
    bool got = false;
    std::thread([&] {
        try {
            const files::FileLock lock(path, wait);
            got = true;
        } catch (const kestrune::Error& e) {
            if (error) *error = e.what();
        }
    }).join();
    return got;
}

}  // namespace

TEST(FileLock, OneHolderAtATimeAndTheLockFileGoesWithIt) {
    Folders f;
    {
        const files::FileLock lock(f.file);
        EXPECT_EQ(list_folder(f.locks), files::lock_file_for(f.file).filename().string());
        EXPECT_TRUE(files::lock_file_for(f.file).filename().string().ends_with("-localconfig.vdf.lock"));
        std::string error;
        EXPECT_FALSE(other_thread_gets(f.file, 200ms, &error));
        EXPECT_EQ(error, "Another Kestrune (a window or kestrunectl) was still writing " + f.file.string() +
                             " after 0.2 seconds, so nothing was saved; try again in a moment.");
        // Another file has a lock of its own.
        EXPECT_TRUE(other_thread_gets(f.tmp / "steam" / "config.vdf", 200ms));
    }
    EXPECT_EQ(list_folder(f.locks), "");
    EXPECT_TRUE(other_thread_gets(f.file, 200ms));
}

TEST(FileLock, TheHolderMayTakeItAgain) {
    Folders f;
    {
        const files::FileLock outer(f.file);
        {
            const files::FileLock inner(f.file, 0ms);  // no waiting for oneself
        }
        // The inner one letting go does not free the file while the outer one holds it.
        EXPECT_FALSE(other_thread_gets(f.file, 100ms));
    }
    EXPECT_TRUE(other_thread_gets(f.file, 100ms));
}

TEST(FileLock, TwoPathsToOneFileShareTheLock) {
    Folders f;
    fs::create_symlink(f.tmp / "steam", f.tmp / "steam-link");
    EXPECT_EQ(files::lock_file_for(f.file), files::lock_file_for(f.tmp / "steam-link" / "localconfig.vdf"));
    EXPECT_EQ(files::lock_file_for(f.file), files::lock_file_for(f.tmp / "steam" / "." / "localconfig.vdf"));
    EXPECT_NE(files::lock_file_for(f.file), files::lock_file_for(f.tmp / "other" / "localconfig.vdf"));
    // A file that does not exist yet has a lock too.
    EXPECT_EQ(files::lock_file_for(f.tmp / "new" / "shortcuts.vdf"), files::lock_file_for(f.tmp / "new" / "shortcuts.vdf"));
}

// Many threads counting in one file through read, change and write: with the lock held from the
// read through the write, no increment is lost.
TEST(FileLock, ReadChangeWriteUnderTheLockLosesNothing) {
    Folders f;
    write_file(f.file, "0");
    constexpr int THREADS = 4, ROUNDS = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                try {
                    const files::FileLock lock(f.file);
                    const int n = std::stoi(testing_support::read_file(f.file));
                    std::this_thread::yield();
                    write_file(f.file, std::to_string(n + 1));
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(testing_support::read_file(f.file), std::to_string(THREADS * ROUNDS));
    EXPECT_EQ(list_folder(f.locks), "");
}

TEST(FileLock, ALockFolderThatCannotBeMadeIsAnError) {
    TempDir tmp;
    write_file(tmp / "state", "a file where the folder belongs");
    const ScopedEnv state("XDG_STATE_HOME", (tmp / "state").c_str());
    const std::string error = error_of([&] { const files::FileLock lock(tmp / "localconfig.vdf"); });
    EXPECT_TRUE(error.starts_with("Could not create the lock folder " + (tmp / "state" / "kestrune" / "locks").string() + ": "))
        << error;
}

}  // namespace test_file_lock
