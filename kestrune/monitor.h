/*
 * Declares a sampler and the snapshot it returns, where an empty optional means no reading rather
 * than zero.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

// Live GPU, CPU and memory readings.
namespace kestrune::monitor {

struct Snapshot {
    std::string gpu_name;
    std::string gpu_vendor = "unknown";
    std::optional<double> gpu_usage, gpu_temp, gpu_hotspot, gpu_power, gpu_power_cap, gpu_clock, mem_clock,
        vram_used, vram_total, fan_rpm, fan_percent, cpu_usage, cpu_temp, cpu_clock, ram_used, ram_total;
    std::vector<std::string> errors;
};

class Monitor {
public:
    explicit Monitor(std::string vendor, std::string gpu_name = {}, std::string sys_root = "/sys",
                     std::string proc_root = "/proc");
    Snapshot sample();

    // Copied as they stand into each snapshot, so a change made here shows from the next sample()
    // on.
    std::string vendor;
    std::string gpu_name;
    std::string sys_root;
    std::string proc_root;
};

}  // namespace kestrune::monitor
