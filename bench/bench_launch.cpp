/*
 * Times parsing a launch string into a state and composing a state back into a string, on three
 * inputs of growing complexity. Both use one option database, loaded from the bundled JSON on
 * first use and adapted to a fixed, invented system. The compose runs parse their input before the
 * loop and add a global layer, so their figures cover composing alone.
 */
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/state.h"
#include "kestrune/base/paths.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

// A game page re-reads and re-composes the launch string on every keystroke: each call must
// stay far below 50 µs with the shipped database.

namespace {

namespace fs = std::filesystem;
using kestrune::launch::OptionDb;

// Both callers fetch this before their timed loop, which keeps the file reading and the adapting
// out of the results.
const OptionDb& definitions() {
    static const OptionDb defs = [] {
        const OptionDb db = kestrune::launch::load_option_db(kestrune::base::paths::bundled_data_dir() / "launch_options.json").options;
        kestrune::system::gpu_detect::GpuInfo gpu;
        gpu.vendor = kestrune::system::gpu_detect::Vendor::amd;
        gpu.name = "AMD Radeon RX 7800 XT";
        // Reports every program as present in /usr/bin without looking at the disk, so "gamescope"
        // becomes /usr/bin/gamescope and the results do not depend on what the machine has
        // installed.
        const auto lookup = [](std::string_view name) -> std::optional<fs::path> { return fs::path("/usr/bin") / name; };
        return kestrune::launch::adapt_options_to_system(db, lookup, gpu, fs::path("/tmp/proton-logs"));
    }();
    return defs;
}

const std::string SIMPLE = "gamemoderun %command%";
const std::string TYPICAL =
    "DXVK_CONFIG=dxvk.maxFrameRate=141 VKD3D_FRAME_RATE=141 MESA_SHADER_CACHE_MAX_SIZE=10G PROTON_ENABLE_WAYLAND=1 "
    "PROTON_FSR4_UPGRADE=1 MY_VAR=\"two words\" game-performance mangohud %command% -dx11 --launcher-skip -windowed";
// Beyond the typical string, this has nested wrappers, a wrapper with its own arguments ended by
// "--", and a repeated +exec.
const std::string BUSY =
    "DXVK_CONFIG=\"dxgi.syncInterval=1;dxvk.maxFrameRate=144\" VKD3D_FRAME_RATE=144 MANGOHUD=1 MANGOHUD_CONFIG=fps_only "
    "VKD3D_CONFIG=single_queue,nodxr WINEDLLOVERRIDES=\"dinput8=n,b\" PROTON_LOG=1 PROTON_LOG_DIR=/tmp/proton-logs "
    "MESA_VK_WSI_PRESENT_MODE=mailbox DRI_PRIME=1002:747e! gamescope -W 2560 -H 1440 -w 1920 -h 1080 -r 144 -f -F fsr -- "
    "strace -f gamemoderun %command% -novid +exec a.cfg +exec b.cfg";
// Keep in step with BUSY. The last three tokens stand there word for word, while the "+=" one
// names just one part of its DXVK_CONFIG, next to dxgi.syncInterval=1.
const std::vector<std::string> BUSY_INJECTED = {"DXVK_CONFIG+=dxvk.maxFrameRate=144", "VKD3D_FRAME_RATE=144", "MANGOHUD=1",
                                                "MANGOHUD_CONFIG=fps_only"};

// These values meet the three strings differently: SIMPLE sets none of the variables, TYPICAL has
// a frame rate of 141 against 144 here, and BUSY agrees on the first four.
kestrune::launch::global_features::Layer layer() {
    return {{{"DXVK_CONFIG", "dxvk.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}, {"MANGOHUD", "1"}, {"MANGOHUD_CONFIG", "fps_only"},
             {"PROTON_FSR4_UPGRADE", "1"}},
            {}};
}

void parse(benchmark::State& state, const std::string& text, const std::vector<std::string>& injected) {
    const OptionDb& defs = definitions();
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::launch::parse(text, defs, injected));
}

void compose(benchmark::State& state, const std::string& text) {
    const OptionDb& defs = definitions();
    // No injected tokens are passed, not even for BUSY.
    const auto game = kestrune::launch::parse(text, defs);
    const auto global = layer();
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::launch::compose(game, defs, &global));
}

}  // namespace

// The empty braces become an empty list of injected tokens.
BENCHMARK_CAPTURE(parse, simple, SIMPLE, {})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse, typical, TYPICAL, {})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parse, busy_with_injected, BUSY, BUSY_INJECTED)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compose, simple, SIMPLE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compose, typical, TYPICAL)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(compose, busy, BUSY)->Unit(benchmark::kMicrosecond);
