#include "kestrune/base/diag.h"
#include "kestrune/steam/launch_options.h"

#include "big_home.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> batch_of_3000() {
    std::map<std::string, std::string> changes;
    for (int i = 0; i < 3000; ++i)  // mostly games in the file, some new ones
        changes[std::to_string(10 + i * 37)] = "DXVK_CONFIG=\"dxvk.maxFrameRate=60\" gamemoderun %command% -n" + std::to_string(i);
    return changes;
}

const std::string& localconfig_5mb() {
    static const std::string text = bench::big_localconfig(10500);
    return text;
}

void run_batch(benchmark::State& state, const fs::path& base) {
    const fs::path root = base / ("kestrune_bench_steam_" + std::to_string(::getpid()));
    const fs::path file = kestrune::steam::get_localconfig_path(root, "1");
    fs::create_directories(file.parent_path());
    const std::string& original = localconfig_5mb();
    const auto changes = batch_of_3000();

    std::FILE* sink = std::fopen("/dev/null", "w");
    kestrune::set_diag_stream(sink);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            if (e.path() != file) fs::remove(e.path());
        state.ResumeTiming();
        kestrune::steam::set_launch_options_batch(root, "1", changes);
    }
    kestrune::set_diag_stream(nullptr);
    std::fclose(sink);
    state.counters["file_MB"] = static_cast<double>(original.size()) / 1e6;
    fs::remove_all(root);
}

}  // namespace

// Applying the global features to every game ends in one batch write: one backup, one parse
// and one write of the whole localconfig.vdf (target: under 100 ms for 3000 games in 5 MB).
// On disk the time includes flushing the new file to the device before it replaces the old.
static void BM_LaunchOptionsBatch_3000Games_5MB_Disk(benchmark::State& state) {
    run_batch(state, fs::temp_directory_path());
}
BENCHMARK(BM_LaunchOptionsBatch_3000Games_5MB_Disk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

static void BM_LaunchOptionsBatch_3000Games_5MB_Memory(benchmark::State& state) {
    if (!fs::is_directory("/dev/shm")) return state.SkipWithError("no /dev/shm");
    run_batch(state, "/dev/shm");
}
BENCHMARK(BM_LaunchOptionsBatch_3000Games_5MB_Memory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
