/*
 * Checks that the runtime and tool-vendor enums turn into fixed words and back, and that tool
 * vendors line up with the Proton vendor enum. Each test holds a table of expected pairs, first
 * requires it to be as long as the library's own list, then walks it in both directions. The two
 * text tests also feed words that must give an empty optional.
 */
#include "kestrune/launch/runtime.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string_view>

namespace test_runtime {

namespace launch = kestrune::launch;
using launch::Runtime;
using launch::ToolVendor;
using ProtonVendor = kestrune::launch::proton::Vendor;

TEST(Runtime, TextsAndBack) {
    const struct {
        Runtime runtime;
        std::string_view text;
    } cases[] = {
        {Runtime::proton, "proton"},
        {Runtime::wine, "wine"},
        {Runtime::native, "native"},
    };
    // A runtime added to RUNTIMES without a row here stops the test, so the loop cannot pass on an
    // incomplete table.
    ASSERT_EQ(std::size(cases), launch::RUNTIMES.size());
    for (const auto& c : cases) {
        EXPECT_EQ(launch::runtime_text(c.runtime), c.text);
        EXPECT_EQ(launch::runtime_from_text(c.text), c.runtime) << c.text;
    }
    // The match is exact: "Proton" fails on its capital, " wine" on the leading space, and "ge"
    // because it is a vendor word.
    for (const std::string_view other : {"", "Proton", "windows", "any", "linux", "ge", " wine"}) {
        EXPECT_FALSE(launch::runtime_from_text(other).has_value()) << other;
    }
}

TEST(ToolVendor, TextsAndBack) {
    const struct {
        ToolVendor vendor;
        std::string_view text;
    } cases[] = {
        {ToolVendor::cachy, "cachy"}, {ToolVendor::ge, "ge"},         {ToolVendor::valve, "valve"},
        {ToolVendor::unknown, "unknown"}, {ToolVendor::wine, "wine"}, {ToolVendor::native, "native"},
        {ToolVendor::none, "none"},
    };
    ASSERT_EQ(std::size(cases), launch::TOOL_VENDORS.size());
    for (const auto& c : cases) {
        EXPECT_EQ(launch::tool_vendor_text(c.vendor), c.text);
        EXPECT_EQ(launch::tool_vendor_from_text(c.text), c.vendor) << c.text;
    }
    for (const std::string_view other : {"", "any", "proton", "GE", "Wine", "linux", "none "}) {
        EXPECT_FALSE(launch::tool_vendor_from_text(other).has_value()) << other;
    }
}

TEST(ToolVendor, ProtonMakersAndBack) {
    const struct {
        ToolVendor vendor;
        // Empty for wine, native and none; unknown still has a Proton counterpart.
        std::optional<ProtonVendor> maker;
    } cases[] = {
        {ToolVendor::cachy, ProtonVendor::cachy}, {ToolVendor::ge, ProtonVendor::ge},
        {ToolVendor::valve, ProtonVendor::valve}, {ToolVendor::unknown, ProtonVendor::unknown},
        {ToolVendor::wine, std::nullopt},         {ToolVendor::native, std::nullopt},
        {ToolVendor::none, std::nullopt},
    };
    ASSERT_EQ(std::size(cases), launch::TOOL_VENDORS.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(launch::tool_vendor_text(c.vendor));
        EXPECT_EQ(launch::proton_vendor_of(c.vendor), c.maker);
        // Only rows with a maker can be mapped back, and an empty optional must not be
        // dereferenced.
        if (c.maker) {
            EXPECT_EQ(launch::tool_vendor_of(*c.maker), c.vendor);
            // A Proton maker is written the same way whichever record holds it.
            EXPECT_EQ(launch::tool_vendor_text(c.vendor), kestrune::launch::proton::vendor_text(*c.maker));
        }
    }
}

}  // namespace test_runtime
