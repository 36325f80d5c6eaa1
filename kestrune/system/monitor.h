#pragma once

#include "kestrune/base/process.h"
#include "kestrune/system/gpu_detect.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Live GPU, CPU and memory readings as an ordinary user: amdgpu sysfs and hwmon files,
// nvidia-smi, i915/xe frequency files, procfs. Every value that cannot be read is absent.
// The sysfs and procfs roots are parameters so the readers can run against fake trees.
namespace kestrune::system::monitor {

namespace fs = std::filesystem;

// The fields asked of nvidia-smi, in the order of the values in its output line.
inline const std::vector<std::string> NVIDIA_QUERY_FIELDS = {
    "name",       "utilization.gpu", "temperature.gpu", "power.draw",   "power.limit",
    "clocks.gr",  "clocks.mem",      "memory.used",     "memory.total", "fan.speed",
};

// One reading. Units: percent, °C, W, MHz, MiB, RPM.
struct Snapshot {
    std::string gpu_name;
    gpu_detect::Vendor gpu_vendor = gpu_detect::Vendor::unknown;
    std::optional<double> gpu_usage, gpu_temp, gpu_hotspot, gpu_power, gpu_power_cap, gpu_clock, mem_clock,
        vram_used, vram_total, fan_rpm, fan_percent, cpu_usage, cpu_temp, cpu_clock, ram_used, ram_total;
    std::vector<std::string> errors;  // why readings are missing, for the performance page
};

// A file holding a decimal number, times `scale`; absent when unreadable or not a number.
std::optional<double> read_number(const fs::path& path, double scale = 1.0);

// The sysfs device folder (…/class/drm/cardN/device) of the `vendor` card with the most
// video memory, so a separate card wins over an integrated one of the same vendor.
std::optional<fs::path> find_gpu_device(gpu_detect::Vendor vendor, const fs::path& sys_root = "/sys");

void read_amd(const fs::path& device, Snapshot& s);
void read_intel(const fs::path& device, Snapshot& s);
// Runs nvidia-smi (3-second limit); a missing program or a failed run is noted in s.errors.
void read_nvidia(Snapshot& s, const base::process::Lookup& which = base::process::which);
// Fills the GPU fields from one CSV line of nvidia-smi; a short line changes nothing.
void parse_nvidia_smi(std::string_view line, Snapshot& s);

// CPU busy percentage between two calls of read(); the first call gives absent.
class CpuUsage {
public:
    explicit CpuUsage(fs::path proc_root = "/proc");
    std::optional<double> read();

private:
    fs::path proc_root_;
    std::optional<std::pair<double, double>> last_;  // idle, total
};

std::optional<double> read_cpu_temp(const fs::path& sys_root = "/sys");
std::optional<double> read_cpu_clock(const fs::path& proc_root = "/proc");
// (used, total) in MiB.
std::pair<std::optional<double>, std::optional<double>> read_ram(const fs::path& proc_root = "/proc");

// Takes readings for the primary GPU. Used by one thread only: the CPU usage is measured
// between consecutive samples.
class Monitor {
public:
    explicit Monitor(gpu_detect::Vendor vendor, std::string gpu_name = {}, std::string sys_root = "/sys",
                     std::string proc_root = "/proc", base::process::Lookup which = base::process::which);
    Snapshot sample();

    gpu_detect::Vendor vendor;
    std::string gpu_name;
    std::string sys_root;
    std::string proc_root;
    std::optional<fs::path> device;  // located once, for AMD and Intel cards

private:
    base::process::Lookup which_;
    CpuUsage cpu_usage_;
};

}  // namespace kestrune::system::monitor
