// Any bytes as a community profile, downloaded or in the profiles folder: the check of a
// download and the load at start agree on whether it can be used, neither crashes on any depth
// or length, and a usable profile is indexed under its app id.

#include "kestrune/launch/profiles.h"
#include "support.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        const auto made = fuzz_support::home() / "profiles";
        std::filesystem::create_directories(made);
        return made;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto problem = kestrune::launch::profile_problem(text);
    {
        std::ofstream out(folder / "game.json", std::ios::binary | std::ios::trunc);
        out << text;
    }
    const auto loaded = kestrune::launch::load_profiles(folder);
    // Usable exactly when the check said so.
    if (problem.has_value() != loaded.by_app_id.empty()) std::abort();
    if (problem && loaded.errors.size() != 1) std::abort();
    for (const auto& [app_id, profile] : loaded.by_app_id) {
        if (app_id.empty() || !profile.is_object()) std::abort();
        kestrune::launch::resolve_recommended(&profile, kestrune::system::gpu_detect::Vendor::amd);
    }
    return 0;
}
