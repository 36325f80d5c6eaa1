// The game page's arithmetic: keys, presets, texts and option switching, free of widgets so
// that every rule can be checked on its own.

#include "kestrune/ui/pages/game_state.h"

#include "kestrune/launch/options.h"
#include "kestrune/ui/words.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace kestrune::ui::pages::game {

using launch::GameState;
using launch::Gamescope;

QString joined(const std::vector<std::string>& parts, const QString& separator) {
    QStringList texts;
    for (const auto& part : parts) texts << qs(part);
    return texts.join(separator);
}

bool has_option(const GameState& state, std::string_view id) {
    return std::find(state.options.begin(), state.options.end(), id) != state.options.end();
}

// Each scale is render size divided by screen size. The steps lie at least 0.078 apart (0.667,
// 0.588, 0.5), so the 0.02 tolerance in upscale_key cannot match two of them. "off" carries no
// scale, which keeps it out of both that match and the preset branch of apply_upscale.
const std::vector<Upscale> UPSCALE = {
    {"off", "Disabled", std::nullopt},
    {"quality", "Quality", 2.0 / 3.0},
    {"balanced", "Balanced", 1.0 / 1.7},
    {"performance", "Performance", 0.5},
};

const std::vector<Vsync> VSYNC = {
    {"", "Use application setting"},
    {"immediate", "Always off"},
    {"mailbox", "Enhanced Sync"},
    {"fifo", "Always on"},
};

using system::gpu_detect::Vendor;

Vendor page_vendor(Vendor gpu_vendor) { return gpu_vendor == Vendor::unknown ? Vendor::amd : gpu_vendor; }

VendorText vendor_text(std::string_view kind, Vendor vendor) {
    struct Entry {
        std::string_view kind;
        Vendor vendor;
        const char* title;
        const char* help;
    };
    static const Entry TABLE[] = {
        {"upscaler", Vendor::amd, words::FSR_UPGRADE,
         "Upgrades FSR 3.1 in supported games to FSR 4 for a sharper image at the same frame rate. Radeon RX 6000 and newer."},
        {"upscaler", Vendor::nvidia, "DLSS Override",
         "Uses the newest DLSS in games that have DLSS — sharper upscaling, plus the newest frame generation and ray "
         "reconstruction."},
        {"upscaler", Vendor::intel, "XeSS Upgrade", "Uses the newest XeSS in games that have XeSS."},
        {"framegen", Vendor::amd, "FSR Frame Generation",
         "Upgrades FSR frame generation in supported games to AMD's ML frame generation for smoother motion. Radeon RX 7000 "
         "and newer. Turn frame generation on in the game too."},
        {"framegen", Vendor::nvidia, "DLSS Frame Generation",
         "Comes with DLSS Override: games that have DLSS frame generation get the newest version. Turn it on in the game."},
        {"framegen", Vendor::intel, "Frame Generation", "Frame generation upgrades aren't available for Intel graphics yet."},
        {"latency", Vendor::amd, "Anti-Lag",
         "Lowers input lag using low_latency_layer (included in GE-Proton and Proton-CachyOS). In Windows games it works "
         "through the game's NVIDIA Reflex setting, in Linux games through AMD Anti-Lag — turn that on in the game too. If "
         "Reflex doesn't show up in a game, add DXVK_CONFIG=\"dxgi.hideAmdGpu = True\" under Expert."},
        {"latency", Vendor::nvidia, "NVIDIA Reflex",
         "Reflex already works in DirectX games — turn it on in the game. This also turns it on for Vulkan games (needs "
         "GE-Proton or Proton-CachyOS)."},
        {"latency", Vendor::intel, "Anti-Lag",
         "Lowers input lag using low_latency_layer (included in GE-Proton and Proton-CachyOS) in games that support NVIDIA "
         "Reflex. Turn Reflex on in the game too."},
    };
    // Folding every other value into AMD before the search lets an unknown vendor still find an
    // entry.
    const Vendor wanted = vendor == Vendor::nvidia || vendor == Vendor::intel ? vendor : Vendor::amd;
    for (const Entry& entry : TABLE) {
        if (entry.kind == kind && entry.vendor == wanted) return {QString::fromUtf8(entry.title), QString::fromUtf8(entry.help)};
    }
    // Reached only for a kind the table does not have; title and help are then both empty.
    return {};
}

// The vendor is decided before the runtime, so a native Linux game on NVIDIA gets "vulkan_reflex"
// as well. The runtime matters only for the other vendors.
std::string latency_option(Vendor vendor, launch::Runtime runtime) {
    if (vendor == Vendor::nvidia) return "vulkan_reflex";
    return runtime == launch::Runtime::native ? "anti_lag_native" : "anti_lag";
}

QString ago(std::optional<std::int64_t> time, const QDate& today) {
    // A stored time of 0 counts as no time at all; otherwise it would be shown as a date in 1970.
    if (!time || *time == 0) return QStringLiteral("Never");
    // Both ends are calendar dates, not 24-hour spans: a game played at 23:50 reads "Yesterday"
    // twenty minutes later, at 00:10.
    const QDate day = QDateTime::fromSecsSinceEpoch(*time).date();
    const qint64 days = day.daysTo(today);
    // A time after `today`, as a changed clock can leave behind, gives a negative count and also
    // reads "Today".
    if (days <= 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    if (days < 7) return QStringLiteral("%1 days ago").arg(days);
    // From the seventh day on the date is shown. The month name follows the system's language, but
    // the order of month, day and year is fixed.
    return QStringLiteral("%1 %2, %3")
        .arg(QLocale::system().monthName(day.month(), QLocale::ShortFormat))
        .arg(day.day())
        .arg(day.year());
}

// Zero minutes is a known time and gives "0 min"; only a missing value gives the dash. 90 minutes
// read "1.5 hours". From ten hours on the decimal is dropped: 630 minutes are 10.5 hours and show
// as "10 hours", while 690 are 11.5 and show as "12 hours".
QString play_time(std::optional<std::int64_t> minutes) {
    if (!minutes) return QStringLiteral("—");
    if (*minutes < 60) return QStringLiteral("%1 min").arg(*minutes);
    const double hours = static_cast<double>(*minutes) / 60.0;
    if (hours < 10) return QStringLiteral("%1 hours").arg(hours, 0, 'f', 1);
    // The default rounding mode takes halves to the even number.
    return QStringLiteral("%1 hours").arg(static_cast<long long>(std::nearbyint(hours)));
}

// The result has two uses: it is the starting point when a preset switches gamescope on, and
// apply_upscale compares against it to tell whether the user changed anything. A new default set
// here therefore also changes which settings "off" removes.
Gamescope gamescope_defaults(const service::Machine& machine) {
    Gamescope out;
    out.enabled = true;
    // The fallback is in place before the parse, so a malformed preferred size simply leaves it
    // standing.
    out.output_w = 1920;
    out.output_h = 1080;
    if (machine.preferred_res) {
        const QStringList parts = qs(*machine.preferred_res).split(u'x');
        bool w_ok = false, h_ok = false;
        // value() returns an empty string for a part that is not there, so "2560" alone fails in
        // toInt instead of reading past the list.
        const int w = parts.value(0).toInt(&w_ok);
        const int h = parts.value(1).toInt(&h_ok);
        // Width and height are taken together or not at all. "2560x1440" passes; "2560x", "0x1440"
        // and "2560x1440x60" keep 1920 × 1080.
        if (parts.size() == 2 && w_ok && h_ok && w > 0 && h > 0) {
            out.output_w = w;
            out.output_h = h;
        }
    }
    out.refresh = machine.refresh_hz.value_or(60);
    out.fullscreen = true;
    return out;
}

namespace {

// Zero means the same as unset for the gamescope sizes. In upscale_key this also keeps the
// division from having a zero divisor.
bool set_nonzero(const std::optional<int>& value) { return value && *value != 0; }

// Rounds to the nearest whole number, then steps an odd result down to the even one below. For
// "balanced", 1080 / 1.7 = 635.29 becomes 635 and then 634.
int even_scaled(int size, double scale) {
    const long rounded = std::lround(size * scale);
    return static_cast<int>(rounded - rounded % 2);
}

}  // namespace

// The chosen preset is not stored anywhere; it is worked out again from the sizes. Only the widths
// are compared, so a render height changed by hand does not alter the key.
std::string upscale_key(const std::optional<Gamescope>& gamescope) {
    if (!gamescope) return "off";
    if (gamescope->fsr && set_nonzero(gamescope->output_w) && set_nonzero(gamescope->render_w)) {
        const double ratio = static_cast<double>(*gamescope->render_w) / *gamescope->output_w;
        for (const Upscale& entry : UPSCALE) {
            // The tolerance absorbs the rounding in even_scaled: "balanced" on a 1920 wide screen
            // writes 1128, a ratio of 0.5875 against the table's 0.5882.
            if (entry.scale && std::abs(*entry.scale - ratio) < 0.02) return entry.key;
        }
    }
    // Gamescope without FSR ends here too, since "off" is reserved for no gamescope at all.
    return "custom";
}

void apply_upscale(GameState& state, std::string_view key, const service::Machine& machine) {
    // "custom" only describes settings that match no preset, so choosing it has nothing to write.
    if (key == "custom") return;
    const Gamescope defaults = gamescope_defaults(machine);
    if (key == "off") {
        if (!state.gamescope) return;
        Gamescope& gs = *state.gamescope;
        // The render size is cleared only along with FSR. One set without FSR belongs to the
        // user's own gamescope settings and stays.
        if (gs.fsr) {
            gs.fsr = false;
            gs.render_w.reset();
            gs.render_h.reset();
        }
        // Copying `extra` and `private_keys` across takes those two fields out of the comparison
        // below.
        Gamescope plain = defaults;
        plain.extra = gs.extra;
        plain.private_keys = gs.private_keys;
        // Gamescope goes away entirely when nothing but the defaults is left, as after "quality"
        // followed by "off". With a refresh rate of the user's own it stays on, and upscale_key
        // then answers "custom".
        if (gs == plain) state.gamescope.reset();
        return;
    }
    const auto preset = std::find_if(UPSCALE.begin(), UPSCALE.end(), [&](const Upscale& e) { return e.key == key; });
    // An unknown key leaves the state as it was.
    if (preset == UPSCALE.end() || !preset->scale) return;
    // Existing settings are kept as the base, so a preset changes the render size and FSR but not,
    // say, the refresh rate.
    Gamescope gs = state.gamescope.value_or(defaults);
    // Settings read from a launch string may lack the screen size; the preset needs one.
    if (!set_nonzero(gs.output_w) || !set_nonzero(gs.output_h)) {
        gs.output_w = defaults.output_w;
        gs.output_h = defaults.output_h;
    }
    // Both output sizes are set by now, which the dereferences rely on. "quality" on 2560 × 1440
    // gives 1706 × 960: 1706.67 rounds to 1707 and steps down to even.
    gs.render_w = even_scaled(*gs.output_w, *preset->scale);
    gs.render_h = even_scaled(*gs.output_h, *preset->scale);
    gs.fsr = true;
    state.gamescope = std::move(gs);
}

namespace {

// Takes its own copy and drops the graphics card from it, so that picking a card does not count as
// a departure from a profile.
launch::values::Values tweaks_of(launch::values::Values values) {
    values.gpu.reset();
    return values;
}

// Order and repeats are ignored, and an empty `wanted` is met by any list.
bool contains_all(const std::vector<std::string>& have, const std::vector<std::string>& wanted) {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const std::string& token) { return std::find(have.begin(), have.end(), token) != have.end(); });
}

}  // namespace

std::string profile_key(const GameState& state, const GameState& recommended) {
    const launch::values::Values tweaks = tweaks_of(state.values);
    // "default" is tested first and does not look at the extra launch text, so a state with only
    // that text still counts as default.
    if (state.options.empty() && tweaks.empty() && !state.gamescope) return "default";
    // Options are compared as sets, because the order they were switched on in says nothing about
    // the profile. The extra texts need only contain the recommended tokens; the user may have
    // added more. An empty recommendation is ruled out first, as it has nothing to match.
    if (!launch::is_empty(recommended) &&
        std::set<std::string>(state.options.begin(), state.options.end()) ==
            std::set<std::string>(recommended.options.begin(), recommended.options.end()) &&
        tweaks == tweaks_of(recommended.values) && state.gamescope == recommended.gamescope &&
        contains_all(state.extra_pre, recommended.extra_pre) && contains_all(state.extra_post, recommended.extra_post)) {
        return "recommended";
    }
    return "custom";
}

// Any token with "=" before the command counts, and the name ends at the first "=". "A=1 B=x=y
// %command% C=3" gives A and B. Repeated names are kept, and a text without the command is read to
// its end.
std::vector<std::string> variable_names(std::string_view launch) {
    std::vector<std::string> names;
    for (const auto& token : launch::split_tokens(launch)) {
        if (token == launch::COMMAND) break;
        const auto equals = token.find('=');
        if (equals != std::string::npos) names.push_back(token.substr(0, equals));
    }
    return names;
}

std::vector<std::string> missing_variables(std::string_view stored, std::string_view baseline,
                                           const std::optional<launch::global_features::Layer>& layer) {
    // Blank launch options hold nothing that could be out of date.
    if (QString(qs(stored)).trimmed().isEmpty()) return {};
    const auto have = variable_names(stored);
    std::set<std::string> known(have.begin(), have.end());
    if (layer) {
        // Names the global layer sets count as present, although the stored text does not have
        // them.
        for (const auto& entry : layer->env) known.insert(entry.first);
    }
    std::vector<std::string> missing;
    for (const auto& name : variable_names(baseline)) {
        // The list itself is searched for repeats, which keeps the baseline's order. Stored "A=1
        // %command%" against "A=2 B=1 C=1 B=3 %command%", with C in the layer, gives just B.
        if (!known.count(name) && std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
    }
    return missing;
}

// Only names decide: a variable stored with a different value does not ask for a resave.
bool resave_needed(std::string_view stored, std::string_view baseline, const std::optional<launch::global_features::Layer>& layer) {
    return !missing_variables(stored, baseline, layer).empty();
}

QString short_folder(const std::filesystem::path& folder, const QString& home) {
    QString text = qs(folder.string());
    // An empty home must be skipped, since indexOf finds an empty text at position 0 and a "~"
    // would be put in front of every path.
    if (!home.isEmpty()) {
        const qsizetype at = text.indexOf(home);
        if (at >= 0) text.replace(at, home.size(), QStringLiteral("~"));
    }
    // The end is kept because it names the folder itself. A text of 46 characters stays whole; one
    // of 47 becomes "…" and its last 45.
    if (text.size() > 46) text = QStringLiteral("…") + text.right(45);
    return text;
}

QString log_help(service::games::Source source, const QString& launcher) {
    if (service::games::in_steam(source)) {
        return QStringLiteral("With Proton Logging on, Proton writes steam-<game id>.log to ~/.local/state/kestrune/proton-logs. "
                              "Each start of the game replaces its previous log.");
    }
    return QStringLiteral("%1 also shows the game's own log in its settings for the game. With Proton Logging on, Proton "
                          "writes steam-<id>.log to ~/.local/state/kestrune/proton-logs as well.")
        .arg(launcher);
}

QString size_text(int width, int height) { return QStringLiteral("%1x%2").arg(width).arg(height); }

QString shown_size(const QString& value) { return QString(value).replace(u'x', QStringLiteral(" × ")); }

Members group_members(const service::GameEditor& editor, std::string_view group, const system::gpu_detect::GpuInfo& gpu) {
    Members out;
    const auto& groups = editor.simple_groups();
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == group; });
    if (found == groups.end()) return out;
    // Taken before any filtering, so that group_reason can tell a group with no options from one
    // whose options were all dropped.
    out.listed = !found->options.empty();
    for (const auto& id : found->options) {
        const launch::OptionDef* def = editor.options().find(id);
        if (!def) continue;  // named by the group, missing from the database
        if (def->obsolete || !launch::gpu_compatible(*def, gpu)) continue;
        out.for_gpu.push_back(id);
        // Each test runs only on what passed the one before, so `usable` is a subset of `fitting`,
        // and that of `for_gpu`, all in the group's order.
        if (!editor.fits_game(id)) continue;
        out.fitting.push_back(id);
        if (editor.usable_for(id)) out.usable.push_back(id);
    }
    return out;
}

std::string group_reason(const service::GameEditor& editor, const Members& members) {
    if (members.for_gpu.empty()) {
        return members.listed ? "Not available for this graphics card."
                              : "Missing from the settings list (data/launch_options.json).";
    }
    // An option that fits the game explains the row best; without one, the first for this card
    // stands in. `for_gpu` is not empty here, so front() has an element.
    const std::string& first = members.fitting.empty() ? members.for_gpu.front() : members.fitting.front();
    std::string reason = editor.why_not(first);
    return reason.empty() ? "Not available on this system." : reason;
}

std::vector<std::string> switch_option(GameState& state, const service::GameEditor& editor, const std::string& id, bool on) {
    auto& options = state.options;
    const bool is_on = has_option(state, id);
    std::vector<std::string> turned_off;
    // Switching to the position an option already has changes nothing and returns no labels, so an
    // option is not added twice.
    if (on && !is_on) {
        for (const auto& other : editor.conflicts(id, options)) {
            std::erase(options, other);
            turned_off.push_back(editor.options().label(other));
        }
        options.push_back(id);
    } else if (!on && is_on) {
        std::erase(options, id);
    }
    return turned_off;
}

ProfileFacts profile_facts(const service::GameEditor& editor, const QString& game_name) {
    ProfileFacts out;
    // The game's name is set before the profile is looked at, so it remains when there is no
    // profile or the profile has no name.
    out.name = game_name;
    const auto profile = editor.community_profile();
    out.has_recommendation = editor.has_recommendation();
    if (!profile) return out;
    out.exists = true;
    if (!profile->name.empty()) out.name = qs(profile->name);
    out.notes = qs(profile->notes).trimmed();
    return out;
}

QString launcher_text(const service::games::Game& game) {
    if (game.source == service::games::Source::steam) return QStringLiteral("Steam");
    if (game.source == service::games::Source::shortcut) return QStringLiteral("Steam (non-Steam game)");
    const QString launcher = qs(game.launcher());
    // The store is left out when it equals the launcher, or the same name would appear twice.
    if (!game.store.empty() && game.store != game.launcher()) return qs(game.store) + QStringLiteral(" · ") + launcher;
    return launcher;
}

QString tool_name(const service::GameEditor& editor, const std::string& tool) {
    for (const auto& installed : editor.tool_choices()) {
        if (installed.internal == tool) return qs(installed.display.empty() ? installed.internal : installed.display);
    }
    // A tool that is not among the choices, such as one since removed, still shows under its
    // internal name.
    return qs(tool);
}

QString fixed_proton_text(const service::ProtonChoice& choice, launch::Runtime runtime) {
    // Native is tested first and wins even when a tool is named.
    if (choice.vendor == launch::ToolVendor::native) return QStringLiteral("Native Linux version");
    if (choice.tool) return qs(*choice.tool);
    return runtime == launch::Runtime::wine ? QStringLiteral("Wine") : QStringLiteral("Proton");
}

}  // namespace kestrune::ui::pages::game
