#include "kestrune/launch/runtime.h"

namespace kestrune::launch {

namespace {

constexpr std::array<std::string_view, 3> RUNTIME_TEXTS = {"proton", "wine", "native"};

// A Proton maker and the tool vendor that stands for it.
struct ProtonMaker {
    proton::Vendor proton;
    ToolVendor tool;
};

constexpr std::array<ProtonMaker, 4> PROTON_MAKERS = {{
    {proton::Vendor::cachy, ToolVendor::cachy},
    {proton::Vendor::ge, ToolVendor::ge},
    {proton::Vendor::valve, ToolVendor::valve},
    {proton::Vendor::unknown, ToolVendor::unknown},
}};

}  // namespace

std::string_view runtime_text(Runtime runtime) { return RUNTIME_TEXTS[static_cast<size_t>(runtime)]; }

std::optional<Runtime> runtime_from_text(std::string_view text) {
    for (const Runtime runtime : RUNTIMES) {
        if (runtime_text(runtime) == text) return runtime;
    }
    return std::nullopt;
}

std::string_view tool_vendor_text(ToolVendor vendor) {
    switch (vendor) {
        case ToolVendor::wine: return "wine";
        case ToolVendor::native: return "native";
        case ToolVendor::none: return "none";
        case ToolVendor::cachy:
        case ToolVendor::ge:
        case ToolVendor::valve:
        case ToolVendor::unknown: break;
    }
    return proton::vendor_text(proton_vendor_of(vendor).value_or(proton::Vendor::unknown));
}

std::optional<ToolVendor> tool_vendor_from_text(std::string_view text) {
    for (const ToolVendor vendor : TOOL_VENDORS) {
        if (tool_vendor_text(vendor) == text) return vendor;
    }
    return std::nullopt;
}

ToolVendor tool_vendor_of(proton::Vendor vendor) {
    for (const ProtonMaker& maker : PROTON_MAKERS) {
        if (maker.proton == vendor) return maker.tool;
    }
    return ToolVendor::unknown;
}

std::optional<proton::Vendor> proton_vendor_of(ToolVendor vendor) {
    for (const ProtonMaker& maker : PROTON_MAKERS) {
        if (maker.tool == vendor) return maker.proton;
    }
    return std::nullopt;
}

}  // namespace kestrune::launch
