/*
 * Checks how a Proton build's name is turned into a vendor and a display label, and how vendors
 * convert to text and back, using tables of independent cases.
 */
#include "kestrune/launch/proton_class.h"

#include <gtest/gtest.h>

#include <string_view>

namespace test_proton_class {

namespace proton = kestrune::launch::proton;
using proton::Vendor;

TEST(ProtonVendor, TextsAndBack) {
    const struct {
        Vendor vendor;
        std::string_view text;
    } cases[] = {
        {Vendor::cachy, "cachy"},
        {Vendor::ge, "ge"},
        {Vendor::valve, "valve"},
        {Vendor::unknown, "unknown"},
    };
    // Ties the table to VENDORS: a vendor added there without a row here stops the test.
    ASSERT_EQ(std::size(cases), proton::VENDORS.size());
    for (const auto& c : cases) {
        EXPECT_EQ(proton::vendor_text(c.vendor), c.text);
        EXPECT_EQ(proton::vendor_from_text(c.text), c.vendor) << c.text;
    }
    // Matching is exact, so "GE" and " ge" give no vendor; nor does "any", though the option data
    // accepts it.
    for (const std::string_view other : {"", "any", "GE", "Valve", " ge", "proton", "wine", "native", "none"}) {
        EXPECT_FALSE(proton::vendor_from_text(other).has_value()) << other;
    }
}

TEST(ClassifyProton, NamesByVendor) {
    struct Case {
        std::string_view name;
        Vendor vendor;
        std::string_view label;
    };
    // Blank names mean Steam's default, and outer blanks are trimmed. For names starting
    // "proton_", the later parts are capitalised and joined by dots: "proton_9_0beta" gives "9"
    // and "0Beta", hence "Proton 9.0Beta". "Proton 9.0", with a blank instead, stays unknown and
    // keeps its name.
    const Case cases[] = {
        {"GE-Proton9-20", Vendor::ge, "GE-Proton9-20"},
        {"Proton-GE-6.19", Vendor::ge, "Proton-GE-6.19"},
        {"proton-cachyos-9.0-slr", Vendor::cachy, "proton-cachyos-9.0-slr"},
        {"proton-cachy-ge-proton-mix", Vendor::cachy, "proton-cachy-ge-proton-mix"},  // cachy is tested first
        {"", Vendor::valve, "Valve Proton (Steam default)"},
        {"   \t ", Vendor::valve, "Valve Proton (Steam default)"},
        {"proton_experimental", Vendor::valve, "Valve Proton Experimental"},
        {"Proton Experimental", Vendor::valve, "Valve Proton Experimental"},
        {"proton_9", Vendor::valve, "Proton 9"},
        {"proton_hotfix", Vendor::valve, "Proton Hotfix"},
        {"Proton_8_beta", Vendor::valve, "Proton 8.Beta"},
        {"proton_9_0beta", Vendor::valve, "Proton 9.0Beta"},
        {" proton_7 ", Vendor::valve, "Proton 7"},
        {"Luxtorpeda", Vendor::unknown, "Luxtorpeda"},
        {"Proton 9.0", Vendor::unknown, "Proton 9.0"},
    };
    for (const auto& c : cases) {
        const auto got = proton::classify_proton(c.name);
        EXPECT_EQ(got.vendor, c.vendor) << c.name;
        EXPECT_EQ(got.label, c.label) << c.name;
    }
}

}  // namespace test_proton_class
