/*
 * Runs real programs through process::run and checks the output, the exit status and whether the
 * program started or hit its time limit. The last test passes its own lookup function, so it does
 * not depend on what is installed.
 */
#include "kestrune/base/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_process {

using namespace std::chrono_literals;
namespace process = kestrune::base::process;

TEST(Process, CapturesOutputAndExitStatusWithoutAShell) {
    // printf reuses its format for each argument, so every "|" marks the end of one. A shell would
    // have expanded $HOME and run `id`.
    const auto r = process::run({"printf", "%s|", "a b", "$HOME", ";", "`id`"}, 5s);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out, "a b|$HOME|;|`id`|");
    const auto failed = process::run({"sh", "-c", "echo err >&2; exit 3"}, 5s);
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exit_code, 3);
    EXPECT_EQ(failed.err, "err\n");
}

TEST(Process, MissingProgramDoesNotStart) {
    const auto r = process::run({"kestrune-no-such-program"}, 5s);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(process::which("kestrune-no-such-program"));
    EXPECT_TRUE(process::which("sh"));
}

TEST(Process, TimeLimitKillsAHangingProgram) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = process::run({"sleep", "30"}, 200ms);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.ok());
    // Ten seconds leaves room for a slow machine but stays well below the 30 of the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, InstalledAsksTheLookup) {
    const process::Lookup only_steam = [](std::string_view program) -> std::optional<std::filesystem::path> {
        if (program == "steam") return std::filesystem::path("/usr/bin/steam");
        return std::nullopt;
    };
    EXPECT_TRUE(process::installed(only_steam, "steam"));
    EXPECT_FALSE(process::installed(only_steam, "gamescope"));
    EXPECT_FALSE(process::installed(process::Lookup(), "steam"));
}

}  // namespace test_process
