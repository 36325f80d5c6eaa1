#pragma once

#include "kestrune/base/process.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which graphics cards the machine has, read from sysfs without root. Nothing here fails:
// an unreadable file or a missing tool only drops a candidate or a detail.
namespace kestrune::system::gpu_detect {

namespace fs = std::filesystem;

inline const fs::path DRM_DIR = "/sys/class/drm";
// Where the PCI id database lives on the common distributions; only the first readable one
// is consulted.
inline const std::vector<fs::path> PCI_IDS_PATHS = {"/usr/share/hwdata/pci.ids", "/usr/share/misc/pci.ids",
                                                    "/usr/share/pci.ids"};

// Who made a graphics card: the three whose cards Kestrune knows, or another one.
enum class Vendor { amd, nvidia, intel, unknown };

inline constexpr std::array<Vendor, 4> VENDORS = {Vendor::amd, Vendor::nvidia, Vendor::intel, Vendor::unknown};

// The vendor as kestrunectl's output, the diagnostics and profiles write it: "amd",
// "nvidia", "intel", "unknown". The one place these texts are spelled.
std::string_view vendor_text(Vendor vendor);
// The vendor a text names; absent for any other text.
std::optional<Vendor> vendor_from_text(std::string_view text);

// The primary GPU.
struct GpuInfo {
    Vendor vendor = Vendor::unknown;
    std::string name = "Unknown GPU";
    std::string driver = "unknown";  // kernel driver, lower case
    std::string source = "none";     // "sysfs", "lspci" or "none"
    std::int64_t vram_bytes = 0;          // bytes; only ranks candidates

    // "NVIDIA", "AMD", "Intel" or "Unknown".
    std::string vendor_label() const;
    // The vendor label (or "Unknown GPU") and, when known, "  •  " and the driver.
    std::string display_name() const;
};

// One card under the DRM class folder.
struct GpuCard {
    std::string card;       // DRM node, e.g. "card1"
    Vendor vendor = Vendor::unknown;  // a known vendor for every card detect_gpus lists
    std::string vendor_id;  // four lower-case hex digits, e.g. "10de"
    std::string device_id;
    std::string name;
    std::string driver = "unknown";
    std::string pci_slot;   // e.g. "0000:01:00.0", empty when unknown
    std::int64_t vram = 0;  // bytes
    bool boot_vga = false;

    // "10de:1c82": the card's target when it is not on the proprietary NVIDIA driver.
    std::string ids() const { return vendor_id + ":" + device_id; }
    bool proprietary_nvidia() const { return driver == "nvidia"; }
    // The name without a leading vendor word, for tight drop-down lists.
    std::string short_name() const;
    // Higher means more likely the fast, separate card; only used to order cards.
    int performance_score() const;
};

// The primary GPU: sysfs first (the DRM cards, then the display devices of the PCI bus
// folder beside them, <sys>/bus/pci/devices), `lspci` only where that folder is missing,
// otherwise the default record. Prints one
// "[gpu_detect]" line saying which.
GpuInfo detect_gpu(const fs::path& drm = DRM_DIR, const base::process::Lookup& which = base::process::which,
                   const std::vector<fs::path>& pci_ids = PCI_IDS_PATHS);

// Every NVIDIA, AMD and Intel card, fastest first.
std::vector<GpuCard> detect_gpus(const fs::path& drm = DRM_DIR, const std::vector<fs::path>& pci_ids = PCI_IDS_PATHS);

// The marketing name of a PCI device from the first readable pci.ids file. Ids may carry
// "0x" and any case.
std::optional<std::string> pci_ids_name(std::string_view vendor_id, std::string_view device_id,
                                        const std::vector<fs::path>& paths = PCI_IDS_PATHS);

// The steps of detect_gpu, usable on their own.
std::optional<GpuInfo> try_sysfs(const fs::path& drm = DRM_DIR, const std::vector<fs::path>& pci_ids = PCI_IDS_PATHS);
// The PCI bus folder of the sysfs tree whose DRM folder is `drm`.
fs::path pci_devices_beside(const fs::path& drm);
std::optional<GpuInfo> try_pci_bus(const fs::path& pci_devices, const std::vector<fs::path>& pci_ids = PCI_IDS_PATHS);
std::optional<GpuInfo> try_lspci(const base::process::Lookup& which = base::process::which);
// A name for the card whose sysfs device folder is `device`; always gives one.
std::string sysfs_gpu_name(const fs::path& device, Vendor vendor,
                            const std::vector<fs::path>& pci_ids = PCI_IDS_PATHS);

}  // namespace kestrune::system::gpu_detect
