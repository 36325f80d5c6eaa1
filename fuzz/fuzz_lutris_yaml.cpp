// Any bytes as a Lutris game file (games/<configpath>.yml): reading never crashes or throws;
// reading it only for its data gives what a full load gives; writing back what was read
// either refuses with kestrune::Error or gives a file that reads as the same record (a
// wrapper may come back as Lutris's own switch, so the options are compared in any order),
// and saving that record once more changes nothing.

#include "kestrune/base/error.h"
#include "kestrune/launch/state.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/lutris/yaml.h"
#include "support.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace lutris = kestrune::lutris;
namespace launch = kestrune::launch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const lutris::LutrisInstall inst = [] {
        const auto config = fuzz_support::home() / ".config/lutris";
        std::filesystem::create_directories(config / "games");
        return lutris::LutrisInstall{config, fuzz_support::home() / ".local/share/lutris"};
    }();
    static const lutris::Json row = {{"id", 1}, {"name", "Game"}, {"slug", "game"}, {"runner", "wine"}, {"configpath", "game-1"}};
    static const std::set<std::string> native_capable = [] {
        std::set<std::string> out;
        for (const auto& [id, key] : lutris::NATIVE) out.insert(id);
        return out;
    }();
    const launch::OptionDb& options = fuzz_support::options();
    const auto known = [&](std::string_view word) { return options.known_wrapper(word); };
    {
        std::ofstream out(inst.config_dir / "games/game-1.yml", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    const auto file = inst.config_dir / "games/game-1.yml";
    const lutris::YamlFile loaded = lutris::load_yaml_file(file);
    lutris::Json loaded_data = loaded.readable ? lutris::to_json(loaded.doc) : lutris::Json::object();
    if (!loaded_data.is_object()) loaded_data = lutris::Json::object();
    if (lutris::read_data(file) != loaded_data) std::abort();

    const launch::Stored first = lutris::read(inst, row, known, false);
    const launch::GameState state = launch::from_stored(first, options);
    const launch::Parts parts = launch::assemble(state, options, nullptr, native_capable);
    try {
        lutris::write(inst, row, parts, false);
    } catch (const kestrune::Error&) {
        return 0;
    }
    const launch::Stored second = lutris::read(inst, row, known, false);
    if (!fuzz_support::same_record(launch::from_stored(second, options), state)) std::abort();
    if (lutris::write(inst, row, parts, false)) std::abort();
    return 0;
}
