// The diagnostics dump.

#include "kestrune/service/service.h"

#include "kestrune/service/core.h"

#include <map>

namespace kestrune::service {

// Builds a JSON report of the graphics card, the tools, the launcher locations and the library's
// game counts, and returns it as text indented by two spaces.
std::string Service::dump_debug() const {
    const Machine& machine = *core_->machine;
    const LauncherHomes& homes = core_->homes;
    const auto& gpu = machine.gpu;
    Json out = Json::object();
    out["gpu"] = {{"vendor", system::gpu_detect::vendor_text(gpu.vendor)}, {"name", gpu.name}, {"driver", gpu.driver},
                  {"source", gpu.source}, {"_vram", gpu.vram_bytes}};
    out["tools"] = Json::object();
    for (const auto& [id, installed] : machine.tools) out["tools"][id] = installed;
    // A launcher that was not found is written as null, so its key still appears in the dump.
    out["steam"] = homes.steam_root ? Json(homes.steam_root->string()) : Json();
    out["heroic"] = homes.heroic_root ? Json(homes.heroic_root->string()) : Json();
    out["lutris"] = homes.lutris ? Json(homes.lutris->data_dir.string()) : Json();
    // One snapshot serves both the total and the counts by launcher, so they agree even if the
    // library is replaced meanwhile.
    const auto lib = core_->library();
    out["games"] = lib->list.size();
    std::map<games::Source, int> counts;
    for (const auto& game : lib->list) ++counts[game.source];
    Json by_launcher = Json::object();
    for (const games::Source source : games::SOURCES) {
        // A launcher without games gets no entry, rather than a zero.
        if (const auto found = counts.find(source); found != counts.end()) by_launcher[std::string(games::source_text(source))] = found->second;
    }
    out["by_launcher"] = std::move(by_launcher);
    return out.dump(2);
}

}  // namespace kestrune::service
