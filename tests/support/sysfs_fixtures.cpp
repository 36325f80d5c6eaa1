/*
 * Writes small copies of /sys and /proc as ordinary files and links, so that hardware detection
 * can be tested without the hardware. FakeSysfs keeps the device files under devices/ and links to
 * them from class/ and bus/, as the kernel does; its methods add to one tree, and a card must be
 * there before its connectors. FakeProcfs writes one whole file per call. Two ready-made machines
 * are put together from these methods, and the last functions make small scripts and the lookups
 * that find them.
 */
#include "support/sysfs_fixtures.h"

#include "support/temp_dir.h"

#include "kestrune/base/diag.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// Pads an id to the eight upper-case digits of a modalias: "0x10de" becomes "000010DE". std::min
// keeps the subtraction from wrapping round for a longer id, which is returned unpadded and uncut.
std::string upper_hex8(std::string id) {
    if (id.rfind("0x", 0) == 0) id.erase(0, 2);
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::string(8 - std::min<size_t>(8, id.size()), '0') + id;
}

// `target` is stored as text and counts from the folder that holds `at`, not from the working
// directory. Making a link that already exists throws.
void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_directory_symlink(target, at);
}

void write_files(const fs::path& dir, const FileMap& files) {
    for (const auto& [rel, text] : files) write_file(dir / rel, text);
}

// hwmon/<hwmon> in the folder `device` (relative to the root), with its name file and
// `files`, linked from class/hwmon as the kernel does.
fs::path add_hwmon(const fs::path& root, const std::string& device, const std::string& hwmon, const std::string& name,
                   const FileMap& files) {
    const fs::path dir = root / device / "hwmon" / hwmon;
    write_file(dir / "name", name + "\n");
    write_files(dir, files);
    // Two steps up from class/hwmon is the root: hwmon2 of k10temp points to
    // ../../devices/platform/k10temp.0/hwmon/hwmon2.
    link("../../" + device + "/hwmon/" + hwmon, root / "class" / "hwmon" / hwmon);
    return dir;
}

}  // namespace

FakeSysfs::FakeSysfs(fs::path root) : root_(std::move(root)) {
    fs::create_directories(drm());
    fs::create_directories(root_ / "class" / "hwmon");
    write_file(drm() / "version", "drm 1.1.0 20060810\n");
}

fs::path FakeSysfs::pci_device(const std::string& slot) const { return root_ / "devices" / "pci0000:00" / slot; }

// Puts a device on the PCI bus alone, with no driver link and no DRM node, so a reader that goes
// through class/drm does not meet it.
void FakeSysfs::add_pci_device(const FakeGpu& gpu) {
    const fs::path dev = pci_device(gpu.slot);
    write_file(dev / "vendor", gpu.vendor + "\n");
    write_file(dev / "device", gpu.device + "\n");
    write_file(dev / "class", "0x030000\n");
    fs::create_directories(pci_devices());
    link("../../../devices/pci0000:00/" + gpu.slot, pci_devices() / gpu.slot);
}

// Fills the PCI device folder, then adds the card node and a render node that link to it. The path
// returned goes through class/drm, the way a reader would come. The caller's own files are written
// after the standard ones, so they win where names clash.
fs::path FakeSysfs::add_gpu(const FakeGpu& gpu) {
    const fs::path dev = pci_device(gpu.slot);
    write_file(dev / "vendor", gpu.vendor + "\n");
    write_file(dev / "device", gpu.device + "\n");
    write_file(dev / "class", "0x030000\n");
    write_file(dev / "boot_vga", gpu.boot_vga ? "1\n" : "0\n");
    // Without a given modalias one is made from the ids: 0x10de and 0x25a2 start it as
    // pci:v000010DEd000025A2. Its bc03sc00i00 spells the same class as the class file above, so
    // the two must change together.
    write_file(dev / "modalias", gpu.modalias.value_or("pci:v" + upper_hex8(gpu.vendor) + "d" + upper_hex8(gpu.device) +
                                                       "sv000017AAsd000022E6bc03sc00i00") + "\n");
    if (gpu.product_name) write_file(dev / "product_name", *gpu.product_name + "\n");
    if (gpu.label) write_file(dev / "label", *gpu.label + "\n");
    if (gpu.vram) write_file(dev / "mem_info_vram_total", std::to_string(*gpu.vram) + "\n");
    write_files(dev, gpu.device_files);
    if (!gpu.driver.empty()) {
        fs::create_directories(root_ / "bus" / "pci" / "drivers" / gpu.driver);
        // A second card node on the same slot finds the link already made, and making it again
        // would throw. With an empty driver name there is no link, as for a device that no driver
        // has claimed.
        if (!fs::is_symlink(dev / "driver")) link("../../../bus/pci/drivers/" + gpu.driver, dev / "driver");
    }
    add_node(gpu.card, gpu.slot);
    write_files(drm() / gpu.card, gpu.node_files);

    // Render nodes are numbered in the order the cards are added, whatever number the card itself
    // has.
    const std::string render = "renderD" + std::to_string(next_render_++);
    fs::create_directories(dev / "drm" / render);
    link("../../devices/pci0000:00/" + gpu.slot + "/drm/" + render, drm() / render);
    return drm() / gpu.card / "device";
}

void FakeSysfs::add_node(const std::string& card, const std::string& slot) {
    const fs::path node = pci_device(slot) / "drm" / card;
    fs::create_directories(node);
    write_file(node / "dev", "226:0\n");
    // Three steps up from <slot>/drm/<card> is pci0000:00, and the slot's name then leads back
    // down to the device folder.
    link("../../../" + slot, node / "device");
    link("../../devices/pci0000:00/" + slot + "/drm/" + card, drm() / card);
}

void FakeSysfs::add_connector(const std::string& card, const std::string& connector, std::string_view status,
                              std::string_view modes) {
    // canonical follows the class/drm link to the node under devices/, and throws if the card has
    // not been added yet.
    const fs::path node = fs::canonical(drm() / card) / (card + "-" + connector);
    write_file(node / "status", std::string(status) + "\n");
    write_file(node / "enabled", status == "connected" ? "enabled\n" : "disabled\n");
    write_file(node / "modes", modes);
    // Keeps the link relative, like the others: card0-eDP-1 points to
    // ../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1.
    const fs::path rel = fs::relative(node, drm());
    link(rel, drm() / (card + "-" + connector));
}

fs::path FakeSysfs::add_gpu_hwmon(const std::string& slot, const std::string& hwmon, const FileMap& files) {
    return add_hwmon(root_, "devices/pci0000:00/" + slot, hwmon, "amdgpu", files);
}

// The device folder takes the sensor's name, so two sensors of one name share it and need
// different hwmon numbers.
fs::path FakeSysfs::add_sensor(const std::string& hwmon, const std::string& name, const FileMap& files) {
    return add_hwmon(root_, "devices/platform/" + name + ".0", hwmon, name, files);
}

FakeSysfs intel_nvidia_laptop(const fs::path& root) {
    FakeSysfs sys(root);
    sys.add_gpu({.card = "card0",
                 .slot = "0000:00:02.0",
                 .vendor = "0x8086",
                 .device = "0x46a6",
                 .driver = "i915",
                 .boot_vga = true,
                 .node_files = {{"gt_cur_freq_mhz", "1300\n"}, {"gt_max_freq_mhz", "1400\n"}}});
    // This card gets no memory, load or sensor files, so sysfs tells only its ids, driver and
    // nodes.
    sys.add_gpu({.card = "card1",
                 .slot = "0000:01:00.0",
                 .vendor = "0x10de",
                 .device = "0x25a2",
                 .driver = "nvidia"});
    sys.add_connector("card0", "eDP-1", "connected", "1920x1200\n1920x1080\n1600x1200\n1280x800\n");
    sys.add_connector("card0", "HDMI-A-1", "disconnected", "");
    // hwmon gives temperatures in thousandths of a degree: 52000 is 52 °C.
    sys.add_sensor("hwmon3", "coretemp", {{"temp1_input", "52000\n"}, {"temp1_label", "Package id 0\n"}});
    sys.add_sensor("hwmon1", "acpitz", {{"temp1_input", "27800\n"}});
    return sys;
}

// Card numbers and slots run in opposite order here: card0, the boot card, sits at 0e:00.0 and
// card1 at 03:00.0. Code that sorts by slot therefore gets another first card than code that sorts
// by name.
FakeSysfs amd_apu_with_card(const fs::path& root) {
    FakeSysfs sys(root);
    sys.add_gpu({.card = "card0",
                 .slot = "0000:0e:00.0",
                 .vendor = "0x1002",
                 .device = "0x1681",
                 .driver = "amdgpu",
                 .boot_vga = true,
                 .vram = 536870912,
                 .device_files = {{"gpu_busy_percent", "3\n"}, {"mem_info_vram_used", "104857600\n"}}});
    // Memory is in bytes: 25753026560 is 24560 MiB, of which 8589934592, or 8 GiB, are in use.
    sys.add_gpu({.card = "card1",
                 .slot = "0000:03:00.0",
                 .vendor = "0x1002",
                 .device = "0x744c",
                 .driver = "amdgpu",
                 .product_name = "AMD Radeon RX 7900 XTX",
                 .vram = 25753026560,
                 .device_files = {{"gpu_busy_percent", "97\n"}, {"mem_info_vram_used", "8589934592\n"}}});
    // Power is in microwatts and frequency in hertz: 312000000 is 312 W under a cap of 339 W, and
    // 2482000000 is 2482 MHz. The average reads 0 while the input has the real draw, so a reader
    // content with the first file would report no power.
    sys.add_gpu_hwmon("0000:03:00.0", "hwmon4",
                      {{"temp1_label", "edge\n"},
                       {"temp1_input", "61000\n"},
                       {"temp2_label", "junction\n"},
                       {"temp2_input", "78000\n"},
                       {"temp3_label", "mem\n"},
                       {"temp3_input", "70000\n"},
                       {"power1_average", "0\n"},
                       {"power1_input", "312000000\n"},
                       {"power1_cap", "339000000\n"},
                       {"freq1_input", "2482000000\n"},
                       {"freq2_input", "1249000000\n"},
                       {"fan1_input", "1650\n"},
                       {"pwm1", "128\n"}});
    // The kernel lists one line per mode without its refresh rate, so 1920x1080 can come twice,
    // and the interlaced one ends in i.
    sys.add_connector("card1", "DP-1", "connected", "2560x1440\n1920x1080\n1920x1080i\n1920x1080\n");
    sys.add_connector("card1", "DP-2", "connected", "3440x1440\n2560x1440\n");
    sys.add_sensor("hwmon2", "k10temp", {{"temp1_input", "48750\n"}, {"temp1_label", "Tctl\n"}});
    sys.add_sensor("hwmon0", "nvme", {{"temp1_input", "39850\n"}});
    return sys;
}

FakeProcfs::FakeProcfs(fs::path root_) : root(std::move(root_)) { fs::create_directories(root); }

void FakeProcfs::set_stat(const std::vector<std::uint64_t>& counters) {
    std::ostringstream out;
    // Each counter brings its own space, so the total line has two after "cpu", as in the real
    // file. A reader that splits at single spaces would get an empty field first.
    out << "cpu ";
    for (auto value : counters) out << ' ' << value;
    out << '\n';
    for (int cpu = 0; cpu < 2; ++cpu) {
        out << "cpu" << cpu;
        // Two processors share the total evenly. The division drops the remainder, so 101 becomes
        // 50 and 50, one less than the total line says.
        for (auto value : counters) out << ' ' << value / 2;
        out << '\n';
    }
    out << "intr 1234 0 0\nctxt 56789\nbtime 1700000000\nprocesses 4242\nprocs_running 2\nprocs_blocked 0\n";
    write_file(root / "stat", out.str());
}

// Writes one block per entry of `mhz`, and an empty file for an empty list. The stream prints six
// significant digits, so 3792.874 comes out as 3792.87.
void FakeProcfs::set_cpuinfo(const std::vector<double>& mhz, std::string_view model) {
    std::ostringstream out;
    for (size_t i = 0; i < mhz.size(); ++i) {
        out << "processor\t: " << i << "\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 116\n"
            << "model name\t: " << model << "\nstepping\t: 1\ncpu MHz\t\t: " << mhz[i]
            << "\ncache size\t: 1024 KB\nflags\t\t: fpu vme de pse\n\n";
    }
    write_file(root / "cpuinfo", out.str());
}

// A value that is absent leaves its whole line out, which differs from a line that says 0.
void FakeProcfs::set_meminfo(std::optional<std::uint64_t> total_kb, std::optional<std::uint64_t> available_kb) {
    std::ostringstream out;
    if (total_kb) out << "MemTotal:       " << *total_kb << " kB\n";
    out << "MemFree:         1048576 kB\n";
    if (available_kb) out << "MemAvailable:   " << *available_kb << " kB\n";
    out << "Buffers:          123456 kB\nHugePages_Total:       0\nHugepagesize:       2048 kB\n";
    write_file(root / "meminfo", out.str());
}

fs::path write_script(const fs::path& dir, const std::string& name, std::string_view body) {
    const fs::path path = write_file(dir / name, "#!/bin/sh\n" + std::string(body) + "\n");
    // Sets the mode to 0744: the script can be started only with the owner's execute bit set.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return path;
}

fs::path tool_layers(const fs::path& bin) { return bin / "layers"; }

fs::path fake_tool(const fs::path& bin, const std::string& name) {
    // mangohud also gets a layer file, in the folder that ServiceHome gives the service as its
    // layer folder.
    if (name == "mangohud") write_file(tool_layers(bin) / "MangoHud.json", "{}");
    return write_script(bin, name, "exit 0");
}

// Looks in the folder at each call, so a program written after the lookup was made is still found.
// Any regular file counts, executable or not. With the error code, a missing folder means "not
// found" instead of an exception.
kestrune::base::process::Lookup lookup_in(const fs::path& dir) {
    return [dir](std::string_view program) -> std::optional<fs::path> {
        const fs::path path = dir / program;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) return path;
        return std::nullopt;
    };
}

kestrune::base::process::Lookup no_programs() {
    return [](std::string_view) -> std::optional<fs::path> { return std::nullopt; };
}

}  // namespace testing_support
