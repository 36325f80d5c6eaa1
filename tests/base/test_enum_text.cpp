#include "kestrune/base/enum_text.h"

#include <gtest/gtest.h>

namespace test_enum_text {

namespace enum_text = kestrune::base::enum_text;

// Declared in another order than the table lists it, and with a value the table leaves out.
enum class Colour { blue, red, green, unnamed };

constexpr auto COLOUR_TEXTS = std::to_array<enum_text::Named<Colour>>({
    {Colour::red, "red"},
    {Colour::green, "green"},
    {Colour::blue, "blue"},
});

TEST(EnumText, EachValueHasItsOwnTextBothWays) {
    struct Case {
        Colour colour;
        std::string_view text;
    };
    const Case cases[] = {{Colour::blue, "blue"}, {Colour::red, "red"}, {Colour::green, "green"}};
    for (const auto& c : cases) {
        EXPECT_EQ(enum_text::text_of(COLOUR_TEXTS, c.colour), c.text);
        EXPECT_EQ(enum_text::value_of(COLOUR_TEXTS, c.text), c.colour) << c.text;
    }
}

TEST(EnumText, WhatTheTableLeavesOutHasNoName) {
    EXPECT_EQ(enum_text::text_of(COLOUR_TEXTS, Colour::unnamed), "");
    for (const std::string_view other : {"", "Red", " red", "reds", "unnamed"}) {
        EXPECT_FALSE(enum_text::value_of(COLOUR_TEXTS, other).has_value()) << other;
    }
}

// Usable where a constant is needed.
static_assert(enum_text::text_of(COLOUR_TEXTS, Colour::green) == "green");
static_assert(enum_text::value_of(COLOUR_TEXTS, "blue") == Colour::blue);

}  // namespace test_enum_text
