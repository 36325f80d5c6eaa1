/*
 * Exercises two probes: one works out from gamescope's help text whether it offers a filter option
 * and an HDR switch, the other finds a Mesa version in raw driver bytes. The text readers are
 * checked first on fixed strings. The gamescope probe is then run against scripts in temporary
 * folders, and finally both probes meet whatever is installed on the host, where a missing program
 * or driver passes over those checks instead of failing them.
 */
#include "kestrune/system/gamescope_probe.h"
#include "kestrune/system/mesa_version.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace test_gamescope_probe {

using namespace testing_support;
namespace probe = kestrune::system::gamescope_probe;
using probe::Interface;

namespace {

// The lines of gamescope's help that tell its versions apart.
constexpr const char* HELP_3_11_49 =
    "usage: gamescope [options...] -- [command...]\n\nOptions:\n"
    "  -W, --output-width             output width\n"
    "  -U, --fsr-upscaling            use AMD FidelityFX™ Super Resolution 1.0 for upscaling\n"
    "  --sharpness, --fsr-sharpness   upscaler sharpness from 0 (max) to 20 (min)\n";
// Differs from the 3.11.49 text in what counts here by "--hdr-enabled" alone; upscaling is still
// "-U".
constexpr const char* HELP_3_11_52 =
    "  -W, --output-width             output width\n"
    "  -U, --fsr-upscaling            use AMD FidelityFX™ Super Resolution 1.0 for upscaling\n"
    "  --hdr-enabled                  enable HDR output (needs Gamescope WSI layer enabled for support from clients)\n";
// "--filter" stands where "--fsr-upscaling" stood, and it is what turns the first flag of
// Interface on.
constexpr const char* HELP_3_12 =
    "  -W, --output-width             output width\n"
    "  -F, --filter                   upscaler filter (linear, nearest, fsr, nis, pixel)\n"
    "  --hdr-enabled                  enable HDR output (needs Gamescope WSI layer enabled for support from clients)\n"
    "  --hdr-sdr-content-nits         set the luminance of SDR content in nits. Default: 400 nits.\n";

}  // namespace

TEST(GamescopeProbe, HelpTextTellsTheFlags) {
    struct Case {
        const char* help;
        // No value means the text was not taken for gamescope's help; {false, false} means it was,
        // but neither option is listed.
        std::optional<Interface> flags;
    };
    const Case cases[] = {
        {HELP_3_11_49, Interface{false, false}},
        {HELP_3_11_52, Interface{false, true}},
        {HELP_3_12, Interface{true, true}},
        // "--hdr-sdr-content-nits" alone is not the HDR switch.
        {"  -W, --output-width  x\n  --hdr-sdr-content-nits  y\n", Interface{false, false}},
        {"", std::nullopt},
        {"gamescope: error while loading shared libraries: libwlroots.so.10\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(probe::read_help(c.help), c.flags) << c.help;
}

TEST(GamescopeProbe, RunsTheInstalledProgramWithATimeLimit) {
    TempDir bin;
    // Gamescope prints its options on standard error and exits 0.
    write_script(bin.path(), "gamescope", std::string("cat >&2 <<'EOF'\n") + HELP_3_12 + "EOF\n");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(probe::probe(lookup_in(bin.path())), (Interface{true, true}));

    TempDir broken;
    // Fails both ways: the exit status is 1 and the text lists no options.
    write_script(broken.path(), "gamescope", "echo 'no display' >&2; exit 1");
    EXPECT_EQ(probe::probe(lookup_in(broken.path())), std::nullopt);
    TempDir none;
    EXPECT_EQ(probe::probe(lookup_in(none.path())), std::nullopt);
}

// Debian 12 ships gamescope 3.11.49: FSR is "-U", and there is no HDR flag.
TEST(GamescopeProbe, TheInstalledGamescope) {
    const std::filesystem::path installed = "/usr/games/gamescope";
    if (!std::filesystem::exists(installed)) GTEST_SKIP() << "no gamescope installed";
    // Run directly first, so that the choice to skip does not depend on the probe under test.
    const auto help = kestrune::base::process::run({installed.string(), "--help"}, std::chrono::seconds(5));
    if (help.err.find("--fsr-upscaling") == std::string::npos) GTEST_SKIP() << "a gamescope of 3.12 or newer";
    const auto flags = probe::probe(lookup_in(installed.parent_path()));
    // Must stop the test here, as the next lines dereference the result.
    ASSERT_TRUE(flags);
    EXPECT_FALSE(flags->filter);
    EXPECT_FALSE(flags->hdr);
}

}  // namespace test_gamescope_probe

namespace test_mesa_version {

namespace mesa = kestrune::system::mesa_version;

TEST(MesaVersion, ReadFromItsDrivers) {
    struct Case {
        std::string bytes;
        std::optional<mesa::Version> version;
    };
    // The length 16 is spelled out because a plain literal would end at its first NUL byte and
    // give an empty string. In the second row the first "Mesa" has no number after it, so the
    // search has to go on to the next one. "Mesa 24" lacks a minor number and gives nothing.
    const Case cases[] = {
        {std::string("\0\0Mesa 22.3.6%s\0", 16), mesa::Version{22, 3}},
        {"x Mesa is great Mesa 23.1.9-1ubuntu", mesa::Version{23, 1}},
        {"Mesa 24", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mesa::read_version(c.bytes), c.version) << c.bytes;
    // The major number decides before the minor: 22.3 is below 23.0 although 3 is above 0.
    EXPECT_TRUE((mesa::Version{22, 3} < mesa::Version{23, 0}));
    // Debian 12's Mesa, where it is installed.
    if (const auto installed = mesa::installed()) {
        EXPECT_GE(installed->major, 20);
    }
}

}  // namespace test_mesa_version
