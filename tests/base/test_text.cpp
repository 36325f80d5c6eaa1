#include "kestrune/base/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace test_text {

namespace text = kestrune::text;

TEST(Text, WholeNumbersAreDigitsOnlyAndFitAnInt) {
    struct Case {
        std::string input;
        std::optional<int> value;
    };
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
        EXPECT_EQ(text::all_digits(c.input), !c.input.empty() && c.input.find_first_not_of("0123456789") == std::string::npos)
            << c.input;
    }
}

TEST(Text, TrimJoinAndCase) {
    EXPECT_EQ(text::trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(text::trimmed("\v\f"), "");
    EXPECT_EQ(text::join({}, ", "), "");
    EXPECT_EQ(text::join({"a"}, ", "), "a");
    EXPECT_EQ(text::join({"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(text::lower("MiXed Ä"), "mixed Ä");  // only ASCII letters fold
    EXPECT_EQ(text::upper("abc-1"), "ABC-1");
    EXPECT_EQ(text::split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(text::split_lines("a\n"), (std::vector<std::string_view>{"a"}));
}

}  // namespace test_text
