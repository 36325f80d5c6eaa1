#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_files {

namespace files = kestrune::files;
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
    // no temporary file is left behind
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(Files, AtomicWriteCreatesNewFile) {
    TempDir tmp;
    files::write_atomic(tmp / "fresh.json", "{}");
    EXPECT_EQ(read_file(tmp / "fresh.json"), "{}");
}

TEST(Files, FailedAtomicWriteLeavesOriginal) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir tmp;
    const auto target = write_file(tmp / "locked" / "file.vdf", "original");
    fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(files::write_atomic(target, "new"), kestrune::Error);
    EXPECT_EQ(read_file(target), "original");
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
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(files::write_atomic(target, std::string(4096, 'x')), kestrune::Error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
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

}  // namespace test_files
