#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/system/gpu_detect.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Community profiles (what players recommend for a game), the reviewed variables a profile may
// set, and the list of Steam apps that are tools rather than games.
namespace kestrune::launch {

struct Profiles {
    std::map<std::string, Json> by_app_id;
    std::vector<std::string> errors;  // one line per file that could not be used
};
Profiles load_profiles(const std::filesystem::path& folder);

// Why the text of a profile file cannot be used, exactly as load_profiles would say it ("not
// valid JSON", "missing app_id or name", "nests deeper than 256 levels"), or absent. A download
// is checked with it before it is stored, so no file that would be refused at load (or crash
// it) reaches the profiles folder.
std::optional<std::string> profile_problem(std::string_view text);

// The reviewed list of harmless variables a community profile may set besides those the
// options and valued settings read ("variables" of "profile_variables.json"). A missing or
// damaged file allows none.
std::set<std::string, std::less<>> load_profile_variables(const std::filesystem::path& path);

// App ids (as text) that are not games. A damaged file excludes nothing.
std::set<std::string> load_exclusions(const std::filesystem::path& path);

// What a profile recommends for a graphics vendor (its entry under the vendor's text): a launch
// string, a list of option ids, or the empty text.
Json resolve_recommended(const Json* profile, system::gpu_detect::Vendor vendor);

}  // namespace kestrune::launch
