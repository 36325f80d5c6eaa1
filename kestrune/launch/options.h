#pragma once

#include "kestrune/base/json_read.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/base/process.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The launch-option database (every on/off option as data); adapting the options to this
// machine and telling whether, and why not, an option can be used.
namespace kestrune::options {

using Json = nlohmann::ordered_json;
using gpu_detect::GpuInfo;

// The whole database file. Throws kestrune::Error when it is missing or not a JSON object.
Json load_db(const std::filesystem::path& path);

// The "launch_options" object of a database (an empty object when it has none).
const Json& definitions(const Json& database);
Json& definitions(Json& database);

bool gpu_compatible(const Json& definition, const GpuInfo& gpu);

// "rdna4", "rdna3", "rdna2", "old", or "" when the name does not tell.
std::string amd_generation(std::string_view gpu_name);

// Fits the definitions to this machine: the GameMode wrapper that is installed, missing
// programs, the Proton log folder and the AMD card's generation. Idempotent.
void adapt_options_to_system(Json& definitions, const process::Lookup& lookup, const GpuInfo& gpu,
                             const std::optional<std::filesystem::path>& log_dir);

struct SimpleGroup {
    std::string id;
    std::string label;
    std::string desc;
    std::vector<std::string> options;

    bool operator==(const SimpleGroup&) const = default;
};
extern const std::vector<SimpleGroup> DEFAULT_SIMPLE_GROUPS;
std::vector<SimpleGroup> build_simple_groups(const Json& database);

extern const std::vector<std::string> CATEGORY_ORDER;
extern const std::map<std::string, std::string> CATEGORY_LABELS;

bool usable(std::string_view id, const Json& definitions, const GpuInfo& gpu);

// "proton", "windows" or "any": who reads a variable.
std::string env_needs(std::string_view variable);
// "proton", "windows", "native" or "any".
std::string option_needs(const Json& definition);
// `runtime` is the game's: "proton", "wine" or "native".
bool runtime_ok(const Json& definition, std::string_view runtime);
bool source_ok(const Json& definition, std::string_view source);
// A plain-language sentence, or "" when the option fits. `source` may be empty.
std::string runtime_reason(const Json& definition, std::string_view runtime, std::string_view source);
std::string unavailable_reason(std::string_view id, const Json& definitions);

// A settings value read as on or off (false, null, 0 and empty values are off).
using kestrune::truthy;

}  // namespace kestrune::options
