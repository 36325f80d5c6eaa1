#pragma once

#include "kestrune/system/shared_library.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The installed Mesa's version, read from its drivers: Mesa's drivers carry "Mesa X.Y.Z" as
// text, and no program of Mesa's is sure to be installed to ask. It decides the DRI_PRIME form
// a card choice is written in: Mesa reads "vvvv:dddd" only from 23.0 on, the "pci-…" tag of the
// card's bus address long before.
namespace kestrune::system::mesa_version {

struct Version {
    int major = 0;
    int minor = 0;

    auto operator<=>(const Version&) const = default;
};

// The first "Mesa X.Y" in `bytes`.
std::optional<Version> read_version(std::string_view bytes);

// The version of the first Mesa driver found in `dirs` (the Vulkan drivers, then the GLX one);
// absent when there is none.
std::optional<Version> installed(const std::vector<std::filesystem::path>& dirs = shared_library::library_dirs());

}  // namespace kestrune::system::mesa_version
