/*
 * Converts runtimes and tool vendors to and from their texts. Each lookup searches a small
 * constant table, and PROTON_MAKERS links the two vendor enums in both directions. The tool vendor
 * functions try the Proton side first and turn to OTHER_TOOL_TEXTS for what it does not cover.
 */
#include "kestrune/launch/runtime.h"

#include "kestrune/base/enum_text.h"

namespace kestrune::launch {

namespace {

using base::enum_text::Named;

constexpr auto RUNTIME_TEXTS = std::to_array<Named<Runtime>>({
    {Runtime::proton, "proton"},
    {Runtime::wine, "wine"},
    {Runtime::native, "native"},
});

// The tool vendors that are no Proton maker; a maker's text is the one proton::vendor_text gives.
constexpr auto OTHER_TOOL_TEXTS = std::to_array<Named<ToolVendor>>({
    {ToolVendor::wine, "wine"},
    {ToolVendor::native, "native"},
    {ToolVendor::none, "none"},
});

// A Proton maker and the tool vendor that stands for it.
struct ProtonMaker {
    proton::Vendor proton;
    ToolVendor tool;
};

// Each maker and each tool vendor stands in one row, which makes tool_vendor_of and
// proton_vendor_of exact inverses here. The unknown row matters: it keeps an unrecognised Proton
// build counted as Proton.
constexpr std::array<ProtonMaker, 4> PROTON_MAKERS = {{
    {proton::Vendor::cachy, ToolVendor::cachy},
    {proton::Vendor::ge, ToolVendor::ge},
    {proton::Vendor::valve, ToolVendor::valve},
    {proton::Vendor::unknown, ToolVendor::unknown},
}};

}  // namespace

std::string_view runtime_text(Runtime runtime) { return base::enum_text::text_of(RUNTIME_TEXTS, runtime); }

std::optional<Runtime> runtime_from_text(std::string_view text) { return base::enum_text::value_of(RUNTIME_TEXTS, text); }

std::string_view tool_vendor_text(ToolVendor vendor) {
    if (const auto maker = proton_vendor_of(vendor)) return proton::vendor_text(*maker);
    return base::enum_text::text_of(OTHER_TOOL_TEXTS, vendor);
}

std::optional<ToolVendor> tool_vendor_from_text(std::string_view text) {
    if (const auto maker = proton::vendor_from_text(text)) return tool_vendor_of(*maker);
    return base::enum_text::value_of(OTHER_TOOL_TEXTS, text);
}

ToolVendor tool_vendor_of(proton::Vendor vendor) {
    for (const ProtonMaker& maker : PROTON_MAKERS) {
        if (maker.proton == vendor) return maker.tool;
    }
    // A maker without a row ends here, so it still counts as a Proton build.
    return ToolVendor::unknown;
}

std::optional<proton::Vendor> proton_vendor_of(ToolVendor vendor) {
    for (const ProtonMaker& maker : PROTON_MAKERS) {
        if (maker.tool == vendor) return maker.proton;
    }
    // wine, native and none have no row; this absence sends tool_vendor_text on to
    // OTHER_TOOL_TEXTS.
    return std::nullopt;
}

}  // namespace kestrune::launch
