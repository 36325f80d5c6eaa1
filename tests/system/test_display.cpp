/*
 * Checks screen and resolution detection against recorded tool output and built folders instead of
 * the display of the machine running the tests. The resolution tests write connector files into a
 * fake sysfs tree and pass its class/drm folder to detect_resolutions. The parser tests hand the
 * recorded texts directly to the kscreen, Hyprland and xrandr parsers and compare through
 * expect_screens. The probe test puts three of the same texts behind shell scripts, so editing a
 * recorded text can change the expected values in both places.
 */
#include "kestrune/system/display.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace test_display {

using namespace testing_support;
namespace display = kestrune::system::display;
using Json = nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

// Recorded from Plasma 6 (priority instead of a primary flag), trimmed to the keys that
// matter plus a few neighbours.
constexpr std::string_view KSCREEN_PLASMA6 = R"({
    "features": 15,
    "outputs": [
        {
            "clones": [], "connected": true, "currentModeId": "5", "enabled": true, "id": 1,
            "modes": [
                {"id": "4", "name": "1920x1080@60", "refreshRate": 60.0, "size": {"height": 1080, "width": 1920}},
                {"id": "5", "name": "1920x1080@60", "refreshRate": 59.940200805664062, "size": {"height": 1080, "width": 1920}}
            ],
            "name": "HDMI-A-1", "pos": {"x": 0, "y": 0}, "primary": true, "priority": 2, "rotation": 1, "scale": 1,
            "type": 11
        },
        {
            "clones": [], "connected": true, "currentModeId": "1", "enabled": true, "id": 2,
            "modes": [
                {"id": "1", "name": "2560x1440@165", "refreshRate": 165.00100708007812, "size": {"height": 1440, "width": 2560}},
                {"id": "2", "name": "2560x1440@144", "refreshRate": 143.97300720214844, "size": {"height": 1440, "width": 2560}}
            ],
            "name": "DP-1", "pos": {"x": 1920, "y": 0}, "priority": 1, "rotation": 1, "scale": 1.25, "type": 14
        },
        {
            "clones": [], "connected": false, "currentModeId": "", "enabled": false, "id": 3, "modes": [],
            "name": "DP-2", "pos": {"x": 0, "y": 0}, "priority": 0, "type": 14
        },
        {
            "clones": [], "connected": true, "currentModeId": "", "enabled": false, "id": 4, "modes": [],
            "name": "eDP-1", "priority": 0, "type": 7
        }
    ],
    "screen": {"currentSize": {"height": 1440, "width": 4480}, "id": 0, "maxActiveOutputsCount": 4}
})";

// Plasma 5: a primary flag, numeric mode ids, "refresh" on older builds, a mode id that
// matches nothing.
constexpr std::string_view KSCREEN_PLASMA5 = R"({
    "outputs": [
        {"connected": true, "enabled": true, "currentModeId": 7, "name": "DP-3", "primary": false,
         "modes": [{"id": 7, "refreshRate": 0, "refresh": 74.5, "size": {"width": 3440, "height": 1440}}]},
        {"connected": true, "enabled": true, "currentMode": "9", "name": "DVI-D-1", "primary": true,
         "modes": [{"id": "1", "refreshRate": 60, "size": {"width": 1280, "height": 1024}}]}
    ]
})";

// The focused monitor is not the left-most enabled one, and the disabled eDP-1 at x -1920 lies
// further left than both others. A parser that went by focus, or chose the primary before dropping
// disabled entries, would give a different answer.
constexpr std::string_view HYPRCTL_MONITORS = R"([{
    "id": 0, "name": "DP-1", "description": "Dell Inc. DELL S2721DGF", "make": "Dell Inc.", "model": "DELL S2721DGF",
    "width": 2560, "height": 1440, "refreshRate": 164.99899, "x": 1920, "y": 0,
    "activeWorkspace": {"id": 1, "name": "1"}, "reserved": [0, 0, 0, 0], "scale": 1.00, "transform": 0,
    "focused": true, "dpmsStatus": true, "vrr": false, "disabled": false, "currentFormat": "XRGB8888",
    "availableModes": ["2560x1440@164.90Hz", "2560x1440@59.95Hz"]
},{
    "id": 1, "name": "HDMI-A-1", "description": "LG Electronics 24MK430H", "width": 1920, "height": 1080,
    "refreshRate": 60.00000, "x": 0, "y": 0, "scale": 1.00, "focused": false, "disabled": false
},{
    "id": 2, "name": "eDP-1", "width": 1920, "height": 1200, "refreshRate": 60.0, "x": -1920, "y": 0,
    "disabled": true
}])";

// Each output covers a separate rule: DP-1 has stars under two sizes, HDMI-1 has an interlaced
// mode listed first, DP-2 is disconnected but still has a mode line, HDMI-2 is connected without a
// geometry, and VGA-1 has a geometry but no starred rate.
constexpr std::string_view XRANDR_CURRENT =
    "Screen 0: minimum 320 x 200, current 4480 x 1440, maximum 16384 x 16384\n"
    "DP-1 connected primary 2560x1440+1920+0 (normal left inverted right x axis y axis) 597mm x 336mm\n"
    "   2560x1440     59.95 +  60.00* 143.97   120.00    99.95  \n"
    "   1920x1080     60.00    59.94* \n"
    "HDMI-1 connected 1920x1080+0+0 (normal left inverted right x axis y axis) 527mm x 296mm\n"
    "   1920x1080i    60.00    50.00  \n"
    "   1920x1080     60.00 +  59.94*   50.00  \n"
    "DP-2 disconnected (normal left inverted right x axis y axis)\n"
    "   1280x720      60.00  \n"
    "HDMI-2 connected (normal left inverted right x axis y axis)\n"
    "   1920x1080     60.00*+\n"
    "VGA-1 connected 1024x768+4480+0 (normal left inverted right x axis y axis) 0mm x 0mm\n"
    "   1024x768      60.00 +\n";

// An aggregate, so the expected screens can be written as plain brace lists in the tests.
struct ScreenRow {
    std::string name;
    std::optional<int> width, height;
    std::optional<double> hz;
    bool primary;
};

std::vector<ScreenRow> rows(const std::vector<display::Screen>& screens) {
    std::vector<ScreenRow> out;
    for (const auto& s : screens) out.push_back({s.name, s.width, s.height, s.hz, s.primary});
    return out;
}

// Order counts, since rows are compared by index. The size check has to come first because it
// keeps have[i] in range; a failed ASSERT leaves only this helper, and the calling test goes on.
void expect_screens(const std::vector<display::Screen>& got, const std::vector<ScreenRow>& want) {
    const auto have = rows(got);
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(have[i].name, want[i].name) << i;
        EXPECT_EQ(have[i].width, want[i].width) << i;
        EXPECT_EQ(have[i].height, want[i].height) << i;
        // Both sides must agree on having a rate before either is dereferenced below.
        ASSERT_EQ(have[i].hz.has_value(), want[i].hz.has_value()) << i;
        if (want[i].hz) {
            EXPECT_NEAR(*have[i].hz, *want[i].hz, 1e-6) << i;
        }
        EXPECT_EQ(have[i].primary, want[i].primary) << i;
    }
}

}  // namespace

// The preferred mode comes from the first connector by name, not from the largest mode, so it can
// differ from the head of the list.
TEST(Resolutions, ConnectedConnectorsGiveSortedDistinctModes) {
    TempDir tmp;
    const auto sys = amd_apu_with_card(tmp / "sys");
    const auto found = display::detect_resolutions(sys.drm());
    EXPECT_EQ(found.preferred, "2560x1440");  // card1-DP-1 sorts before card1-DP-2
    EXPECT_EQ(found.list, (Strings{"3440x1440", "2560x1440", "1920x1080"}));
}

TEST(Resolutions, ModesFileEdges) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> connectors;  // status, modes
        std::optional<std::string> preferred;
        Strings list;
    };
    // The list is sorted by pixel count while the preferred mode follows file order. For example,
    // 2560x1080 has 2764800 pixels and 1920x1200 has 2304000, so the list puts 2560x1080 first
    // although 1920x1200 stays preferred. 1280x1024 and 1024x1280 both have 1310720 and keep their
    // order.
    const Case cases[] = {
        {"interlaced and repeated modes dropped",
         {{"connected", "2560x1440\n1920x1080\n1920x1080i\n1920x1080\n"}}, "2560x1440", {"2560x1440", "1920x1080"}},
        {"pixel count orders, not width", {{"connected", "1920x1200\n2560x1080\n"}}, "1920x1200",
         {"2560x1080", "1920x1200"}},
        {"equal pixel counts keep file order", {{"connected", "1280x1024\n1024x1280\n"}}, "1280x1024",
         {"1280x1024", "1024x1280"}},
        {"malformed lines skipped", {{"connected", "  \n1920X1080\n1920x1080@60\nabc\n 1600x900 \n"}}, "1600x900",
         {"1600x900"}},
        {"disconnected connector ignored", {{"disconnected", "3840x2160\n"}, {"connected", "1920x1080\n"}},
         "1920x1080", {"1920x1080"}},
        {"first connector with new modes sets preferred", {{"connected", "\n"}, {"connected", "1366x768\n"}},
         "1366x768", {"1366x768"}},
        {"no modes at all", {{"connected", ""}}, std::nullopt, display::FALLBACK_RESOLUTIONS},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        FakeSysfs sys(tmp / "sys");
        sys.add_gpu({.card = "card0", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x744c"});
        // Rising letters give DP-A, DP-B and so on, so the connectors sort by name in the order
        // the case lists them.
        char port = 'A';
        for (const auto& [status, modes] : c.connectors) sys.add_connector("card0", std::string("DP-") + port++, status, modes);
        const auto found = display::detect_resolutions(sys.drm());
        EXPECT_EQ(found.preferred, c.preferred) << c.name;
        EXPECT_EQ(found.list, c.list) << c.name;
    }
}

TEST(Resolutions, MissingDrmFolderGivesTheFallbackList) {
    TempDir tmp;
    auto found = display::detect_resolutions(tmp / "none");
    EXPECT_FALSE(found.preferred);
    EXPECT_EQ(found.list, display::FALLBACK_RESOLUTIONS);
    found.list.clear();  // the caller's own copy
    EXPECT_EQ(display::detect_resolutions(tmp / "none").list.size(), 10u);
}

TEST(Screen, RateAndRes) {
    // Exact halves go to the even neighbour: 74.5 gives 74 and 75.5 gives 76. A rate of zero
    // counts as unknown, the same as an absent one.
    const std::tuple<std::optional<double>, std::optional<int>> rates[] = {
        {59.94, 60}, {239.97, 240}, {74.5, 74}, {75.5, 76}, {0.0, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [hz, rate] : rates) {
        display::Screen s;
        s.hz = hz;
        EXPECT_EQ(s.rate(), rate) << hz.value_or(-1);
    }
    // A resolution needs both a width and a height, and a zero height counts as missing.
    display::Screen s;
    EXPECT_FALSE(s.res());
    s.width = 2560;
    EXPECT_FALSE(s.res());
    s.height = 0;
    EXPECT_FALSE(s.res());
    s.height = 1440;
    EXPECT_EQ(s.res(), "2560x1440");
}

// HDMI-A-1 carries a true primary flag but priority 2, so DP-1 with priority 1 wins. Mode id "5"
// must select 59.94 Hz and not the first listed 60 Hz. The disconnected DP-2 and the disabled
// eDP-1 are left out.
TEST(Kscreen, Plasma6PriorityDecidesThePrimaryScreen) {
    expect_screens(display::parse_kscreen(Json::parse(KSCREEN_PLASMA6)),
                   {{"HDMI-A-1", 1920, 1080, 59.940200805664062, false}, {"DP-1", 2560, 1440, 165.00100708007812, true}});
}

// DP-3 reports refreshRate 0, so its rate is taken from "refresh". DVI-D-1 names mode 9, which is
// not in its list; the screen is still reported, without size or rate, and stays primary.
TEST(Kscreen, Plasma5PrimaryFlagNumericIdsAndUnmatchedMode) {
    expect_screens(display::parse_kscreen(Json::parse(KSCREEN_PLASMA5)),
                   {{"DP-3", 3440, 1440, 74.5, false}, {"DVI-D-1", std::nullopt, std::nullopt, std::nullopt, true}});
}

TEST(Kscreen, ShapesThatAreNotOutputs) {
    EXPECT_TRUE(display::parse_kscreen(Json::parse(R"({"screen": {}})")).empty());
    // These texts are all valid JSON, so the exception comes from parse_kscreen and not from
    // Json::parse. Only a missing "outputs" key counts as an empty result.
    for (const char* bad : {R"([1, 2])", R"({"outputs": 3})", R"({"outputs": [5]})",
                            R"({"outputs": [{"connected": true, "enabled": true, "modes": 1}]})"}) {
        EXPECT_ANY_THROW(display::parse_kscreen(Json::parse(bad))) << bad;
    }
}

// Missing coordinates count as 0: in the second list B and C both stand at 0,0, ahead of A at y
// 1080, and B wins because it comes first.
TEST(Hyprland, LeftMostMonitorIsPrimaryAndDisabledOnesAreDropped) {
    expect_screens(display::parse_hyprland(Json::parse(HYPRCTL_MONITORS)),
                   {{"DP-1", 2560, 1440, 164.99899, false}, {"HDMI-A-1", 1920, 1080, 60.0, true}});
    // Same x: the smaller y wins; equal positions: the first one.
    expect_screens(display::parse_hyprland(Json::parse(R"([{"name":"A","x":0,"y":1080},{"name":"B","x":0},{"name":"C"}])")),
                   {{"A", std::nullopt, std::nullopt, std::nullopt, false},
                    {"B", std::nullopt, std::nullopt, std::nullopt, true},
                    {"C", std::nullopt, std::nullopt, std::nullopt, false}});
    EXPECT_ANY_THROW(display::parse_hyprland(Json::parse(R"({"name":"DP-1"})")));
}

// The star marks the rate in use and the plus sign does not, so DP-1 gives 60.0 rather than 59.95,
// and VGA-1 with only a plus has no rate. HDMI-2 is skipped despite its star because it has no
// geometry.
TEST(Xrandr, ConnectedOutputsWithGeometryAndTheStarredRate) {
    expect_screens(display::parse_xrandr(XRANDR_CURRENT), {{"DP-1", 2560, 1440, 60.0, true},
                                                          {"HDMI-1", 1920, 1080, 59.94, false},
                                                          {"VGA-1", 1024, 768, std::nullopt, false}});
    EXPECT_TRUE(display::parse_xrandr("").empty());
    EXPECT_TRUE(display::parse_xrandr("Can't open display \n").empty());
}

TEST(DetectScreens, ProbesRunInOrderUntilOneGivesScreens) {
    struct Case {
        const char* name;
        std::optional<std::string> kscreen;  // script body, absent: not installed
        // A null pointer unsets the variable and "" sets it empty; in both cases hyprctl must not
        // run even though it is installed.
        const char* hyprland_signature;
        std::optional<std::string> hyprctl;
        std::optional<std::string> xrandr;
        Strings names;  // primary first
        Strings ran;
    };
    const std::string kscreen_ok = "cat \"$(dirname \"$0\")/kscreen.json\"";
    // Wrong arguments make the script exit with 9, so a changed command line shows up as a failed
    // probe. The data file is found beside the script through $0.
    const std::string hypr_ok = "[ \"$1 $2\" = \"monitors -j\" ] || exit 9\ncat \"$(dirname \"$0\")/hypr.json\"";
    const std::string xrandr_ok = "[ \"$1\" = \"--current\" ] || exit 9\ncat \"$(dirname \"$0\")/xrandr.txt\"";
    // A failing exit status discards the output even when it is usable, as the last case shows
    // with a well-formed xrandr line.
    const Case cases[] = {
        {"KDE answers first", kscreen_ok, "abc", hypr_ok, xrandr_ok, {"DP-1", "HDMI-A-1"}, {"kscreen-doctor"}},
        {"kscreen-doctor failing on another desktop", "echo '{}'; exit 1", "abc", hypr_ok, xrandr_ok,
         {"HDMI-A-1", "DP-1"}, {"kscreen-doctor", "hyprctl"}},
        {"kscreen-doctor printing garbage", "echo 'kscreen: no backend'", nullptr, hypr_ok, xrandr_ok,
         {"DP-1", "HDMI-1", "VGA-1"}, {"kscreen-doctor", "xrandr"}},
        {"Hyprland only with its signature", std::nullopt, "", hypr_ok, xrandr_ok, {"DP-1", "HDMI-1", "VGA-1"},
         {"xrandr"}},
        {"hyprctl giving no monitors", std::nullopt, "abc", "echo '[]'", xrandr_ok, {"DP-1", "HDMI-1", "VGA-1"},
         {"hyprctl", "xrandr"}},
        {"nothing installed", std::nullopt, nullptr, std::nullopt, std::nullopt, {}, {}},
        {"xrandr failing", std::nullopt, nullptr, std::nullopt, "echo 'DP-1 connected 1920x1080+0+0'; exit 1", {},
         {"xrandr"}},
    };
    for (const auto& c : cases) {
        TempDir bin;
        write_file(bin / "kscreen.json", KSCREEN_PLASMA6);
        write_file(bin / "hypr.json", HYPRCTL_MONITORS);
        write_file(bin / "xrandr.txt", XRANDR_CURRENT);
        // The script logs its name before running the body, so a tool that fails is still
        // recorded. An absent body writes no script, which leaves the lookup nothing to find.
        const auto tool = [&](const char* name, const std::optional<std::string>& body) {
            if (body) write_script(bin.path(), name, "echo " + std::string(name) + " >> \"$(dirname \"$0\")/ran\"\n" + *body);
        };
        tool("kscreen-doctor", c.kscreen);
        tool("hyprctl", c.hyprctl);
        tool("xrandr", c.xrandr);
        // Must stay alive across detect_screens, and it also hides the value of a real Hyprland
        // session on the test machine.
        ScopedEnv hyprland("HYPRLAND_INSTANCE_SIGNATURE", c.hyprland_signature);

        const auto screens = display::detect_screens(lookup_in(bin.path()));
        Strings names;
        for (const auto& s : screens) names.push_back(s.name);
        EXPECT_EQ(names, c.names) << c.name;
        const std::string ran = read_file(bin / "ran");
        Strings ran_lines;
        // Splits the log at newlines; echo ends each entry with one, so find succeeds. With
        // "hyprctl\nxrandr\n", the first end is 7, the next start is 8, and the loop stops at 15,
        // the size. The "<missing>" text means no tool ran.
        for (size_t at = 0; ran != "<missing>" && at < ran.size();) {
            const size_t end = ran.find('\n', at);
            ran_lines.push_back(ran.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(ran_lines, c.ran) << c.name;
    }
}

// Without a primary flag the first screen is the main one; setting the flag on the second moves
// both the main screen and the rate, from 59.94 rounded to 60 to 143.97 rounded to 144.
TEST(DetectScreens, MainScreenAndRefreshRate) {
    std::vector<display::Screen> screens(2);
    screens[0].name = "HDMI-A-1";
    screens[0].hz = 59.94;
    screens[1].name = "DP-1";
    screens[1].hz = 143.97;
    EXPECT_EQ(display::main_screen(screens)->name, "HDMI-A-1");
    EXPECT_EQ(display::detect_refresh_rate(screens), 60);
    screens[1].primary = true;
    EXPECT_EQ(display::main_screen(screens)->name, "DP-1");
    EXPECT_EQ(display::detect_refresh_rate(screens), 144);
    EXPECT_FALSE(display::main_screen({}));
    EXPECT_FALSE(display::detect_refresh_rate(std::vector<display::Screen>{}));
}

}  // namespace test_display
