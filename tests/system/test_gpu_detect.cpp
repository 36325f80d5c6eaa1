/*
 * Checks how graphics cards are found, named and ranked. Most tests build a fake sysfs tree in a
 * temporary folder and pass its DRM folder to detect_gpu, which settles on one primary GPU and
 * writes a diagnostic line, or to detect_gpus, which returns the list of cards ordered by score.
 * Names come from a pci.ids database, from files of the device or from generic fallbacks, and
 * lspci is replaced by small scripts. Tests that need the host's own pci.ids are skipped where
 * there is none; the rest bring their own data.
 */
#include "kestrune/system/gpu_detect.h"
#include "kestrune/base/files.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_gpu_detect {

using namespace testing_support;
namespace gpu = kestrune::system::gpu_detect;
using gpu::Vendor;

namespace {

// A small pci.ids with the shapes the real one has: comments, subsystem lines, a device
// without a marketing name, one whose name already carries the vendor word, and the
// class section at the end.
constexpr std::string_view SMALL_PCI_IDS =
    "#\n# List of PCI ID's\n#\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t744c  Navi 31 [Radeon RX 7900 XT/7900 XTX]\n"
    "\t\t1002 0e3b  Radeon RX 7900 GRE\n"
    "\t1681  Rembrandt [Radeon 680M]\n"
    "10de  NVIDIA Corporation\n"
    "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
    "\t20b0  GA100 NVIDIA A100 SXM4 40GB\n"
    "\t1db6  GV100GL [NVIDIA Tesla V100 PCIe 32GB]\n"
    "\t\t10de 25a2  Wrong: subsystem line\n"
    "1af4  Red Hat, Inc.\n"
    "\t1050  Virtio 1.0 GPU\n"
    "8086  Intel Corporation\n"
    "\t56a0  DG2 [Arc A770]\n"
    "\t46a6  Alder Lake-P Integrated Graphics Controller\n"
    "\tffff  Bad \xff bytes\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

// One readable path is enough. Tests that compare names from the host's database call this first
// and skip on false, since without the database the names would be different ones.
bool real_pci_ids_present() {
    for (const auto& path : gpu::PCI_IDS_PATHS) {
        if (kestrune::base::files::read_file(path)) return true;
    }
    return false;
}

// Keeps the order of the cards, so that one comparison checks both which cards were found and how
// they were sorted.
std::vector<std::string> card_names(const std::vector<gpu::GpuCard>& cards) {
    std::vector<std::string> names;
    for (const auto& card : cards) names.push_back(card.card);
    return names;
}

// What detection finds on one of the fake machines: the primary GPU (with the diagnostic
// lines it wrote) and every card.
struct Detected {
    gpu::GpuInfo primary;
    std::vector<std::string> diag;
    std::vector<gpu::GpuCard> cards;
};

// Builds the machine in a folder that is gone when this returns, so callers get only results and
// must not go back to the files. The same tree serves both detection calls.
Detected detect_on(FakeSysfs (*machine)(const fs::path&)) {
    TempDir tmp;
    const FakeSysfs sys = machine(tmp / "sys");
    Detected found;
    DiagCapture diag;
    // The lookup finds no programs, so the result cannot come from an lspci on the host. The lines
    // are copied before detect_gpus runs, which leaves in diag only what detect_gpu wrote.
    found.primary = gpu::detect_gpu(sys.drm(), no_programs());
    found.diag = diag.lines();
    found.cards = gpu::detect_gpus(sys.drm());
    return found;
}

}  // namespace

TEST(PciIds, RealDatabaseNamesCardsOfEachVendor) {
    if (!real_pci_ids_present()) GTEST_SKIP() << "no pci.ids installed";
    struct Case {
        const char* vendor;
        const char* device;
        const char* name;
    };
    // Ids are accepted with or without "0x" and in either letter case, as the rows mix the forms.
    // Where the database has a name in brackets, that part is used and the chip name before it is
    // dropped.
    const Case cases[] = {
        {"10de", "1c82", "NVIDIA GeForce GTX 1050 Ti"},
        {"0x10DE", "0x2204", "NVIDIA GeForce RTX 3090"},
        {"10de", "25a2", "NVIDIA GeForce RTX 3050 Mobile"},
        {"1002", "744c", "AMD Radeon RX 7900 XT/7900 XTX"},
        {"0x1002", "0x1681", "AMD Radeon 680M"},
        {"1002", "15bf", "AMD Phoenix1"},  // no marketing name in brackets
        {"8086", "56a0", "Intel Arc A770"},  // the same device id exists under another vendor
        {"8086", "a7a0", "Intel Iris Xe Graphics"},
        {"8086", "46a6", "Intel Alder Lake-P Integrated Graphics Controller"},
    };
    for (const auto& c : cases) {
        // A missing name becomes "<absent>", which no row expects, so it fails with a readable
        // message.
        EXPECT_EQ(gpu::pci_ids_name(c.vendor, c.device).value_or("<absent>"), c.name) << c.vendor << ":" << c.device;
    }
    // Known vendor, unknown device.
    EXPECT_FALSE(gpu::pci_ids_name("10de", "fffe"));
    // 1c82 exists under 10de, but a device only counts inside the block of its own vendor.
    EXPECT_FALSE(gpu::pci_ids_name("abcd", "1c82"));
}

// The same lookup on SMALL_PCI_IDS, where the outcome does not depend on the host's database.
TEST(PciIds, SmallDatabaseEdges) {
    TempDir tmp;
    const auto ids = write_file(tmp / "pci.ids", SMALL_PCI_IDS);
    const std::vector<std::filesystem::path> paths = {ids};
    struct Case {
        const char* vendor;
        const char* device;
        std::optional<std::string> name;
    };
    // Device 25a2 stands in the file only behind two tabs, below 1db6; taking that line for a
    // device would give the name "Wrong: subsystem line". The upper-case "744C" has to match the
    // lower-case entry. In the last row the vendor is known but the device is not.
    const Case cases[] = {
        {"1002", "744C", "AMD Radeon RX 7900 XT/7900 XTX"},
        {"10de", "20b0", "NVIDIA GA100 NVIDIA A100 SXM4 40GB"},  // no brackets: raw name with prefix
        {"10de", "1db6", "NVIDIA Tesla V100 PCIe 32GB"},        // prefix already there
        {"10de", "25a2", std::nullopt},                         // only a subsystem line carries it
        {"1af4", "1050", "Virtio 1.0 GPU"},                      // no prefix for other vendors
        {"8086", "ffff", "Intel Bad \xef\xbf\xbd bytes"},        // undecodable byte replaced
        {"8086", "0000", std::nullopt},
    };
    for (const auto& c : cases) {
        // Compares the optionals whole, so that a missing name and an empty one stay different
        // results.
        EXPECT_EQ(gpu::pci_ids_name(c.vendor, c.device, paths), c.name) << c.vendor << ":" << c.device;
    }
}

TEST(PciIds, OnlyTheFirstReadableDatabaseCounts) {
    TempDir tmp;
    // Readable, but without an Intel block.
    const auto partial = write_file(tmp / "hwdata.ids", "10de  NVIDIA Corporation\n\t1c82  GP107 [GeForce GTX 1050 Ti]\n");
    const auto full = write_file(tmp / "misc.ids", SMALL_PCI_IDS);
    // A path that cannot be read is passed over and the next one is used.
    EXPECT_EQ(gpu::pci_ids_name("8086", "56a0", {tmp / "missing.ids", full}), "Intel Arc A770");
    // The first file can be read, so the search ends there, although the second file does list
    // 8086:56a0.
    EXPECT_EQ(gpu::pci_ids_name("8086", "56a0", {partial, full}), std::nullopt);
    EXPECT_EQ(gpu::pci_ids_name("8086", "56a0", {tmp / "missing.ids"}), std::nullopt);
}

// The Intel card is card0 and the boot display, yet the NVIDIA card has to win both as primary GPU
// and in the list.
TEST(GpuDetect, IntelNvidiaLaptopReportsNvidiaAndOrdersNvidiaFirst) {
    if (!real_pci_ids_present()) GTEST_SKIP() << "no pci.ids installed";
    const Detected found = detect_on(intel_nvidia_laptop);
    const auto& primary = found.primary;
    EXPECT_EQ(primary.vendor, Vendor::nvidia);
    EXPECT_EQ(primary.driver, "nvidia");
    EXPECT_EQ(primary.source, "sysfs");
    EXPECT_EQ(primary.name, "NVIDIA GeForce RTX 3050 Mobile");
    EXPECT_EQ(primary.display_name(), "NVIDIA  •  nvidia");
    // Comparing the whole list also proves that detect_gpu wrote exactly one line.
    EXPECT_EQ(found.diag, std::vector<std::string>{
                              "[gpu_detect] NVIDIA via sysfs: NVIDIA GeForce RTX 3050 Mobile (driver: nvidia)"});

    const auto& cards = found.cards;
    // The size must hold before the cards are indexed below.
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].card, "card1");
    EXPECT_EQ(cards[0].ids(), "10de:25a2");
    EXPECT_EQ(cards[0].pci_slot, "0000:01:00.0");
    EXPECT_TRUE(cards[0].proprietary_nvidia());
    EXPECT_EQ(cards[0].short_name(), "RTX 3050 Mobile");
    // 30 for an NVIDIA card plus 1 because it is not the boot display.
    EXPECT_EQ(cards[0].performance_score(), 31);
    EXPECT_EQ(cards[1].card, "card0");
    EXPECT_EQ(cards[1].vendor, Vendor::intel);
    EXPECT_EQ(cards[1].driver, "i915");
    EXPECT_TRUE(cards[1].boot_vga);
    EXPECT_EQ(cards[1].name, "Intel Alder Lake-P Integrated Graphics Controller");
    // Integrated Intel graphics start at 0, and the boot display gets no extra point.
    EXPECT_EQ(cards[1].performance_score(), 0);
}

TEST(GpuDetect, AmdApuWithSeparateCardPicksTheBiggerMemory) {
    if (!real_pci_ids_present()) GTEST_SKIP() << "no pci.ids installed";
    const Detected found = detect_on(amd_apu_with_card);
    const auto& primary = found.primary;
    EXPECT_EQ(primary.vendor, Vendor::amd);
    EXPECT_EQ(primary.name, "AMD Radeon RX 7900 XTX");
    EXPECT_EQ(primary.driver, "amdgpu");
    // 24560 MiB, against the 512 MiB of the integrated GPU below.
    EXPECT_EQ(primary.vram_bytes, 25753026560);

    const auto& cards = found.cards;
    ASSERT_EQ(card_names(cards), (std::vector<std::string>{"card1", "card0"}));
    // 20 for an AMD card with at least 3 GiB of memory, plus 1 for not being the boot display.
    EXPECT_EQ(cards[0].performance_score(), 21);
    EXPECT_EQ(cards[1].name, "AMD Radeon 680M");
    EXPECT_EQ(cards[1].vram, 536870912);
    // 512 MiB is below the 3 GiB limit, which leaves the low AMD score of 5.
    EXPECT_EQ(cards[1].performance_score(), 5);
    EXPECT_EQ(cards[1].short_name(), "680M");
}

// The database written here does not know device 9a49, so the name has to come from the device's
// label or modalias, or be made up from vendor and PCI id.
TEST(GpuDetect, CardWithoutAnyNameFallsBackThroughLabelAndModalias) {
    TempDir tmp;
    const auto ids = write_file(tmp / "pci.ids", "8086  Intel Corporation\n\t56a0  DG2 [Arc A770]\n");
    FakeSysfs sys(tmp / "sys");
    struct Case {
        std::optional<std::string> label;
        std::optional<std::string> modalias;
        std::string name;
    };
    // Labels that only describe a position, such as "Onboard IGD" or "CPU_IGD", are turned down in
    // favour of a generic name with the PCI id, while "Onboard" alone is kept. With a modalias,
    // the vendor in it is preferred if known: v000010DE gives NVIDIA although Intel is passed in.
    // An alias without a device id ends in the plain "Intel graphics".
    const Case cases[] = {
        {"Onboard IGD", std::nullopt, "Intel GPU (PCI 9A49)"},
        {"onboard \t Video 2", std::nullopt, "Intel GPU (PCI 9A49)"},
        {"CPU_IGD", std::nullopt, "Intel GPU (PCI 9A49)"},
        {"Onboard", std::nullopt, "Onboard"},
        {"Intel UHD Graphics", std::nullopt, "Intel UHD Graphics"},
        {std::nullopt, "pci:v000010DEd00009A49sv", "NVIDIA GPU (PCI 9A49)"},  // vendor taken from the alias
        {std::nullopt, "pci:v00001AF4d9a49", "INTEL GPU (PCI 9A49)"},         // unknown alias vendor
        {std::nullopt, "pci:d00009a49", "INTEL GPU (PCI 9A49)"},
        {std::nullopt, "platform:simple-framebuffer", "Intel graphics"},
    };
    // All cases share one tree, so each needs its own card and slot. The number fills a single
    // digit of the slot, which holds for the nine cases here (0 to 8).
    int n = 0;
    for (const auto& c : cases) {
        const std::string card = "card" + std::to_string(n);
        const auto device = sys.add_gpu({.card = card,
                                         .slot = "0000:00:0" + std::to_string(n) + ".0",
                                         .device = "0x9a49",
                                         .label = c.label,
                                         .modalias = c.modalias});
        EXPECT_EQ(gpu::sysfs_gpu_name(device, Vendor::intel, {ids}), c.name) << n;
        ++n;
    }
}

TEST(GpuDetect, VirtualMachineWithUnknownVendorFindsNothing) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    // Vendor 0x1234 is none of the known ones.
    sys.add_gpu({.card = "card0", .slot = "0000:00:01.0", .vendor = "0x1234", .device = "0x1111", .driver = "bochs-drm"});
    // A connected display does not make a card of an unknown vendor count.
    sys.add_connector("card0", "Virtual-1", "connected", "1024x768\n");
    DiagCapture diag;
    const auto primary = gpu::detect_gpu(sys.drm(), no_programs());
    EXPECT_EQ(primary.vendor, Vendor::unknown);
    EXPECT_EQ(primary.name, "Unknown GPU");
    EXPECT_EQ(primary.driver, "unknown");
    // "none" as the source sets this result apart from one found through sysfs or lspci.
    EXPECT_EQ(primary.source, "none");
    EXPECT_EQ(primary.display_name(), "Unknown GPU");
    // Finding nothing is reported too, in one line.
    EXPECT_EQ(diag.lines(), std::vector<std::string>{"[gpu_detect] Could not detect GPU — all options will be shown"});
    // The list leaves out cards of unknown vendors instead of showing them as "Unknown GPU".
    EXPECT_TRUE(gpu::detect_gpus(sys.drm()).empty());
}

// A folder that does not exist is an ordinary empty result: no value from try_sysfs, no cards from
// detect_gpus, and no exception from either.
TEST(GpuDetect, MissingDrmFolderGivesNothing) {
    TempDir tmp;
    EXPECT_FALSE(gpu::try_sysfs(tmp / "no-such"));
    EXPECT_TRUE(gpu::detect_gpus(tmp / "no-such").empty());
}

TEST(GpuDetect, ConnectorsAreSkippedAndCard10FollowsCard9) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    // The cards carry product names, so this test does not need a pci.ids on the host.
    sys.add_gpu({.card = "card2", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x744c", .driver = "amdgpu",
                 .product_name = "AMD Radeon RX 7900 XTX", .vram = 25753026560});
    sys.add_gpu({.card = "card9", .slot = "0000:05:00.0", .vendor = "0x1002", .device = "0x1681", .driver = "amdgpu",
                 .product_name = "AMD Radeon 680M", .vram = 536870912});
    sys.add_gpu({.card = "card10", .slot = "0000:01:00.0", .vendor = "0x10de", .device = "0x2204", .driver = "nouveau",
                 .product_name = "NVIDIA GeForce RTX 3090"});
    // Connectors sit beside the cards in the DRM folder with names that begin with the card's
    // name, such as "card2-DP-1", and must not be listed as cards.
    sys.add_connector("card2", "DP-1", "connected", "2560x1440\n");
    sys.add_connector("card10", "HDMI-A-1", "connected", "1920x1080\n");

    // The primary scan only looks at card0 to card9, so the NVIDIA card is not seen there.
    const auto primary = gpu::try_sysfs(sys.drm());
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->vendor, Vendor::amd);
    EXPECT_EQ(primary->name, "AMD Radeon RX 7900 XTX");

    // The full list has no limit at card9. NVIDIA comes first, then the AMD card with about 24
    // GiB, then the one with 512 MiB, so here the score and not the node number sets the order.
    const auto cards = gpu::detect_gpus(sys.drm());
    EXPECT_EQ(card_names(cards), (std::vector<std::string>{"card10", "card2", "card9"}));
    EXPECT_EQ(cards[0].driver, "nouveau");
    // An NVIDIA card on nouveau keeps its vendor and its place in the order but does not count as
    // running the proprietary driver.
    EXPECT_FALSE(cards[0].proprietary_nvidia());
    EXPECT_EQ(cards[0].ids(), "10de:2204");
}

TEST(GpuDetect, EqualScoresKeepNodeOrderWithCard10AfterCard9) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    int slot = 1;
    // Added in a mixed order, so that a correct result cannot come from the order of creation. The
    // slots differ because nodes sharing a slot would be merged into one card.
    for (const std::string card : {"card10", "card9", "card1"}) {
        sys.add_gpu({.card = card, .slot = "0000:0" + std::to_string(slot++) + ":00.0", .vendor = "0x10de",
                     .device = "0x1c82", .product_name = "GPU " + card});
    }
    // Sorting the names as text would put card10 between card1 and card9.
    EXPECT_EQ(card_names(gpu::detect_gpus(sys.drm())), (std::vector<std::string>{"card1", "card9", "card10"}));
}

TEST(GpuDetect, TwoNodesOfOnePciDeviceCountOnce) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    sys.add_gpu({.card = "card0", .slot = "0000:01:00.0", .vendor = "0x10de", .device = "0x2204", .driver = "nvidia",
                 .product_name = "NVIDIA GeForce RTX 3090"});
    // A second node that points at the PCI device already used by card0.
    sys.add_node("card1", "0000:01:00.0");
    const auto cards = gpu::detect_gpus(sys.drm());
    ASSERT_EQ(cards.size(), 1u);
    // The first node stands for the device.
    EXPECT_EQ(cards[0].card, "card0");
}

TEST(GpuDetect, UnreadableDetailsOnlyDropTheDetail) {
    TempDir tmp;
    FakeSysfs sys(tmp / "sys");
    // No driver link, VRAM that is not a number, boot_vga that is not "1".
    const auto device = sys.add_gpu({.card = "card0", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x744c",
                                     .driver = "", .product_name = "AMD Radeon RX 7900 XTX",
                                     .device_files = {{"mem_info_vram_total", "lots\n"}}});
    write_file(device / "boot_vga", "yes\n");
    // A node whose device has no `device` file is skipped, not fatal.
    sys.add_gpu({.card = "card1", .slot = "0000:04:00.0", .vendor = "0x1002", .device = "0x1681"});
    // Takes away the PCI device id of card1, without which the card cannot be identified.
    std::filesystem::remove(sys.drm() / "card1" / "device" / "device");

    const auto cards = gpu::detect_gpus(sys.drm());
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].driver, "unknown");
    EXPECT_EQ(cards[0].vram, 0);
    EXPECT_FALSE(cards[0].boot_vga);
    // Unreadable memory counts as 0 and so scores 5; a boot_vga other than "1" means not the boot
    // display, which adds 1.
    EXPECT_EQ(cards[0].performance_score(), 6);
}

TEST(GpuCard, ShortNameDropsTheVendorWordOnlyWhenSomethingMeaningfulRemains) {
    // Vendor and brand words are dropped as long as a model remains: "NVIDIA GeForce GTX 980 Ti"
    // loses two words. "AMD Radeon graphics" loses only "AMD", since "graphics" alone would say
    // nothing, and "Intel Arc" stays whole for the same reason. A name without a vendor word, such
    // as "Virtio GPU", is left as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"NVIDIA GeForce GTX 980 Ti", "GTX 980 Ti"},
        {"NVIDIA RTX A4000", "RTX A4000"},
        {"AMD Radeon RX 7900 XTX", "RX 7900 XTX"},
        {"AMD Radeon graphics", "Radeon graphics"},
        {"AMD Radeon 680M", "680M"},
        {"Intel(R) Arc(TM) A770 Graphics", "Arc(TM) A770 Graphics"},
        {"Intel graphics", "Intel graphics"},
        {"Intel Arc", "Intel Arc"},
        {"Virtio GPU", "Virtio GPU"},
    };
    for (const auto& [name, short_name] : cases) {
        gpu::GpuCard card;
        card.name = name;
        EXPECT_EQ(card.short_name(), short_name) << name;
    }
}

TEST(GpuVendor, TextsAndBack) {
    const struct {
        Vendor vendor;
        std::string_view text;
    } cases[] = {
        {Vendor::amd, "amd"},
        {Vendor::nvidia, "nvidia"},
        {Vendor::intel, "intel"},
        {Vendor::unknown, "unknown"},
    };
    // Ties the table to the list of vendors: one added to VENDORS without a row here fails at this
    // line.
    ASSERT_EQ(std::size(cases), gpu::VENDORS.size());
    for (const auto& c : cases) {
        EXPECT_EQ(gpu::vendor_text(c.vendor), c.text);
        EXPECT_EQ(gpu::vendor_from_text(c.text), c.vendor) << c.text;
    }
    // Only the exact lower-case words are accepted; capitals, a leading space, other names and PCI
    // ids give no value.
    for (const std::string_view other : {"", "AMD", "NVIDIA", "ati", "amd_intel", "any", "10de", " intel"}) {
        EXPECT_FALSE(gpu::vendor_from_text(other).has_value()) << other;
    }
}

TEST(GpuCard, PerformanceScore) {
    struct Case {
        Vendor vendor;
        const char* device_id;
        std::int64_t vram;
        bool boot_vga;
        int score;
    };
    // The rows sit on the edges of each rule. NVIDIA gives 30. Intel gives 20 for device ids such
    // as 5690, 56cf and e20b, but 0 for 56d0 and e220. AMD gives 20 from 3221225472 bytes (3 GiB)
    // upwards and 5 for one byte less. A card that is not the boot display gets 1 more, hence 6 in
    // the row with 3221225471. An id that is empty or not hexadecimal is treated as integrated
    // Intel graphics.
    const Case cases[] = {
        {Vendor::nvidia, "1c82", 0, false, 31},  {Vendor::nvidia, "1c82", 0, true, 30},
        {Vendor::intel, "46a6", 0, true, 0},     {Vendor::intel, "46a6", 0, false, 1},
        {Vendor::intel, "56a0", 0, false, 21},   {Vendor::intel, "5690", 0, true, 20},
        {Vendor::intel, "56cf", 0, true, 20},    {Vendor::intel, "56d0", 0, true, 0},
        {Vendor::intel, "e20b", 0, false, 21},   {Vendor::intel, "e220", 0, false, 1},
        {Vendor::amd, "1681", 536870912, true, 5}, {Vendor::amd, "744c", 3221225472, true, 20},
        {Vendor::amd, "744c", 3221225471, false, 6}, {Vendor::intel, "", 0, true, 0},
        {Vendor::intel, "zz", 0, true, 0},
    };
    for (const auto& c : cases) {
        gpu::GpuCard card;
        card.vendor = c.vendor;
        card.device_id = c.device_id;
        card.vram = c.vram;
        card.boot_vga = c.boot_vga;
        EXPECT_EQ(card.performance_score(), c.score) << gpu::vendor_text(c.vendor) << " " << c.device_id;
    }
}

TEST(GpuInfo, LabelsAndDisplayName) {
    // The driver is added after the bullet unless it is "unknown". For an unknown vendor the label
    // is "Unknown" while the display name says "Unknown GPU", so the two texts must not be derived
    // from each other blindly.
    const std::tuple<Vendor, const char*, const char*, const char*> cases[] = {
        {Vendor::nvidia, "nvidia", "NVIDIA", "NVIDIA  •  nvidia"},
        {Vendor::amd, "amdgpu", "AMD", "AMD  •  amdgpu"},
        {Vendor::intel, "unknown", "Intel", "Intel"},
        {Vendor::unknown, "unknown", "Unknown", "Unknown GPU"},
        {Vendor::unknown, "virtio_gpu", "Unknown", "Unknown GPU  •  virtio_gpu"},
    };
    for (const auto& [vendor, driver, label, display] : cases) {
        gpu::GpuInfo info;
        info.vendor = vendor;
        info.driver = driver;
        EXPECT_EQ(info.vendor_label(), label);
        EXPECT_EQ(info.display_name(), display);
    }
}

TEST(Lspci, StandInOutputsDecideThePrimaryGpu) {
    struct Case {
        const char* name;
        std::string output;
        int status;
        // No value means that try_lspci has to find nothing at all.
        std::optional<Vendor> vendor;
        std::string gpu_name;
    };
    // One record in the form of "lspci -mm -v": a tab after each key, and an empty line that
    // closes the record.
    const std::string intel = "Slot:\t00:02.0\nClass:\tVGA compatible controller\nVendor:\tIntel Corporation\n"
                              "Device:\tAlder Lake-P Integrated Graphics Controller\nSVendor:\tLenovo\n\n";
    const std::string nvidia = "Slot:\t01:00.0\nClass:\t3D controller\nVendor:\tNVIDIA Corporation\n"
                               "Device:\tGA107M [GeForce RTX 3050 Mobile]\nRev:\ta1\n\n";
    // Made by Intel but not a display device, so the class has to rule it out before the vendor is
    // looked at.
    const std::string bridge = "Slot:\t00:00.0\nClass:\tHost bridge\nVendor:\tIntel Corporation\nDevice:\tDevice 0d57\n\n";
    // Values may be in quotes, which must not reach the result. The empty device name leads to the
    // generic "AMD GPU".
    const std::string amd_quoted = "Slot:\t0e:00.0\nClass:\t\"Display controller\"\n"
                                   "Vendor:\t\"Advanced Micro Devices, Inc. [AMD/ATI]\"\nDevice:\t\"\"\n\n";
    // A display device, but of a vendor outside the known ones.
    const std::string qxl = "Slot:\t00:02.0\nClass:\tVGA compatible controller\nVendor:\tRed Hat, Inc.\n"
                            "Device:\tQXL paravirtual graphic card\n\n";
    // In the third row the cut takes away the final newline, so the NVIDIA record is not closed by
    // an empty line and does not count; Intel is the answer although NVIDIA would rank above it.
    // In the last row the output is good, but exit status 1 makes it worthless.
    const Case cases[] = {
        {"nvidia ranks above intel", bridge + intel + nvidia, 0, Vendor::nvidia, "GA107M [GeForce RTX 3050 Mobile]"},
        {"empty device name", amd_quoted, 0, Vendor::amd, "AMD GPU"},
        {"last record without blank line", intel + nvidia.substr(0, nvidia.size() - 1), 0, Vendor::intel,
         "Alder Lake-P Integrated Graphics Controller"},
        {"only a virtual card", bridge + qxl, 0, std::nullopt, ""},
        {"non-zero exit", intel, 1, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        TempDir bin;
        write_file(bin / "out.txt", c.output);
        // The script checks its first two arguments and exits with 9 if they are not the expected
        // ones, so a changed call shows up as a missing result. Keeping the output in a file
        // beside it avoids quoting the text for the shell.
        write_script(bin.path(), "lspci",
                     "[ \"$1 $2\" = \"-mm -v\" ] || exit 9\ncat \"$(dirname \"$0\")/out.txt\"\nexit " +
                         std::to_string(c.status));
        const auto found = gpu::try_lspci(lookup_in(bin.path()));
        ASSERT_EQ(found.has_value(), c.vendor.has_value()) << c.name;
        // Both sides agree that nothing was found, so there is nothing to dereference.
        if (!found) continue;
        EXPECT_EQ(found->vendor, *c.vendor) << c.name;
        EXPECT_EQ(found->name, c.gpu_name) << c.name;
        // The records carry no driver, so the field stays at its default.
        EXPECT_EQ(found->driver, "unknown");
        EXPECT_EQ(found->source, "lspci");
    }
}

TEST(Lspci, UsedWhenSysfsHasNoCandidate) {
    TempDir tmp;
    // An empty tree: sysfs offers no card, which is what sends detect_gpu on to lspci.
    FakeSysfs sys(tmp / "sys");
    // The backslashes are doubled so that the shell's printf, not the C++ compiler, turns them
    // into tabs and newlines.
    write_script(tmp.path(), "lspci",
                 "printf 'Slot:\\t03:00.0\\nClass:\\tVGA compatible controller\\nVendor:\\tAdvanced Micro Devices, "
                 "Inc. [AMD/ATI]\\nDevice:\\tNavi 31 [Radeon RX 7900 XT/7900 XTX]\\n\\n'");
    DiagCapture diag;
    const auto primary = gpu::detect_gpu(sys.drm(), lookup_in(tmp.path()));
    EXPECT_EQ(primary.vendor, Vendor::amd);
    EXPECT_EQ(primary.source, "lspci");
    EXPECT_EQ(diag.lines(),
              std::vector<std::string>{"[gpu_detect] AMD via lspci: Navi 31 [Radeon RX 7900 XT/7900 XTX]"});
}

// lspci reads the PCI bus folder itself; where that folder is there, it is read directly and
// lspci is never started, whatever it holds.
TEST(Lspci, NotStartedWhereThePciBusCanBeRead) {
    struct Case {
        const char* name;
        // No value stands for a PCI bus folder that exists but is empty.
        std::optional<FakeGpu> display;
        std::optional<Vendor> vendor;
        std::string source;
    };
    const Case cases[] = {
        {"a card without a DRM node", FakeGpu{.slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x744c"}, Vendor::amd,
         "sysfs"},
        {"no display device at all", std::nullopt, std::nullopt, "none"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        FakeSysfs sys(tmp / "sys");
        // Created for both cases, because it is the presence of this folder that keeps lspci from
        // being started.
        fs::create_directories(sys.pci_devices());
        if (c.display) sys.add_pci_device(*c.display);
        // The script leaves a file named "started" beside itself, so that even a run whose result
        // is thrown away can be noticed.
        write_script(tmp.path(), "lspci", "touch \"$(dirname \"$0\")/started\"\nexit 1");
        const auto primary = gpu::detect_gpu(sys.drm(), lookup_in(tmp.path()));
        EXPECT_FALSE(fs::exists(tmp / "started")) << c.name;
        EXPECT_EQ(primary.vendor, c.vendor.value_or(Vendor::unknown)) << c.name;
        // A card found through the bus folder reports "sysfs" even though it has no DRM node.
        EXPECT_EQ(primary.source, c.source) << c.name;
    }
}

}  // namespace test_gpu_detect
