/*
 * Checks the readings of a live hardware monitor against fake sysfs and procfs trees and a
 * scripted nvidia-smi. A Monitor looks for the device of its vendor when it is built; each
 * sample() then fills a Snapshot with GPU, CPU and memory values. A value that cannot be read is
 * left empty rather than set to 0, and failures that deserve a message go into the snapshot's
 * errors. CPU usage is the one reading that depends on an earlier one, so its tests rely on the
 * order of the calls.
 */
#include "kestrune/base/files.h"
#include "kestrune/system/monitor.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace test_monitor {

using namespace testing_support;
namespace monitor = kestrune::system::monitor;
using kestrune::system::gpu_detect::Vendor;
using Opt = std::optional<double>;

namespace {

// The answer is split by position, so the order of these fields has to match the order in which
// parse_nvidia_smi takes them. "nounits" leaves bare numbers.
constexpr std::string_view NVIDIA_QUERY =
    "--query-gpu=name,utilization.gpu,temperature.gpu,power.draw,power.limit,clocks.gr,clocks.mem,memory.used,"
    "memory.total,fan.speed --format=csv,noheader,nounits";

// A stand-in nvidia-smi that answers only the query the monitor is expected to send.
void write_nvidia_smi(const std::filesystem::path& dir, const std::string& lines) {
    // Any other arguments give exit status 9 and nothing on standard output, so the expected
    // values would be missing. The lines become printf's format: callers write \\n for a newline,
    // and a percent sign would have to be doubled.
    write_script(dir, "nvidia-smi",
                 "[ \"$*\" = \"" + std::string(NVIDIA_QUERY) + "\" ] || { echo bad query >&2; exit 9; }\nprintf '" +
                     lines + "'");
}

// Two empty values count as equal. The ASSERT leaves only this helper and not the calling test, so
// callers go on to their next value.
void expect_near(const Opt& got, const Opt& want, const char* what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9) << what;
    }
}

// The order of the members matters: sys and proc are built inside tmp, so tmp has to be
// constructed before them and destroyed after them.
struct Machine {
    TempDir tmp;
    FakeSysfs sys;
    FakeProcfs proc;
    explicit Machine(FakeSysfs (*build)(const std::filesystem::path&))
        : sys(build(tmp / "sys")), proc(tmp / "proc") {
        proc.set_stat({10132, 38, 3051, 512340, 1201, 0, 117, 0, 0, 0});
        // The mean is 12420.25 / 4 = 3105.06, which the monitor reports as 3105.
        proc.set_cpuinfo({3800.0, 4100.0, 4120.25, 400.0});
        // In KiB: 32768000 / 1024 gives 32000 MiB in total, and the 12288000 not available give
        // 12000 MiB used.
        proc.set_meminfo(32768000, 20480000);
    }
};

}  // namespace

TEST(Monitor, AmdSampleReadsTheSeparateCard) {
    Machine m(amd_apu_with_card);
    monitor::Monitor mon(Vendor::amd, "AMD Radeon RX 7900 XTX", m.sys.root().string(), m.proc.root.string(), no_programs());
    // Already set before the first sample; the card with more memory was chosen, not the first
    // one.
    ASSERT_TRUE(mon.device);
    EXPECT_EQ(*mon.device, m.sys.drm() / "card1" / "device");

    const auto s = mon.sample();
    EXPECT_EQ(s.gpu_name, "AMD Radeon RX 7900 XTX");
    EXPECT_EQ(s.gpu_vendor, Vendor::amd);
    // The snapshot uses degrees, watts, MHz and MiB, whatever units the files use. The fan value
    // is rounded: 128 / 255 is 50.2 percent and shows as 50.
    const std::tuple<const char*, Opt, Opt> fields[] = {
        {"gpu_usage", s.gpu_usage, 97},      {"gpu_temp", s.gpu_temp, 61},  // "mem" (temp3) ignored
        {"gpu_hotspot", s.gpu_hotspot, 78},  {"gpu_power", s.gpu_power, 312},  // power1_average reads 0
        {"gpu_power_cap", s.gpu_power_cap, 339}, {"gpu_clock", s.gpu_clock, 2482},
        {"mem_clock", s.mem_clock, 1249},    {"vram_used", s.vram_used, 8192},
        {"vram_total", s.vram_total, 24560}, {"fan_rpm", s.fan_rpm, 1650},
        {"fan_percent", s.fan_percent, 50},  // pwm1 128 of 255
        {"cpu_usage", s.cpu_usage, std::nullopt},  // nothing to compare with yet
        {"cpu_temp", s.cpu_temp, 48.75},     {"cpu_clock", s.cpu_clock, 3105},
        {"ram_used", s.ram_used, 12000},     {"ram_total", s.ram_total, 32000},
    };
    for (const auto& [name, got, want] : fields) expect_near(got, want, name);
    EXPECT_TRUE(s.errors.empty());

    // One second later: 100 more ticks, 25 of them idle or waiting.
    m.proc.set_stat({10182, 38, 3076, 512360, 1206, 0, 117, 0, 0, 0});
    // User time grew by 50 and system time by 25, idle by 20 and iowait by 5: 75 busy ticks out of
    // 100.
    expect_near(mon.sample().cpu_usage, 75.0, "cpu_usage");
}

TEST(Monitor, AmdHwmonVariants) {
    struct Case {
        const char* name;
        FileMap hwmon;
        Opt temp, hotspot, power, fan_percent;
    };
    // Temperatures are in thousandths of a degree and power in microwatts, so "45000000" is 45 W.
    // The first sensor counts as the edge even without a label, and a later one labelled "edge"
    // does not replace it: 40 stays, not 90. A pwm of 0 is a real reading of 0 percent, while text
    // that is not a number leaves the value empty.
    const Case cases[] = {
        {"unlabelled first sensor is the edge", {{"temp1_input", "55000"}, {"temp2_label", "junction"}, {"temp2_input", "70000"}},
         55, 70, std::nullopt, std::nullopt},
        {"edge only once", {{"temp1_input", "40000"}, {"temp2_label", "edge"}, {"temp2_input", "90000"}}, 40, std::nullopt,
         std::nullopt, std::nullopt},
        {"average power preferred", {{"power1_average", "45000000"}, {"power1_input", "50000000"}}, std::nullopt,
         std::nullopt, 45, std::nullopt},
        {"unreadable numbers are absent", {{"temp1_input", "N/A"}, {"power1_average", ""}, {"pwm1", "full"}},
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"full pwm", {{"pwm1", "255"}}, std::nullopt, std::nullopt, std::nullopt, 100},
        {"pwm 0", {{"pwm1", "0"}}, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        FakeSysfs sys(tmp / "sys");
        const auto device = sys.add_gpu({.card = "card0", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x73bf"});
        sys.add_gpu_hwmon("0000:03:00.0", "hwmon7", c.hwmon);
        monitor::Snapshot s;
        // Called directly, without a Monitor, so only what the reader itself fills in is seen.
        monitor::read_amd(device, s);
        expect_near(s.gpu_temp, c.temp, c.name);
        expect_near(s.gpu_hotspot, c.hotspot, c.name);
        expect_near(s.gpu_power, c.power, c.name);
        expect_near(s.fan_percent, c.fan_percent, c.name);
    }
}

TEST(Monitor, AmdWithoutHwmonReadsOnlyTheDeviceFiles) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    const auto device = sys.add_gpu({.card = "card0", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x73bf",
                                     .vram = 17163091968, .device_files = {{"gpu_busy_percent", "0\n"}}});
    // No hwmon folder exists in this tree, which must cost only the readings that come from there.
    monitor::Snapshot s;
    monitor::read_amd(device, s);
    // Zero load is a valid value and must not be confused with a missing one.
    expect_near(s.gpu_usage, 0, "usage");
    // 17163091968 / 1048576 = 16368.
    expect_near(s.vram_total, 16368, "vram_total");
    expect_near(s.vram_used, std::nullopt, "vram_used");
    expect_near(s.gpu_temp, std::nullopt, "temp");
}

TEST(Monitor, NvidiaFromStandInNvidiaSmi) {
    Machine m(intel_nvidia_laptop);
    // The name differs from the one given to the Monitor below, which shows that the program's
    // answer replaces it.
    write_nvidia_smi(m.tmp.path() / "bin", "NVIDIA GeForce RTX 3050 Laptop GPU, 12, 48, 8.35, 60.00, 210, 405, 5, 4096, [N/A]\\n");
    monitor::Monitor mon(Vendor::nvidia, "NVIDIA GeForce RTX 3050 Mobile", m.sys.root().string(), m.proc.root.string(),
                         lookup_in(m.tmp.path() / "bin"));
    // Empty although the machine has an NVIDIA card, since these readings come from nvidia-smi and
    // not from sysfs.
    EXPECT_FALSE(mon.device);
    const auto s = mon.sample();
    EXPECT_EQ(s.gpu_name, "NVIDIA GeForce RTX 3050 Laptop GPU");
    const std::tuple<const char*, Opt, Opt> fields[] = {
        {"gpu_usage", s.gpu_usage, 12},       {"gpu_temp", s.gpu_temp, 48},      {"gpu_power", s.gpu_power, 8.35},
        {"gpu_power_cap", s.gpu_power_cap, 60}, {"gpu_clock", s.gpu_clock, 210}, {"mem_clock", s.mem_clock, 405},
        {"vram_used", s.vram_used, 5},        {"vram_total", s.vram_total, 4096}, {"fan_percent", s.fan_percent, std::nullopt},
        {"gpu_hotspot", s.gpu_hotspot, std::nullopt}, {"fan_rpm", s.fan_rpm, std::nullopt},
        {"cpu_temp", s.cpu_temp, 52},         // coretemp, after acpitz in name order
    };
    for (const auto& [name, got, want] : fields) expect_near(got, want, name);
    EXPECT_TRUE(s.errors.empty());
}

TEST(Monitor, NvidiaSmiMissingOrFailing) {
    TempDir tmp;
    // A missing program is reported as an error text in the snapshot, not thrown.
    monitor::Snapshot missing;
    monitor::read_nvidia(missing, no_programs());
    EXPECT_EQ(missing.errors, std::vector<std::string>{"nvidia-smi not found"});

    // Found but not executable: the run fails to start.
    write_file(tmp / "nvidia-smi", "not a program");
    // Told apart from a program that was not found, so the two messages must stay different.
    monitor::Snapshot broken;
    monitor::read_nvidia(broken, lookup_in(tmp.path()));
    EXPECT_EQ(broken.errors, std::vector<std::string>{"nvidia-smi could not be started"});

    // A non-zero exit is not an error by itself: what it printed still counts.
    TempDir bin;
    // Ignores its arguments, prints a complete line and then exits with 14.
    write_script(bin.path(), "nvidia-smi",
                 "echo 'NVIDIA GeForce GTX 1080, 3, 35, 41.2, 180.00, 139, 405, 301, 8192, 0'\nexit 14");
    monitor::Snapshot odd;
    monitor::read_nvidia(odd, lookup_in(bin.path()));
    EXPECT_TRUE(odd.errors.empty());
    expect_near(odd.fan_percent, 0, "fan");
}

TEST(Monitor, ParseNvidiaSmiLines) {
    struct Case {
        const char* line;
        std::string name;
        Opt usage, temp, fan;
    };
    // A line must have ten fields. With nine, the snapshot is left as it was, including the name,
    // because a shifted field could otherwise land in the wrong value. "[N/A]" empties only its
    // own field.
    const Case cases[] = {
        {"NVIDIA GeForce RTX 4090, 99, 71, 431.57, 450.00, 2745, 10501, 20121, 24564, 63", "NVIDIA GeForce RTX 4090", 99,
         71, 63},
        {"NVIDIA GeForce RTX 4090, [N/A], 71, [N/A], [N/A], 2745, 10501, 20121, 24564, [N/A]", "NVIDIA GeForce RTX 4090",
         std::nullopt, 71, std::nullopt},
        {" , 5, 40, 10, 20, 30, 40, 50, 60, 70", "detected name", 5, 40, 70},  // empty name keeps the detected one
        {"NVIDIA GeForce RTX 4090, 99, 71, 431.57, 450.00, 2745, 10501, 20121, 24564", "detected name", std::nullopt,
         std::nullopt, std::nullopt},  // nine fields: nothing changes
        {"", "detected name", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        monitor::Snapshot s;
        // Set beforehand, so that a name that was kept can be told from one that was overwritten.
        s.gpu_name = "detected name";
        monitor::parse_nvidia_smi(c.line, s);
        EXPECT_EQ(s.gpu_name, c.name) << c.line;
        expect_near(s.gpu_usage, c.usage, c.line);
        expect_near(s.gpu_temp, c.temp, c.line);
        expect_near(s.fan_percent, c.fan, c.line);
    }
}

TEST(Monitor, IntelClockFromI915OrXeFiles) {
    struct Case {
        const char* name;
        FileMap node_files;
        FileMap device_files;
        Opt clock;
    };
    // The files are tried in turn: gt_cur_freq_mhz, then the rps file, then the xe tile. A 0 means
    // idle and the search goes on, so 0 followed by 900 gives 900. If nothing but zeros turn up
    // the result is 0, and it is empty only when no file can be read.
    const Case cases[] = {
        {"i915 gt_cur_freq_mhz", {{"gt_cur_freq_mhz", "1300\n"}, {"gt/gt0/rps_cur_freq_mhz", "900\n"}}, {}, 1300},
        {"i915 idle falls through to rps", {{"gt_cur_freq_mhz", "0\n"}, {"gt/gt0/rps_cur_freq_mhz", "900\n"}}, {}, 900},
        {"xe tile frequency", {}, {{"tile0/gt0/freq0/cur_freq", "2050\n"}}, 2050},
        {"all idle gives the last value", {{"gt_cur_freq_mhz", "0\n"}}, {{"tile0/gt0/freq0/cur_freq", "0\n"}}, 0},
        {"nothing readable", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        FakeSysfs sys(tmp / "sys");
        sys.add_gpu({.card = "card0", .device_files = c.device_files, .node_files = c.node_files});
        // The proc folder does not exist here, so CPU and memory readings are missing, which must
        // not disturb the GPU clock.
        monitor::Monitor mon(Vendor::intel, "Intel Arc A770", sys.root().string(), (tmp / "proc").string(), no_programs());
        ASSERT_TRUE(mon.device) << c.name;
        expect_near(mon.sample().gpu_clock, c.clock, c.name);
    }
}

TEST(Monitor, IntelHwmonReadings) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    const auto device = sys.add_gpu({.card = "card0", .slot = "0000:03:00.0", .device = "0x56a0", .driver = "i915"});
    // Read as 47 degrees and 35.5 W; a fan standing still gives 0, not an empty value.
    sys.add_gpu_hwmon("0000:03:00.0", "hwmon5", {{"temp1_input", "47000"}, {"power1_input", "35500000"}, {"fan1_input", "0"}});
    monitor::Snapshot s;
    monitor::read_intel(device, s);
    expect_near(s.gpu_temp, 47, "temp");
    expect_near(s.gpu_power, 35.5, "power");
    expect_near(s.fan_rpm, 0, "fan");
    expect_near(s.gpu_usage, std::nullopt, "usage");
    expect_near(s.vram_total, std::nullopt, "vram");
}

TEST(Monitor, UnknownVendorGivesOnlyCpuAndMemory) {
    Machine m(amd_apu_with_card);
    monitor::Monitor mon(Vendor::unknown, "Unknown GPU", m.sys.root().string(), m.proc.root.string(), no_programs());
    const auto s = mon.sample();
    // Tests whether the optionals hold a value, so even a reading of 0 would fail here.
    EXPECT_FALSE(s.gpu_usage || s.gpu_temp || s.vram_total || s.gpu_clock);
    EXPECT_TRUE(s.ram_total && s.cpu_clock && s.cpu_temp);
    EXPECT_TRUE(s.errors.empty());
}

// The machine has only AMD cards, so a Monitor for Intel finds no device. That leaves the GPU
// values empty without an entry in errors.
TEST(Monitor, NoDeviceOfThePrimaryVendorIsNotAnError) {
    Machine m(amd_apu_with_card);
    monitor::Monitor mon(Vendor::intel, "Intel graphics", m.sys.root().string(), m.proc.root.string(), no_programs());
    EXPECT_FALSE(mon.device);
    const auto s = mon.sample();
    EXPECT_FALSE(s.gpu_clock);
    EXPECT_TRUE(s.errors.empty());
}

TEST(Monitor, UnexpectedGpuFailureIsReportedAndTheRestStillRead) {
    Machine m(intel_nvidia_laptop);
    // Stands for a failure nobody planned for. It has to come out of sample() as a text beginning
    // with "gpu: ", not as an exception, and must not stop the memory from being read.
    const kestrune::base::process::Lookup broken = [](std::string_view) -> std::optional<std::filesystem::path> {
        throw std::runtime_error("lookup failed");
    };
    monitor::Monitor mon(Vendor::nvidia, "NVIDIA", m.sys.root().string(), m.proc.root.string(), broken);
    const auto s = mon.sample();
    EXPECT_EQ(s.errors, std::vector<std::string>{"gpu: lookup failed"});
    EXPECT_TRUE(s.ram_total);
}

TEST(FindGpuDevice, MostMemoryWinsAndCardsWithoutMemoryInfoAreFound) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    // Neither Intel card gives a memory size, so they tie and the first one is taken.
    sys.add_gpu({.card = "card0", .slot = "0000:00:02.0", .vendor = "0x8086"});
    sys.add_gpu({.card = "card1", .slot = "0000:03:00.0", .vendor = "0x8086", .device = "0x56a0"});
    sys.add_gpu({.card = "card2", .slot = "0000:0e:00.0", .vendor = "0x1002", .vram = 536870912});
    // 8 GiB against the 512 MiB of card2. A node number above 9 is no obstacle here.
    sys.add_gpu({.card = "card10", .slot = "0000:0f:00.0", .vendor = "0x1002", .vram = 8589934592});
    // The connector's entry begins with the same name and must not be taken for a card.
    sys.add_connector("card10", "DP-1", "connected", "1920x1080\n");
    EXPECT_EQ(monitor::find_gpu_device(Vendor::intel, sys.root()), sys.drm() / "card0" / "device");  // equal: first
    EXPECT_EQ(monitor::find_gpu_device(Vendor::amd, sys.root()), sys.drm() / "card10" / "device");
    EXPECT_FALSE(monitor::find_gpu_device(Vendor::nvidia, sys.root()));
    EXPECT_FALSE(monitor::find_gpu_device(Vendor::amd, tmp / "nowhere"));
}

TEST(CpuUsage, CountersBetweenReads) {
    TempDir tmp;
    FakeProcfs proc(tmp / "proc");
    // Built before the stat file exists; the constructor must not depend on it.
    monitor::CpuUsage usage(proc.root);
    EXPECT_FALSE(usage.read());  // no stat file yet
    // The columns are user, nice, system, idle and iowait. This first reading has 1000 ticks, 800
    // of them idle or waiting, and serves only as the base for the next.
    proc.set_stat({100, 0, 100, 700, 100});
    EXPECT_FALSE(usage.read());  // first reading
    // With no new ticks there is nothing to divide by, so the result is empty and not 0.
    EXPECT_FALSE(usage.read());  // nothing changed
    // Idle grew by 60 and iowait by 40, which together match the 100 busy ticks.
    proc.set_stat({200, 0, 100, 760, 140});  // +100 busy, +100 idle/iowait
    expect_near(usage.read(), 50.0, "half busy");

    // The "cpu" line does count only as the first line of the file; here it is the second.
    write_file(proc.root / "stat", "intr 1 2 3\ncpu  1 2 3 4\n");
    EXPECT_FALSE(usage.read());  // aggregate line missing: counters kept
    proc.set_stat({300, 0, 100, 790, 140});  // +100 busy, +30 idle since the last good reading
    // 100 / 130 = 76.92. Had the bad file replaced the stored counters, the result would be a
    // different one.
    expect_near(usage.read(), 76.9, "rounded to one decimal");

    // Three counters are too few, as the idle column is missing.
    write_file(proc.root / "stat", "cpu  1 2 3\n");
    EXPECT_FALSE(usage.read());
    // One counter that is not a number spoils the whole line.
    write_file(proc.root / "stat", "cpu  400 0 100 x 140\n");
    EXPECT_FALSE(usage.read());
}

TEST(CpuUsage, FourCountersWithoutIowait) {
    TempDir tmp;
    FakeProcfs proc(tmp / "proc");
    monitor::CpuUsage usage(proc.root);
    write_file(proc.root / "stat", "cpu  10 0 10 80\n");
    EXPECT_FALSE(usage.read());
    // 100 new ticks, 80 of them idle, leave 20 percent busy; the missing fifth column counts as
    // nothing.
    write_file(proc.root / "stat", "cpu  20 0 20 160\n");
    expect_near(usage.read(), 20.0, "no iowait column");
}

TEST(CpuTemp, FirstCpuSensorDecides) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::string, FileMap>> sensors;  // hwmon, chip, files
        Opt temp;
    };
    // Chips that are not CPU sensors, such as nvme and acpitz, are passed over. The first CPU chip
    // in name order then settles the result, even if its temperature cannot be read: coretemp
    // without a file gives no value although k10temp would offer 50. Values are not rounded, so
    // 44303 stays 44.303.
    const Case cases[] = {
        {"k10temp", {{"hwmon0", "nvme", {{"temp1_input", "39850"}}}, {"hwmon2", "k10temp", {{"temp1_input", "48750"}}}}, 48.75},
        {"zenpower", {{"hwmon1", "zenpower", {{"temp1_input", "61000"}}}}, 61},
        {"cpu_thermal on a Raspberry Pi", {{"hwmon0", "cpu_thermal", {{"temp1_input", "44303"}}}}, 44.303},
        {"first cpu sensor unreadable: no fallback", {{"hwmon1", "coretemp", {}}, {"hwmon2", "k10temp", {{"temp1_input", "50000"}}}},
         std::nullopt},
        {"sorted as text: hwmon10 before hwmon2",
         {{"hwmon2", "coretemp", {{"temp1_input", "30000"}}}, {"hwmon10", "k10temp", {{"temp1_input", "40000"}}}}, 40},
        {"no cpu sensor", {{"hwmon0", "acpitz", {{"temp1_input", "27800"}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        FakeSysfs sys(tmp / "sys");
        for (const auto& [hwmon, chip, files] : c.sensors) sys.add_sensor(hwmon, chip, files);
        expect_near(monitor::read_cpu_temp(sys.root()), c.temp, c.name);
    }
    TempDir empty;
    EXPECT_FALSE(monitor::read_cpu_temp(empty / "sys"));
}

TEST(CpuClock, MeanOfAllProcessorsRoundedHalfToEven) {
    TempDir tmp;
    FakeProcfs proc(tmp / "proc");
    // Rounding halves upwards would give 2001 here; only the pair of this case and the next tells
    // the two rules apart.
    proc.set_cpuinfo({2000.0, 2001.0});
    expect_near(monitor::read_cpu_clock(proc.root), 2000, "2000.5 to even");
    proc.set_cpuinfo({2001.0, 2002.0});
    expect_near(monitor::read_cpu_clock(proc.root), 2002, "2001.5 to even");
    // The key is written "CPU MHz" instead of "cpu MHz". The BogoMIPS line must stay out of the
    // mean, which would otherwise be 954.
    write_file(proc.root / "cpuinfo", "processor\t: 0\nBogoMIPS\t: 108.00\nCPU MHz\t\t: 1800.000\n");
    expect_near(monitor::read_cpu_clock(proc.root), 1800, "case ignored");
    // Without a clock line there is no mean to take, so the result is empty.
    write_file(proc.root / "cpuinfo", "processor\t: 0\nmodel name\t: ARMv8\n");
    EXPECT_FALSE(monitor::read_cpu_clock(proc.root));
    EXPECT_FALSE(monitor::read_cpu_clock(tmp / "nowhere"));
}

TEST(Ram, UsedNeedsMemAvailable) {
    TempDir tmp;
    FakeProcfs proc(tmp / "proc");
    // In KiB: 16384000 - 4096000 = 12288000, which is 12000 MiB.
    proc.set_meminfo(16384000, 4096000);
    auto [used, total] = monitor::read_ram(proc.root);
    expect_near(used, 12000, "used");
    expect_near(total, 16000, "total");

    proc.set_meminfo(16384000, std::nullopt);
    // Assigns over the earlier pair, so a leftover 12000 would show if the empty value were not
    // passed on.
    std::tie(used, total) = monitor::read_ram(proc.root);
    expect_near(used, std::nullopt, "used without MemAvailable");
    expect_near(total, 16000, "total without MemAvailable");

    std::tie(used, total) = monitor::read_ram(tmp / "nowhere");
    EXPECT_FALSE(used || total);
}

TEST(FileReaders, TextAndNumbers) {
    TempDir tmp;
    struct Case {
        const char* text;
        Opt number;
    };
    // The whole text has to be one finite decimal number. Spaces around it, a sign and an exponent
    // are fine; a unit, "nan", "inf" and hexadecimal are refused.
    const Case cases[] = {{"42\n", 42}, {"  -3.5 ", -3.5}, {"+7", 7}, {"1e3", 1000}, {"", std::nullopt},
                          {"12 kB", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt}};
    for (const auto& c : cases) {
        const auto path = write_file(tmp / "value", c.text);
        expect_near(monitor::read_number(path), c.number, c.text);
    }
    write_file(tmp / "value", "250000000\n");
    // The second argument is a factor: 250000000 * 1e-6 = 250, as for a value in microwatts.
    expect_near(monitor::read_number(tmp / "value", 1e-6), 250, "scaled");
    EXPECT_EQ(kestrune::base::files::read_trimmed(tmp / "value"), "250000000");
    EXPECT_FALSE(kestrune::base::files::read_trimmed(tmp / "missing"));
    EXPECT_FALSE(monitor::read_number(tmp / "missing"));
}

}  // namespace test_monitor
