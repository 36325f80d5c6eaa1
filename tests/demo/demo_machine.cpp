// The window as `./run --demo` shows it, but on a made-up machine instead of this one: an AMD
// desktop (a Ravenridge-class APU beside a Radeon RX 7900 XTX, LACT set up) or an NVIDIA one
// (a GeForce RTX 4080 read through a stand-in nvidia-smi, LACT not installed), each with its
// own sysfs, /proc and programs in a scratch folder. The readings move every second, so the
// monitor pages draw real curves. For looking at the pages in each vendor's accent colour.
//
//     kestrune-demo-machine amd|nvidia [--page games|graphics|performance|tuning|settings]
//
// The home and the data folder come from the environment, as scripts/demo-home prints it.

#include "kestrune/base/paths.h"
#include "kestrune/service/service.h"
#include "kestrune/system/monitor.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/main_window.h"

#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using kestrune::system::gpu_detect::Vendor;

// Replaces a file in one step, so the monitor's thread never reads half of it.
void put(const fs::path& file, const std::string& text) {
    const fs::path next = file.string() + ".next";
    write_file(next, text);
    fs::rename(next, file);
}

std::string whole(double value) { return std::to_string(std::llround(value)); }

// A smooth wander between `low` and `high`, different for each `phase`.
double wave(int tick, double phase, double low, double high) {
    const double x = std::sin(tick * 0.35 + phase) * 0.6 + std::sin(tick * 0.9 + phase * 2.1) * 0.4;
    return low + (high - low) * (x + 1) / 2;
}

// The made-up machine: its trees, its programs and how its readings move.
class DemoMachine {
public:
    explicit DemoMachine(Vendor vendor) : vendor_(vendor), sysfs_(scratch_ / "sys"), procfs_(scratch_ / "proc") {
        fs::create_directories(bin());
        if (vendor_ == Vendor::nvidia) {
            sysfs_.add_gpu({.card = "card0", .slot = "0000:01:00.0", .vendor = "0x10de", .device = "0x2704",
                            .driver = "nvidia", .boot_vga = true, .product_name = "NVIDIA GeForce RTX 4080"});
            sysfs_.add_connector("card0", "DP-1", "connected", "2560x1440\n1920x1080\n");
            sysfs_.add_sensor("hwmon1", "coretemp", {{"temp1_input", "52000\n"}, {"temp1_label", "Package id 0\n"}});
            for (const char* tool : {"mangohud", "gamemoderun", "gamescope"}) fake_tool(bin(), tool);
        } else {
            sysfs_ = amd_apu_with_card(scratch_ / "sys");
            for (const char* tool : {"mangohud", "gamemoderun", "gamescope", "vkbasalt", "lact", "systemctl"}) {
                write_script(bin(), tool, "exit 0\n");
            }
        }
        procfs_.set_cpuinfo({4200, 4700, 3900, 4500}, vendor_ == Vendor::nvidia ? "Intel(R) Core(TM) i7-13700K"
                                                                           : "AMD Ryzen 7 7800X3D 8-Core Processor");
        tick();
        // LACT's state and the tools list look on PATH; the stand-ins come first.
        const std::string path = bin().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        ::setenv("PATH", path.c_str(), 1);
    }

    fs::path bin() const { return scratch_ / "bin"; }

    kestrune::service::Environment environment() const {
        kestrune::service::Environment environment;
        environment.drm = sysfs_.drm();
        environment.which = lookup_in(bin());
        environment.layer_dirs = {tool_layers(bin())};
        environment.mesa_dirs = {};
        environment.ntsync = scratch_ / "no-ntsync";
        return environment;
    }

    kestrune::system::monitor::Monitor monitor(const std::string& gpu_name) const {
        return kestrune::system::monitor::Monitor(vendor_, gpu_name, sysfs_.root().string(), procfs_.root.string(), lookup_in(bin()));
    }

    // The next second's readings.
    void tick() {
        ++tick_;
        const double gpu = wave(tick_, 0.0, 62, 99);
        const double cpu = wave(tick_, 1.3, 18, 46);
        busy_ += cpu * 8;
        idle_ += (100 - cpu) * 8;
        procfs_.set_stat({busy_, 0, 0, idle_});
        procfs_.set_meminfo(32ull * 1024 * 1024, static_cast<std::uint64_t>(wave(tick_, 2.0, 17, 21) * 1024 * 1024));
        const double cpu_temp = wave(tick_, 0.7, 58, 71);
        if (vendor_ == Vendor::nvidia) {
            put(sysfs_.root() / "class/hwmon/hwmon1/temp1_input", whole(cpu_temp * 1000) + "\n");
            put(bin() / "nvidia-smi",
                "#!/bin/sh\necho 'NVIDIA GeForce RTX 4080, " + whole(gpu) + ", " + whole(wave(tick_, 0.4, 63, 72)) + ", " +
                    whole(wave(tick_, 0.2, 228, 301)) + ", 320.00, " + whole(wave(tick_, 0.6, 2610, 2745)) +
                    ", 11201, " + whole(wave(tick_, 2.4, 9800, 10900)) + ", 16376, " + whole(wave(tick_, 0.9, 44, 58)) + "'\n");
            fs::permissions(bin() / "nvidia-smi", fs::perms::owner_all);
        } else {
            const fs::path card = sysfs_.root() / "class/drm/card1/device";
            const fs::path hwmon = card / "hwmon/hwmon4";
            put(card / "gpu_busy_percent", whole(gpu) + "\n");
            put(card / "mem_info_vram_used", whole(wave(tick_, 2.4, 11.2, 12.6) * 1024 * 1024 * 1024) + "\n");
            put(hwmon / "temp1_input", whole(wave(tick_, 0.4, 64, 74) * 1000) + "\n");
            put(hwmon / "temp2_input", whole(wave(tick_, 0.5, 82, 95) * 1000) + "\n");
            put(hwmon / "power1_input", whole(wave(tick_, 0.2, 268, 336) * 1000000) + "\n");
            put(hwmon / "freq1_input", whole(wave(tick_, 0.6, 2380, 2530) * 1000000) + "\n");
            put(hwmon / "fan1_input", whole(wave(tick_, 0.9, 1480, 1920)) + "\n");
            put(hwmon / "pwm1", whole(wave(tick_, 0.9, 110, 150)) + "\n");
            put(sysfs_.root() / "class/hwmon/hwmon2/temp1_input", whole(cpu_temp * 1000) + "\n");
        }
    }

private:
    TempDir scratch_;
    Vendor vendor_;
    FakeSysfs sysfs_;
    FakeProcfs procfs_;
    int tick_ = 0;
    std::uint64_t busy_ = 100000;
    std::uint64_t idle_ = 400000;
};

}  // namespace

int main(int argc, char** argv) {
    const auto vendor = kestrune::system::gpu_detect::vendor_from_text(argc > 1 ? argv[1] : "");
    if (vendor != Vendor::amd && vendor != Vendor::nvidia) {
        std::cerr << "usage: kestrune-demo-machine amd|nvidia [--page KEY]\n";
        return 2;
    }
    QString page = QStringLiteral("games");
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0) page = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!std::getenv("KESTRUNE_DATA_DIR")) {
        std::cerr << "KESTRUNE_DATA_DIR is not set; run this with the environment scripts/demo-home prints\n";
        return 2;
    }

    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));

    DemoMachine machine(*vendor);
    // Seeded from the build folder's copy of the shipped data; this program lives one folder
    // below the real one.
    const fs::path data = std::getenv("KESTRUNE_DATA_DIR");
    kestrune::base::paths::sync_bundled(kestrune::base::paths::app_dir().parent_path() / "data", data);
    kestrune::service::Service service(data, machine.environment());
    kestrune::ui::kit::theme::set_vendor(service.machine()->gpu.vendor);
    kestrune::ui::WindowSetup setup;
    setup.monitor = machine.monitor(service.machine()->gpu.name);
    kestrune::ui::MainWindow window(service, std::move(setup));
    // As large as the demo likes it, but never beyond the screen (the window's own first size).
    window.resize(QSize(1360, 860).boundedTo(window.size()));
    window.show();
    window.show_page(page);

    QTimer readings;
    QObject::connect(&readings, &QTimer::timeout, [&machine] { machine.tick(); });
    readings.start(1000);
    return application.exec();
}
