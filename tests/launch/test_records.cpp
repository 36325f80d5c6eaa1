/*
 * Pins down how launch strings are read and written at the level of words, before any option
 * database is involved. Reading cuts the text into tokens that keep their quotes, takes
 * gamescope's arguments out into a record of their own, and divides the rest at "%command%".
 * Writing goes the other way: Parts holds variables, gamescope, wrappers and game arguments, and
 * to_string lays them out in a fixed order. The tests share no state, and many compare a table of
 * inputs with the exact expected text.
 */
#include "kestrune/launch/launch.h"

#include <gtest/gtest.h>

namespace test_records {

namespace launch = kestrune::launch;
using Tokens = std::vector<std::string>;

TEST(LaunchTokens, SplitKeepsQuotesInsideTokens) {
    struct Case {
        std::string text;
        Tokens tokens;
    };
    // Quotes keep blanks from splitting a token but are not removed. An empty pair is still a
    // token of its own, and a single quote inside double quotes opens nothing.
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"FOO='a b' %command%", {"FOO='a b'", "%command%"}},
        {"B='a b c' %command% --lang 'en US'", {"B='a b c'", "%command%", "--lang", "'en US'"}},
        {"A=\"x y %command%", {"A=\"x y %command%\""}},  // an unclosed quote runs to the end, closed there
        {"a\\ b", {"a\\ b"}},                          // a backslash escapes the next character
        {"a\\", {"a\\\\"}},                            // a final lone backslash is doubled: still literal
        {"\"x\\\" y\" z", {"\"x\\\" y\"", "z"}},         // an escaped quote does not close
        {"'x\\' y", {"'x\\'", "y"}},                     // inside single quotes it is plain
        {"C:\\Games\\x.exe", {"C:\\Games\\x.exe"}},
        {"\"\" x", {"\"\"", "x"}},
        {"x=\"it's\" y", {"x=\"it's\"", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::split_tokens(c.text), c.tokens) << c.text;
}

TEST(LaunchTokens, UnquoteRemovesOneMatchingPair) {
    // A lone quote is both the first and the last character, yet it is not a pair and must
    // survive.
    EXPECT_EQ(launch::unquote("'"), "'");
    EXPECT_EQ(launch::unquote("\"a'"), "\"a'");
    EXPECT_EQ(launch::unquote("\"a b\""), "a b");
    EXPECT_EQ(launch::unquote("''"), "");
    // One layer is removed per call: of the two quotes at each end, the inner one stays.
    EXPECT_EQ(launch::unquote("\"\"x\"\""), "\"x\"");
}

TEST(LaunchTokens, OnlyValidNamesAreAssignments) {
    EXPECT_TRUE(launch::is_assignment("FOO=1"));
    // A name starts with a letter or underscore, and digits may follow. The value may be empty.
    EXPECT_TRUE(launch::is_assignment("_a9="));
    EXPECT_FALSE(launch::is_assignment("--net=none"));
    EXPECT_FALSE(launch::is_assignment("9X=1"));
    EXPECT_FALSE(launch::is_assignment("A-B=1"));
    EXPECT_FALSE(launch::is_assignment("plain"));
    // Counting stops at the first word that is not an assignment. "C=3" comes after firejail and
    // so belongs to that command, which leaves 2.
    EXPECT_EQ(launch::assignment_count({"A=1", "B=2", "firejail", "--net=none", "C=3"}), 2u);
}

TEST(LaunchTokens, RemoveOnceIgnoresQuotesAndKeepsOrder) {
    Tokens tokens = {"A=1", "B=\"x y\"", "A=1", "w"};
    // Each listed item takes out at most one token, so one of the two "A=1" remains. "B=x y"
    // matches the quoted token because quotes are ignored, and an item that is not there changes
    // nothing.
    launch::remove_once(tokens, {"A=1", "B=x y", "missing=1", "w"});
    EXPECT_EQ(tokens, (Tokens{"A=1"}));
}

TEST(LaunchString, SplitFindsTheFirstCommandMarker) {
    // The second marker is an ordinary game argument and stays in `post`.
    const auto stored = launch::split_string("A=1 gamemoderun %command% -x %command%");
    EXPECT_EQ(stored.pre, (Tokens{"A=1", "gamemoderun"}));
    EXPECT_EQ(stored.post, (Tokens{"-x", "%command%"}));
    EXPECT_FALSE(stored.gamescope);

    // With no marker at all, the whole text counts as arguments for the game.
    const auto bare = launch::split_string("-novid -dx11");
    EXPECT_TRUE(bare.pre.empty());
    EXPECT_EQ(bare.post, (Tokens{"-novid", "-dx11"}));

    const auto unclosed = launch::split_string("A=\"x y %command%");
    EXPECT_TRUE(unclosed.pre.empty());
    EXPECT_EQ(unclosed.post, (Tokens{"A=\"x y %command%\""}));  // the open quote is closed at the end
}

TEST(LaunchString, LiteralValuesAreQuotedForTheShell) {
    struct Case {
        std::string value;
        std::string token;
    };
    // The shell must hand over exactly these characters. Double quotes are enough for blanks and
    // semicolons, but "$HOME" needs single quotes to stop expansion. "it's $x" needs both: the
    // single quotes close, the apostrophe is written inside double quotes, and the single quotes
    // open again.
    const Case cases[] = {
        {"plain", "K=plain"},
        {"", "K="},
        {"a;b", "K=\"a;b\""},
        {"two words", "K=\"two words\""},
        {"\"already quoted\"", "K=\"already quoted\""},
        {"'single quoted'", "K='single quoted'"},
        {"1002:73bf!", "K=1002:73bf!"},
        {"$HOME", "K='$HOME'"},
        {"a\"b", "K='a\"b'"},
        {"back\\slash", "K='back\\slash'"},
        {"it's", "K=\"it's\""},
        {"it's $x", "K='it'\"'\"'s $x'"},
        {"\"$(id)\"", "K='$(id)'"},  // a wrapped value stands for its inner text, kept literal
        {"~/x", "K=\"~/x\""},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::env_token("K", c.value), c.token) << c.value;
}

TEST(LaunchString, UserValuesKeepTheirShellMeaning) {
    struct Case {
        std::string written;
        std::string token;
    };
    // Unlike env_token, this keeps expansion working: "$HOME/x" gets double quotes, and "~/x"
    // stays bare because quotes would stop the tilde from expanding. "a;b" is still quoted, as a
    // bare semicolon would end the command.
    const Case cases[] = {
        {"plain", "K=plain"},
        {"$HOME/x", "K=\"$HOME/x\""},
        {"\"$HOME/x\"", "K=\"$HOME/x\""},
        {"'a b'", "K='a b'"},
        {"a\"b c\"d", "K=a\"b c\"d"},
        {"a;b", "K=\"a;b\""},
        {"~/x", "K=~/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::written_env_token("K", c.written), c.token) << c.written;
}

TEST(LaunchString, LayoutIsAssignmentsGamescopeWrappersCommandArguments) {
    launch::Parts parts;
    // Empty parts give an empty string, not a lone "%command%".
    EXPECT_EQ(launch::to_string(parts), "");
    parts.args = {"-dx11"};
    EXPECT_EQ(launch::to_string(parts), "%command% -dx11");
    parts.env = {{"A", "1"}, {"B", "x;y"}, {"C", "$HOME"}};
    // Naming C here keeps its dollar sign active, so it is written in double quotes. B is not
    // listed and is treated as literal text.
    parts.as_written = {"C"};
    parts.gamescope = launch::Gamescope{};
    parts.gamescope->fullscreen = true;
    // Wrappers are written after gamescope's "--", so they run inside gamescope, around the game.
    parts.wrappers = {"gamemoderun", "mangohud"};
    EXPECT_EQ(launch::to_string(parts), "A=1 B=\"x;y\" C=\"$HOME\" gamescope -f -- gamemoderun mangohud %command% -dx11");
}

TEST(Gamescope, ParsesKnownFlagsAndKeepsTheRest) {
    const auto map = launch::parse_gamescope_args({"-W", "2560", "-H", "1440", "-r", "165", "-f"});
    EXPECT_EQ(map.output_w, 2560);
    EXPECT_EQ(map.output_h, 1440);
    EXPECT_EQ(map.refresh, 165);
    EXPECT_TRUE(map.fullscreen);
    EXPECT_TRUE(map.extra.empty());
    EXPECT_EQ(launch::gamescope_args(map), (Tokens{"-W", "2560", "-H", "1440", "-r", "165", "-f"}));

    struct Case {
        Tokens in;
        Tokens out;
    };
    // Recognised flags come out first in a fixed order, the rest after them as read. "59.94" is
    // not a whole number, so "-r 59.94" is kept as an extra and moves behind "-f". A render size
    // equal to the output size is dropped, the last of repeated flags wins, and a final "-W"
    // without a value is kept.
    const Case cases[] = {
        {{"-r", "59.94", "-f"}, {"-f", "-r", "59.94"}},
        {{"-F", "nis"}, {"-F", "nis"}},
        {{"-F", "FSR"}, {"-F", "fsr"}},
        // With nothing known of the installed gamescope, FSR keeps the spelling it was read in.
        {{"-U", "--hdr-enabled"}, {"-U", "--hdr-enabled"}},
        {{"--fsr-upscaling"}, {"-U"}},
        {{"-U", "--filter", "fsr"}, {"-F", "fsr"}},
        {{"--output-width", "1920", "--output-height", "1080"}, {"-W", "1920", "-H", "1080"}},
        {{"-W", "1920", "-H", "1080", "-w", "1920", "-h", "1080"}, {"-W", "1920", "-H", "1080"}},
        {{"-W", "2560", "-H", "1440", "-w", "1920", "-h", "1080"}, {"-W", "2560", "-H", "1440", "-w", "1920", "-h", "1080"}},
        {{"-b", "-W", "1", "--adaptive-sync", "-W"}, {"-W", "1", "-b", "--adaptive-sync", "-W"}},
        {{"-r", "60", "-r", "90"}, {"-r", "90"}},
        // A size given by one flag alone is written back.
        {{"-h", "1080"}, {"-h", "1080"}},
        {{"-W", "2560"}, {"-W", "2560"}},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::gamescope_args(launch::parse_gamescope_args(c.in)), c.out) << c.in.size();
}

TEST(Gamescope, FlagsFitTheInstalledGamescope) {
    using Flags = launch::GamescopeFlags;
    struct Case {
        Tokens in;
        std::optional<Flags> accepted;
        Tokens out;
    };
    // The first field chooses how FSR is written, "-F fsr" when true and "-U" when false; the
    // second says whether "--hdr-enabled" is accepted.
    const Flags old_interface{false, false};   // 3.11.49: "-U", no HDR
    const Flags hdr_only{false, true};         // 3.11.52
    const Flags new_interface{true, true};     // 3.12 on
    // With the old interface, "-F fsr --hdr-enabled" becomes "-U": FSR is respelled and HDR is
    // dropped. With nullopt nothing is known, so the flags stay as read.
    const Case cases[] = {
        {{"-W", "2560", "-H", "1440", "-w", "1706", "-h", "960", "-U"}, old_interface,
         {"-W", "2560", "-H", "1440", "-w", "1706", "-h", "960", "-U"}},
        {{"-F", "fsr"}, old_interface, {"-U"}},
        {{"-U"}, new_interface, {"-F", "fsr"}},
        {{"-F", "fsr", "--hdr-enabled"}, old_interface, {"-U"}},
        {{"-U", "--hdr-enabled"}, hdr_only, {"-U", "--hdr-enabled"}},
        {{"--hdr-enabled", "-f"}, new_interface, {"-f", "--hdr-enabled"}},
        {{"-U", "--hdr-enabled"}, std::nullopt, {"-U", "--hdr-enabled"}},
        // Flags of the user's own that no control stands for are not looked at.
        {{"-F", "nis", "--mangoapp"}, old_interface, {"-F", "nis", "--mangoapp"}},
    };
    for (const auto& c : cases) {
        std::optional<launch::Gamescope> map = launch::parse_gamescope_args(c.in);
        // Changes the record in place, so it has to run after parsing and before the arguments are
        // written.
        launch::fit_gamescope(map, c.accepted);
        EXPECT_EQ(launch::gamescope_args(map), c.out) << c.in.size();
    }
}

TEST(Gamescope, CommandForEnabledDisabledAndAbsentMaps) {
    EXPECT_EQ(launch::gamescope_command(std::nullopt), "");
    // A default record counts as enabled and has no arguments, so just the program and its
    // separator remain.
    EXPECT_EQ(launch::gamescope_command(launch::Gamescope{}), "gamescope --");
    // Switched off, the record can still hold its sizes, but none of them are written.
    launch::Gamescope off;
    off.enabled = false;
    off.output_w = 1920;
    off.output_h = 1080;
    EXPECT_EQ(launch::gamescope_command(off), "");
    EXPECT_TRUE(launch::gamescope_args(off).empty());
}

TEST(Gamescope, SplitCutsTheGamescopePartOut) {
    // The separator goes out together with gamescope's own arguments, while the tokens on both
    // sides keep their order.
    auto split = launch::split_gamescope({"A=1", "gamescope", "-f", "--", "mangohud", "%command%", "-x"});
    EXPECT_EQ(split.tokens, (Tokens{"A=1", "mangohud", "%command%", "-x"}));
    ASSERT_TRUE(split.gamescope);
    EXPECT_TRUE(split.gamescope->fullscreen);

    split = launch::split_gamescope({"/usr/bin/gamescope", "-f", "--", "%command%"});
    // The bare word "gamescope" is what starts the part. A full path is not recognised, so all
    // four tokens stay where they are.
    EXPECT_FALSE(split.gamescope);
    EXPECT_EQ(split.tokens.size(), 4u);

    // Without "--" and without "%command%" every later token belongs to gamescope.
    split = launch::split_gamescope({"gamescope", "-f", "-b"});
    EXPECT_TRUE(split.tokens.empty());
    // "-f" went into the fullscreen field, which leaves "-b" as the one extra.
    EXPECT_EQ(split.gamescope->extra, (Tokens{"-b"}));
}

// Without "--", gamescope's arguments end before "%command%": the game and its arguments are not
// gamescope's, and the separator is written back.
TEST(Gamescope, MissingSeparatorStopsBeforeTheGameCommand) {
    const auto stored = launch::split_string("gamescope -f %command% -dx11");
    ASSERT_TRUE(stored.gamescope);
    EXPECT_TRUE(stored.gamescope->fullscreen);
    EXPECT_TRUE(stored.gamescope->extra.empty());
    EXPECT_TRUE(stored.pre.empty());
    EXPECT_EQ(stored.post, (Tokens{"-dx11"}));
    // Writing the split pieces back changes the text in one place: "--" now stands before
    // "%command%".
    launch::Parts parts;
    parts.gamescope = stored.gamescope;
    parts.args = stored.post;
    EXPECT_EQ(launch::to_string(parts), "gamescope -f -- %command% -dx11");
}

}  // namespace test_records
