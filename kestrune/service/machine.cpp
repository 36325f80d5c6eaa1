/*
 * Gathers what the system probes report into one Machine value and answers questions about its
 * cards. detect_machine reads the screens before it derives the refresh rate, the preferred
 * resolution and the distinct rates from them. The card queries lean on the order of gpus: the
 * front entry is the performance card and the back one the power saver. feature_context copies the
 * results into the form the global features read and adds the one fact a Machine does not hold,
 * ge_or_cachy.
 */
#include "kestrune/service/machine.h"

#include "kestrune/base/paths.h"

#include <algorithm>
#include <set>

namespace kestrune::service {

namespace {

// The main screen's size becomes the preferred resolution, first in the list.
void prefer_main_screen(Machine& machine) {
    const auto main = system::display::main_screen(machine.screens);
    if (!main) return;
    const auto res = main->res();
    // Without a main screen, or with one that gives no size, the preferred resolution found by
    // detect_resolutions stays.
    if (!res) return;
    machine.preferred_res = *res;
    auto& list = machine.resolutions;
    if (std::find(list.begin(), list.end(), *res) == list.end()) list.insert(list.begin(), *res);
}

std::vector<int> distinct_rates(const std::vector<system::display::Screen>& screens) {
    std::set<int> rates;
    for (const auto& screen : screens) {
        // The set drops duplicates and sorts: screens at 144, 60 and 60 Hz give 60, 144.
        if (const auto rate = screen.rate(); rate && *rate > 0) rates.insert(*rate);
    }
    return {rates.begin(), rates.end()};
}

}  // namespace

bool Machine::hybrid() const { return gpus.size() > 1; }

std::string Machine::gpu_target(const system::gpu_detect::GpuCard& card) {
    return card.proprietary_nvidia() ? std::string("nvidia") : card.ids();
}

std::map<std::string, CardRole> Machine::gpu_roles() const {
    std::map<std::string, CardRole> roles;
    // With a single card, front and back would be the same card, and both roles would point at it.
    if (!hybrid()) return roles;
    roles["performance"] = {gpu_target(gpus.front()), gpus.front().name};
    roles["powersave"] = {gpu_target(gpus.back()), gpus.back().name};
    return roles;
}

std::vector<std::pair<std::string, std::string>> Machine::gpu_choices() const {
    std::vector<std::pair<std::string, std::string>> out = {{"", "Automatic (let the game decide)"}};
    for (size_t i = 0; i < gpus.size(); ++i) {
        const auto& card = gpus[i];
        std::string label;
        // The front card is tested first, so a lone card is labelled as the high performance one.
        if (i == 0) {
            label = "High performance · " + card.short_name();
        } else if (i + 1 == gpus.size()) {
            label = "Power saving · " + card.short_name();
        } else {
            label = card.name;
        }
        out.emplace_back(gpu_target(card), std::move(label));
    }
    return out;
}

std::optional<system::gpu_detect::GpuCard> Machine::card_for_target(std::string_view target) const {
    for (const auto& card : gpus) {
        // Ids are accepted too, so a card whose target is "nvidia" is also found by its
        // "vvvv:dddd" form.
        if (gpu_target(card) == target || card.ids() == target) return card;
    }
    return std::nullopt;
}

bool Machine::has_tool(std::string_view id) const {
    const auto found = tools.find(std::string(id));
    // A key can be present with the value false, so finding it is not enough.
    return found != tools.end() && found->second;
}

namespace {

// Mesa reads "vvvv:dddd" in DRI_PRIME from 23.0 on.
constexpr system::mesa_version::Version MESA_WITH_CARD_IDS{23, 0};

std::string slot_tag(std::string_view slot) {
    std::string tag = "pci-" + std::string(slot);
    // Slot "0000:03:00.0" becomes "pci-0000_03_00_0".
    for (char& c : tag) {
        if (c == ':' || c == '.') c = '_';
    }
    return tag;
}

}  // namespace

std::string Machine::dri_prime_for(std::string_view ids) const {
    // mesa is also absent when it was not looked for, and that case takes the ids form as well.
    // Version 22.3 goes on to the slot tag, 23.0 does not.
    if (!mesa || *mesa >= MESA_WITH_CARD_IDS) return std::string(ids) + "!";
    for (const auto& card : gpus) {
        if (card.ids() == ids && !card.pci_slot.empty()) return slot_tag(card.pci_slot);
    }
    return {};
}

std::string Machine::ids_for_dri_prime_tag(std::string_view tag) const {
    if (tag.ends_with('!')) tag.remove_suffix(1);
    for (const auto& card : gpus) {
        if (!card.pci_slot.empty() && slot_tag(card.pci_slot) == tag) return card.ids();
    }
    return {};
}

std::string Machine::gamescope_hdr_reason() const {
    if (!gamescope || gamescope->hdr) return {};
    return "The installed Gamescope is too old for HDR (it needs version 3.11.52 or newer).";
}

void detect_tools(const Environment& env, Machine& machine) {
    namespace check = system::system_check;
    machine.tools = check::tool_presence(env.which, env.layer_dirs, env.ntsync, env.library_dirs);
    // detect_tools may run on a Machine that already holds results; gaps of tools that have since
    // been completed must not linger.
    machine.tool_gaps.clear();
    for (const auto& key : check::PRESENCE_KEYS) {
        if (auto gap = check::missing_part(key, env.which, env.layer_dirs, env.library_dirs); !gap.empty()) machine.tool_gaps[key] = std::move(gap);
    }
    machine.gamescope = system::gamescope_probe::probe(env.which);
}

Machine detect_machine(const Environment& env) {
    Machine machine;
    machine.gpu = system::gpu_detect::detect_gpu(env.drm, env.which, env.pci_ids);
    machine.gpus = system::gpu_detect::detect_gpus(env.drm, env.pci_ids);
    detect_tools(env, machine);
    auto found_res = system::display::detect_resolutions(env.drm);
    machine.preferred_res = std::move(found_res.preferred);
    machine.resolutions = std::move(found_res.list);
    machine.screens = system::display::detect_screens(env.which);
    machine.refresh_hz = system::display::detect_refresh_rate(machine.screens);
    // Has to follow both detections above: it reads the screens and overrides the preferred size
    // just stored.
    prefer_main_screen(machine);
    if (machine.gpus.size() > 1) machine.mesa = system::mesa_version::installed(env.mesa_dirs);
    machine.screen_rates = distinct_rates(machine.screens);
    return machine;
}

launch::global_features::Context feature_context(const Machine& machine, bool ge_or_cachy) {
    launch::global_features::Context context;
    context.vendor = machine.gpu.vendor;
    context.gpu_name = machine.gpu.name;
    context.refresh_hz = machine.refresh_hz;
    context.screen_rates = machine.screen_rates;
    context.screens = static_cast<int>(machine.screens.size());
    context.tools = machine.tools;
    context.tool_gaps = machine.tool_gaps;
    // Set after the copy of machine.tools, which would otherwise wipe it out.
    context.tools["ge_or_cachy"] = ge_or_cachy;
    context.config_dir = base::paths::config_dir();
    for (const auto& [role, card] : machine.gpu_roles()) context.gpu_targets[role] = {card.target, card.name + " for games"};
    return context;
}

}  // namespace kestrune::service
