#pragma once

#include "kestrune/base/text.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Valued settings (frame cap, sharpening strength, present mode, graphics card) and the
// environment variables that carry them in every launcher.
namespace kestrune::launch::values {

// Environment variables in the order they are written.
using Env = std::vector<std::pair<std::string, std::string>>;

// A game's valued settings; an absent member means the setting is off.
struct Values {
    std::optional<int> fps_limit;            // frames per second, above 0
    std::optional<int> sharpness;            // CAS strength in percent; 0 is a strength too
    std::optional<std::string> present_mode;  // "immediate", "mailbox" or "fifo"
    std::optional<std::string> gpu;           // "nvidia" or "vvvv:dddd"

    bool empty() const { return !fps_limit && !sharpness && !present_mode && !gpu; }
    bool operator==(const Values&) const = default;
};

inline constexpr const char* DXVK_CONFIG = "DXVK_CONFIG";
inline constexpr const char* DXVK_FRAME_ENTRY = "dxvk.maxFrameRate";
inline constexpr const char* VKD3D_FRAME_RATE = "VKD3D_FRAME_RATE";
inline constexpr const char* DXVK_FRAME_RATE = "DXVK_FRAME_RATE";  // read only: current DXVK ignores it
inline constexpr const char* PRESENT_MODE = "MESA_VK_WSI_PRESENT_MODE";
inline const std::vector<std::string> PRESENT_MODES = {"immediate", "mailbox", "fifo"};
inline constexpr const char* VKBASALT_SWITCH = "ENABLE_VKBASALT";
inline constexpr const char* VKBASALT_CONFIG = "VKBASALT_CONFIG_FILE";
inline const Env NVIDIA_OFFLOAD = {
    {"__NV_PRIME_RENDER_OFFLOAD", "1"},
    {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
    {"__VK_LAYER_NV_optimus", "NVIDIA_only"},
};
inline constexpr const char* DRI_PRIME = "DRI_PRIME";

// Every variable that picks a graphics card; a game that sets one of them has made its choice.
bool is_card_variable(std::string_view name);

// What `from_env` recognised.
struct Reading {
    Values values;
    std::set<std::string> consumed;             // variables fully explained by `values`
    std::map<std::string, std::string> partly;  // variable → what is left of its value
};

// Reads the valued settings from `assignments` (variable → value with its outer quotes removed).
Reading from_env(const std::map<std::string, std::string>& assignments);

// The variables that carry `values`, in writing order. A sharpness names its CAS file in
// `config_dir` (the configuration folder when empty); nothing is written here, the save that
// writes the variables creates the file (see launch_files).
Env to_env(const Values& values, const std::filesystem::path& config_dir = {});

// The variables for a card choice: the NVIDIA offload set for "nvidia", DRI_PRIME="vvvv:dddd!"
// for a card id, nothing otherwise.
Env gpu_env(const std::optional<std::string>& target);

// The path of the CAS file for a strength (clamped to 0…100) in `config_dir` (the configuration
// folder when empty). Only the path: the disk is not looked at.
std::string cas_config(int percent, const std::filesystem::path& config_dir = {});

// What the CAS file named `file_name` holds, when that is the name cas_config gives a strength
// ("kestrune-cas-35.conf" → "effects = cas\ncasSharpness = 0.35\n"); absent for any other name.
std::optional<std::string> cas_file_content(std::string_view file_name);

// The vkBasalt file that sharpens with `strength` ("0.35"), as every CAS file Kestrune
// writes holds it: a game's own and the global sharpening level's.
std::string cas_file_text(std::string_view strength);

// The frame-limit entry of a DXVK_CONFIG value and its other entries joined by ";".
struct DxvkConfig {
    std::optional<int> limit;
    std::string rest;
};
DxvkConfig split_dxvk_config(std::string_view value);

// The entries of every value, first occurrence kept, joined by ";".
std::string join_dxvk_config(const std::vector<std::string>& values);

}  // namespace kestrune::launch::values
