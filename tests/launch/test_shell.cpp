// Steam hands the launch string to a shell. These tests run real shells on composed strings and
// check what the game would receive.

#include "kestrune/launch/launch_files.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/state.h"
#include "kestrune/base/process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <random>

namespace test_shell {

namespace launch = kestrune::launch;
using launch::GameState;
using launch::Json;
using testing_support::TempDir;
using testing_support::ScopedEnv;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

namespace {

// What one run of the fake game received. The arguments leave out the script's own path, because
// "$@" does not include it.
struct Seen {
    Env env;
    std::vector<std::string> args;
};

// Cuts at each NUL and drops whatever follows the last one, so input must be NUL-terminated, not
// just NUL-separated. Two NULs in a row give an empty string, which keeps empty arguments visible.
std::vector<std::string> nul_split(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) out.push_back(bytes.substr(start, end - start));
    return out;
}

// Stands in for the game: records its environment and arguments.
class FakeGame {
public:
    FakeGame() {
        script_ = tmp_ / "game";
        // Entries are written with a NUL after each, so values holding line breaks can still be
        // told apart. The args file is emptied before the loop; a run without arguments would
        // otherwise show those of the run before.
        testing_support::write_file(script_, "#!/bin/sh\nenv -0 > '" + (tmp_ / "env").string() + "'\n: > '" + (tmp_ / "args").string() +
                                                 "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + (tmp_ / "args").string() +
                                                 "'; done\n");
        ::chmod(script_.c_str(), 0755);
    }

    const fs::path& dir() const { return tmp_.path(); }

    // Runs the launch string the way Steam does: "%command%" replaced by the game.
    Seen run(const std::string& shell, std::string launch) const {
        // Only the first "%command%" is replaced, and 9 is its length. A value containing that
        // text ahead of the real marker would be replaced instead, so callers must not pass one.
        const size_t at = launch.find("%command%");
        EXPECT_NE(at, std::string::npos) << launch;
        launch.replace(at, 9, script_.string());
        // Without this, a launch that never started the game would be judged by the environment
        // left from the previous run.
        fs::remove(tmp_ / "env");
        const auto result = kestrune::base::process::run({shell, "-c", launch}, std::chrono::seconds(10));
        EXPECT_TRUE(result.ok()) << shell << ": " << launch << "\n" << result.err;
        Seen seen;
        for (const auto& entry : nul_split(testing_support::read_file(tmp_ / "env"))) {
            // The first '=' ends the name, so a value such as a=b=c keeps its own equals signs.
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) seen.env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        seen.args = nul_split(testing_support::read_file(tmp_ / "args"));
        return seen;
    }

private:
    TempDir tmp_;
    fs::path script_;
};

// The same string has to work in both, since /bin/sh is not the same shell on every Linux system.
const std::vector<std::string> SHELLS = {"/bin/sh", "/bin/bash"};

// Covers expansion, command substitution, separators, globs, quotes and the empty string. The
// entries that would run something try to create PWNED, which the test looks for afterwards. No
// entry is wrapped in a matching pair of quotes, because such a pair is taken off and the value
// would not come back as written.
const std::vector<std::string> NASTY = {
    "two words", "$HOME", "$(touch PWNED)", "`touch PWNED`", "x;touch PWNED", "a|b", "a&&b", "<in", ">out", "(sub)",
    "back\\slash", "line\nbreak", "tab\there", "it's", "it's $HOME \"q\" `x` \\", "~/tilde", "a:~/b", "*", "?", "[ab]",
    "{a,b}", "#hash", "!bang", "a=b=c", "", "'", "\"", "\\", "$", "caf\xc3\xa9", "trailing\\", "${HOME:?}", "$((1+1))",
};

}  // namespace

// Sends each awkward value down two routes, as an option's variable and as a global layer
// variable, then compares what the game sees under both shells.
TEST(LaunchShell, ProgramValuesReachTheGameLiterally) {
    FakeGame game;
    // The config path is itself full of shell syntax, so the path written into
    // VKBASALT_CONFIG_FILE needs quoting as much as the values do. It has to be set before
    // composing, which builds that path from it.
    const ScopedEnv config("XDG_CONFIG_HOME", (game.dir() / "con fig $HOME 'q' \"d\" `x`").c_str());
    Json defs = Json::object();
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < NASTY.size(); ++i) {
        const std::string name = "OPT_" + std::to_string(i);
        defs["o" + std::to_string(i)] = {{"env_vars", {{name, NASTY[i]}}}};
        expected[name] = NASTY[i];
    }
    // Puts env between the variables and the game, so the values must also pass through a wrapper
    // program unchanged.
    defs["wrap"] = {{"command_prefix", "env"}};
    kestrune::launch::global_features::Layer layer;
    for (size_t i = 0; i < NASTY.size(); ++i) {
        layer.env.emplace_back("GLOBAL_" + std::to_string(i), NASTY[i]);
        expected["GLOBAL_" + std::to_string(i)] = NASTY[i];
    }
    GameState state;
    for (const auto& [id, definition] : defs.items()) state.options.push_back(id);
    // The sharpness of 35 shows up below in the file name kestrune-cas-35.conf, and the limit of
    // 90 in both DXVK_CONFIG pieces.
    state.values.sharpness = 35;
    state.values.fps_limit = 90;

    const auto options = launch::read_option_db(defs);
    const auto composed = launch::compose(state, options, &layer);
    // Composing names the CAS file; the save creates it before the launch can need it.
    const fs::path config_home = game.dir() / "con fig $HOME 'q' \"d\" `x`";
    EXPECT_FALSE(fs::exists(config_home));
    // The list of files comes from the assembled parts, not from the launch text, so assemble gets
    // the same state, options and layer as compose did.
    kestrune::launch::launch_files::create_missing(kestrune::launch::launch_files::needed(launch::assemble(state, options, &layer)));
    for (const auto& shell : SHELLS) {
        const Seen seen = game.run(shell, composed.launch);
        for (const auto& [name, value] : expected) {
            // Stops here with the shell and the name in the message; at() on a missing name would
            // throw instead.
            ASSERT_TRUE(seen.env.count(name)) << shell << " " << name;
            EXPECT_EQ(seen.env.at(name), value) << shell << " " << name;
        }
        EXPECT_EQ(seen.env.at("VKBASALT_CONFIG_FILE"), (config_home / "kestrune" / "kestrune-cas-35.conf").string());
        EXPECT_TRUE(fs::exists(seen.env.at("VKBASALT_CONFIG_FILE")));
        EXPECT_EQ(seen.env.at("DXVK_CONFIG"), "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90");
        EXPECT_TRUE(seen.args.empty());
    }
    // The touch commands use a relative path, so both the game's directory and the test's working
    // directory are searched.
    EXPECT_FALSE(fs::exists(game.dir() / "PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
}

TEST(LaunchShell, RandomValuesAreSeenExactly) {
    FakeGame game;
    // A fixed seed repeats the same values on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 random(20240611);
    // Launch strings are UTF-8 text: any ASCII character but NUL, and some multi-byte ones.
    std::uniform_int_distribution<int> byte(1, 140);
    const std::vector<std::string> wide = {"\xc3\xa9", "\xe6\xbc\xa2", "\xf0\x9f\x8e\xae", "\xc2\xa0"};
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 12; ++round) {
        kestrune::launch::global_features::Layer layer;
        for (int i = 0; i < 24; ++i) {
            std::string value;
            for (int n = length(random); n > 0; --n) {
                const int b = byte(random);
                // Numbers from 128 to 140 pick a multi-byte character by remainder: 128 % 4 is 0,
                // the first entry, and 131 % 4 is 3, the last.
                value += b < 128 ? std::string(1, static_cast<char>(b)) : wide[static_cast<size_t>(b) % wide.size()];
            }
            // The game is put in place of the first "%command%", and these variables stand before
            // the real one. Skipping leaves a gap in the R_ numbers, which does no harm because
            // the check walks the layer itself.
            if (value.find("%command%") != std::string::npos) continue;
            layer.env.emplace_back("R_" + std::to_string(i), value);
        }
        const auto composed = launch::compose(GameState{}, launch::OptionDb(), &layer);
        for (const auto& shell : SHELLS) {
            const Seen seen = game.run(shell, composed.launch);
            for (const auto& [name, value] : layer.env) {
                // A value wrapped in a pair of matching quotes stands for its inner text.
                const bool wrapped = value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
                ASSERT_TRUE(seen.env.count(name)) << shell << " " << composed.launch;
                // For 'ab' with its quotes the size is 4, so substr(1, 2) expects ab. A lone quote
                // is shorter than two and must arrive as it is.
                EXPECT_EQ(seen.env.at(name), wrapped ? value.substr(1, value.size() - 2) : value) << shell << " " << composed.launch;
            }
        }
    }
}

// The opposite of the literal tests above: text the user typed must still expand, or stay literal,
// as its own quoting says after parse and compose.
TEST(LaunchShell, UserTokensKeepTheirMeaningThroughAReadAndAWrite) {
    FakeGame game;
    // Building a std::string from a null pointer is undefined, so an unset HOME becomes an empty
    // string.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string stored =
        "FOO=\"$HOME/x\" BARE=$HOME/y LIT='a $HOME' MIX=a\"b c\"d SEMI=\"p;q\" TIL=~/t "
        "DXVK_CONFIG=\"$HOME;k=1\" env %command% \"$HOME\" 'x y' -z";
    kestrune::launch::global_features::Layer layer{{{"DXVK_CONFIG", "dxvk.maxFrameRate=144"}, {"MANGOHUD", "1"}}, {}};
    const auto state = launch::parse(stored, launch::OptionDb());
    const auto composed = launch::compose(state, launch::OptionDb(), &layer);
    for (const auto& shell : SHELLS) {
        const Seen seen = game.run(shell, composed.launch);
        EXPECT_EQ(seen.env.at("FOO"), home + "/x");
        EXPECT_EQ(seen.env.at("BARE"), home + "/y");
        EXPECT_EQ(seen.env.at("LIT"), "a $HOME");
        EXPECT_EQ(seen.env.at("MIX"), "ab cd");
        EXPECT_EQ(seen.env.at("SEMI"), "p;q");
        EXPECT_EQ(seen.env.at("TIL"), home + "/t");
        // The user's value still expands and comes first; the layer's single dxvk limit is
        // appended as a dxgi piece and a d3d9 piece.
        EXPECT_EQ(seen.env.at("DXVK_CONFIG"), home + ";k=1;dxgi.maxFrameRate=144;d3d9.maxFrameRate=144");
        EXPECT_EQ(seen.env.at("MANGOHUD"), "1");
        EXPECT_EQ(seen.args, (std::vector<std::string>{home, "x y", "-z"}));
    }
    // Reading back with the injected tokens gives the user's settings again.
    const auto back = launch::parse(composed.launch, launch::OptionDb(), composed.injected);
    // Both states are composed without the layer, so the texts match only if the added limit
    // pieces and MANGOHUD were taken out again.
    EXPECT_EQ(launch::compose(back, launch::OptionDb()).launch, launch::compose(state, launch::OptionDb()).launch);
    EXPECT_EQ(back.extra_pre.size(), state.extra_pre.size());
}

}  // namespace test_shell
