// scratch, not committed
#include "kestrune/base/error.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/launch/state.h"
#include "support.h"
#include <iostream>
#include <fstream>
namespace launch = kestrune::launch;
using std::cout;
// Prints a state field by field. Tokens from the user stand in brackets, so an empty token or one
// holding blanks can still be told from its neighbours.
static void show(const char* what, const launch::GameState& s) {
    cout << what << ": options=";
    for (auto& o : s.options) cout << o << " ";
    cout << "\n pre="; for (auto& o : s.extra_pre) cout << "[" << o << "]";
    cout << "\n post="; for (auto& o : s.extra_post) cout << "[" << o << "]";
    // A dash means the state has no gamescope record at all; the extra tokens are read only when
    // there is one.
    cout << "\n gs=" << (s.gamescope ? launch::gamescope_command(s.gamescope) : "-") << " extra=";
    if (s.gamescope) for (auto& o : s.gamescope->extra) cout << "[" << o << "]";
    // Only env is filled in, so to_string renders the settings as launch-string text without the
    // state's wrappers or arguments.
    cout << "\n values=" << launch::to_string(launch::Parts{.env = kestrune::values::to_env(s.values)}) << "\n";
    if (s.passthrough) cout << " pass=" << s.passthrough->dump() << "\n";
}
// The same for what a launcher's file held, before from_stored turns it into a state.
static void show(const char* what, const launch::Stored& s) {
    cout << what << ": pre="; for (auto& o : s.pre) cout << "[" << o << "]";
    cout << "\n post="; for (auto& o : s.post) cout << "[" << o << "]";
    cout << "\n native="; for (auto& o : s.native) cout << o << " ";
    cout << "\n gs=" << (s.gamescope ? launch::gamescope_command(s.gamescope) : "-") << "\n";
    if (s.passthrough) cout << " pass=" << s.passthrough->dump() << "\n";
}
// Takes one input through the round trip of the checking targets, printing each stage instead of
// aborting on a difference. MODE picks the path: "launch", "heroic", or Lutris for other values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto& defs = fuzz_support::definitions();
    std::string mode = getenv("MODE");
    if (mode == "launch") {
        auto state = launch::parse(input, defs);
        show("first", state);
        auto c = launch::compose(state, defs).launch;
        cout << "composed: " << c << "\n";
        // Options in another order are no mismatch here, since same_record sorts them before
        // comparing.
        show("again", launch::parse(c, defs));
    } else if (mode == "heroic") {
        auto root = fuzz_support::home() / "heroic";
        // The folder must exist first, because ofstream creates no directories. The braces below
        // close the stream, so the bytes are on disk before read opens the file.
        std::filesystem::create_directories(root / "GamesConfig");
        { std::ofstream out(root / "GamesConfig/Game.json"); out << input; }
        const auto known = [&](std::string_view word) { return launch::known_wrapper(defs, word); };
        auto first = kestrune::heroic::read(root, "Game", known);
        show("first", first.stored);
        auto state = launch::from_stored(first.stored, defs);
        show("state", state);
        // These ids are listed by hand, while the checking target collects them from
        // heroic::NATIVE; a different set can give different parts.
        auto parts = launch::assemble(state, defs, nullptr, {"gamemode", "mangohud", "proton_wayland", "nvapi"});
        cout << "parts: " << launch::to_string(parts) << "\n";
        kestrune::heroic::write(root, "Game", parts);
        std::ifstream in(root / "GamesConfig/Game.json"); cout << in.rdbuf() << "\n";
        show("second", kestrune::heroic::read(root, "Game", known).stored);
    } else {
        kestrune::lutris::LutrisInstall inst{fuzz_support::home() / "lutris", fuzz_support::home() / "lutrisdata"};
        std::filesystem::create_directories(inst.config_dir / "games");
        { std::ofstream out(inst.config_dir / "games/g.yml"); out << input; }
        const auto known = [&](std::string_view word) { return launch::known_wrapper(defs, word); };
        // configpath selects the file: "g" stands for games/g.yml, so it has to match the name
        // written above.
        kestrune::lutris::Json row = {{"runner", "wine"}, {"configpath", "g"}};
        auto first = kestrune::lutris::read(inst, row, known, false);
        show("first", first);
        auto state = launch::from_stored(first, defs);
        show("state", state);
        auto parts = launch::assemble(state, defs, nullptr, {"gamemode", "mangohud"});
        kestrune::lutris::write(inst, row, parts, false);
        std::ifstream in(inst.config_dir / "games/g.yml"); cout << in.rdbuf() << "\n";
        // Reads the file that write has just been given, for comparison with "first".
        show("second", kestrune::lutris::read(inst, row, known, false));
    }
    return 0;
}
