// Text sh cannot read is refused before Steam would hand it over; tokens given as data can only
// be data to the shell.

#include "kestrune/base/process.h"
#include "kestrune/launch/shell_check.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace test_shell_check {

namespace launch = kestrune::launch;
using Tokens = std::vector<std::string>;

TEST(ShellCheck, TextShCannotReadIsRefusedWithTheReason) {
    // The two flags say which reason must appear in the problem text; a row with both false must
    // mention neither.
    struct Case {
        std::string text;
        bool open_quote;
        bool backslash;
    };
    const Case cases[] = {
        {"FOO=\"x", true, false},
        {"FOO=it's", true, false},
        {"FOO=\\", false, true},
        {"-x 'a b", true, false},
        {"A=\"it\\\"s\"", false, false},   // an escaped quote inside double quotes
        {"A='x\\'", false, false},         // a backslash inside single quotes is literal
        {"FOO=\"$HOME/x\" BAR='a b' -z \\\\", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const std::string problem = launch::shell_text_problem(c.text);
        EXPECT_EQ(problem.find("quote that is not closed") != std::string::npos, c.open_quote) << c.text << " → " << problem;
        EXPECT_EQ(problem.find("ends in a backslash") != std::string::npos, c.backslash) << c.text << " → " << problem;
        // What is accepted, sh really reads.
        if (problem.empty()) {
            // With -n the shell parses but runs nothing, and the leading true makes the text plain
            // arguments, so even the empty row is a complete command.
            const auto sh = kestrune::base::process::run({"/bin/sh", "-nc", "true " + c.text}, std::chrono::seconds(5));
            EXPECT_TRUE(sh.ok()) << c.text << sh.err;
        }
    }
    launch::GameState state;
    state.extra_post = {"-x", "'a"};
    EXPECT_EQ(launch::state_text_problem(state),
              "The game arguments has a quote that is not closed, so the game would not start; close it or remove it.");
    // Cleared so that only the text before the game can cause the next message.
    state.extra_post.clear();
    state.extra_pre = {"FOO=\\"};
    EXPECT_NE(launch::state_text_problem(state).find("The text before the game ends in a backslash"), std::string::npos);
}

// A token that is already one word without commands comes back unchanged; others are quoted. For
// KEY=value only the value is quoted, so FOO=a b becomes FOO="a b" and is still an assignment. The
// last row joins three pieces: 'it', a double-quoted apostrophe, and 's'.
TEST(ShellCheck, DataWordsNeverRunAndStayOneWord) {
    struct Case {
        std::string token;
        std::string word;
    };
    const Case cases[] = {
        {"-dx11", "-dx11"},
        {"'en US'", "'en US'"},                 // already one word, as the reader keeps it
        {"FOO=\"$HOME/x\"", "FOO=\"$HOME/x\""},  // a variable may expand, as in the user's strings
        {"a b", "'a b'"},
        {";touch PWNED", "';touch PWNED'"},
        {"FOO=$(touch PWNED)", "FOO='$(touch PWNED)'"},
        {"FOO=\"`touch PWNED`\"", "FOO='`touch PWNED`'"},
        {"FOO=a b", "FOO=\"a b\""},
        {"it's", "'it'\"'\"'s'"},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::data_word(c.token), c.word) << c.token;
}

TEST(ShellCheck, DataWordsReachTheProgramAsOneLiteralWordEach) {
    testing_support::TempDir dir;
    const Tokens tokens = {"a b", ";touch PWNED", "$(touch PWNED)", "`touch PWNED`", "x|y", "it's", "\\", "\"", "&&", "*", "[ab]"};
    // printf repeats its format for each argument, so every word gives one line; "a b" split in
    // two would print two lines and fail the comparison.
    std::string line = "printf '%s\\n'";
    for (const auto& token : tokens) line += " " + launch::data_word(token);
    // Changing directory first means that a touch that did run would leave PWNED where the last
    // check looks.
    const auto sh = kestrune::base::process::run({"/bin/sh", "-c", "cd '" + dir.path().string() + "' && " + line}, std::chrono::seconds(5));
    ASSERT_TRUE(sh.ok()) << line << sh.err;
    std::string expected;
    for (const auto& token : tokens) expected += token + "\n";
    EXPECT_EQ(sh.out, expected) << line;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "PWNED"));
}

}  // namespace test_shell_check
