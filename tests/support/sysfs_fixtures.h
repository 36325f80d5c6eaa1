#pragma once

#include "support/diag_capture.h"

#include "kestrune/base/process.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fake sysfs and procfs trees shaped like the kernel's: PCI devices under devices/, reached
// through relative symlinks from class/drm and class/hwmon, `device` and `driver` links.
namespace testing_support {

namespace fs = std::filesystem;
using FileMap = std::map<std::string, std::string>;  // relative path → contents

// One PCI graphics device and its DRM node.
struct FakeGpu {
    std::string card = "card0";         // DRM node name
    std::string slot = "0000:00:02.0";  // PCI address
    std::string vendor = "0x8086";      // as the kernel writes it, with "0x" and a newline added
    std::string device = "0x46a6";
    std::string driver = "i915";        // empty: no driver link
    bool boot_vga = false;
    std::optional<std::string> product_name{};
    std::optional<std::string> label{};
    std::optional<std::string> modalias{};  // absent: the kernel's form built from the ids
    std::optional<std::int64_t> vram{};   // mem_info_vram_total in bytes
    FileMap device_files{};               // more files in the device folder
    FileMap node_files{};                 // files in the DRM node folder (class/drm/cardN)
};

class FakeSysfs {
public:
    explicit FakeSysfs(fs::path root);

    const fs::path& root() const { return root_; }
    fs::path drm() const { return root_ / "class" / "drm"; }

    // Adds the PCI device (once per slot), its DRM node and a render node. Returns the
    // device folder as reached from class/drm (…/class/drm/cardN/device).
    fs::path add_gpu(const FakeGpu& gpu);
    // Only the PCI device, listed in bus/pci/devices, with no DRM node: what a system without
    // a kernel display driver shows.
    void add_pci_device(const FakeGpu& gpu);
    fs::path pci_devices() const { return root_ / "bus" / "pci" / "devices"; }
    // A second DRM node for a device already added.
    void add_node(const std::string& card, const std::string& slot);
    // A connector entry such as card1-DP-1 with its status and modes files.
    void add_connector(const std::string& card, const std::string& connector, std::string_view status,
                       std::string_view modes);
    // hwmon/<hwmon> under a PCI device, also linked from class/hwmon.
    fs::path add_gpu_hwmon(const std::string& slot, const std::string& hwmon, const FileMap& files);
    // A sensor chip (k10temp, coretemp, acpitz …) linked from class/hwmon; `name` is written
    // to its name file.
    fs::path add_sensor(const std::string& hwmon, const std::string& name, const FileMap& files);

private:
    fs::path pci_device(const std::string& slot) const;
    int next_render_ = 128;
    fs::path root_;
};

// The machines the detection tests are run against, each built under `root`.
// Intel Alder Lake iGPU (card0, boot VGA, no product_name) and an RTX 3050 Mobile on the
// proprietary driver (card1); internal panel on card0-eDP-1.
FakeSysfs intel_nvidia_laptop(const fs::path& root);
// A Rembrandt APU with 512 MiB carve-out (card0, boot VGA) and a Radeon RX 7900 XTX with
// 24 GiB (card1) with a full amdgpu hwmon; CPU sensor k10temp.
FakeSysfs amd_apu_with_card(const fs::path& root);

// A /proc holding stat, cpuinfo and meminfo.
struct FakeProcfs {
    explicit FakeProcfs(fs::path root);
    fs::path root;
    // The aggregate "cpu" line and one line per processor, kernel style.
    void set_stat(const std::vector<std::uint64_t>& total_counters);
    // One processor block per clock, each with "model name" and "cpu MHz".
    void set_cpuinfo(const std::vector<double>& mhz, std::string_view model = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics");
    void set_meminfo(std::optional<std::uint64_t> total_kb, std::optional<std::uint64_t> available_kb);
};

// Writes an executable shell script `name` into `dir` and returns its path; the stand-in
// for an outside program.
fs::path write_script(const fs::path& dir, const std::string& name, std::string_view body);

// A stand-in for the tool `name` in `bin`, with what else it needs to count as installed:
// MangoHud's Vulkan layer manifest goes into `tool_layers(bin)`.
fs::path fake_tool(const fs::path& bin, const std::string& name);
// The Vulkan layer folder of the tools `fake_tool` puts into `bin`.
fs::path tool_layers(const fs::path& bin);

// A program lookup that finds only the executables in `dir`.
kestrune::base::process::Lookup lookup_in(const fs::path& dir);
// A program lookup that finds nothing.
kestrune::base::process::Lookup no_programs();

}  // namespace testing_support
