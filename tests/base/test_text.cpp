/*
 * Checks the small text helpers: number parsing, trimming, joining, case folding and cutting into
 * lines or words. The parsers return no value for bad input instead of a partial number, and case
 * folding leaves letters outside ASCII alone.
 */
#include "kestrune/base/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace test_text {

namespace text = kestrune::base::text;

TEST(Text, WholeNumbersAreDigitsOnlyAndFitAnInt) {
    struct Case {
        std::string input;
        std::optional<int> value;
    };
    // Leading zeros are accepted, while signs, blanks and exponents are not, even where the rest
    // is a number.
    const Case cases[] = {
        {"0", 0},
        {"60", 60},
        {"007", 7},
        {std::to_string(INT_MAX), INT_MAX},
        {std::to_string(static_cast<long long>(INT_MAX) + 1), std::nullopt},  // too big for an int
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"١٢", std::nullopt},  // only ASCII digits count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::whole_number(c.input), c.value) << c.input;
        // all_digits looks at the characters and not at the size: INT_MAX + 1 has no int value but
        // still consists of digits. Empty text is not all digits.
        EXPECT_EQ(text::all_digits(c.input), !c.input.empty() && c.input.find_first_not_of("0123456789") == std::string::npos)
            << c.input;
    }
}

TEST(Text, TrimJoinAndCase) {
    EXPECT_EQ(text::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(text::trimmed("\v\f"), "");
    EXPECT_EQ(text::join({}, ", "), "");
    EXPECT_EQ(text::join({"a"}, ", "), "a");
    // An empty part keeps its separators, so the number of parts stays visible.
    EXPECT_EQ(text::join({"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(text::lower("MiXed Ä"), "mixed Ä");  // only ASCII letters fold
    EXPECT_EQ(text::upper("abc-1"), "ABC-1");
    EXPECT_EQ(text::split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
    // A final newline ends the last line and does not start an empty one, whereas the empty line
    // in the middle above is kept.
    EXPECT_EQ(text::split_lines("a\n"), (std::vector<std::string_view>{"a"}));
}

TEST(Text, SignedIntegersTakeOneSignAndNoBlanks) {
    struct Case {
        std::string input;
        std::optional<std::int64_t> value;
    };
    // The largest 64-bit value is 9223372036854775807, so the rejected number is just one above
    // it.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-7", -7},
        {"76561198000000000", 76561198000000000},
        {"9223372036854775808", std::nullopt},  // too big for 64 bits
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"++5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"4.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(text::integer(c.input), c.value) << c.input;
}

TEST(Text, CaseWordsAndLines) {
    EXPECT_TRUE(text::equal_ignoring_case("LaunchOptions", "launchoptions"));
    EXPECT_TRUE(text::equal_ignoring_case("", ""));
    EXPECT_FALSE(text::equal_ignoring_case("Ä", "ä"));  // only ASCII letters fold
    EXPECT_FALSE(text::equal_ignoring_case("abc", "abcd"));
    EXPECT_EQ(text::lower_char('Q'), 'q');
    // '[' comes directly after 'Z' in ASCII, so this catches a letter range that is one too long.
    EXPECT_EQ(text::lower_char('['), '[');
    EXPECT_TRUE(text::is_hex_digit('F') && text::is_hex_digit('a') && text::is_hex_digit('9'));
    EXPECT_FALSE(text::is_hex_digit('g'));
    // Vertical tabs separate words too, and a run of blanks makes no empty word.
    EXPECT_EQ(text::words(" \tcpu  12\v34\n"), (std::vector<std::string_view>{"cpu", "12", "34"}));
    EXPECT_TRUE(text::words(" \t\n").empty());
    // Each control character becomes one space, so tab and escape leave two; the "[31m" after the
    // escape is ordinary text and stays.
    EXPECT_EQ(text::one_line("Game\nName\t\x1b[31m!"), "Game Name  [31m!");
}

}  // namespace test_text
