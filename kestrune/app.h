#pragma once

#include "kestrune/gpu_detect.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The service object through which the interface, kestrunectl and the self-test do
// everything. No GUI code here.
namespace kestrune::app {

class Kestrune {
public:
    // Detects the machine and scans every launcher; `data_dir` is the editable data folder.
    explicit Kestrune(std::filesystem::path data_dir);

    std::filesystem::path data_dir;
    gpu_detect::GpuInfo gpu;
    // Steam's root folder, looked up once; absent when Steam is not installed.
    std::optional<std::filesystem::path> steam_root;

    // Launchers found, in display order ("Steam", "Heroic", "Lutris").
    std::vector<std::string> launchers;
    // Game keys in library order.
    std::vector<std::string> games;

    int profile_count() const;
};

}  // namespace kestrune::app
