#include "kestrune/base/files.h"

#include <benchmark/benchmark.h>

#include <string>

// Hashing shipped data at every start (the data-folder sync) must stay cheap.
static void BM_Sha256_1MiB(benchmark::State& state) {
    const std::string data(1 << 20, 'k');
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::base::files::sha256_hex(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Sha256_1MiB);
