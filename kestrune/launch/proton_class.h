#pragma once

#include <string>
#include <string_view>

// Naming Proton builds by who made them. Steam, Heroic and Lutris all store a build by a raw
// tool or folder name; this turns any of them into a vendor and the label the user knows.
namespace kestrune::proton {

// Who built a compatibility tool: "cachy" (Proton-CachyOS), "ge" (GE-Proton), "valve"
// (Valve's Proton, Experimental or Steam's default) or "unknown".
struct ProtonClass {
    std::string vendor;
    std::string label;  // the name the user sees

    bool operator==(const ProtonClass&) const = default;
};

// Vendor and display label of a raw tool name as Steam, Heroic or Lutris store it.
// A blank name stands for Steam's default tool.
ProtonClass classify_proton(std::string_view name);

}  // namespace kestrune::proton
