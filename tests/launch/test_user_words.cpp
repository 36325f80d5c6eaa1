// The user's own words keep their place and their values through a read and a write: what
// Kestrune reads and would write back unchanged is written back unchanged.

#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/records_json.h"
#include "kestrune/launch/state.h"
#include "support/launch_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_user_words {

namespace launch = kestrune::launch;
namespace fs = std::filesystem;
using launch::OptionDb;

namespace {

// Builds the option table the tests share from the shipped options file. The lookup answers from a
// rule and not from the disk: game-performance is absent and every other program sits in /usr/bin,
// so the outcome does not depend on what is installed where the tests run. The last argument,
// /logs, is the folder that a freshly switched on proton_log writes as PROTON_LOG_DIR.
OptionDb machine_options() {
    const OptionDb db = launch::load_option_db(testing_support::shipped_data_dir() / "launch_options.json").options;
    const auto lookup = [](std::string_view name) -> std::optional<fs::path> {
        if (name == "game-performance") return std::nullopt;
        return fs::path("/usr/bin") / name;
    };
    return launch::adapt_options_to_system(db, lookup, {}, fs::path("/logs"));
}

bool has(const launch::GameState& state, const std::string& id) {
    return std::find(state.options.begin(), state.options.end(), id) != state.options.end();
}

}  // namespace

TEST(UserWords, StoredStringsReadAndWrittenBackUnchanged) {
    const OptionDb options = machine_options();
    const char* const strings[] = {
        "env -u LD_PRELOAD gamemoderun %command%",
        "env -u LD_PRELOAD gamemoderun mangohud %command%",
        "env FOO=1 gamemoderun %command%",
        "taskset -c 0-3 gamemoderun %command% -dx11",
        "gamemoderun strace -f %command%",
        "PROTON_LOG=1 PROTON_LOG_DIR=/my/dir %command%",
        "PROTON_LOG=1 PROTON_LOG_DIR=/my/dir gamemoderun %command%",
        "DXVK_FRAME_RATE=60 %command%",
        "DXVK_CONFIG=dxvk.maxFrameRate=60 VKD3D_FRAME_RATE=60 %command%",
        "DXVK_CONFIG=\"dxvk.maxFrameRate=5;dxvk.maxFrameRate=60\" %command%",
        "gamescope -W 2560 -H 1440 -w 1706 -h 960 -U -- %command%",
    };
    for (const char* stored : strings) {
        const launch::GameState state = launch::parse(stored, options);
        // The comparison is exact, so word order, quotes and doubled entries all have to survive.
        // The quoted DXVK_CONFIG with two dxvk.maxFrameRate entries, for one, must not shrink to
        // its last entry.
        EXPECT_EQ(launch::compose(state, options).launch, stored);
        // The state says the same through the command line's JSON.
        EXPECT_EQ(launch::state_from_json(launch::to_json(state)), state) << stored;
    }
    const auto env_first = launch::parse("env -u LD_PRELOAD gamemoderun %command%", options);
    // gamemoderun is recognised as an option although it is not the first word; the words before
    // it stay in extra_pre as the user's own.
    EXPECT_TRUE(has(env_first, "gamemode"));
    EXPECT_EQ(env_first.extra_pre, (std::vector<std::string>{"env", "-u", "LD_PRELOAD"}));
    const auto own_dir = launch::parse("PROTON_LOG=1 PROTON_LOG_DIR=/my/dir %command%", options);
    // A log folder other than /logs does not stop PROTON_LOG=1 from being read as the option.
    EXPECT_TRUE(has(own_dir, "proton_log"));
}

TEST(UserWords, SwitchingOptionsKeepsTheUsersWrappersOutside) {
    const OptionDb options = machine_options();
    struct Case {
        const char* stored;
        const char* option;
        bool on;
        const char* written;
    };
    // The user's env stays in front of an added gamemoderun, while strace ends up inside it.
    // Switching proton_log off removes PROTON_LOG=1 but leaves a folder the user chose; switching
    // it on from a bare command writes both variables.
    const Case cases[] = {
        {"env -u LD_PRELOAD %command%", "gamemode", true, "env -u LD_PRELOAD gamemoderun %command%"},
        {"env -u LD_PRELOAD gamemoderun %command%", "mangohud", true, "env -u LD_PRELOAD gamemoderun mangohud %command%"},
        {"env -u LD_PRELOAD gamemoderun %command%", "gamemode", false, "env -u LD_PRELOAD %command%"},
        {"strace -f %command%", "gamemode", true, "gamemoderun strace -f %command%"},
        {"PROTON_LOG=1 PROTON_LOG_DIR=/my/dir %command%", "proton_log", false, "PROTON_LOG_DIR=/my/dir %command%"},
        {"%command%", "proton_log", true, "PROTON_LOG=1 PROTON_LOG_DIR=/logs %command%"},
    };
    for (const auto& c : cases) {
        launch::GameState state = launch::parse(c.stored, options);
        if (c.on) {
            // Only the option list is edited. The rest of the parsed state goes on to compose as
            // it was, and that is what carries the user's words.
            state.options.push_back(c.option);
        } else {
            std::erase(state.options, std::string(c.option));
        }
        EXPECT_EQ(launch::compose(state, options).launch, c.written) << c.stored;
    }
}

}  // namespace test_user_words
