/*
 * Times sensor sampling and start-up hardware detection against a made-up /sys and /proc tree in a
 * temporary directory. An AmdMachine builds the tree in its constructor and deletes it in its
 * destructor, so the benchmarks that use one create it before their timed loop and none of the
 * file writing is measured. Detection gets the tree's paths as arguments along with find_nothing
 * as its program lookup. The pci.ids lookup is also timed on its own, without a tree.
 */
#include "kestrune/base/diag.h"
#include "kestrune/system/display.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/system/monitor.h"
#include "kestrune/system/system_check.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// Detection runs on the GUI thread before the window shows and a sample is taken every
// second, so both must stay in the low milliseconds.

namespace {

namespace fs = std::filesystem;

// Makes the parent directories itself, so the tree can be written in any order; an existing file
// is truncated.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A machine shaped like a desktop with a Rembrandt APU and a Radeon RX 7900 XTX, laid out
// as the kernel does: devices under devices/, reached through class/ symlinks.
class AmdMachine {
public:
    explicit AmdMachine(bool product_names) {
        // mkdtemp overwrites the XXXXXX in place with a unique suffix, so it needs a writable
        // string, and pattern holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        // The integrated card is the boot display but has 536870912 bytes (512 MiB) of memory; the
        // discrete one has 25753026560 (24560 MiB) and boot_vga 0. The two hints therefore point
        // at different cards.
        add_card("card0", "0000:0e:00.0", "0x1681", 536870912, product_names ? "AMD Radeon 680M" : "", true);
        add_card("card1", "0000:03:00.0", "0x744c", 25753026560, product_names ? "AMD Radeon RX 7900 XTX" : "", false);
        const fs::path hwmon = pci("0000:03:00.0") / "hwmon" / "hwmon4";
        // Values use the kernel's hwmon units: millidegrees, microwatts and hertz. So 61000 is 61
        // °C, 312000000 is 312 W and 2482000000 is 2482 MHz; pwm1 runs from 0 to 255, which makes
        // 128 about half speed.
        const std::map<std::string, std::string> sensors = {
            {"name", "amdgpu"},           {"temp1_label", "edge"},      {"temp1_input", "61000"},
            {"temp2_label", "junction"},  {"temp2_input", "78000"},     {"temp3_label", "mem"},
            {"temp3_input", "70000"},     {"power1_average", "0"},      {"power1_input", "312000000"},
            {"power1_cap", "339000000"},  {"freq1_input", "2482000000"}, {"freq2_input", "1249000000"},
            {"fan1_input", "1650"},       {"pwm1", "128"}};
        for (const auto& [file, text] : sensors) put(hwmon / file, text + "\n");
        fs::create_directories(sys() / "class" / "hwmon");
        // A relative target is resolved from the directory holding the link, so ../../ climbs from
        // class/hwmon to sys and the link stays inside the temporary tree. The parent must exist
        // first, as making a symlink doesn't create it.
        fs::create_directory_symlink("../../devices/pci0000:00/0000:03:00.0/hwmon/hwmon4", sys() / "class/hwmon/hwmon4");
        put(sys() / "devices/platform/k10temp.0/hwmon/hwmon2/name", "k10temp\n");
        put(sys() / "devices/platform/k10temp.0/hwmon/hwmon2/temp1_input", "48750\n");
        fs::create_directory_symlink("../../devices/platform/k10temp.0/hwmon/hwmon2", sys() / "class/hwmon/hwmon2");
        const fs::path node = pci("0000:03:00.0") / "drm" / "card1" / "card1-DP-1";
        put(node / "status", "connected\n");
        // The i suffix marks an interlaced mode, so not every line is a bare width and height.
        put(node / "modes", "2560x1440\n1920x1080\n1920x1080i\n1280x720\n");
        // add_card has already made class/drm, so this must come after the cards are added.
        fs::create_directory_symlink("../../devices/pci0000:00/0000:03:00.0/drm/card1/card1-DP-1",
                                     sys() / "class/drm/card1-DP-1");

        // The file is written once and never advances, so two samples read the same counters and
        // the difference between them is zero.
        std::string stat = "cpu  10132 38 3051 512340 1201 0 117 0 0 0\n";
        std::string cpuinfo;
        for (int cpu = 0; cpu < 16; ++cpu) {
            stat += "cpu" + std::to_string(cpu) + " 633 2 190 32021 75 0 7 0 0 0\n";
            // Each processor gets its own clock, from 3000.123 MHz for cpu 0 to 3555.123 for cpu
            // 15 (3000 + 15 * 37).
            cpuinfo += "processor\t: " + std::to_string(cpu) +
                       "\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 7700X 8-Core Processor\n"
                       "cpu MHz\t\t: " + std::to_string(3000 + cpu * 37) +
                       ".123\ncache size\t: 1024 KB\nflags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep\n\n";
        }
        put(proc() / "stat", stat + "intr 123456 0 0\nctxt 987654\nbtime 1700000000\n");
        put(proc() / "cpuinfo", cpuinfo);
        // Total minus available is 12288000 kB, or 37.5 % of the total.
        put(proc() / "meminfo", "MemTotal:       32768000 kB\nMemFree:         1048576 kB\n"
                                "MemAvailable:   20480000 kB\nBuffers:          123456 kB\nCached:         8123456 kB\n");
    }
    ~AmdMachine() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program. The links are removed without being followed.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path sys() const { return root_ / "sys"; }
    fs::path proc() const { return root_ / "proc"; }
    fs::path root() const { return root_; }

private:
    fs::path pci(const std::string& slot) const { return sys() / "devices" / "pci0000:00" / slot; }

    // Card names and slots must be unique within a tree, because creating a symlink that already
    // exists throws. The directories shared by both cards may be made twice without harm.
    void add_card(const std::string& card, const std::string& slot, const std::string& device, long long vram,
                  const std::string& product, bool boot_vga) {
        const fs::path dev = pci(slot);
        put(dev / "vendor", "0x1002\n");
        put(dev / "device", device + "\n");
        put(dev / "boot_vga", boot_vga ? "1\n" : "0\n");
        put(dev / "mem_info_vram_total", std::to_string(vram) + "\n");
        put(dev / "mem_info_vram_used", "8589934592\n");
        put(dev / "gpu_busy_percent", "97\n");
        // With no name the file is left out altogether, not written empty.
        if (!product.empty()) put(dev / "product_name", product + "\n");
        fs::create_directories(sys() / "bus/pci/drivers/amdgpu");
        // Three steps up from the device directory lead to sys. The last part of the target,
        // amdgpu, is what names the driver.
        fs::create_directory_symlink("../../../bus/pci/drivers/amdgpu", dev / "driver");
        fs::create_directories(dev / "drm" / card);
        // Leads back to the device directory: from drm/card1 three steps up is pci0000:00, and the
        // slot is added again. This makes a loop in the tree for anything that follows links.
        fs::create_directory_symlink("../../../" + slot, dev / "drm" / card / "device");
        fs::create_directories(sys() / "class/drm");
        fs::create_directory_symlink("../../devices/pci0000:00/" + slot + "/drm/" + card, sys() / "class/drm" / card);
    }

    fs::path root_;
};

std::optional<fs::path> find_nothing(std::string_view) { return std::nullopt; }

// Detection prints one "[gpu_detect]" line per run; keep it out of the benchmark's output.
struct QuietDiag {
    QuietDiag() : sink(std::fopen("/dev/null", "w")) { kestrune::set_diag_stream(sink); }
    ~QuietDiag() {
        // The stream is reset before the file is closed, so diagnostics never point at a closed
        // file.
        kestrune::set_diag_stream(nullptr);
        std::fclose(sink);
    }
    std::FILE* sink;
};

// Everything the service detects before the window appears, with no outside program found.
void detect_at_start(const AmdMachine& machine) {
    namespace gpu_detect = kestrune::system::gpu_detect;
    namespace display = kestrune::system::display;
    const fs::path drm = machine.sys() / "class" / "drm";
    benchmark::DoNotOptimize(gpu_detect::detect_gpu(drm, find_nothing));
    benchmark::DoNotOptimize(gpu_detect::detect_gpus(drm));
    // AmdMachine creates neither layers/ nor ntsync, so these paths are missing in the tree.
    benchmark::DoNotOptimize(kestrune::system::system_check::tool_presence(
        find_nothing, {machine.root() / "layers/usr", machine.root() / "layers/etc"}, machine.root() / "ntsync"));
    benchmark::DoNotOptimize(display::detect_resolutions(drm));
    // Takes no path into the tree, only the lookup; its result feeds the refresh rate below.
    const auto screens = display::detect_screens(find_nothing);
    benchmark::DoNotOptimize(display::detect_refresh_rate(screens));
}

}  // namespace

static void BM_MonitorSample_Amd(benchmark::State& state) {
    const AmdMachine machine(true);
    // Built once outside the loop, so only sample() is timed and the same monitor serves every
    // iteration.
    kestrune::system::monitor::Monitor monitor(kestrune::system::gpu_detect::Vendor::amd, "AMD Radeon RX 7900 XTX", machine.sys().string(),
                                       machine.proc().string(), find_nothing);
    for (auto _ : state) benchmark::DoNotOptimize(monitor.sample());
}
BENCHMARK(BM_MonitorSample_Amd)->Unit(benchmark::kMicrosecond);

static void BM_StartupDetection_NoPrograms(benchmark::State& state) {
    const AmdMachine machine(true);
    const QuietDiag quiet;
    for (auto _ : state) detect_at_start(machine);
}
BENCHMARK(BM_StartupDetection_NoPrograms)->Unit(benchmark::kMicrosecond);

// The same without product_name files: both cards are named from pci.ids, twice each
// (primary GPU and card list).
static void BM_StartupDetection_NoPrograms_PciIdsNames(benchmark::State& state) {
    const AmdMachine machine(false);
    const QuietDiag quiet;
    for (auto _ : state) detect_at_start(machine);
}
BENCHMARK(BM_StartupDetection_NoPrograms_PciIdsNames)->Unit(benchmark::kMicrosecond);

static void BM_PciIdsName_Intel(benchmark::State& state) {
    // The ids are bare hex digits here, whereas the tree's vendor and device files carry a 0x
    // prefix.
    for (auto _ : state) benchmark::DoNotOptimize(kestrune::system::gpu_detect::pci_ids_name("8086", "56a0"));
}
BENCHMARK(BM_PciIdsName_Intel)->Unit(benchmark::kMicrosecond);
