/*
 * Checks splitting a command line into words, quoting words back into text, and comparing a text
 * with a word list. Splitting reports unbalanced quotes as no value, while the lenient form falls
 * back to cutting at blanks.
 */
#include "kestrune/base/shell_words.h"

#include <gtest/gtest.h>

namespace test_shell_words {

namespace sw = kestrune::base::shell_words;
using Words = std::vector<std::string>;

TEST(ShellWords, SplitsLikeAPosixShell) {
    struct Case {
        std::string text;
        Words words;
    };
    // Empty text gives no words, but '' gives one empty word. Inside double quotes a backslash
    // goes away before a quote or a dollar sign and stays before d.
    const Case cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"-a  -b\tc", {"-a", "-b", "c"}},
        {"'a b' \"c d\"", {"a b", "c d"}},
        {"x'y z'w", {"xy zw"}},
        {"''", {""}},
        {"a\\ b", {"a b"}},
        {"\"a\\\"b\\$c\\d\"", {"a\"b$c\\d"}},
        {"'it'\\''s'", {"it's"}},
        {"--fps=\"60\" -x", {"--fps=60", "-x"}},
    };
    for (const auto& c : cases) {
        const auto words = sw::split(c.text);
        // Must be fatal, since the next line reads the value.
        ASSERT_TRUE(words.has_value()) << c.text;
        EXPECT_EQ(*words, c.words) << c.text;
    }
}

TEST(ShellWords, UnbalancedQuotingFallsBackToWhiteSpace) {
    EXPECT_FALSE(sw::split("-a 'b c").has_value());
    EXPECT_FALSE(sw::split("trailing\\").has_value());
    EXPECT_EQ(sw::split_lenient("-a 'b c"), (Words{"-a", "'b", "c"}));
    EXPECT_EQ(sw::split_lenient("-a \"b c\""), (Words{"-a", "b c"}));
}

TEST(ShellWords, JoinLeavesPlainWordsBareAndRoundTrips) {
    EXPECT_EQ(sw::join({"-W", "1920", "--x=a,b/c:d@e%f+g"}), "-W 1920 --x=a,b/c:d@e%f+g");
    EXPECT_EQ(sw::quote(""), "''");
    EXPECT_EQ(sw::quote("a b"), "'a b'");
    // A single quote cannot stand inside single quotes, so the text is closed, the quote added in
    // double quotes, and the text reopened: 'it' "'" 's' without the gaps.
    EXPECT_EQ(sw::quote("it's"), "'it'\"'\"'s'");
    const Words tricky = {"a b", "it's", "$HOME", "`x`", "\\", "\"q\"", "", "~", "*", "x;y", "new\nline"};
    EXPECT_EQ(sw::split(sw::join(tricky)), tricky);
}

TEST(ShellWords, SameWordsKeepsWhatTheUserWrote) {
    struct Case {
        const char* text;
        Words words;
        bool any_order;
        bool same;
    };
    // Ignoring the order does not ignore repeats: "-a -a" is not the same as a single -a.
    const Case cases[] = {
        {"-a  \"b c\"", {"-a", "b c"}, false, true},
        {"-a 'b c'", {"-a", "b c"}, false, true},
        {"'b c' -a", {"-a", "b c"}, false, false},
        {"'b c' -a", {"-a", "b c"}, true, true},
        {"-a -a", {"-a"}, true, false},
        {"", {}, false, true},
        {"-a 'b", {"-a", "'b"}, false, true},  // unbalanced text is cut at blanks
    };
    for (const auto& c : cases) EXPECT_EQ(sw::same_words(c.text, c.words, c.any_order), c.same) << c.text;
}

}  // namespace test_shell_words
