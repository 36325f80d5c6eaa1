/*
 * Turns a GpuInfo's vendor and driver into display text, with detection itself answering by
 * default values and an empty list.
 */
#include "kestrune/gpu_detect.h"

#include "kestrune/diag.h"

// Placeholder until detection lands: reports no known GPU.
namespace kestrune::gpu_detect {

std::string GpuInfo::vendor_label() const {
    if (vendor == "nvidia") return "NVIDIA";
    if (vendor == "amd") return "AMD";
    if (vendor == "intel") return "Intel";
    return "Unknown";
}

std::string GpuInfo::display_name() const {
    std::string label = vendor_label() == "Unknown" ? "Unknown GPU" : vendor_label();
    // Vendor "amd" with driver "amdgpu" reads "AMD  •  amdgpu"; the default driver text adds
    // nothing.
    if (driver != "unknown") label += "  •  " + driver;
    return label;
}

std::string GpuCard::short_name() const { return name; }
int GpuCard::performance_score() const { return 0; }

GpuInfo detect_gpu() {
    diag("[gpu_detect] Could not detect GPU — all options will be shown");
    return {};
}

std::vector<GpuCard> detect_gpus(const std::string&) { return {}; }

}  // namespace kestrune::gpu_detect
