#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/machine.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the game page computes from a game's settings without touching a widget: its fixed
// tables, the keys its drop-downs show, the edits its presets make, and the small texts.
namespace kestrune::ui::pages::game {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
// The texts as one, `separator` between each two.
QString joined(const std::vector<std::string>& parts, const QString& separator);

// True when the option `id` is switched on in the state.
bool has_option(const launch::GameState& state, std::string_view id);

// Refresh rates gamescope is always offered, besides the screens' own.
inline constexpr std::array<int, 12> RATES = {30, 48, 60, 72, 75, 90, 100, 120, 144, 165, 180, 240};

// "Super Resolution": the render size as a share of the screen size.
struct Upscale {
    const char* key;
    const char* text;
    std::optional<double> scale;
};
extern const std::vector<Upscale> UPSCALE;
inline constexpr const char* CUSTOM_UPSCALE_TEXT = "Custom (see Gamescope)";

// "Wait for Vertical Refresh": keys are the values of `present_mode`; empty leaves it unset.
struct Vsync {
    const char* key;
    const char* text;
};
extern const std::vector<Vsync> VSYNC;

// The vendor the page's vendor-dependent rows and texts follow: the detected one, or AMD's
// texts when the vendor is not known.
system::gpu_detect::Vendor page_vendor(system::gpu_detect::Vendor gpu_vendor);

struct VendorText {
    QString title;
    QString help;
};
// `kind` is "upscaler", "framegen" or "latency"; another vendor takes AMD's entry.
VendorText vendor_text(std::string_view kind, system::gpu_detect::Vendor vendor);

// The option behind the low-latency row.
std::string latency_option(system::gpu_detect::Vendor vendor, launch::Runtime runtime);

// "Last Played" from a Unix time: "Never", "Today", "Yesterday", "{n} days ago" or the date.
QString ago(std::optional<std::int64_t> time, const QDate& today = QDate::currentDate());
// "Total Time" from minutes: "—", "{n} min" or "{h} hours".
QString play_time(std::optional<std::int64_t> minutes);

// Gamescope as switching it on starts it: the preferred screen size (1920 × 1080 when not
// known), the screen's refresh rate (60 when not known), fullscreen.
launch::Gamescope gamescope_defaults(const service::Machine& machine);

// "off", "quality", "balanced", "performance" or "custom".
std::string upscale_key(const std::optional<launch::Gamescope>& gamescope);
// Applies a "Super Resolution" choice to the state. A preset on gamescope settings that lack a
// screen size takes the defaults' size and writes it together with the render size.
void apply_upscale(launch::GameState& state, std::string_view key, const service::Machine& machine);

// "default", "recommended" or "custom".
std::string profile_key(const launch::GameState& state, const launch::GameState& recommended);

// The variables a launch text assigns before its first "%command%".
std::vector<std::string> variable_names(std::string_view launch);
// True when the stored Steam launch options lack variables the baseline sets and the global
// layer does not account for: the stored text is older than what the settings now write.
bool resave_needed(std::string_view stored, std::string_view baseline,
                   const std::optional<launch::global_features::Layer>& layer);
// The variable names of `baseline` that neither `stored` nor the global layer sets, in the
// order of `baseline`; empty when `stored` is blank.
std::vector<std::string> missing_variables(std::string_view stored, std::string_view baseline,
                                           const std::optional<launch::global_features::Layer>& layer);

// The folder with the home folder shown as "~", cut to its last 45 characters after "…" when
// longer than 46.
QString short_folder(const std::filesystem::path& folder, const QString& home);

// The Proton Log row's help: Heroic and Lutris also show the game's own log.
QString log_help(service::games::Source source, const QString& launcher);

// "2560x1440"; shown as "2560 × 1440".
QString size_text(int width, int height);
QString shown_size(const QString& value);

// The members of a simple group: those for this GPU (in the database, not obsolete, for the
// card's vendor), the fitting ones of those, and the usable ones of those.
struct Members {
    std::vector<std::string> for_gpu;
    std::vector<std::string> fitting;
    std::vector<std::string> usable;
    bool listed = false;  // the database has the group and it names options
};
Members group_members(const service::GameEditor& editor, std::string_view group, const system::gpu_detect::GpuInfo& gpu);
// The note on a group row that cannot be switched on.
std::string group_reason(const service::GameEditor& editor, const Members& members);

// The state with `id` switched on (clashing options off first; their labels are returned)
// or off.
std::vector<std::string> switch_option(launch::GameState& state, const service::GameEditor& editor, const std::string& id,
                                       bool on);

// What the page shows of a game's community profile.
struct ProfileFacts {
    bool exists = false;
    bool has_recommendation = false;  // some of its settings can be used here
    QString name;                     // the profile's own name, or the game's
    QString notes;
};
ProfileFacts profile_facts(const service::GameEditor& editor, const QString& game_name);

// The "Launcher" box: "Steam", "Steam (non-Steam game)", the launcher, or the store before it.
QString launcher_text(const service::games::Game& game);
// A tool's display name among Steam's installed tools, or its own name.
QString tool_name(const service::GameEditor& editor, const std::string& tool);
// How a game runs whose launcher chooses its Proton: "Native Linux version", the tool, or
// "Wine" or "Proton" by its runtime.
QString fixed_proton_text(const service::ProtonChoice& choice, launch::Runtime runtime);

}  // namespace kestrune::ui::pages::game
