#pragma once

#include "kestrune/base/process.h"
#include "kestrune/launch/option_db.h"
#include "kestrune/launch/runtime.h"
#include "kestrune/system/gpu_detect.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the option database means on this machine: fitting the options to it, telling whether,
// and why not, an option can be used and for which games, and the categories and default
// groups the interface lists the options in.
namespace kestrune::launch {

using system::gpu_detect::GpuInfo;

extern const std::vector<SimpleGroup> DEFAULT_SIMPLE_GROUPS;
extern const std::vector<std::string> CATEGORY_ORDER;
extern const std::map<std::string, std::string> CATEGORY_LABELS;

bool gpu_compatible(const OptionDef& definition, const GpuInfo& gpu);

// "rdna4", "rdna3", "rdna2", "old", or "" when the name does not tell.
std::string amd_generation(std::string_view gpu_name);

// The database as read, fitted to this machine: the GameMode wrapper that is installed, the
// Proton log folder and the AMD card's generation. Adapting the result again for the same
// machine gives the same database; after the tools change, adapt the database as read again.
OptionDb adapt_options_to_system(const OptionDb& as_read, const base::process::Lookup& lookup, const GpuInfo& gpu,
                                 const std::optional<std::filesystem::path>& log_dir);

// Whether the tool with this presence key of the system check is installed.
using ToolInstalled = std::function<bool(std::string_view)>;

// What this machine lacks for each option of the adapted database: the wrapper program that is
// not installed, why the card cannot use it, the required tool that is not installed (none is
// missing when `tool_installed` is empty).
OptionAvailability option_availability(const OptionDb& adapted, const base::process::Lookup& lookup, const GpuInfo& gpu,
                                       const ToolInstalled& tool_installed);

bool usable(std::string_view id, const OptionDb& options, const OptionAvailability& availability, const GpuInfo& gpu);

// "proton", "windows", "native" or "any", and back; absent for any other word.
std::string needs_text(Needs needs);
std::optional<Needs> needs_from_text(std::string_view text);

// Whether a game that runs with `runtime` has what `needs` asks for.
bool runs_with(Needs needs, Runtime runtime);
// `runtime` is the game's.
bool runtime_ok(const OptionDef& definition, Runtime runtime);
bool source_ok(const OptionDef& definition, std::string_view source);
// A plain-language sentence, or "" when the option fits. `source` may be empty.
std::string runtime_reason(const OptionDef& definition, Runtime runtime, std::string_view source);
std::string unavailable_reason(std::string_view id, const OptionDb& options, const OptionAvailability& availability);

}  // namespace kestrune::launch
