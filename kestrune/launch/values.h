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

// A frame cap read from assignments in another form than the one written now (DXVK_FRAME_RATE,
// "dxvk.maxFrameRate", one API's entry only …), with the values they held as read. While the
// cap stays `limit` they are written back as they were: the form worked for the user's DXVK.
struct CapAsRead {
    int limit = 0;
    Env env;

    bool operator==(const CapAsRead&) const = default;
};

// A game's valued settings; an absent member means the setting is off.
struct Values {
    std::optional<int> fps_limit;            // frames per second, above 0
    std::optional<CapAsRead> fps_as_read;    // set by reading only
    std::optional<int> sharpness;            // CAS strength in percent; 0 is a strength too
    std::optional<std::string> present_mode;  // "immediate", "mailbox" or "fifo"
    std::optional<std::string> gpu;           // "nvidia" or "vvvv:dddd"

    bool empty() const { return !fps_limit && !sharpness && !present_mode && !gpu; }
    bool operator==(const Values&) const = default;
};

inline constexpr const char* DXVK_CONFIG = "DXVK_CONFIG";
// DXVK's frame-cap options: "dxgi." and "d3d9." are read by every DXVK up to 3.x (the DXGI path
// for Direct3D 10 and 11, and Direct3D 9), "dxvk." only from DXVK 3.0 on. Both API entries are
// written, so every DXVK a Proton or Wine build may carry honours the cap.
inline constexpr const char* DXVK_FRAME_ENTRY = "dxvk.maxFrameRate";
inline const std::vector<std::string> DXVK_API_FRAME_ENTRIES = {"dxgi.maxFrameRate", "d3d9.maxFrameRate"};
inline constexpr const char* VKD3D_FRAME_RATE = "VKD3D_FRAME_RATE";
// Read by DXVK 1.9 to 2.7.1; read, never written for a new cap.
inline constexpr const char* DXVK_FRAME_RATE = "DXVK_FRAME_RATE";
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

// The frame cap of a DXVK_CONFIG value and its other entries joined by ";". Of repeated entries
// of one option the last counts, as in DXVK; the cap is set when every frame-cap option the value
// names ends at the same number above 0 (`frame` then holds those entries as written, joined by
// ";"). Entries that disagree are no one cap: they stay in `rest`.
struct DxvkConfig {
    std::optional<int> limit;
    std::string rest;
    std::string frame;
    bool names_cap = false;  // any frame-cap entry at all, one cap or not
};
DxvkConfig split_dxvk_config(std::string_view value);

// The entries of every value, first occurrence kept, joined by ";".
std::string join_dxvk_config(const std::vector<std::string>& values);

// The DXVK_CONFIG entries of a new cap: "dxgi.maxFrameRate=N;d3d9.maxFrameRate=N".
std::string dxvk_cap_entries(int limit);

}  // namespace kestrune::launch::values
