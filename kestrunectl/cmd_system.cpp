/*
 * Reports the computer's hardware, displays and tools as one JSON document, and samples the
 * graphics card, processor and memory as a stream of JSON lines. The `*_json` helpers turn the
 * core's structs into objects, with optional readings written as null when absent. cmd_system
 * first detects, then corrects the tool presence for Steam, and only then builds the output,
 * because the tool list depends on both the corrected presence and the detected vendor.
 * cmd_monitor checks its options before detecting the card, then takes its samples from a single
 * Monitor.
 */
#include "kestrunectl/command_line.h"

#include "kestrune/base/text.h"
#include "kestrune/service/sandbox.h"
#include "kestrune/steam/steam.h"
#include "kestrune/system/display.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/system/monitor.h"
#include "kestrune/system/system_check.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace kestrunectl {

namespace {

namespace display = kestrune::system::display;
namespace gpu_detect = kestrune::system::gpu_detect;
namespace monitor = kestrune::system::monitor;
namespace system_check = kestrune::system::system_check;

// The test is for presence, not for the value: a reading of 0 is printed as 0, and only an empty
// optional becomes null. That keeps an idle sensor apart from a missing one.
template <typename T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json gpu_json(const gpu_detect::GpuInfo& gpu) {
    return {{"vendor", gpu_detect::vendor_text(gpu.vendor)}, {"name", gpu.name}, {"driver", gpu.driver}, {"source", gpu.source},
            {"_vram", gpu.vram_bytes}};
}

Json card_json(const gpu_detect::GpuCard& card) {
    return {{"card", card.card},         {"vendor", gpu_detect::vendor_text(card.vendor)}, {"vendor_id", card.vendor_id},
            {"device_id", card.device_id}, {"name", card.name},     {"driver", card.driver},
            {"pci_slot", card.pci_slot},   {"vram", card.vram},     {"boot_vga", card.boot_vga}};
}

Json screen_json(const display::Screen& screen) {
    return {{"name", screen.name},
            {"width", optional_json(screen.width)},
            {"height", optional_json(screen.height)},
            {"hz", optional_json(screen.hz)},
            {"primary", screen.primary}};
}

Json tool_json(const system_check::Tool& tool) {
    return {{"id", tool.id},
            {"name", tool.name},
            {"why", tool.why},
            {"installed", tool.installed},
            {"url", tool.url},
            {"optional", tool.optional}};
}

Json snapshot_json(const monitor::Snapshot& s) {
    return {{"gpu_name", s.gpu_name},
            {"gpu_vendor", gpu_detect::vendor_text(s.gpu_vendor)},
            {"gpu_usage", optional_json(s.gpu_usage)},
            {"gpu_temp", optional_json(s.gpu_temp)},
            {"gpu_hotspot", optional_json(s.gpu_hotspot)},
            {"gpu_power", optional_json(s.gpu_power)},
            {"gpu_power_cap", optional_json(s.gpu_power_cap)},
            {"gpu_clock", optional_json(s.gpu_clock)},
            {"mem_clock", optional_json(s.mem_clock)},
            {"vram_used", optional_json(s.vram_used)},
            {"vram_total", optional_json(s.vram_total)},
            {"fan_rpm", optional_json(s.fan_rpm)},
            {"fan_percent", optional_json(s.fan_percent)},
            {"cpu_usage", optional_json(s.cpu_usage)},
            {"cpu_temp", optional_json(s.cpu_temp)},
            {"cpu_clock", optional_json(s.cpu_clock)},
            {"ram_used", optional_json(s.ram_used)},
            {"ram_total", optional_json(s.ram_total)},
            {"errors", s.errors}};
}

// Text that gives no whole number and a number below 1 end in the same usage error, so "0" is
// refused and the sampling loop runs at least once.
int positive_count(const std::string& text) {
    const auto value = kestrune::base::text::whole_number(text);
    if (!value || *value < 1) throw UsageError("--count needs a whole number of at least 1");
    return *value;
}

double interval_seconds(const std::string& text) {
    double value = 0;
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It also stops
    // quietly at the first character it cannot use: "1.5s" yields 1.5 with `end` at the "s", which
    // is why `end` is compared with the end of the text. "inf" and "nan" do parse, so they need
    // the isfinite test.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
        throw UsageError("--interval needs a number of seconds, 0 or more");
    }
    return value;
}

}  // namespace

int cmd_system(const Args& args) {
    if (!parse_args(args, {}).positional.empty()) throw UsageError("system takes no arguments");

    // The same order as the desktop program's start: GPU, cards, tools, then displays.
    const auto gpu = gpu_detect::detect_gpu();
    const auto cards = gpu_detect::detect_gpus();
    // Not const, because the Steam entry may be replaced just below. That must happen before
    // `presence` is used for `tools` and `tool_list`.
    auto presence = system_check::tool_presence();
    // As the window counts it: a Flatpak or Snap Steam puts no `steam` on the search path.
    if (!presence.at("steam")) presence["steam"] = kestrune::service::steam_in_any_flavour(kestrune::steam::find_steam_root());
    const auto resolutions = display::detect_resolutions();
    const auto screens = display::detect_screens();

    Json out;
    out["gpu"] = gpu_json(gpu);
    out["gpus"] = Json::array();
    for (const auto& card : cards) out["gpus"].push_back(card_json(card));
    out["resolutions"] = {{"preferred", optional_json(resolutions.preferred)}, {"list", resolutions.list}};
    out["screens"] = Json::array();
    for (const auto& screen : screens) out["screens"].push_back(screen_json(screen));
    // Worked out from the screens already found, so the rate and the `screens` list rest on the
    // same detection.
    out["refresh_hz"] = optional_json(display::detect_refresh_rate(screens));
    out["tools"] = Json::object();
    // PRESENCE_KEYS sets the order of the keys. `at` throws when a listed key is missing from the
    // map, so a mismatch ends the command instead of printing a made-up false.
    for (const auto& key : system_check::PRESENCE_KEYS) out["tools"][key] = presence.at(key);
    out["tool_list"] = Json::array();
    for (const auto& tool : system_check::tool_list(presence, gpu.vendor)) out["tool_list"].push_back(tool_json(tool));
    const auto lact = system_check::lact_status();
    out["lact"] = {{"installed", lact.installed},
                   {"native", lact.native},
                   {"flatpak", lact.flatpak},
                   {"daemon_active", lact.daemon_active}};
    const auto summary = system_check::system_summary();
    out["summary"] = {{"os", summary.os}, {"cpu", summary.cpu}, {"kernel", summary.kernel}};
    // Printed only once everything is gathered, so a failure in an earlier step leaves no
    // half-written JSON on standard output.
    print_json(out);
    return 0;
}

int cmd_monitor(const Args& args) {
    const auto parsed = parse_args(args, {"count", "interval"});
    if (!parsed.positional.empty()) throw UsageError("monitor takes no positional arguments");
    // Both options are checked before any detection starts. Without them the command prints one
    // sample.
    const int count = positive_count(parsed.value("count", "1"));
    const double interval = interval_seconds(parsed.value("interval", "1"));

    const auto gpu = gpu_detect::detect_gpu();
    // Built once outside the loop, so the samples share one Monitor and the card is detected a
    // single time.
    monitor::Monitor mon(gpu.vendor, gpu.name);
    for (int i = 0; i < count; ++i) {
        // The pause falls between samples, not before the first or after the last: a count of 3
        // with an interval of 2 sleeps twice, 4 seconds in total. The time taken by sampling
        // itself comes on top.
        if (i > 0) std::this_thread::sleep_for(std::chrono::duration<double>(interval));
        // An indent of -1 puts each snapshot on a line of its own, so a script can read line by
        // line. std::endl flushes as well; through a pipe the samples would otherwise sit in the
        // buffer while the loop sleeps.
        std::cout << snapshot_json(mon.sample()).dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    }
    return 0;
}

}  // namespace kestrunectl
