#pragma once

#include "kestrune/base/process.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/system/display.h"
#include "kestrune/system/gamescope_probe.h"
#include "kestrune/system/mesa_version.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/system/system_check.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the service knows about the machine: graphics cards, screens and optional tools,
// detected once and then only read.
namespace kestrune::service {

namespace fs = std::filesystem;

// Where the machine is looked at. The defaults are the real system; tests and benchmarks give
// fake sysfs trees and a program lookup that finds nothing.
struct Environment {
    fs::path drm = system::gpu_detect::DRM_DIR;
    std::vector<fs::path> pci_ids = system::gpu_detect::PCI_IDS_PATHS;
    base::process::Lookup which = base::process::which;
    std::vector<fs::path> layer_dirs = system::system_check::vulkan_layer_dirs();
    std::vector<fs::path> library_dirs = system::shared_library::library_dirs();
    std::vector<fs::path> mesa_dirs = system::shared_library::library_dirs();  // where Mesa's drivers are
    fs::path ntsync = system::system_check::NTSYNC_DEVICE;
};

// One card's part on a machine with more than one: "performance" or "powersave".
struct CardRole {
    std::string target;  // "nvidia" or "vvvv:dddd"
    std::string name;    // the card's name

    bool operator==(const CardRole&) const = default;
};

// The machine as detected at start. Never changed once built: the service hands it out as
// `std::shared_ptr<const Machine>`, and re-detecting the tools builds a new one, so a page may
// keep the one it was given for as long as it likes.
struct Machine {
    system::gpu_detect::GpuInfo gpu;                // the primary GPU
    std::vector<system::gpu_detect::GpuCard> gpus;  // every card, fastest first
    system::system_check::Presence tools;           // tool id → installed
    // The installed Mesa's version, looked at on machines with more than one card only.
    std::optional<system::mesa_version::Version> mesa;
    // Tool id → why the tool does not work although part of it is installed (see missing_part).
    std::map<std::string, std::string> tool_gaps;
    // The flags the installed gamescope accepts; absent when there is none or it did not say.
    std::optional<system::gamescope_probe::Interface> gamescope;
    std::vector<system::display::Screen> screens;   // main screens first
    std::optional<std::string> preferred_res;  // the main screen's size when known
    std::vector<std::string> resolutions;      // offered resolutions, the preferred one first
    std::optional<int> refresh_hz;             // the main screen's refresh rate
    std::vector<int> screen_rates;             // distinct, non-zero, ascending

    // More than one graphics card.
    bool hybrid() const;
    // How a game is pointed at a card: "nvidia" for NVIDIA's own driver, otherwise its
    // "vvvv:dddd" ids.
    static std::string gpu_target(const system::gpu_detect::GpuCard& card);
    // "performance" (the fastest card) and "powersave" (the slowest); empty unless hybrid.
    std::map<std::string, CardRole> gpu_roles() const;
    // (target, label) entries of a game's Graphics Card drop-down, "Automatic" first.
    std::vector<std::pair<std::string, std::string>> gpu_choices() const;
    // The first card whose target or ids are `target`.
    std::optional<system::gpu_detect::GpuCard> card_for_target(std::string_view target) const;
    // Whether the tool with this presence key is installed.
    bool has_tool(std::string_view id) const;
    // The DRI_PRIME value that points Mesa at the card with `ids` ("1002:73bf"): "1002:73bf!"
    // where Mesa reads card ids (23.0 on, or no Mesa found), else the card's bus address as
    // Mesa's "pci-0000_03_00_0" tag. Empty for a card it does not know.
    std::string dri_prime_for(std::string_view ids) const;
    // The card ids a DRI_PRIME bus-address tag names ("pci-0000_03_00_0", "!" or not); empty
    // when it names none of the cards.
    std::string ids_for_dri_prime_tag(std::string_view tag) const;
    // Why gamescope's HDR cannot be used here, or "" when it can (or nothing tells).
    std::string gamescope_hdr_reason() const;
};

// Detects the optional tools into `machine`: presence, what is missing of a tool that is partly
// there, and the flags of the installed gamescope.
void detect_tools(const Environment& environment, Machine& machine);

// Detects everything in the documented order: primary GPU, cards, tools, resolutions,
// screens, refresh rate. Never throws.
Machine detect_machine(const Environment& environment);

// What the global features know about this machine. `ge_or_cachy`: Steam has GE-Proton or
// Proton-CachyOS installed. Touches no file.
launch::global_features::Context feature_context(const Machine& machine, bool ge_or_cachy);

}  // namespace kestrune::service
