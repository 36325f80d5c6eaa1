// Any bytes as Steam's appinfo.vdf: looking for the Steam Play manifest must end cleanly with
// a tree or nothing, and whatever tree comes out must give a mapping without faults. The
// first bytes choose the app id looked for, so entries other than 891390 are reached too.

#include "kestrune/steam/appinfo.h"

#include <cstdint>
#include <string_view>

namespace appinfo = kestrune::steam::appinfo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint32_t app = appinfo::STEAM_PLAY_MANIFEST;
    if (!input.empty() && (data[0] & 1)) app = data[0] >> 1;
    const auto tree = appinfo::read_app(input, app);
    if (tree) (void)appinfo::valve_mapping(*tree);
    return 0;
}
