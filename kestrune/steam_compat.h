#pragma once

#include <string>
#include <string_view>

// Steam's compatibility tools (Proton builds): naming them by vendor, listing the installed
// ones, and reading or setting the tool a game is forced to use in config.vdf.
namespace kestrune::steam {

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

}  // namespace kestrune::steam
