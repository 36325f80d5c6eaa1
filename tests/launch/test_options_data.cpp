// The data that ships with the program: the option database, the exclusions and the profiles.

#include "kestrune/base/files.h"
#include "kestrune/base/shell_words.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/profiles.h"
#include "kestrune/launch/state.h"
#include "support/launch_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace test_options_data {

namespace launch = kestrune::launch;
using launch::Json;
using launch::OptionDb;
namespace fs = std::filesystem;

namespace {

fs::path data() { return testing_support::shipped_data_dir(); }

// The file as it is written, for checking what it holds field by field.
const Json& shipped() {
    // The static is filled on the first call and lives until the program ends, so references into
    // it, such as those from raw_defs(), stay valid across tests.
    static const Json db = Json::parse(kestrune::base::files::read_file(data() / "launch_options.json").value());
    return db;
}

// The object is const, so [] cannot add a missing key: nlohmann requires "launch_options" to be
// present here.
const Json& raw_defs() { return shipped()["launch_options"]; }

// The options as the program reads them.
const launch::LoadedOptions& loaded() {
    // This goes through the program's own loader, while shipped() holds the plain JSON. Comparing
    // the two shows whether loading lost an entry.
    static const launch::LoadedOptions db = launch::load_option_db(data() / "launch_options.json");
    return db;
}

const OptionDb& defs() { return loaded().options; }

bool in(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

using kestrune::system::gpu_detect::Vendor;

// Fields other than vendor and name keep their defaults. An empty name stands for a card known by
// its vendor alone.
kestrune::system::gpu_detect::GpuInfo gpu(Vendor vendor, const std::string& name = "") {
    kestrune::system::gpu_detect::GpuInfo info;
    info.vendor = vendor;
    info.name = name;
    return info;
}

}  // namespace

TEST(ShippedData, DatabaseCoversEveryCategoryAndReliedOnId) {
    // A lower bound rather than an exact count, so adding options does not break the test.
    EXPECT_GE(defs().size(), 40u);
    // Every entry of the file is an option.
    EXPECT_EQ(defs().size(), raw_defs().size());
    std::set<std::string> categories;
    for (const auto& definition : defs().all()) categories.insert(definition.category);
    // Each category in CATEGORY_ORDER needs at least one option; the check does not run the other
    // way.
    for (const auto& category : launch::CATEGORY_ORDER) EXPECT_TRUE(categories.count(category)) << category;
    for (const char* id : {"gamemode", "mangohud", "mesa_shader_cache_10g", "proton_log", "fsr4_upgrade", "mlfg_upgrade", "anti_lag",
                           "anti_lag_native", "vulkan_reflex", "proton_wayland", "nvapi", "dlss_upgrade", "amd_prime_offload"}) {
        EXPECT_TRUE(defs().contains(id)) << id;
    }
    // The NVIDIA offload option wrote exactly the card choice "nvidia"; the card choice carries it.
    EXPECT_FALSE(defs().contains("nvidia_prime_offload"));
    // An obsolete option stays in the database with its `obsolete` field set, so looking it up by
    // id still works.
    EXPECT_TRUE(defs().find("amd_prime_offload")->obsolete.has_value());
    const auto& groups = loaded().simple_groups;
    // `ids` runs parallel to `groups`: the position of a name in `ids` is the index of its group.
    // If "overlay" were third, the lookup below would read groups[2].
    std::vector<std::string> ids;
    for (const auto& group : groups) ids.push_back(group.id);
    for (const char* group : {"perf", "stutter", "overlay", "upscaler", "framegen", "display", "hdr", "single_queue", "debug"}) {
        EXPECT_TRUE(in(ids, group)) << group;
    }
    EXPECT_TRUE(in(groups[std::find(ids.begin(), ids.end(), "perf") - ids.begin()].options, "gamemode"));
    EXPECT_TRUE(in(groups[std::find(ids.begin(), ids.end(), "overlay") - ids.begin()].options, "mangohud"));
    EXPECT_TRUE(in(groups[std::find(ids.begin(), ids.end(), "stutter") - ids.begin()].options, "mesa_shader_cache_10g"));
}

TEST(ShippedData, EveryDefinitionIsWellFormed) {
    // These sets are the complete vocabulary of the data file. A new GPU class, runtime, tool or
    // field has to be added here as well, or the test fails for the option that uses it.
    const std::set<std::string> gpus = {"any", "nvidia", "amd", "intel", "amd_intel", "amd_nvidia"};
    const std::set<std::string> runtimes = {"proton", "windows", "native", "any"};
    const std::set<std::string> vendors = {"any", "valve", "ge", "cachy"};
    const std::set<std::string> tools = {"steam", "gamemode", "mangohud", "gamescope", "vkbasalt", "low_latency_layer", "lact",
                                         "nvidia_smi", "ntsync"};
    const std::set<std::string> fields = {"label", "description", "category", "env_vars", "env_aliases", "command_prefix",
                                          "command_prefix_aliases", "game_args", "gpu", "runtime", "only_sources", "obsolete",
                                          "requires_tool", "bundled_in", "conflicts_with", "compatible_proton", "simple_group"};
    // In the raw file the groups are an object keyed by group id, so contains() can look an id up
    // directly; the loaded form is a sequence instead.
    const Json& groups = shipped()["simple_groups"];
    for (const auto& [id, d] : raw_defs().items()) {
        SCOPED_TRACE(id);
        // Unknown keys fail, which catches misspellings: "env_var" instead of "env_vars" would
        // otherwise just look like an absent optional field.
        for (const auto& [field, value] : d.items()) EXPECT_TRUE(fields.count(field)) << field;
        // value() returns the default for an absent key, so a missing label and an empty one fail
        // alike.
        EXPECT_FALSE(d.value("label", "").empty());
        EXPECT_FALSE(d.value("description", "").empty());
        // An option has to change the launch string somehow: by a variable, a wrapper or a game
        // argument.
        EXPECT_TRUE(d.contains("env_vars") || d.contains("command_prefix") || d.contains("game_args"));
        EXPECT_TRUE(gpus.count(d.value("gpu", "any")));
        if (d.contains("runtime")) {
            EXPECT_TRUE(runtimes.count(d["runtime"].get<std::string>()));
        }
        if (d.contains("requires_tool")) {
            EXPECT_TRUE(tools.count(d["requires_tool"].get<std::string>()));
        }
        if (d.contains("simple_group")) {
            EXPECT_TRUE(groups.contains(d["simple_group"].get<std::string>()));
        }
        // A conflict must name an existing option, but the other option need not list this one in
        // return.
        for (const auto& other : d.value("conflicts_with", Json::array())) EXPECT_TRUE(raw_defs().contains(other.get<std::string>()));
        // Without the field the default array holds "any", which is in the set, so leaving it out
        // passes.
        for (const auto& vendor : d.value("compatible_proton", Json::array({"any"}))) EXPECT_TRUE(vendors.count(vendor.get<std::string>()));
        for (const auto& vendor : d.value("bundled_in", Json::array())) EXPECT_TRUE(vendors.count(vendor.get<std::string>()));
        // The program's own words are written bare into launch strings.
        for (const auto& word : launch::split_tokens(d.value("game_args", ""))) EXPECT_TRUE(kestrune::base::shell_words::is_plain(word));
        if (d.contains("command_prefix")) {
            // The prefix is tested as one whole word, not split first as the game arguments are.
            EXPECT_TRUE(kestrune::base::shell_words::is_plain(d["command_prefix"].get<std::string>()));
        }
        // Held in a named object because items() only refers to its JSON: before C++23, a
        // temporary returned by value() would be destroyed before the loop body ran.
        const Json env = d.value("env_vars", Json::object());
        for (const auto& [name, value] : env.items()) {
            EXPECT_TRUE(launch::valid_env_name(name)) << name;
            // Values must be JSON strings: "1" passes, the number 1 does not.
            EXPECT_TRUE(value.is_string()) << name;
        }
    }
}

TEST(ShippedData, AdaptsToMachines) {
    // Stands in for a machine with just two programs installed, so results do not depend on what
    // the test host has.
    const auto lookup = [](std::string_view name) -> std::optional<fs::path> {
        if (name == "gamemoderun" || name == "mangohud") return fs::path("/usr/bin") / name;
        return std::nullopt;
    };
    for (const auto& card : {gpu(Vendor::amd, "AMD Radeon RX 7900 XTX"), gpu(Vendor::amd, "AMD Radeon RX 580"), gpu(Vendor::nvidia, "GeForce RTX 4070"),
                             gpu(Vendor::intel, "Intel Arc A770"), gpu(Vendor::unknown)}) {
        // Availability is worked out from the adapted options, so adapting has to come first.
        const OptionDb adapted = launch::adapt_options_to_system(defs(), lookup, card, fs::path("/tmp/logs"));
        const launch::OptionAvailability availability = launch::option_availability(adapted, lookup, card, {});
        EXPECT_EQ(adapted.find("gamemode")->command_prefix, "gamemoderun");
        EXPECT_EQ(availability.find("obs_gamecapture")->missing_program, "obs-gamecapture");
        const auto& log_env = adapted.find("proton_log")->env;
        // `env` is a sequence of pairs, hence the search by name. The value must be the log
        // directory passed to adapt_options_to_system.
        EXPECT_EQ(std::find_if(log_env.begin(), log_env.end(), [](const auto& v) { return v.first == "PROTON_LOG_DIR"; })->second,
                  "/tmp/logs");
        // The vendor alone does not decide this one: the RX 7900 XTX may use it and the RX 580 may
        // not, though both are AMD. An unknown card is not refused.
        EXPECT_EQ(launch::usable("mlfg_upgrade", adapted, availability, card),
                  card.name == "AMD Radeon RX 7900 XTX" || card.vendor == Vendor::unknown);
        EXPECT_EQ(launch::usable("dlss_upgrade", adapted, availability, card), card.vendor == Vendor::nvidia || card.vendor == Vendor::unknown);
        EXPECT_FALSE(launch::usable("dxvk_async", adapted, availability, card));  // obsolete
    }
}

TEST(ShippedData, ExclusionsHideToolsNotGames) {
    const auto excluded = launch::load_exclusions(data() / "exclusions.json");
    for (const char* id : {"228980", "1070560", "1391110", "1628350", "1493710", "2180100", "2805730", "1887720", "1826330", "1161040"}) {
        EXPECT_TRUE(excluded.count(id)) << id;
    }
    // The opposite check: a list that grew too wide would pass the loop above but fail here.
    for (const char* game : {"570", "730", "1091500", "1245620", "1086940"}) EXPECT_FALSE(excluded.count(game)) << game;
}

TEST(ShippedData, ProfilesRecommendOnlyKnownSafeSettings) {
    const auto profiles = launch::load_profiles(data() / "profiles");
    EXPECT_TRUE(profiles.errors.empty());
    EXPECT_GE(profiles.by_app_id.size(), 5u);
    // Collects the JSON type of each "recommended" entry. The final comparison requires all three
    // forms to occur and no other, so the loop exercises resolving each of them.
    std::set<std::string> shapes;
    for (const auto& [app_id, profile] : profiles.by_app_id) {
        SCOPED_TRACE(app_id);
        shapes.insert(profile["recommended"].type_name());
        for (const Vendor vendor : kestrune::system::gpu_detect::VENDORS) {
            // The result may differ by vendor, so each profile is resolved once for every entry of
            // VENDORS.
            const Json recommended = launch::resolve_recommended(&profile, vendor);
            const auto state = launch::recommendation_state(recommended, defs());
            EXPECT_FALSE(state.options.empty());
            // Words before the game command that match no option would be left in extra_pre, so it
            // must be empty.
            EXPECT_TRUE(state.extra_pre.empty());
            if (recommended.is_string()) {
                // A recommendation written as a launch string must give the same state as reading
                // that string directly.
                EXPECT_EQ(launch::parse(recommended.get<std::string>(), defs()), state);
            }
            for (const auto& id : state.options) EXPECT_TRUE(defs().contains(id));
        }
    }
    EXPECT_EQ(shapes, (std::set<std::string>{"string", "array", "object"}));
}

}  // namespace test_options_data
