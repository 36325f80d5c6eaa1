/*
 * Finds out which game-related tools are usable on this system and gathers a short description of
 * it. tool_presence() looks for programs, Vulkan layer manifests, a library and the ntsync path,
 * and returns flags keyed by tool id; tool_list() joins these flags to fixed rows of text for
 * display. missing_part() repeats some of the tests to explain a tool that is only half there.
 * lact_status() works out which form of LACT is installed, and launch_lact() starts that form.
 * Programs are looked up through the `which` argument, so a caller can replace the lookup.
 */
#include "kestrune/system/system_check.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/text.h"

#include <sys/utsname.h>

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace kestrune::system::system_check {

namespace {

using base::text::is_space;
using base::text::trim;
using base::text::lower;
using base::text::split_lines;

using namespace std::chrono_literals;

// Limits each query made through runs_ok(), so a hanging flatpak or systemctl counts as a failure
// instead of blocking the caller for good.
constexpr auto QUERY_TIME_LIMIT = 5s;

// Fixed text for one tool. `id` has to equal the key tool_presence() uses, or make_tool() reports
// the tool as not present.
struct ToolRow {
    const char* id;
    const char* name;
    const char* why;
    const char* url;
    bool optional;
};

// Display order of the "Optional tools" card; the last two rows depend on the GPU vendor.
constexpr ToolRow TOOL_ROWS[] = {
    {"steam", "Steam", "Needed to run and configure your games.", "https://store.steampowered.com/about/", false},
    {"gamemode", "Performance mode (GameMode)", "Gives games priority on your CPU while they run.",
     "https://github.com/FeralInteractive/gamemode", true},
    {"mangohud", "MangoHud", "Shows the FPS and stats overlay in games.", "https://github.com/flightlessmango/MangoHud",
     true},
    {"gamescope", "Gamescope", "Upscaling and resolution control per game.", "https://github.com/ValveSoftware/gamescope",
     true},
    {"vkbasalt", "vkBasalt",
     "Powers Image Sharpening. Not needed for games on GE-Proton or Proton-CachyOS, which include it.",
     "https://github.com/DadSchoorse/vkBasalt", true},
    {"lact", "LACT", "GPU tuning: fan curves, power limit, clocks.", "https://github.com/ilya-zlobintsev/LACT", true},
    {"ntsync", "NTSync (kernel)",
     "Linux 6.14+ feature that Proton 11 uses automatically for better performance in many games.",
     "https://docs.kernel.org/userspace-api/ntsync.html", true},
};

// Kept apart from TOOL_ROWS, as is the row after it, because tool_list() adds them according to
// the vendor.
constexpr ToolRow LOW_LATENCY_ROW = {
    "low_latency_layer", "low_latency_layer",
    "Powers Anti-Lag on AMD and Intel. Not needed for games on GE-Proton or Proton-CachyOS, which include it.",
    "https://github.com/KyleGospo/low_latency_layer", true};

constexpr ToolRow NVIDIA_SMI_ROW = {"nvidia_smi", "NVIDIA driver tools", "Needed for the live GPU stats on NVIDIA cards.",
                                    "https://www.nvidia.com/en-us/drivers/", false};

// True when `program` is found and exits with status 0 within the time limit.
bool runs_ok(const base::process::Lookup& which, std::string_view program, std::vector<std::string> args) {
    const auto path = which(program);
    if (!path) return false;
    // The path that `which` found is put in front, so the program that was looked up is the one
    // that runs.
    args.insert(args.begin(), path->string());
    return base::process::run(args, QUERY_TIME_LIMIT).ok();
}

// An id without an entry in `presence` counts as not present.
Tool make_tool(const ToolRow& row, const Presence& presence) {
    const auto flag = presence.find(row.id);
    return {row.id, row.name, row.why, flag != presence.end() && flag->second, row.url, row.optional};
}

// Gives an empty string when uname() fails.
std::string kernel_release() {
    utsname info{};
    if (::uname(&info) != 0) return {};
    return info.release;
}

// The first "model name" line settles the answer, since cpuinfo repeats it for each logical
// processor. A missing file, line or colon gives an empty string.
std::string cpu_model(const fs::path& proc_root) {
    const auto cpuinfo = base::files::read_file(proc_root / "cpuinfo");
    if (!cpuinfo) return {};
    for (std::string_view line : split_lines(*cpuinfo)) {
        if (lower(line.substr(0, 10)) != "model name") continue;
        const size_t colon = line.find(':');
        return colon == std::string_view::npos ? std::string() : std::string(trim(line.substr(colon + 1)));
    }
    return {};
}

}  // namespace

// Configuration folders come before data folders, and the user's before the system's.
// has_vulkan_layer() is satisfied by a match in any folder, so the order does not change its
// answer.
std::vector<fs::path> vulkan_layer_dirs() {
    std::vector<fs::path> dirs;
    const auto add = [&dirs](const fs::path& base) {
        if (base.empty() || !base.is_absolute()) return;
        const fs::path dir = base / "vulkan" / "implicit_layer.d";
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    };
    const auto each = [&add](const char* variable, std::string_view fallback) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty is treated as unset, as the XDG base directory rules
        // have it.
        const std::string_view list = value && *value ? std::string_view(value) : fallback;
        // Visits each entry between colons, including the last; empty ones are dropped by add().
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(':', start), list.size());
            add(fs::path(std::string(list.substr(start, end - start))));
            start = end + 1;
        }
    };
    const fs::path home = base::paths::home_dir();
    // The temporary string lives until each() returns, which is as long as the string_view made
    // from it is used.
    each("XDG_CONFIG_HOME", (home / ".config").string());
    each("XDG_CONFIG_DIRS", "/etc/xdg");
    add("/etc");
    each("XDG_DATA_HOME", (home / ".local/share").string());
    each("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    // Added even when XDG_DATA_DIRS names other folders. When the fallback was used, both are
    // already in the list and add() drops the repeats.
    add("/usr/local/share");
    add("/usr/share");
    return dirs;
}

// File names are compared in lower case, so "mangohud" matches "MangoHud.x86_64.json". The name
// alone decides and the manifest is not opened; a folder that cannot be listed is passed over.
bool has_vulkan_layer(std::string_view fragment, const std::vector<fs::path>& dirs) {
    const std::string wanted = lower(fragment);
    for (const auto& dir : dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = lower(it->path().filename().string());
            if (it->path().extension() == ".json" && name.find(wanted) != std::string::npos) return true;
        }
    }
    return false;
}

// The exit status of "flatpak info" gives the answer, as it fails for an app that is not
// installed. A system without flatpak also gives false.
bool flatpak_installed(std::string_view app_id, const base::process::Lookup& which) {
    return runs_ok(which, "flatpak", {"info", std::string(app_id)});
}

namespace {

bool gamemode_works(const base::process::Lookup& which, const std::vector<fs::path>& library_dirs) {
    // game-performance asks the power profile daemon and preloads nothing.
    if (base::process::installed(which, "game-performance")) return true;
    // gamemoderun works by preloading the library, so the command alone is not enough:
    // find_library() also has to find a copy of this program's word size.
    return base::process::installed(which, "gamemoderun") && shared_library::find_library(GAMEMODE_LIBRARY, library_dirs);
}

// Both halves are needed, the command and the manifest of the Vulkan layer that draws the overlay.
bool mangohud_works(const base::process::Lookup& which, const std::vector<fs::path>& layer_dirs) {
    return base::process::installed(which, "mangohud") && has_vulkan_layer("mangohud", layer_dirs);
}

}  // namespace

// LACT's own command is tested before its Flatpak, so the slower flatpak process is started only
// when the command is missing.
Presence tool_presence(const base::process::Lookup& which, const std::vector<fs::path>& layer_dirs, const fs::path& ntsync,
                       const std::vector<fs::path>& library_dirs) {
    // With an error_code, exists() reports a path that cannot be checked as absent instead of
    // throwing.
    std::error_code ec;
    return {
        {"steam", base::process::installed(which, "steam")},
        {"gamemode", gamemode_works(which, library_dirs)},
        {"mangohud", mangohud_works(which, layer_dirs)},
        {"gamescope", base::process::installed(which, "gamescope")},
        {"vkbasalt", has_vulkan_layer("vkbasalt", layer_dirs)},
        {"low_latency_layer", has_vulkan_layer("low_latency", layer_dirs)},
        {"lact", base::process::installed(which, "lact") || flatpak_installed(LACT_FLATPAK_ID, which)},
        {"nvidia_smi", base::process::installed(which, "nvidia-smi")},
        {"ntsync", fs::exists(ntsync, ec)},
    };
}

// Speaks up only when a tool's command is installed but the tool does not work; a tool that works,
// one that is wholly absent and any other id give an empty string. For GameMode, an installed
// game-performance also counts as working.
std::string missing_part(std::string_view tool, const base::process::Lookup& which, const std::vector<fs::path>& layer_dirs,
                         const std::vector<fs::path>& library_dirs) {
    if (tool == "gamemode" && !gamemode_works(which, library_dirs) && base::process::installed(which, "gamemoderun")) {
        return "GameMode's library " + std::string(GAMEMODE_LIBRARY) + " is missing, so gamemoderun does nothing; reinstall GameMode.";
    }
    if (tool == "mangohud" && !mangohud_works(which, layer_dirs) && base::process::installed(which, "mangohud")) {
        return "MangoHud's Vulkan layer (its MangoHud.json manifest) is missing, so the overlay does not show; reinstall MangoHud.";
    }
    return {};
}

// Tools that are absent are listed too, with their flag false. A vendor other than AMD, Intel or
// NVIDIA gets the common rows alone.
std::vector<Tool> tool_list(const Presence& presence, gpu_detect::Vendor vendor) {
    using gpu_detect::Vendor;
    std::vector<Tool> tools;
    for (const auto& row : TOOL_ROWS) tools.push_back(make_tool(row, presence));
    if (vendor == Vendor::amd || vendor == Vendor::intel) tools.push_back(make_tool(LOW_LATENCY_ROW, presence));
    if (vendor == Vendor::nvidia) tools.push_back(make_tool(NVIDIA_SMI_ROW, presence));
    return tools;
}

// The Flatpak is queried only when there is no native command, so `native` and `flatpak` are never
// both true. The daemon is queried in either case, and is-active exits with 0 only when the unit
// is active.
LactStatus lact_status(const base::process::Lookup& which) {
    LactStatus status;
    status.native = base::process::installed(which, "lact");
    status.flatpak = !status.native && flatpak_installed(LACT_FLATPAK_ID, which);
    status.daemon_active = runs_ok(which, "systemctl", {"is-active", "--quiet", "lactd"});
    status.installed = status.native || status.flatpak;
    return status;
}

// Everything that is not native is started as a Flatpak, so the caller has to check
// status.installed first. Failure to find or start the program is thrown as an Error.
void launch_lact(const LactStatus& status, const base::process::Lookup& which) {
    const std::string program = status.native ? "lact" : "flatpak";
    // Looked up again because `status` may be older than this call and the program gone since.
    const auto path = which(program);
    if (!path) throw Error("LACT could not be started because " + program + " was not found.");
    std::vector<std::string> argv = {path->string()};
    if (status.native) {
        argv.push_back("gui");
    } else {
        argv.insert(argv.end(), {"run", std::string(LACT_FLATPAK_ID)});
    }
    if (!base::process::start_detached(argv)) throw Error("LACT could not be started.");
}

// A missing file gives an empty map, a line without "=" becomes a key with an empty value, and a
// repeated key keeps its last value.
std::map<std::string, std::string> read_os_release(const fs::path& path) {
    std::map<std::string, std::string> values;
    const auto data = base::files::read_file(path);
    if (!data) return values;
    for (std::string_view line : split_lines(*data)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            values[std::string(line)] = "";
            continue;
        }
        // Trimming comes before the quote loops, so a space after the closing quote does not hide
        // it: PRETTY_NAME="Some Linux" is stored as Some Linux.
        std::string_view value = trim(line.substr(eq + 1));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        values[std::string(line.substr(0, eq))] = std::string(value);
    }
    return values;
}

// The system name falls back to "Linux" when PRETTY_NAME is missing or empty; the processor and
// kernel have no fallback and may be empty.
SystemSummary system_summary(const fs::path& os_release, const fs::path& proc_root) {
    const auto release = read_os_release(os_release);
    const auto pretty = release.find("PRETTY_NAME");
    SystemSummary summary;
    summary.os = pretty != release.end() && !pretty->second.empty() ? pretty->second : "Linux";
    summary.cpu = cpu_model(proc_root);
    summary.kernel = kernel_release();
    return summary;
}

}  // namespace kestrune::system::system_check
