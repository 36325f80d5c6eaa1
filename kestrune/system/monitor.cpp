/*
 * Collects readings from sysfs, procfs and nvidia-smi into one Snapshot. The Monitor constructor
 * locates the card's device folder, and sample() then runs the reader for the card's vendor,
 * followed by the CPU and memory readers. The readers turn text into numbers through
 * parse_number(), where a failure is an empty optional, so one unreadable file costs one value and
 * not the whole sample. The CPU counters in CpuUsage carry over between samples, so the time
 * between two sample() calls is the span the CPU percentage covers.
 */
#include "kestrune/system/monitor.h"

#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>

namespace kestrune::system::monitor {

namespace {

using base::text::trim;
using base::text::lower;
using base::text::split_lines;

using namespace std::chrono_literals;

constexpr double BYTES_TO_MIB = 1.0 / 1048576.0;
constexpr double MILLI = 0.001;        // millidegrees to °C
constexpr double MICRO = 1e-06;        // microwatts to W, Hz to MHz
constexpr auto NVIDIA_SMI_TIME_LIMIT = 3s;

using gpu_detect::Vendor;

// The keys are in lower case because find_gpu_device() lowers the text of the vendor file before
// looking it up.
const std::map<std::string, Vendor, std::less<>> VENDOR_IDS = {
    {"0x1002", Vendor::amd}, {"0x10de", Vendor::nvidia}, {"0x8086", Vendor::intel}};

// A trimmed decimal number with an optional sign; infinities and NaN do not count.
std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be consumed, so "12 MB" is refused instead of being read as 12.
    // from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Halves go to the even neighbour, as the default floating-point rounding mode does.
double round_half_even(double value) { return std::nearbyint(value); }

// Takes the smallest path in text order, so the choice does not depend on the order in which the
// folder is listed; hwmon10 comes before hwmon2.
std::optional<fs::path> first_hwmon(const fs::path& device) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing folder or a failed step sets `ec` and ends the loop without throwing; what was
    // found until then is kept.
    for (fs::directory_iterator it(device / "hwmon", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("hwmon", 0) == 0) found.push_back(it->path());
    }
    if (found.empty()) return std::nullopt;
    return *std::min_element(found.begin(), found.end());
}

}  // namespace

// The scale is applied after parsing: a file holding "45000" read with MILLI gives 45 °C.
std::optional<double> read_number(const fs::path& path, double scale) {
    const auto text = base::files::read_trimmed(path);
    if (!text) return std::nullopt;
    const auto value = parse_number(*text);
    if (!value) return std::nullopt;
    return *value * scale;
}

std::optional<fs::path> find_gpu_device(Vendor vendor, const fs::path& sys_root) {
    const fs::path drm = sys_root / "class" / "drm";
    if (!base::files::exists(drm)) return std::nullopt;
    std::optional<fs::path> best;
    // Starts below zero so that a card without a mem_info_vram_total file, which counts as 0, can
    // still be chosen. The comparison below is strict, so among equals the first name in sorted
    // order stays.
    double best_vram = -1;
    for (const auto& name : base::files::sorted_names(drm)) {
        // Accepts "card0" but not "renderD128". The size test comes first so that name[4] exists.
        if (name.size() < 5 || name.compare(0, 4, "card") != 0 || !base::text::is_digit(name[4]) ||
            name.find('-') != std::string::npos) {
            continue;  // connector entries such as card1-DP-1
        }
        const fs::path device = drm / name / "device";
        const auto id = base::files::read_trimmed(device / "vendor");
        // An unreadable vendor file ends up like an unknown id: both give end(), which has to be
        // ruled out before known->second is read.
        const auto known = id ? VENDOR_IDS.find(lower(*id)) : VENDOR_IDS.end();
        if (known == VENDOR_IDS.end() || known->second != vendor) continue;
        const double vram = read_number(device / "mem_info_vram_total").value_or(0);
        if (vram > best_vram) {
            best = device;
            best_vram = vram;
        }
    }
    return best;
}

// Usage and video memory come from the device folder, the other values from its hwmon folder.
// Without a hwmon folder the first three are kept and the rest stay absent.
void read_amd(const fs::path& device, Snapshot& s) {
    s.gpu_usage = read_number(device / "gpu_busy_percent");
    s.vram_used = read_number(device / "mem_info_vram_used", BYTES_TO_MIB);
    s.vram_total = read_number(device / "mem_info_vram_total", BYTES_TO_MIB);

    const auto hwmon = first_hwmon(device);
    if (!hwmon) return;
    for (int i = 1; i <= 3; ++i) {
        const std::string temp = "temp" + std::to_string(i);
        const auto value = read_number(*hwmon / (temp + "_input"), MILLI);
        if (!value) continue;
        const std::string label = lower(base::files::read_trimmed(*hwmon / (temp + "_label")).value_or(""));
        // A sensor without a label counts as the edge one, and the first such reading is kept.
        // With temp1 unlabelled and temp2 labelled "junction", temp1 becomes gpu_temp and temp2
        // gpu_hotspot; other labels are passed over.
        if ((label == "edge" || label.empty()) && !s.gpu_temp) s.gpu_temp = value;
        if (label == "junction") s.gpu_hotspot = value;
    }
    // Some boards report only the instantaneous power, leaving the average at 0.
    s.gpu_power = read_number(*hwmon / "power1_average", MICRO);
    if (!s.gpu_power || *s.gpu_power == 0) s.gpu_power = read_number(*hwmon / "power1_input", MICRO);
    s.gpu_power_cap = read_number(*hwmon / "power1_cap", MICRO);
    s.gpu_clock = read_number(*hwmon / "freq1_input", MICRO);
    s.mem_clock = read_number(*hwmon / "freq2_input", MICRO);
    s.fan_rpm = read_number(*hwmon / "fan1_input");
    // pwm1 is on a scale of 0 to 255, so 128 gives 50.2, rounded to 50 percent.
    if (const auto pwm = read_number(*hwmon / "pwm1")) s.fan_percent = round_half_even(*pwm / 255.0 * 100.0);
}

void read_intel(const fs::path& device, Snapshot& s) {
    // i915 keeps the current frequency beside the DRM node (two layouts), xe in its tile folders.
    const fs::path card = device.parent_path();
    const fs::path clocks[] = {card / "gt_cur_freq_mhz", card / "gt" / "gt0" / "rps_cur_freq_mhz",
                               device / "tile0" / "gt0" / "freq0" / "cur_freq"};
    // The first non-zero frequency ends the search. When there is none, the result of the last
    // path stands, so an earlier 0 can turn into an absent value.
    for (const auto& path : clocks) {
        s.gpu_clock = read_number(path);
        if (s.gpu_clock && *s.gpu_clock != 0) break;
    }
    const auto hwmon = first_hwmon(device);
    if (!hwmon) return;
    s.gpu_temp = read_number(*hwmon / "temp1_input", MILLI);
    s.gpu_power = read_number(*hwmon / "power1_input", MICRO);
    s.fan_rpm = read_number(*hwmon / "fan1_input");
}

void read_nvidia(Snapshot& s, const base::process::Lookup& which) {
    const auto program = which("nvidia-smi");
    if (!program) {
        s.errors.emplace_back("nvidia-smi not found");
        return;
    }
    // Without header and units, parse_nvidia_smi() can go by position and read bare numbers. The
    // call blocks until the program ends or the time limit passes, and sample() waits with it.
    const auto result = base::process::run(
        {program->string(), "--query-gpu=" + base::text::join(NVIDIA_QUERY_FIELDS, ","), "--format=csv,noheader,nounits"},
        NVIDIA_SMI_TIME_LIMIT);
    if (!result.started) {
        s.errors.emplace_back("nvidia-smi could not be started");
        return;
    }
    if (result.timed_out) {
        s.errors.emplace_back("nvidia-smi did not answer within 3 seconds");
        return;
    }
    // nvidia-smi prints one line per card; the readings are those of the card it lists first.
    const auto lines = split_lines(trim(result.out));
    if (!lines.empty()) parse_nvidia_smi(lines.front(), s);
}

void parse_nvidia_smi(std::string_view line, Snapshot& s) {
    std::vector<std::string_view> parts;
    // Empty fields are kept, because dropping one would move the later values into the wrong
    // places.
    while (true) {
        const size_t comma = line.find(',');
        parts.push_back(trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    if (parts.size() < NVIDIA_QUERY_FIELDS.size()) return;
    // An empty name leaves the one that sample() has already set.
    if (!parts[0].empty()) s.gpu_name = std::string(parts[0]);
    // nvidia-smi prints "[N/A]" for values a card does not report.
    std::optional<double>* fields[] = {&s.gpu_usage, &s.gpu_temp,  &s.gpu_power, &s.gpu_power_cap, &s.gpu_clock,
                                       &s.mem_clock, &s.vram_used, &s.vram_total, &s.fan_percent};
    // parts[0] is the name, so fields[i] takes parts[i + 1], and the array has to follow
    // NVIDIA_QUERY_FIELDS from its second entry on. A line starting "Card, 35, 61" gives a usage
    // of 35 and a temperature of 61; text that is not a number clears its field.
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = parse_number(parts[i + 1]);
}

CpuUsage::CpuUsage(fs::path proc_root) : proc_root_(std::move(proc_root)) {}

// The counters add up from boot, so usage comes from the difference between two reads. If idle
// goes from 800 to 860 and the total from 1000 to 1100, then 60 of 100 ticks were idle and the
// result is 40.0.
std::optional<double> CpuUsage::read() {
    const auto stat = base::files::read_file(proc_root_ / "stat");
    if (!stat) return std::nullopt;
    const std::string_view first = std::string_view(*stat).substr(0, stat->find('\n'));
    // The space after "cpu" singles out the line for all processors together; "cpu0" fails the
    // test.
    if (first.rfind("cpu ", 0) != 0) return std::nullopt;
    std::vector<double> values;
    for (std::string_view word : base::text::words(first.substr(4))) {
        const auto value = parse_number(word);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    // Idle is the fourth value, so fewer are of no use. The fifth, iowait, is added where present,
    // as the processor is not busy during it.
    if (values.size() < 4) return std::nullopt;
    const double idle = values[3] + (values.size() > 4 ? values[4] : 0);  // idle + iowait
    double total = 0;
    for (double value : values) total += value;

    // The new pair is stored before the checks, so the first call, which returns nothing, still
    // sets the starting point for the next. Equal totals are turned away because they would divide
    // by zero.
    const auto previous = std::exchange(last_, std::pair{idle, total});
    if (!previous || total == previous->second) return std::nullopt;
    const double busy = 100.0 * (1.0 - (idle - previous->first) / (total - previous->second));
    return round_half_even(busy * 10.0) / 10.0;
}

// The first chip with one of these names decides: if its temp1_input cannot be read the result is
// absent, and later hwmon folders are not tried.
std::optional<double> read_cpu_temp(const fs::path& sys_root) {
    const fs::path hwmon = sys_root / "class" / "hwmon";
    for (const auto& name : base::files::sorted_names(hwmon)) {
        if (name.rfind("hwmon", 0) != 0) continue;
        const std::string chip = base::files::read_trimmed(hwmon / name / "name").value_or("");
        if (chip == "k10temp" || chip == "zenpower" || chip == "coretemp" || chip == "cpu_thermal") {
            return read_number(hwmon / name / "temp1_input", MILLI);
        }
    }
    return std::nullopt;
}

// Averages the clocks listed and rounds to whole MHz: 3000 and 4001 average 3500.5, which becomes
// 3500. A line without a valid number is left out of both the sum and the count.
std::optional<double> read_cpu_clock(const fs::path& proc_root) {
    const auto cpuinfo = base::files::read_file(proc_root / "cpuinfo");
    if (!cpuinfo) return std::nullopt;
    double sum = 0;
    int count = 0;
    for (std::string_view line : split_lines(*cpuinfo)) {
        if (lower(line.substr(0, 7)) != "cpu mhz") continue;
        const size_t colon = line.find(':');
        const auto mhz = colon == std::string_view::npos ? std::nullopt : parse_number(line.substr(colon + 1));
        if (!mhz) continue;
        sum += *mhz;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return round_half_even(sum / count);
}

// Used memory is the total minus MemAvailable, so cache the kernel can reclaim does not count as
// used. A total of 16777216 kB with 4194304 kB available gives 12288 and 16384 MiB. Without
// MemAvailable the total alone is returned.
std::pair<std::optional<double>, std::optional<double>> read_ram(const fs::path& proc_root) {
    const auto meminfo = base::files::read_file(proc_root / "meminfo");
    if (!meminfo) return {};
    std::optional<double> total, available;
    for (std::string_view line : split_lines(*meminfo)) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto words = base::text::words(line.substr(colon + 1));
        const auto kib = words.empty() ? std::nullopt : parse_number(words.front());
        if (!kib) continue;
        const std::string_view key = line.substr(0, colon);
        if (key == "MemTotal") total = *kib / 1024.0;
        if (key == "MemAvailable") available = *kib / 1024.0;
    }
    if (total && available) return {*total - *available, total};
    return {std::nullopt, total};
}

// cpu_usage_ is built from the member proc_root, not from the parameter that was moved away. This
// relies on proc_root being declared before cpu_usage_ in the class, since members are initialised
// in that order.
Monitor::Monitor(Vendor vendor_, std::string gpu_name_, std::string sys_root_, std::string proc_root_,
                 base::process::Lookup which)
    : vendor(vendor_),
      gpu_name(std::move(gpu_name_)),
      sys_root(std::move(sys_root_)),
      proc_root(std::move(proc_root_)),
      which_(std::move(which)),
      cpu_usage_(proc_root) {
    // NVIDIA cards are read through nvidia-smi and need no folder. If the search finds nothing,
    // sample() skips the GPU reader and its values stay absent.
    if (vendor == Vendor::amd || vendor == Vendor::intel) device = find_gpu_device(vendor, sys_root);
}

Snapshot Monitor::sample() {
    Snapshot s;
    s.gpu_name = gpu_name;
    s.gpu_vendor = vendor;
    // An exception from a GPU reader becomes an entry in `errors`; values filled in before it are
    // kept, and the CPU and memory readers below still run.
    try {
        if (vendor == Vendor::amd && device) {
            read_amd(*device, s);
        } else if (vendor == Vendor::nvidia) {
            read_nvidia(s, which_);
        } else if (vendor == Vendor::intel && device) {
            read_intel(*device, s);
        }
    } catch (const std::exception& error) {
        s.errors.push_back(std::string("gpu: ") + error.what());
    }
    s.cpu_usage = cpu_usage_.read();
    s.cpu_temp = read_cpu_temp(sys_root);
    s.cpu_clock = read_cpu_clock(proc_root);
    std::tie(s.ram_used, s.ram_total) = read_ram(proc_root);
    return s;
}

}  // namespace kestrune::system::monitor
