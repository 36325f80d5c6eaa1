/*
 * Times reading and writing of key-value trees as text, as binary and as JSON, on two generated
 * inputs. Each input is built on first use by the library's own writer and then shared by the
 * benchmarks that need it, so a change to a writer also changes what the readers are measured on.
 * Trees and texts that a benchmark only consumes are prepared before its timed loop. Throughput
 * counts the bytes of the serialized form, not the size of the tree.
 */
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/keyvalues_json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kv = kestrune::steam::keyvalues;

namespace {

// A localconfig.vdf the size a long-time Steam user has: thousands of app blocks with play
// numbers, cloud state and launch options, about 5 MB.
const std::string& localconfig_text() {
    // The benchmark library may call a benchmark function several times while it settles on an
    // iteration count. A function static is built once for all those calls, and the returned
    // reference stays valid until the program exits.
    static const std::string text = [] {
        kv::Block apps;
        // The block's size ends the loop, not `i`. App ids step by 10 from 200, so no key repeats:
        // 9000 entries run from 200 to 90190.
        for (int i = 0; apps.size() < 9000; ++i) {
            kv::Block app;
            // Stays within a 32-bit int: the last round, i = 8999, gives 1600000000 + 71263081 =
            // 1671263081. A much larger app count would overflow here first.
            app.append("LastPlayed", std::to_string(1600000000 + i * 7919));
            app.append("Playtime2wks", std::to_string(i % 97));
            app.append("Playtime", std::to_string(i * 13));
            kv::Block cloud;
            cloud.append("last_sync_state", "synchronized");
            cloud.append("quota_bytes", std::to_string(1000000 + i));
            cloud.append("quota_files", "100");
            app.append("cloud", std::move(cloud));
            kv::Block autocloud;
            autocloud.append("lastlaunch", std::to_string(1700000000 + i));
            autocloud.append("lastexit", std::to_string(1700000600 + i));
            app.append("autocloud", std::move(autocloud));
            app.append("BadgeData", "0000000000000000000000000000000000000000000000000000000000000000");
            // Every third app, starting with the first, gets options that contain quotation marks,
            // so the text writer and reader also meet characters that clash with their own
            // quoting.
            app.append("LaunchOptions", i % 3 ? "" : "PROTON_LOG=1 WINEDLLOVERRIDES=\"dxgi=n,b\" gamemoderun %command% -novid");
            app.append("ViewedSteamPlay", "1");
            app.append("ViewedLaunchEULA", "1");
            app.append("LastPlayedTimesSyncTime", std::to_string(1700000000 + i));
            apps.append(std::to_string(200 + i * 10), std::move(app));
        }
        // The tree is closed from the inside out, because each block is moved into its parent and
        // must be complete by then. The apps end up under UserLocalConfigStore, Software, Valve,
        // Steam, apps.
        kv::Block steam;
        steam.append("apps", std::move(apps));
        kv::Block valve;
        valve.append("Steam", std::move(steam));
        kv::Block software;
        software.append("Valve", std::move(valve));
        kv::Block store;
        store.append("Software", std::move(software));
        kv::Block root;
        root.append("UserLocalConfigStore", std::move(store));
        return kv::write_text(root);
    }();
    return text;
}

// 1000 non-Steam shortcuts with every field Steam stores.
const std::string& shortcuts_bytes() {
    static const std::string bytes = [] {
        kv::Block shortcuts;
        for (int i = 0; i < 1000; ++i) {
            kv::Block entry;
            // The sum is made in unsigned arithmetic, where passing the signed range is well
            // defined, and then stored as a signed 32-bit value. The top bit is set for all 1000
            // entries, so the ids are negative: i = 0 gives -2147483648 and i = 1 gives
            // -2147475729.
            entry.append("appid", static_cast<std::int32_t>(0x80000000u + static_cast<unsigned>(i) * 7919u));
            entry.append("AppName", "Game number " + std::to_string(i));
            // The quotation marks are part of the stored value, as they are for StartDir.
            entry.append("Exe", "\"/home/user/Games/game" + std::to_string(i) + "/bin/game.exe\"");
            entry.append("StartDir", "\"/home/user/Games/game" + std::to_string(i) + "/bin/\"");
            entry.append("icon", "");
            entry.append("ShortcutPath", "");
            entry.append("LaunchOptions", "PROTON_LOG=1 %command%");
            entry.append("IsHidden", std::int32_t{0});
            entry.append("AllowDesktopConfig", std::int32_t{1});
            entry.append("AllowOverlay", std::int32_t{1});
            entry.append("OpenVR", std::int32_t{0});
            entry.append("Devkit", std::int32_t{0});
            entry.append("DevkitGameID", "");
            entry.append("DevkitOverrideAppID", std::int32_t{0});
            entry.append("LastPlayTime", std::int32_t{1700000000 + i});
            entry.append("FlatpakAppID", "");
            entry.append("sortas", "");
            kv::Block tags;
            tags.append("0", "favorite");
            entry.append("tags", std::move(tags));
            shortcuts.append(std::to_string(i), std::move(entry));
        }
        kv::Block root;
        root.append("shortcuts", std::move(shortcuts));
        return kv::write_binary(root);
    }();
    return bytes;
}

// Call after the timed loop, when the iteration count is final. `bytes` is the amount handled in
// one iteration; 5 MB over 10 iterations counts as 50 MB.
void set_throughput(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace

// Every Steam read parses localconfig.vdf, so it must stay fast for a large account.
static void BM_KeyValues_ReadText_Localconfig(benchmark::State& state) {
    const std::string& text = localconfig_text();
    // The parsed tree is a temporary that dies within the iteration, so the time includes freeing
    // it.
    for (auto _ : state) benchmark::DoNotOptimize(kv::read_text(text));
    set_throughput(state, text.size());
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_KeyValues_ReadText_Localconfig)->Unit(benchmark::kMillisecond);

static void BM_KeyValues_WriteText_Localconfig(benchmark::State& state) {
    // Parsed once outside the loop, so only the writing is timed.
    const kv::Block tree = kv::read_text(localconfig_text());
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string out = kv::write_text(tree);
        // Kept outside the loop because `out` is gone after each iteration. The tree is const, so
        // the last size stands for all of them.
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    set_throughput(state, size);
}
BENCHMARK(BM_KeyValues_WriteText_Localconfig)->Unit(benchmark::kMillisecond);

static void BM_KeyValues_ReadBinary_Shortcuts1000(benchmark::State& state) {
    // Fetched before the loop, since the first call generates the shortcuts.
    const std::string& bytes = shortcuts_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(kv::read_binary(bytes));
    set_throughput(state, bytes.size());
}
BENCHMARK(BM_KeyValues_ReadBinary_Shortcuts1000)->Unit(benchmark::kMicrosecond);

static void BM_KeyValues_WriteBinary_Shortcuts1000(benchmark::State& state) {
    // The tree comes from reading the bytes back, so this benchmark depends on read_binary as well
    // as on the writer.
    const kv::Block tree = kv::read_binary(shortcuts_bytes());
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string out = kv::write_binary(tree);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    set_throughput(state, size);
}
BENCHMARK(BM_KeyValues_WriteBinary_Shortcuts1000)->Unit(benchmark::kMicrosecond);

// vdf-to-json: the JSON text written straight from the tree of a big localconfig.vdf.
static void BM_KeyValues_ToJson_Localconfig(benchmark::State& state) {
    const kv::Block tree = kv::read_text(localconfig_text());
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        // Room for twice the vdf text, about 10 MB for a 5 MB file, keeps repeated regrowth of the
        // string out of the measurement. The reservation itself is made in each iteration and is
        // timed.
        out.reserve(localconfig_text().size() * 2);
        kv::append_json(out, tree);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    set_throughput(state, size);
}
BENCHMARK(BM_KeyValues_ToJson_Localconfig)->Unit(benchmark::kMillisecond);

// json-to-vdf: its JSON read back into a tree; a block of thousands of keys must not cost
// more per key than a small one.
static void BM_KeyValues_FromJson_Localconfig(benchmark::State& state) {
    std::string json;
    // append_json adds to the end of its target, so `json` has to start empty. It is filled once,
    // before the timing.
    kv::append_json(json, kv::read_text(localconfig_text()));
    for (auto _ : state) benchmark::DoNotOptimize(kv::from_json(json));
    // Counts JSON bytes, so this rate is not directly comparable with that of the text reader,
    // which counts vdf bytes.
    set_throughput(state, json.size());
}
BENCHMARK(BM_KeyValues_FromJson_Localconfig)->Unit(benchmark::kMillisecond);
