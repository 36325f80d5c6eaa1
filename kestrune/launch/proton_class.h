#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Naming Proton builds by who made them. Steam, Heroic and Lutris all store a build by a raw
// tool or folder name; this turns any of them into a vendor and the label the user knows.
namespace kestrune::launch::proton {

// Who built a compatibility tool: Proton-CachyOS, GE-Proton, Valve (its Proton, Experimental
// or Steam's default), or someone else.
enum class Vendor { cachy, ge, valve, unknown };

// Every vendor.
inline constexpr std::array<Vendor, 4> VENDORS = {Vendor::cachy, Vendor::ge, Vendor::valve, Vendor::unknown};

// The vendor as the option database and kestrunectl's output write it: "cachy", "ge",
// "valve", "unknown". The one place these texts are spelled.
std::string_view vendor_text(Vendor vendor);
// The vendor a text names; absent for any other text.
std::optional<Vendor> vendor_from_text(std::string_view text);

struct ProtonClass {
    Vendor vendor = Vendor::unknown;
    std::string label;  // the name the user sees

    bool operator==(const ProtonClass&) const = default;
};

// Vendor and display label of a raw tool name as Steam, Heroic or Lutris store it.
// A blank name stands for Steam's default tool.
ProtonClass classify_proton(std::string_view name);

}  // namespace kestrune::launch::proton
