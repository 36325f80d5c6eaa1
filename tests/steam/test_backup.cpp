#include "kestrune/steam/backup.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_backup {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Two writes within one second share a backup name; the first backup holds the user's
// original and must not be replaced by a copy of our own first write.
TEST(SteamBackup, SecondBackupWithinTheSameSecondKeepsTheFirst) {
    TempDir tmp;
    const auto file = write_file(tmp / "localconfig.vdf", "user's original");
    const auto backup = tmp / "localconfig_backup_20261215_101010.vdf";
    kestrune::steam::back_up(file, backup);
    write_file(file, "our first write");
    kestrune::steam::back_up(file, backup);
    EXPECT_EQ(read_file(backup), "user's original");
}

}  // namespace test_backup
