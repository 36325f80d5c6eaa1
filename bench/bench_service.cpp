// The service on a large generated home: 3000 Steam games, 300 non-Steam shortcuts, 300 Heroic
// and 300 Lutris games, with no outside program to be found.

#include "big_home.h"

#include "kestrune/service/library_view.h"
#include "kestrune/service/service.h"
#include "kestrune/steam/steam.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::big_home;
using bench::no_outside_programs;

// The processor time of the whole process (every thread), in milliseconds.
double process_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The service scans on several threads, so the time of the benchmark's own thread says
// little: "cpu_ms" is the processor time of all threads per construction.
void BM_ServiceConstruction(benchmark::State& state) {
    auto& home = big_home();
    size_t games = 0;
    const double cpu_before = process_cpu_ms();
    for (auto _ : state) {
        kestrune::service::Service service(home.data_dir, no_outside_programs());
        games = service.library()->list.size();
        benchmark::DoNotOptimize(games);
    }
    state.counters["games"] = static_cast<double>(games);
    state.counters["cpu_ms"] = (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ServiceConstruction)->Unit(benchmark::kMillisecond);

// The Steam part of the scan: every manifest of both libraries read and parsed once, on one
// thread (0) or two (1).
void BM_ScanManifests(benchmark::State& state) {
    auto& home = big_home();
    const auto libraries = kestrune::steam::find_library_folders(home.steam_root);
    const unsigned threads = state.range(0) ? 2 : 1;
    std::size_t games = 0;
    for (auto _ : state) {
        games = kestrune::steam::scan_manifests(libraries, threads).games.size();
        benchmark::DoNotOptimize(games);
    }
    state.counters["games"] = static_cast<double>(games);
    state.SetLabel(threads == 1 ? "one thread" : "two threads");
}
BENCHMARK(BM_ScanManifests)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndPreview(benchmark::State& state) {
    auto& home = big_home();
    static const char* KEYS[] = {"1000", "shortcut:2147483648", "heroic:legendary:EpicGame0", "lutris:2"};
    const std::string key = KEYS[state.range(0)];
    kestrune::service::Service service(home.data_dir, no_outside_programs());
    service.global_features().set_choice("frame_limit", std::string("60"));
    const auto editor = service.editor(key);
    for (auto _ : state) {
        const auto game = editor.read_game();
        benchmark::DoNotOptimize(editor.preview(game));
    }
    state.SetLabel(key);
}
BENCHMARK(BM_ReadAndPreview)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The games with settings of their own, as the library asks after every scan and save: every
// Heroic and Lutris game's own file is read and compared with its launcher's defaults.
void BM_TunedIds(benchmark::State& state) {
    auto& home = big_home();
    kestrune::service::Service service(home.data_dir, no_outside_programs());
    size_t tuned = 0;
    for (auto _ : state) {
        tuned = service.library_view().tuned_ids().size();
        benchmark::DoNotOptimize(tuned);
    }
    state.counters["tuned"] = static_cast<double>(tuned);
}
BENCHMARK(BM_TunedIds)->Unit(benchmark::kMillisecond);

void BM_ApplyGlobalToAll(benchmark::State& state) {
    auto& home = big_home();
    kestrune::service::Service service(home.data_dir, no_outside_programs());
    auto global = service.global_features();
    bool on = false;
    int changed = 0;
    for (auto _ : state) {
        on = !on;
        global.set_choice("frame_limit", std::string(on ? "60" : "off"));
        changed = global.apply_global_to_all();
    }
    state.counters["changed"] = changed;
}
BENCHMARK(BM_ApplyGlobalToAll)->Unit(benchmark::kMillisecond)->Iterations(4);

// Thirty applies in a row, each by a new service as thirty kestrunectl runs would make them:
// the last must take no longer than the first. Every apply leaves backups; before their
// number was bounded, and while every write listed its whole folder for stale temporary
// files, each apply took longer than the one before. The counters are the first and the last
// apply's times and the most dated backups any one Lutris game file has afterwards (the first
// one ever made and the ten newest: at most 11).
void BM_ThirtyApplies(benchmark::State& state) {
    auto& home = big_home();
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        for (int i = 0; i < 30; ++i) {
            const auto start = std::chrono::steady_clock::now();
            kestrune::service::Service service(home.data_dir, no_outside_programs());
            auto global = service.global_features();
            global.set_choice("frame_limit", std::string(i % 2 == 0 ? "60" : "off"));
            global.apply_global_to_all();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // Single applies vary with the machine's load; three on each end say more.
    const auto mean = [&](size_t from) { return (times[from] + times[from + 1] + times[from + 2]) / 3; };
    const double first_ms = times.front();
    const double last_ms = times.back();
    std::map<std::string, int> per_file;
    for (const auto& entry : std::filesystem::directory_iterator(home.home / ".config/lutris/games")) {
        const std::string name = entry.path().filename().string();
        if (const auto at = name.find("_backup_"); at != std::string::npos) ++per_file[name.substr(0, at)];
    }
    int most = 0;
    for (const auto& [file, count] : per_file) most = std::max(most, count);
    state.counters["first_ms"] = first_ms;
    state.counters["thirtieth_ms"] = last_ms;
    state.counters["first_three_ms"] = mean(0);
    state.counters["last_three_ms"] = mean(times.size() - 3);
    state.counters["most_backups"] = most;
}
BENCHMARK(BM_ThirtyApplies)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same apply as the graphics page runs it: steps of about 12 ms on the GUI thread, the
// file writes away from it, then recording. The counters are what the GUI thread waits for
// at once: the longest step and the final recording (target: each under 50 ms), beside the
// writes that the page keeps off the GUI thread.
void BM_ApplyGlobalToAllInSteps(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    auto& home = big_home();
    kestrune::service::Service service(home.data_dir, no_outside_programs());
    auto global = service.global_features();
    bool on = false;
    double longest_step = 0;
    double writes = 0;
    double finish = 0;
    int steps = 0;
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        on = !on;
        global.set_choice("frame_limit", std::string(on ? "60" : "off"));
        auto run = global.start_apply();
        for (bool done = false; !done; ++steps) {
            const auto start = clock::now();
            done = run.step(start + std::chrono::milliseconds(12));
            longest_step = std::max(longest_step, ms(clock::now() - start));
        }
        auto start = clock::now();
        run.write_files();
        writes = std::max(writes, ms(clock::now() - start));
        start = clock::now();
        benchmark::DoNotOptimize(run.finish());
        finish = std::max(finish, ms(clock::now() - start));
    }
    state.counters["longest_step_ms"] = longest_step;
    state.counters["writes_ms"] = writes;
    state.counters["finish_ms"] = finish;
    state.counters["steps"] = steps;
}
BENCHMARK(BM_ApplyGlobalToAllInSteps)->Unit(benchmark::kMillisecond)->Iterations(4);

// Saving the settings after an apply has recorded every game's injected tokens: what any
// choice on the graphics page costs the GUI thread from then on.
void BM_SettingsSaveAfterApply(benchmark::State& state) {
    auto& home = big_home();
    kestrune::service::Service service(home.data_dir, no_outside_programs());
    auto global = service.global_features();
    global.set_choice("frame_limit", std::string("60"));
    global.apply_global_to_all();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        global.set_choice("upscaler", on);
    }
    global.set_choice("frame_limit", std::string("off"));
    global.apply_global_to_all();
}
BENCHMARK(BM_SettingsSaveAfterApply)->Unit(benchmark::kMillisecond);

}  // namespace
