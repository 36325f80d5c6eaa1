#pragma once

#include "kestrune/base/process.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The resolutions the connected displays support (from the kernel's DRM connector files)
// and the enabled screens with their current modes (from the desktop's own tool).
// Nothing here fails: a missing tree or tool gives the fallbacks.
namespace kestrune::system::display {

namespace fs = std::filesystem;

inline const fs::path DRM_DIR = "/sys/class/drm";

// Used whenever the connector files give nothing, largest first.
inline const std::vector<std::string> FALLBACK_RESOLUTIONS = {
    "3840x2160", "2560x1600", "2560x1440", "3440x1440", "2560x1080",
    "1920x1200", "1920x1080", "1600x900",  "1366x768",  "1280x720",
};

// One enabled display output.
struct Screen {
    std::string name;  // as the tool reports it, e.g. "DP-1"
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> hz;  // current refresh rate, positive
    bool primary = false;

    // hz rounded to whole Hz (halves to even): 59.94 → 60; absent for no or zero hz.
    std::optional<int> rate() const;
    // "2560x1440" when width and height are known and non-zero.
    std::optional<std::string> res() const;
};

struct Resolutions {
    std::optional<std::string> preferred;  // the first connected connector's preferred mode
    std::vector<std::string> list;         // largest first
};

Resolutions detect_resolutions(const fs::path& drm = DRM_DIR);

// The enabled screens, main screens first: kscreen-doctor on KDE Plasma, hyprctl on
// Hyprland, otherwise xrandr; the first probe that gives a screen wins. Each probe is
// limited to 4 seconds.
std::vector<Screen> detect_screens(const base::process::Lookup& which = base::process::which);

// The first primary screen, else the first screen.
std::optional<Screen> main_screen(const std::vector<Screen>& screens);

// The main screen's whole-Hz rate.
std::optional<int> detect_refresh_rate(const std::vector<Screen>& screens);
std::optional<int> detect_refresh_rate();

// Recorded tool output to screens. The JSON readers throw nlohmann::json::exception on
// output of an unexpected shape; detect_screens treats that as "no screens".
std::vector<Screen> parse_kscreen(const nlohmann::json& data);     // kscreen-doctor --json
std::vector<Screen> parse_hyprland(const nlohmann::json& monitors);  // hyprctl monitors -j
std::vector<Screen> parse_xrandr(std::string_view text);           // xrandr --current

}  // namespace kestrune::system::display
