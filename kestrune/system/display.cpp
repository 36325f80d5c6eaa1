/*
 * Lists the resolutions of connected displays from the kernel's connector files, and the enabled
 * screens from the first desktop tool that reports one. detect_resolutions works on its own, while
 * detect_screens goes through probe_screens, which hands each tool's output to the matching parse
 * function. A tool that fails or prints something unreadable counts as having no screens, so the
 * next one gets its turn. detect_refresh_rate builds on that list by asking the screen main_screen
 * picks for its rate. Nothing is kept between calls.
 */
#include "kestrune/system/display.h"

#include "kestrune/base/files.h"
#include "kestrune/base/json_parse.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace kestrune::system::display {

namespace {

using base::text::is_digit;
using base::text::is_space;
using base::text::trim;
using base::text::split_lines;
using kestrune::json_member;
using kestrune::json_text;
using kestrune::truthy;

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Applies to each tool run separately, so a detect_screens call in which all three tools hang can
// take about 12 seconds.
constexpr auto PROBE_TIME_LIMIT = 4s;

// Gives 0 when `from` is at or past the end, so callers may pass the position just after an "x"
// without checking it first.
size_t count_digits(std::string_view text, size_t from) {
    size_t n = 0;
    while (from + n < text.size() && is_digit(text[from + n])) ++n;
    return n;
}

// Width and height of "1920x1080"; absent unless the whole text has that form.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_mode(std::string_view mode) {
    const size_t x = mode.find('x');
    if (x == std::string_view::npos || x == 0 || x + 1 >= mode.size()) return std::nullopt;
    // Both digit runs must reach exactly to the "x" and to the end: in "1920x1080i" the second run
    // is 4 long but 5 characters remain, so the mode is refused.
    if (count_digits(mode, 0) != x || count_digits(mode, x + 1) != mode.size() - x - 1) return std::nullopt;
    std::uint64_t width = 0, height = 0;
    // Only digits are left at this point, so the conversion can fail only when the number does not
    // fit 64 bits.
    if (std::from_chars(mode.data(), mode.data() + x, width).ec != std::errc()) return std::nullopt;
    if (std::from_chars(mode.data() + x + 1, mode.data() + mode.size(), height).ec != std::errc()) return std::nullopt;
    return std::pair{width, height};
}

// Multiplies in floating point because the product of two 64-bit sizes could overflow an integer.
// Text that is no mode counts as 0 and would sort last.
long double pixel_count(const std::string& mode) {
    const auto size = parse_mode(mode);
    return size ? static_cast<long double>(size->first) * static_cast<long double>(size->second) : 0;
}

// Ends the parse of the whole output, not just of one screen; parse_or_nothing catches it and the
// probe then counts as empty.
[[noreturn]] void unexpected_shape(const char* what) { throw std::runtime_error(std::string("unexpected ") + what); }

std::optional<int> as_int(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    // The range must be checked before the cast, since converting a double that does not fit an
    // int is undefined behaviour. Fractions are cut off, so 1080.9 gives 1080.
    if (!std::isfinite(number) || std::abs(number) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(number);
}

std::optional<double> positive(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number) || number <= 0) return std::nullopt;
    return number;
}

// A position that is missing or not a number counts as 0, so such a monitor still takes part in
// the left-most comparison.
double coordinate(const Json& monitor, const char* key) {
    const Json& value = json_member(monitor, key);
    return value.is_number() ? value.get<double>() : 0;
}

// The output of a tool, or absent when it is not installed, fails or times out.
std::optional<std::string> probe_output(const base::process::Lookup& which, std::string_view program,
                                        std::vector<std::string> args) {
    const auto path = which(program);
    if (!path) return std::nullopt;
    // The full path found by the lookup becomes the first argument, the program to run; the caller
    // passes only what follows it.
    args.insert(args.begin(), path->string());
    auto result = base::process::run(args, PROBE_TIME_LIMIT);
    if (!result.ok()) return std::nullopt;
    return std::move(result.out);
}

// Covers both bad JSON and JSON of the wrong shape, because `parse` does the reading and the
// conversion inside the same try block.
template <typename Parse>
std::vector<Screen> parse_or_nothing(const std::optional<std::string>& output, Parse parse) {
    if (!output) return {};
    try {
        return parse(*output);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<Screen> probe_screens(const base::process::Lookup& which) {
    auto screens = parse_or_nothing(probe_output(which, "kscreen-doctor", {"--json"}),
                                    [](const std::string& out) { return parse_kscreen(base::json::parse_or_throw<Json>(out)); });
    if (!screens.empty()) return screens;

    // hyprctl is tried only inside a Hyprland session, which sets this variable; an empty value
    // counts as unset.
    const char* hyprland = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
    if (hyprland && *hyprland) {
        screens = parse_or_nothing(probe_output(which, "hyprctl", {"monitors", "-j"}),
                                   [](const std::string& out) { return parse_hyprland(base::json::parse_or_throw<Json>(out)); });
        if (!screens.empty()) return screens;
    }
    // The last resort: its result is returned even when empty.
    return parse_or_nothing(probe_output(which, "xrandr", {"--current"}), parse_xrandr);
}

// "DP-1 connected primary 2560x1440+0+0 (normal …)": name, primary flag and geometry.
struct OutputLine {
    std::string name;
    bool primary = false;
    std::optional<std::pair<int, int>> size;
};

// Absent means the line describes no connected output. A connected output that is switched off
// still gives a result, but without a size, because no geometry follows its name.
std::optional<OutputLine> parse_output_line(std::string_view line) {
    const size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) return std::nullopt;
    OutputLine out;
    out.name = std::string(line.substr(0, space));
    if (std::any_of(out.name.begin(), out.name.end(), is_space)) return std::nullopt;
    std::string_view rest = line.substr(space);
    constexpr std::string_view connected = " connected";
    // The leading space matters: in "HDMI-1 disconnected" the rest begins with " disconnected",
    // which does not match.
    if (rest.substr(0, connected.size()) != connected) return std::nullopt;
    rest.remove_prefix(connected.size());
    constexpr std::string_view primary = " primary";
    if (rest.substr(0, primary.size()) == primary) {
        out.primary = true;
        rest.remove_prefix(primary.size());
    }
    if (rest.empty() || rest.front() != ' ') return out;
    rest.remove_prefix(1);
    const size_t w = count_digits(rest, 0);
    if (w == 0 || w >= rest.size() || rest[w] != 'x') return out;
    const size_t h = count_digits(rest, w + 1);
    // The "+" of the position must follow the height. For "2560x1440+0+0", w and h are both 4 and
    // the "+" is found at index 9.
    if (h == 0 || w + 1 + h >= rest.size() || rest[w + 1 + h] != '+') return out;
    int width = 0, height = 0;
    if (std::from_chars(rest.data(), rest.data() + w, width).ec != std::errc()) return out;
    if (std::from_chars(rest.data() + w + 1, rest.data() + w + 1 + h, height).ec != std::errc()) return out;
    out.size = std::pair{width, height};
    return out;
}

// In "   2560x1440     59.95 +  60.00*+ 143.91", the rate marked with "*".
std::optional<double> current_rate(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && is_space(line[at])) ++at;
    // Mode lines are indented, so text that starts in the first column cannot be one.
    if (at == 0) return std::nullopt;
    const size_t w = count_digits(line, at);
    if (w == 0 || at + w >= line.size() || line[at + w] != 'x') return std::nullopt;
    const size_t h = count_digits(line, at + w + 1);
    if (h == 0) return std::nullopt;
    // Moves past the size: with three leading spaces and "2560x1440", `at` goes from 3 to 3 + 4 +
    // 1 + 4 = 12.
    at += w + 1 + h;
    while (at < line.size() && !is_space(line[at])) ++at;  // e.g. the "i" of interlaced modes
    if (at >= line.size()) return std::nullopt;
    const std::string_view rates = line.substr(at + 1);
    // Walks back from each star over digits and dots to find the number it marks. In "59.95 +
    // 60.00*+" this stops at the space before "60.00" and gives 60. A star with no number directly
    // before it is passed over.
    for (size_t star = rates.find('*'); star != std::string_view::npos; star = rates.find('*', star + 1)) {
        size_t start = star;
        while (start > 0 && (is_digit(rates[start - 1]) || rates[start - 1] == '.')) --start;
        if (start == star) continue;
        const std::string_view number = rates.substr(start, star - start);
        double hz = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), hz);
        // The whole piece must be one number; something like "1.2.3" is read only up to its second
        // dot and gives no rate.
        if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
        return hz;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> Screen::rate() const {
    if (!hz || *hz == 0) return std::nullopt;
    return static_cast<int>(std::nearbyint(*hz));  // the default rounding mode breaks ties to even
}

std::optional<std::string> Screen::res() const {
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    return std::to_string(*width) + "x" + std::to_string(*height);
}

Resolutions detect_resolutions(const fs::path& drm) {
    std::error_code ec;
    if (!fs::exists(drm, ec)) return {std::nullopt, FALLBACK_RESOLUTIONS};
    std::vector<std::string> names;
    // The error_code overloads keep an unreadable folder from throwing; the loop ends and the
    // names collected so far are used.
    for (fs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so sorting makes the choice of the first connector, and with
    // it the preferred mode, repeatable.
    std::sort(names.begin(), names.end());

    Resolutions found;
    for (const auto& name : names) {
        const fs::path entry = drm / name;
        // Entries without a status file, which includes the graphics card's own folder, are
        // skipped just like disconnected connectors.
        if (base::files::read_trimmed(entry / "status").value_or("") != "connected") continue;
        const auto modes = base::files::read_file(entry / "modes");
        if (!modes) continue;
        bool first_new = true;
        for (std::string_view line : split_lines(*modes)) {
            line = trim(line);
            if (line.empty() || line.back() == 'i' || !parse_mode(line)) continue;  // interlaced or malformed
            const std::string mode(line);
            // A mode already listed, by this connector or an earlier one, is dropped before it can
            // count as new. The preferred mode is therefore the first usable one found; a
            // connector whose modes file is empty leaves that choice to the next.
            if (std::find(found.list.begin(), found.list.end(), mode) != found.list.end()) continue;
            // The kernel lists a connector's preferred mode first.
            if (first_new && !found.preferred) found.preferred = mode;
            first_new = false;
            found.list.push_back(mode);
        }
    }
    if (found.list.empty()) return {std::nullopt, FALLBACK_RESOLUTIONS};
    // Ranks by pixel count rather than width: 1280x1024 (1,310,720) comes before 1366x768
    // (1,049,088). Modes with equal counts stay in the order they were found.
    std::stable_sort(found.list.begin(), found.list.end(),
                     [](const std::string& a, const std::string& b) { return pixel_count(a) > pixel_count(b); });
    return found;
}

std::vector<Screen> detect_screens(const base::process::Lookup& which) {
    std::vector<Screen> screens = probe_screens(which);
    // Stable, so the tool's own order is kept among the primary screens and among the rest.
    std::stable_partition(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
    return screens;
}

std::optional<Screen> main_screen(const std::vector<Screen>& screens) {
    const auto primary = std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
    if (primary != screens.end()) return *primary;
    if (screens.empty()) return std::nullopt;
    return screens.front();
}

// Stays absent when the main screen has no known rate, even if another screen has one.
std::optional<int> detect_refresh_rate(const std::vector<Screen>& screens) {
    const auto main = main_screen(screens);
    return main ? main->rate() : std::nullopt;
}

// Runs the tools anew on each call; a caller that already has the screens can pass them to the
// other overload instead.
std::optional<int> detect_refresh_rate() { return detect_refresh_rate(detect_screens()); }

std::vector<Screen> parse_kscreen(const Json& data) {
    if (!data.is_object()) unexpected_shape("kscreen-doctor output");
    const Json& outputs = json_member(data, "outputs");
    if (outputs.is_null()) return {};
    if (!outputs.is_array()) unexpected_shape("outputs");

    std::vector<Screen> screens;
    for (const Json& output : outputs) {
        if (!output.is_object()) unexpected_shape("output");
        if (!truthy(json_member(output, "connected")) || !truthy(json_member(output, "enabled"))) continue;

        // The contains test is required: operator[] on a const Json must not be given a missing
        // key.
        const std::string mode_id = output.contains("currentModeId") ? json_text(output["currentModeId"])
                                                                     : json_text(json_member(output, "currentMode"));
        const Json& modes = json_member(output, "modes");
        if (!modes.is_null() && !modes.is_array()) unexpected_shape("modes");
        // Stays an empty object when no mode has the current id. The screen is then still listed,
        // but without size and rate.
        Json mode = Json::object();
        for (const Json& candidate : modes) {
            if (!candidate.is_object()) unexpected_shape("mode");
            if (json_text(json_member(candidate, "id")) == mode_id) {
                mode = candidate;
                break;
            }
        }
        const Json& size = json_member(mode, "size");
        if (!size.is_null() && !size.is_object()) unexpected_shape("size");

        Screen screen;
        screen.name = json_text(json_member(output, "name"));
        screen.width = size.is_object() ? as_int(json_member(size, "width")) : std::nullopt;
        screen.height = size.is_object() ? as_int(json_member(size, "height")) : std::nullopt;
        const Json& refresh_rate = json_member(mode, "refreshRate");
        // Falls back to "refresh" when "refreshRate" is missing or zero.
        screen.hz = positive(truthy(refresh_rate) ? refresh_rate : json_member(mode, "refresh"));
        // Plasma 6 replaced the primary flag by a priority order; 1 is the main screen.
        screen.primary = output.contains("priority") ? output["priority"] == 1 : truthy(json_member(output, "primary"));
        screens.push_back(std::move(screen));
    }
    return screens;
}

std::vector<Screen> parse_hyprland(const Json& monitors) {
    if (!monitors.is_array()) unexpected_shape("hyprctl output");
    // These pointers refer into `monitors`, which is not changed here, so they stay valid and can
    // later identify the primary by address.
    std::vector<const Json*> enabled;
    for (const Json& monitor : monitors) {
        if (!monitor.is_object()) unexpected_shape("monitor");
        if (!truthy(json_member(monitor, "disabled"))) enabled.push_back(&monitor);
    }
    // Hyprland has no primary flag; the left-most (then top-most) monitor stands in for it.
    const Json* primary = nullptr;
    for (const Json* monitor : enabled) {
        // Pairs compare x first and y only on a tie, so a monitor at (-1920, 0) beats one at (0,
        // 0). With equal positions the earlier monitor stays primary.
        if (!primary || std::pair(coordinate(*monitor, "x"), coordinate(*monitor, "y")) <
                            std::pair(coordinate(*primary, "x"), coordinate(*primary, "y"))) {
            primary = monitor;
        }
    }
    std::vector<Screen> screens;
    for (const Json* monitor : enabled) {
        Screen screen;
        screen.name = json_text(json_member(*monitor, "name"));
        screen.width = as_int(json_member(*monitor, "width"));
        screen.height = as_int(json_member(*monitor, "height"));
        screen.hz = positive(json_member(*monitor, "refreshRate"));
        screen.primary = monitor == primary;
        screens.push_back(std::move(screen));
    }
    return screens;
}

// Reads output lines and the indented mode lines below them in one pass; `current` is the screen
// that the mode lines belong to.
std::vector<Screen> parse_xrandr(std::string_view text) {
    std::vector<Screen> screens;
    Screen* current = nullptr;
    for (std::string_view line : split_lines(text)) {
        if (line.empty() || (line.front() != ' ' && line.front() != '\t')) {
            // Cleared before anything is appended, because growing the vector may move its screens
            // and leave the old pointer dangling. It also keeps the modes of a skipped output from
            // being credited to the screen before it.
            current = nullptr;
            const auto output = parse_output_line(line);
            if (!output || !output->size) continue;  // a header, a disconnected or a switched-off output
            Screen screen;
            screen.name = output->name;
            screen.width = output->size->first;
            screen.height = output->size->second;
            screen.primary = output->primary;
            screens.push_back(std::move(screen));
            current = &screens.back();
            continue;
        }
        // Once a rate is found, the remaining mode lines of that output are ignored.
        if (!current || current->hz) continue;
        if (const auto hz = current_rate(line); hz && *hz > 0) current->hz = hz;
    }
    return screens;
}

}  // namespace kestrune::system::display
