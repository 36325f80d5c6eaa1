#pragma once

#include "kestrune/base/process.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/system/shared_library.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Which optional gaming tools are installed, LACT's state, and the short system summary.
// Every test is a program lookup, a folder listing or an existence check, except the
// Flatpak and systemd queries (5 seconds each at most). Nothing fails outward except
// starting LACT.
namespace kestrune::system::system_check {

namespace fs = std::filesystem;

// Presence key → installed. Always holds the nine PRESENCE_KEYS. A tool counts as installed
// when what its tweak needs is there: GameMode's gamemoderun also needs its preload library,
// MangoHud's program also its Vulkan layer.
using Presence = std::map<std::string, bool>;

// The library gamemoderun preloads into the game.
inline constexpr std::string_view GAMEMODE_LIBRARY = "libgamemodeauto.so.0";

// The presence keys in display order.
inline const std::vector<std::string> PRESENCE_KEYS = {"steam",    "gamemode",          "mangohud",
                                                       "gamescope", "vkbasalt",         "low_latency_layer",
                                                       "lact",     "nvidia_smi",        "ntsync"};

inline constexpr std::string_view LACT_FLATPAK_ID = "io.github.ilya_zlobintsev.LACT";
inline const fs::path NTSYNC_DEVICE = "/dev/ntsync";
inline const fs::path OS_RELEASE = "/etc/os-release";

// One row of the settings page's "Optional tools" card.
struct Tool {
    std::string id;  // the presence key
    std::string name;
    std::string why;
    bool installed = false;
    std::string url;  // opened by the row's "Get it" button
    bool optional = true;
};

struct LactStatus {
    bool installed = false;  // native or Flatpak
    bool native = false;     // a program `lact` on the search path
    bool flatpak = false;    // the Flatpak app; only checked without a native program
    bool daemon_active = false;  // the lactd system service runs
};

struct SystemSummary {
    std::string os;
    std::string cpu;
    std::string kernel;
};

// The Vulkan implicit-layer folders where the Vulkan loader looks: the XDG configuration
// folders (XDG_CONFIG_HOME, XDG_CONFIG_DIRS or /etc/xdg), /etc, the XDG data folders
// (XDG_DATA_HOME or ~/.local/share, XDG_DATA_DIRS or /usr/local/share:/usr/share), and
// /usr/local/share and /usr/share whatever XDG_DATA_DIRS says.
std::vector<fs::path> vulkan_layer_dirs();

Presence tool_presence(const base::process::Lookup& which = base::process::which,
                       const std::vector<fs::path>& layer_dirs = vulkan_layer_dirs(),
                       const fs::path& ntsync = NTSYNC_DEVICE,
                       const std::vector<fs::path>& library_dirs = shared_library::library_dirs());

// Why a tool that is not counted as installed does not work although part of it is there, in
// one sentence; "" when nothing of it is there or it is installed.
std::string missing_part(std::string_view tool, const base::process::Lookup& which = base::process::which,
                         const std::vector<fs::path>& layer_dirs = vulkan_layer_dirs(),
                         const std::vector<fs::path>& library_dirs = shared_library::library_dirs());

// The tools to show for this GPU vendor, in display order.
std::vector<Tool> tool_list(const Presence& presence, gpu_detect::Vendor vendor);

// True when a layer manifest (*.json) whose file name contains `fragment`, ignoring case,
// is in one of `dirs`. Manifests are not opened.
bool has_vulkan_layer(std::string_view fragment, const std::vector<fs::path>& dirs = vulkan_layer_dirs());

bool flatpak_installed(std::string_view app_id, const base::process::Lookup& which = base::process::which);

LactStatus lact_status(const base::process::Lookup& which = base::process::which);

// Starts LACT's window detached (the native program when there is one, else the Flatpak).
// Throws kestrune::Error when it cannot be started.
void launch_lact(const LactStatus& status, const base::process::Lookup& which = base::process::which);

// KEY=value lines; values lose surrounding blanks and double quotes. Empty when unreadable.
std::map<std::string, std::string> read_os_release(const fs::path& path = OS_RELEASE);

SystemSummary system_summary(const fs::path& os_release = OS_RELEASE, const fs::path& proc_root = "/proc");

}  // namespace kestrune::system::system_check
