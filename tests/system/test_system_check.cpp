/*
 * Checks how the program finds out which tools a machine has, which of them it lists for a GPU
 * vendor, how it asks about and starts LACT, and what it reports of the OS, CPU and kernel. Most
 * tool tests fill a temporary folder with small shell scripts and pass its lookup to the code
 * under test, so the scripts decide the outcome instead of the host. A script's exit status is its
 * answer, and the shared calls.log shows which commands ran and in what order. One test reads the
 * real machine and skips itself when MangoHud's layer is absent.
 */
#include "kestrune/base/error.h"
#include "kestrune/system/system_check.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <thread>

namespace test_system_check {

using namespace testing_support;
namespace check = kestrune::system::system_check;
using kestrune::system::gpu_detect::Vendor;
using Strings = std::vector<std::string>;

namespace {

// A bin folder of stand-in programs; each records its arguments in calls.log.
struct FakeBin {
    TempDir dir;
    void add(const std::string& name, const std::string& body = "exit 0") {
        // The log line is written before the body runs, so a call is recorded even when the body
        // reports failure. Taking the folder from $0 keeps the log beside the scripts whatever the
        // working directory is. With the body "exit 3", a run of systemctl is logged with its
        // arguments and then returns 3.
        write_script(dir.path(), name, "echo \"" + name + " $*\" >> \"$(dirname \"$0\")/calls.log\"\n" + body);
    }
    Strings calls() const {
        Strings lines;
        const std::string log = read_file(dir / "calls.log");
        // A log that was never created reads as "<missing>", which gives an empty list: no script
        // was run. The loop relies on echo ending its lines with a newline, because npos + 1 would
        // wrap to 0 and start over.
        for (size_t at = 0; log != "<missing>" && at < log.size();) {
            const size_t end = log.find('\n', at);
            lines.push_back(log.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    kestrune::base::process::Lookup lookup() const { return lookup_in(dir.path()); }
};

// Keeps the iteration order of the presence map, and the comparison is order-sensitive, so the
// expected lists in the cases are written alphabetically.
Strings true_keys(const check::Presence& presence) {
    Strings keys;
    for (const auto& [key, on] : presence) {
        if (on) keys.push_back(key);
    }
    return keys;
}

}  // namespace

TEST(ToolPresence, AlwaysNineKeysAndEachTestCounts) {
    struct Case {
        const char* name;
        Strings programs;
        // A digit picks one of the four layer folders, while L and W put a library in the lib
        // folder. "2/VkBasalt.json" becomes VkBasalt.json in the third folder, etc.
        Strings manifests;  // dir index / file name
        bool ntsync;
        Strings on;
    };
    const Case cases[] = {
        {"nothing installed", {}, {}, false, {}},
        {"game-performance alone counts as GameMode", {"game-performance"}, {}, false, {"gamemode"}},
        // gamemoderun preloads libgamemodeauto.so.0 and does nothing without it.
        {"gamemoderun without its library", {"gamemoderun"}, {}, false, {}},
        {"gamemoderun with its library", {"gamemoderun"}, {"L/libgamemodeauto.so.0"}, false, {"gamemode"}},
        {"a library of the other word size does not load", {"gamemoderun"}, {"W/libgamemodeauto.so.0"}, false, {}},
        // The mangohud program without MangoHud's Vulkan layer shows no overlay.
        {"programs", {"steam", "mangohud", "gamescope", "nvidia-smi", "lact"}, {}, false,
         {"gamescope", "lact", "nvidia_smi", "steam"}},
        {"mangohud with its layer", {"mangohud"}, {"0/MangoHud.json"}, false, {"mangohud"}},
        {"layers match file names ignoring case", {}, {"2/VkBasalt.json", "3/low_latency_layer_64.json"}, false,
         {"low_latency_layer", "vkbasalt"}},
        {"only json manifests count", {}, {"0/vkbasalt.json.bak", "1/libvkbasalt.so"}, false, {}},
        {"ntsync device node", {}, {}, true, {"ntsync"}},
    };
    for (const auto& c : cases) {
        FakeBin bin;
        for (const auto& program : c.programs) bin.add(program);
        TempDir layers;
        const std::vector<std::filesystem::path> dirs = {layers / "usr", layers / "local", layers / "etc",
                                                         layers / "home"};
        // The fifth byte of an ELF file holds its class, 1 for 32-bit and 2 for 64-bit.
        // Subtracting from 3 swaps the two, so a 64-bit build writes 2 for L and 1 for W.
        const char own_class = sizeof(void*) == 8 ? '\x02' : '\x01';
        for (const auto& manifest : c.manifests) {
            if (manifest[0] == 'L' || manifest[0] == 'W') {
                // An ELF header of this program's word size (L) or the other one (W).
                const char word = manifest[0] == 'L' ? own_class : static_cast<char>(3 - own_class);
                // The literal is split after \x7f because E is a hex digit and would otherwise be
                // read as part of the escape. Four magic bytes, the class byte and 59 zeros make
                // 64 bytes, the size of a 64-bit ELF header.
                write_file(layers / "lib" / manifest.substr(2), std::string("\x7f" "ELF") + word + std::string(59, '\0'));
            } else {
                write_file(dirs[manifest[0] - '0'] / manifest.substr(2), "{}");
            }
        }
        if (c.ntsync) write_file(layers / "ntsync", "");

        // Programs, layer folders, device node and library folders are all passed in, so tools
        // installed on the host cannot change a case.
        const auto presence = check::tool_presence(bin.lookup(), dirs, layers / "ntsync", {layers / "lib"});
        // A tool that is not there must be reported as false, not left out: callers can then use
        // at() with any of the keys.
        EXPECT_EQ(presence.size(), 9u) << c.name;
        for (const auto& key : check::PRESENCE_KEYS) EXPECT_TRUE(presence.count(key)) << key;
        EXPECT_EQ(true_keys(presence), c.on) << c.name;
    }
}

TEST(ToolPresence, LactAsFlatpakRunsFlatpakInfo) {
    FakeBin bin;
    // The script succeeds only for this exact subcommand and application id, so asking flatpak
    // anything else would leave lact false.
    bin.add("flatpak", "[ \"$1 $2\" = \"info io.github.ilya_zlobintsev.LACT\" ]");
    const auto presence = check::tool_presence(bin.lookup(), {}, "/nonexistent/ntsync", {});
    EXPECT_TRUE(presence.at("lact"));
    // A single entry also proves that flatpak was asked just once.
    EXPECT_EQ(bin.calls(), Strings{"flatpak info io.github.ilya_zlobintsev.LACT"});
}

TEST(Flatpak, ExitStatusDecides) {
    FakeBin bin;
    // This has to come before the script is added, while the lookup still finds no flatpak. The
    // answer is then a plain false, not an exception.
    EXPECT_FALSE(check::flatpak_installed("org.example.App", bin.lookup()));  // no flatpak at all
    bin.add("flatpak", "[ \"$2\" = org.example.App ]");
    EXPECT_TRUE(check::flatpak_installed("org.example.App", bin.lookup()));
    EXPECT_FALSE(check::flatpak_installed("org.example.Other", bin.lookup()));
}

// Where the Vulkan loader looks for implicit layers: the XDG folders the session names, and the
// system folders whatever they say.
TEST(VulkanLayers, FoldersFollowTheXdgVariables) {
    const ScopedEnv config_home("XDG_CONFIG_HOME", "/cfg");
    const ScopedEnv config_dirs("XDG_CONFIG_DIRS", "/etc/xdg:/opt/xdg");
    const ScopedEnv data_home("XDG_DATA_HOME", "/data");
    const ScopedEnv data_dirs("XDG_DATA_DIRS", "/opt/share:/usr/share");
    const auto dirs = check::vulkan_layer_dirs();
    // The order matters: config home, config dirs, /etc, data home, data dirs, then
    // /usr/local/share. No variable here names /etc itself or /usr/local/share, yet both are
    // expected, and /usr/share, which XDG_DATA_DIRS names, is listed once.
    const std::vector<std::filesystem::path> expected = {
        "/cfg/vulkan/implicit_layer.d",  "/etc/xdg/vulkan/implicit_layer.d",        "/opt/xdg/vulkan/implicit_layer.d",
        "/etc/vulkan/implicit_layer.d",  "/data/vulkan/implicit_layer.d",           "/opt/share/vulkan/implicit_layer.d",
        "/usr/share/vulkan/implicit_layer.d", "/usr/local/share/vulkan/implicit_layer.d"};
    EXPECT_EQ(dirs, expected);
}

// The real machine: Debian's gamemode, mangohud and vkbasalt packages.
TEST(ToolPresence, TheInstalledTools) {
    if (!std::filesystem::exists("/usr/share/vulkan/implicit_layer.d/MangoHud.json")) GTEST_SKIP() << "MangoHud not installed";
    const auto presence = check::tool_presence();
    EXPECT_TRUE(presence.at("mangohud"));
    // Reads as an implication: if the vkBasalt manifest exists, the key must be true. Without the
    // manifest either answer passes.
    EXPECT_TRUE(presence.at("vkbasalt") || !std::filesystem::exists("/usr/share/vulkan/implicit_layer.d/vkBasalt.json"));
    // Without the library gamemoderun does not count, so the equality below would not hold on such
    // a machine.
    if (kestrune::system::shared_library::find_library("libgamemodeauto.so.0")) {
        EXPECT_EQ(presence.at("gamemode"), kestrune::base::process::which("gamemoderun").has_value() ||
                                               kestrune::base::process::which("game-performance").has_value());
    }
}

TEST(VulkanLayers, MissingFoldersAreSkipped) {
    TempDir tmp;
    write_file(tmp / "etc" / "VkLayer_MESA_device_select.json", "{}");
    write_file(tmp / "not-a-dir", "");
    // A folder that does not exist and a path that is a plain file must both be passed over
    // without an error, and the search must go on to the folders after them.
    EXPECT_FALSE(check::has_vulkan_layer("vkbasalt", {tmp / "missing", tmp / "not-a-dir", tmp / "etc"}));
    // The word may stand anywhere in the file name: DEVICE_select matches
    // VkLayer_MESA_device_select.json.
    EXPECT_TRUE(check::has_vulkan_layer("DEVICE_select", {tmp / "missing", tmp / "etc"}));
}

TEST(ToolList, RowsDependOnTheVendor) {
    check::Presence presence;
    for (const auto& key : check::PRESENCE_KEYS) presence[key] = false;
    presence["gamemode"] = true;
    presence["nvidia_smi"] = true;

    const auto ids = [](const std::vector<check::Tool>& tools) {
        Strings out;
        for (const auto& tool : tools) out.push_back(tool.id);
        return out;
    };
    // The rows shown for any vendor, in display order. The vendor adds at most one row, at the
    // end.
    const Strings common = {"steam", "gamemode", "mangohud", "gamescope", "vkbasalt", "lact", "ntsync"};
    auto with = [&](const char* last) {
        Strings all = common;
        all.push_back(last);
        return all;
    };
    EXPECT_EQ(ids(check::tool_list(presence, Vendor::unknown)), common);
    EXPECT_EQ(ids(check::tool_list(presence, Vendor::amd)), with("low_latency_layer"));
    EXPECT_EQ(ids(check::tool_list(presence, Vendor::intel)), with("low_latency_layer"));

    const auto nvidia = check::tool_list(presence, Vendor::nvidia);
    // Stops the test on a mismatch, since the checks below use back() and fixed positions: 0 is
    // steam, 1 gamemode and 4 vkbasalt.
    ASSERT_EQ(ids(nvidia), with("nvidia_smi"));
    EXPECT_EQ(nvidia.back().name, "NVIDIA driver tools");
    EXPECT_EQ(nvidia.back().why, "Needed for the live GPU stats on NVIDIA cards.");
    EXPECT_TRUE(nvidia.back().installed);
    EXPECT_FALSE(nvidia.back().optional);
    EXPECT_FALSE(nvidia[0].optional);  // Steam
    EXPECT_EQ(nvidia[1].name, "Performance mode (GameMode)");
    EXPECT_TRUE(nvidia[1].installed);
    EXPECT_TRUE(nvidia[1].optional);
    EXPECT_EQ(nvidia[4].why,
              "Powers Image Sharpening. Not needed for games on GE-Proton or Proton-CachyOS, which include it.");
    // A search with rfind from position 0 can only match at the start, so this tests the prefix.
    for (const auto& tool : nvidia) EXPECT_EQ(tool.url.rfind("https://", 0), 0u) << tool.id;
}

TEST(Lact, StatusFromNativeFlatpakAndService) {
    struct Case {
        const char* name;
        // "systemctl-inactive" is not a program name but a marker for a systemctl that exits with
        // 3.
        Strings programs;  // "flatpak" has LACT, "systemctl" reports lactd active
        bool installed, native, flatpak, daemon;
        Strings calls;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, false, false, {}},
        {"native without service", {"lact", "systemctl-inactive"}, true, true, false, false,
         {"systemctl is-active --quiet lactd"}},
        {"native and flatpak: flatpak not asked", {"lact", "flatpak", "systemctl"}, true, true, false, true,
         {"systemctl is-active --quiet lactd"}},
        {"flatpak only", {"flatpak"}, true, false, true, false, {"flatpak info io.github.ilya_zlobintsev.LACT"}},
    };
    for (const auto& c : cases) {
        FakeBin bin;
        for (const auto& program : c.programs) {
            if (program == "systemctl-inactive") {
                bin.add("systemctl", "exit 3");
            } else {
                bin.add(program);
            }
        }
        // The flatpak flag means "found through flatpak", not "also there as a flatpak": when the
        // native program exists, flatpak is not run and the flag stays false. With no systemctl in
        // the folder, the daemon counts as inactive.
        const auto status = check::lact_status(bin.lookup());
        EXPECT_EQ(status.installed, c.installed) << c.name;
        EXPECT_EQ(status.native, c.native) << c.name;
        EXPECT_EQ(status.flatpak, c.flatpak) << c.name;
        EXPECT_EQ(status.daemon_active, c.daemon) << c.name;
        EXPECT_EQ(bin.calls(), c.calls) << c.name;
    }
}

TEST(Lact, LaunchStartsTheNativeProgramOrTheFlatpakDetached) {
    const auto wait_for_calls = [](const FakeBin& bin) {
        // The launched program runs on its own, so its log line may appear after launch_lact
        // returns. The wait lasts up to about 2 seconds (100 times 20 ms), after which an empty
        // list makes the comparison fail.
        for (int i = 0; i < 100 && bin.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return bin.calls();
    };
    {
        FakeBin bin;
        bin.add("lact");
        bin.add("flatpak");
        // Both programs are in the folder, so this shows that the native flag selects lact.
        check::launch_lact({.installed = true, .native = true}, bin.lookup());
        EXPECT_EQ(wait_for_calls(bin), Strings{"lact gui"});
    }
    {
        FakeBin bin;
        bin.add("flatpak");
        check::launch_lact({.installed = true, .flatpak = true}, bin.lookup());
        EXPECT_EQ(wait_for_calls(bin), Strings{"flatpak run io.github.ilya_zlobintsev.LACT"});
    }
    FakeBin empty;
    // The status claims a native install but the lookup finds no program, as when it was removed
    // in between. That must surface as an Error.
    EXPECT_THROW(check::launch_lact({.installed = true, .native = true}, empty.lookup()), kestrune::Error);
}

TEST(OsRelease, KeysValuesAndQuotes) {
    TempDir tmp;
    const auto path = write_file(tmp / "os-release",
                                 "PRETTY_NAME=\"CachyOS Linux\"\nNAME=CachyOS\nID=cachyos\n"
                                 "BUILD_ID = rolling \nANSI_COLOR=\"38;2;23;147;209\"\nHOME_URL=\"https://cachyos.org/\"\n"
                                 "EQ=a=b\nno equals here\n");
    const auto values = check::read_os_release(path);
    EXPECT_EQ(values.at("PRETTY_NAME"), "CachyOS Linux");
    EXPECT_EQ(values.at("NAME"), "CachyOS");
    EXPECT_EQ(values.at("BUILD_ID "), "rolling");  // the key is not trimmed
    EXPECT_EQ(values.at("ANSI_COLOR"), "38;2;23;147;209");
    // Only the first equals sign separates key and value. A line without one becomes a key with an
    // empty value, and a file that is missing gives an empty map.
    EXPECT_EQ(values.at("EQ"), "a=b");
    EXPECT_EQ(values.at("no equals here"), "");
    EXPECT_TRUE(check::read_os_release(tmp / "missing").empty());
}

TEST(Summary, OsCpuAndKernel) {
    TempDir tmp;
    FakeProcfs proc(tmp / "proc");
    proc.set_cpuinfo({3800.0, 4100.0}, "AMD Ryzen 7 7840U w/ Radeon 780M Graphics");
    const auto with_name = write_file(tmp / "a", "NAME=\"Fedora Linux\"\nPRETTY_NAME=\"Fedora Linux 41 (KDE Plasma)\"\n");
    const auto without = write_file(tmp / "b", "NAME=\"Fedora Linux\"\n");

    const auto summary = check::system_summary(with_name, proc.root);
    EXPECT_EQ(summary.os, "Fedora Linux 41 (KDE Plasma)");
    EXPECT_EQ(summary.cpu, "AMD Ryzen 7 7840U w/ Radeon 780M Graphics");
    utsname info{};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(summary.kernel, info.release);

    const auto bare = check::system_summary(without, tmp / "no-proc");
    // Without PRETTY_NAME the summary falls back to "Linux", not to NAME, which this file does
    // have. An absent cpuinfo leaves the CPU name empty.
    EXPECT_EQ(bare.os, "Linux");
    EXPECT_EQ(bare.cpu, "");

    // Case-insensitive "model name", as some ARM kernels write "Model name".
    write_file(proc.root / "cpuinfo", "processor\t: 0\nModel Name\t: Cortex-A76\n");
    // The value is taken without the blank after the colon.
    EXPECT_EQ(check::system_summary(without, proc.root).cpu, "Cortex-A76");
}

}  // namespace test_system_check
