// Any bytes as Kestrune's own settings.json: loading never crashes on any depth or length; a
// file that does not read is never saved over; one that reads saves, and what was saved loads
// again as the same store.

#include "kestrune/base/error.h"
#include "kestrune/service/settings.h"
#include "support.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace settings = kestrune::service::settings;
    static const std::filesystem::path folder = [] {
        const auto made = fuzz_support::home() / "data";
        std::filesystem::create_directories(made);
        return made;
    }();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "settings.json";
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    settings::Settings store(file);
    store.global_choices();
    store.global_pending();
    store.injected_for("570");
    store.pending();
    store.set_injected("570", {"MANGOHUD=1"});
    try {
        store.save();
    } catch (const kestrune::Error&) {
        // Refused: only a file that does not read, and then left exactly as it was.
        if (!store.unreadable() || read_all(file) != text) std::abort();
        return 0;
    }
    if (store.unreadable()) std::abort();
    const settings::Settings again(file);
    if (again.unreadable() || again.injected_for("570") != std::vector<std::string>{"MANGOHUD=1"}) std::abort();
    if (again.global_choices() != store.global_choices() || again.tuned() != store.tuned()) std::abort();
    return 0;
}
