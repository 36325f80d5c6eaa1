#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which graphics cards the machine has, read from sysfs without root.
namespace kestrune::gpu_detect {

// The primary GPU.
struct GpuInfo {
    std::string vendor = "unknown";  // "nvidia", "amd", "intel" or "unknown"
    std::string name = "Unknown GPU";
    std::string driver = "unknown";  // kernel driver, lower case
    std::string source = "none";     // "sysfs", "lspci" or "none"
    std::int64_t _vram = 0;          // bytes; only ranks candidates

    std::string vendor_label() const;
    std::string display_name() const;
};

// One card under the DRM class folder.
struct GpuCard {
    std::string card;       // DRM node, e.g. "card1"
    std::string vendor;     // "nvidia", "amd" or "intel"
    std::string vendor_id;  // four lower-case hex digits, e.g. "10de"
    std::string device_id;
    std::string name;
    std::string driver = "unknown";
    std::string pci_slot;   // e.g. "0000:01:00.0", empty when unknown
    std::int64_t vram = 0;  // bytes
    bool boot_vga = false;

    std::string ids() const { return vendor_id + ":" + device_id; }
    bool proprietary_nvidia() const { return driver == "nvidia"; }
    std::string short_name() const;
    int performance_score() const;
};

GpuInfo detect_gpu();
std::vector<GpuCard> detect_gpus(const std::string& drm = "/sys/class/drm");

}  // namespace kestrune::gpu_detect
