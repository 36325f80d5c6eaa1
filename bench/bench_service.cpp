// The service on a large generated home: 3000 Steam games, 300 non-Steam shortcuts, 300 Heroic
// and 300 Lutris games, with no outside program to be found.

#include "big_home.h"

#include "kestrune/service/app.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench::big_home;
using bench::no_outside_programs;

void BM_ServiceConstruction(benchmark::State& state) {
    auto& home = big_home();
    size_t games = 0;
    for (auto _ : state) {
        kestrune::app::Kestrune service(home.data_dir, no_outside_programs());
        games = service.library()->list.size();
        benchmark::DoNotOptimize(games);
    }
    state.counters["games"] = static_cast<double>(games);
}
BENCHMARK(BM_ServiceConstruction)->Unit(benchmark::kMillisecond);

void BM_ReadAndPreview(benchmark::State& state) {
    auto& home = big_home();
    static const char* KEYS[] = {"1000", "shortcut:2147483648", "heroic:legendary:EpicGame0", "lutris:2"};
    const std::string key = KEYS[state.range(0)];
    kestrune::app::Kestrune service(home.data_dir, no_outside_programs());
    service.global_features().set_choice("frame_limit", std::string("60"));
    const auto editor = service.editor(key);
    for (auto _ : state) {
        const auto game = editor.read_game();
        benchmark::DoNotOptimize(editor.preview(game));
    }
    state.SetLabel(key);
}
BENCHMARK(BM_ReadAndPreview)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ApplyGlobalToAll(benchmark::State& state) {
    auto& home = big_home();
    kestrune::app::Kestrune service(home.data_dir, no_outside_programs());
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

}  // namespace
