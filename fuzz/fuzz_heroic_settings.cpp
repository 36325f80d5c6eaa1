// Any bytes as a game's Heroic settings file (GamesConfig/<app>.json): reading never crashes or
// throws; writing back what was read either refuses with kestrune::Error or gives a file that
// reads as the same record (a wrapper may come back as the launcher's own switch, so the
// options are compared in any order), and saving that record once more changes nothing.

#include "kestrune/base/error.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/state.h"
#include "support.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace heroic = kestrune::heroic;
namespace launch = kestrune::launch;

namespace {

const char* APP = "Game";

const std::set<std::string>& native_capable() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> out;
        for (const auto& [id, key] : heroic::NATIVE) out.insert(id);
        return out;
    }();
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path root = [] {
        const auto folder = fuzz_support::home() / ".config/heroic";
        std::filesystem::create_directories(folder / "GamesConfig");
        return folder;
    }();
    const launch::OptionDb& options = fuzz_support::options();
    const auto known = [&](std::string_view word) { return options.known_wrapper(word); };
    {
        std::ofstream out(root / "GamesConfig" / (std::string(APP) + ".json"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    const heroic::Read first = heroic::read(root, APP, known);
    const launch::GameState state = launch::from_stored(first.stored, options);
    const launch::Parts parts = launch::assemble(state, options, nullptr, native_capable());
    try {
        heroic::write(root, APP, parts);
    } catch (const kestrune::Error&) {
        return 0;
    }
    const heroic::Read second = heroic::read(root, APP, known);
    if (!fuzz_support::same_record(launch::from_stored(second.stored, options), state)) std::abort();
    if (heroic::write(root, APP, parts)) std::abort();
    return 0;
}
