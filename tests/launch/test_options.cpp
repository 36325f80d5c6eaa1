/*
 * Checks how launch options go from JSON to an answer about one machine. Definitions are read
 * first, then adapted to the programs and graphics card found, and from the adapted definitions
 * comes a separate list of what the machine lacks; whether an option is usable, and the reason
 * when it is not, is worked out from both together. The machine is made up of a set of program
 * names and a card, so results do not depend on the host. Simple groups, game profiles,
 * recommendations and exclusions are read from small JSON texts or temp files, with damaged input
 * among them.
 */
#include "kestrune/base/error.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/profiles.h"
#include "kestrune/launch/state.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace test_options {

namespace launch = kestrune::launch;
using launch::Json;
using launch::Needs;
using launch::OptionAvailability;
using launch::OptionDb;
using launch::OptionDef;
using launch::Unavailable;
using launch::Runtime;
using kestrune::system::gpu_detect::Vendor;
using ProtonVendor = kestrune::launch::proton::Vendor;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// The model name matters for adaptation, which reads the AMD generation from it. Left empty, the
// card has a vendor but no known generation.
kestrune::system::gpu_detect::GpuInfo gpu(Vendor vendor, const std::string& name = "") {
    kestrune::system::gpu_detect::GpuInfo info;
    info.vendor = vendor;
    info.name = name;
    return info;
}

// The set is captured by value because the returned lookup outlives the argument, often a
// temporary. The path given back is made up and the disk is not consulted.
kestrune::base::process::Lookup installed(std::set<std::string> programs) {
    return [programs](std::string_view name) -> std::optional<fs::path> {
        // The set holds std::string and its default ordering does not accept a string_view, hence
        // the conversion.
        if (programs.count(std::string(name))) return fs::path("/usr/bin") / name;
        return std::nullopt;
    };
}

// Just gamemode has a label; the others fall back to their id. The two upgrade options carry the
// bare switch, so anything further in their env after adapting was added for the card.
OptionDb sample_definitions() {
    return launch::read_option_db(Json::parse(R"({
        "gamemode": {"label": "GameMode", "command_prefix": "gamemoderun"},
        "mangohud": {"command_prefix": "mangohud --dlsym"},
        "proton_log": {"env_vars": {"PROTON_LOG": "1"}},
        "fsr4_upgrade": {"env_vars": {"PROTON_FSR4_UPGRADE": "1"}, "gpu": "amd"},
        "mlfg_upgrade": {"env_vars": {"PROTON_MLFG_UPGRADE": "1"}, "gpu": "amd"}
    })"));
}

// One definition read from its JSON object, under the id "x".
OptionDef definition(const char* object) { return launch::read_option_db(Json::parse(std::string(R"({"x": )") + object + "}")).all().at(0); }

// The options of the sample, adapted to a machine with `programs` and a card, and what that
// machine lacks for them.
struct Adapted {
    OptionDb options;
    OptionAvailability availability;
};
Adapted adapt(const OptionDb& as_read, const std::set<std::string>& programs, const kestrune::system::gpu_detect::GpuInfo& card,
              const std::optional<fs::path>& log_dir = std::nullopt) {
    Adapted out;
    // The availability has to be worked out from the adapted options, not from those read.
    // Adapting can turn gamemoderun into game-performance, and the unadapted definition would then
    // report a program missing that is no longer wanted.
    out.options = launch::adapt_options_to_system(as_read, installed(programs), card, log_dir);
    out.availability = launch::option_availability(out.options, installed(programs), card, {});
    return out;
}

// Dereferences the result of find, which is null for an unknown id, so the id must be in the
// database.
const OptionDef& in(const OptionDb& db, std::string_view id) { return *db.find(id); }

// Empty both when nothing is listed for the option and when it is listed for another reason, such
// as the card's generation.
std::string missing_program(const OptionAvailability& availability, std::string_view id) {
    const Unavailable* missing = availability.find(id);
    return missing ? missing->missing_program : std::string();
}

}  // namespace

// The generation follows from a four-digit RX number, with or without a space before it: RX6800
// gives rdna2, RX 7900 gives rdna3, RX 9070 gives rdna4, and 5700 is old. An empty result means
// the name does not tell, which is not the same as old: 780M has no such number, and 12345 has a
// digit too many.
TEST(Options, AmdGenerationFromTheCardName) {
    const std::pair<const char*, const char*> cases[] = {
        {"AMD Radeon RX 7900 XTX", "rdna3"},
        {"Radeon RX 9070 XT", "rdna4"},
        {"AMD Radeon RX6800", "rdna2"},
        {"AMD Radeon RX 5700 XT", "old"},
        {"Radeon RX 580 Series", "old"},
        {"rx 7600", "rdna3"},
        {"AMD Radeon RX Vega 56", "old"},
        {"AMD Radeon VII", "old"},
        {"AMD Radeon R9 390", "old"},
        {"AMD Radeon 780M Graphics", ""},
        {"AMD Radeon Graphics", ""},
        {"RX 12345", ""},
    };
    for (const auto& [name, generation] : cases) EXPECT_EQ(launch::amd_generation(name), generation) << name;
}

// game-performance wins when both programs are installed, and gamemoderun stays when neither is.
// Both words remain known wrappers in all three cases, so a launch line written on another setup
// is still recognised.
TEST(Options, GameModePrefersGamePerformanceAndRecognisesBothWords) {
    for (const auto& [programs, prefix] : std::vector<std::pair<std::set<std::string>, std::string>>{
             {{"gamemoderun", "game-performance", "mangohud"}, "game-performance"},
             {{"gamemoderun"}, "gamemoderun"},
             {{}, "gamemoderun"},
         }) {
        const Adapted defs = adapt(sample_definitions(), programs, gpu(Vendor::nvidia));
        EXPECT_EQ(in(defs.options, "gamemode").command_prefix, prefix);
        EXPECT_TRUE(defs.options.known_wrapper("gamemoderun"));
        EXPECT_TRUE(defs.options.known_wrapper("Game-Performance"));
        // The program counts as missing just in the third case, where the set is empty; with
        // either of the two installed there is nothing to report.
        EXPECT_EQ(!missing_program(defs.availability, "gamemode").empty(), programs.empty());
    }
}

// Tools detected anew adapt the database as read again.
TEST(Options, AdaptingAgainFollowsNewlyDetectedTools) {
    // Kept unadapted and used for both rounds, so nothing the first detection changed can carry
    // over into the second.
    const OptionDb as_read = sample_definitions();
    Adapted defs = adapt(as_read, {"game-performance"}, gpu(Vendor::amd, "RX 7800 XT"));
    EXPECT_EQ(in(defs.options, "gamemode").label, "Performance Mode (game-performance)");
    // The prefix is "mangohud --dlsym", but the program reported is its first word alone; the rest
    // are arguments.
    EXPECT_EQ(missing_program(defs.availability, "mangohud"), "mangohud");
    defs = adapt(as_read, {"gamemoderun", "mangohud"}, gpu(Vendor::amd, "RX 7800 XT"));
    // The label has to return together with the prefix, since game-performance had replaced both.
    EXPECT_EQ(in(defs.options, "gamemode").label, "GameMode");
    EXPECT_EQ(in(defs.options, "gamemode").command_prefix, "gamemoderun");
    EXPECT_EQ(defs.availability.find("mangohud"), nullptr);
}

// Adapting a database that is already adapted must change nothing: no second PROTON_LOG_DIR, no
// second alias. The log folder is passed in so that this step is covered as well.
TEST(Options, AdaptingTwiceEqualsAdaptingOnce) {
    const Adapted once = adapt(sample_definitions(), {"gamemoderun"}, gpu(Vendor::amd, "RX 7800 XT"), fs::path("/logs"));
    const Adapted twice = adapt(once.options, {"gamemoderun"}, gpu(Vendor::amd, "RX 7800 XT"), fs::path("/logs"));
    EXPECT_EQ(once.options, twice.options);
    EXPECT_EQ(once.availability, twice.availability);
    EXPECT_EQ(in(once.options, "proton_log").env, (kestrune::launch::values::Env{{"PROTON_LOG", "1"}, {"PROTON_LOG_DIR", "/logs"}}));
    // The variables as they were before the folder was added stay on as an alias, which lets a
    // launch with just PROTON_LOG=1 still be read as this option.
    EXPECT_EQ(in(once.options, "proton_log").env_aliases, (std::vector<kestrune::launch::values::Env>{{{"PROTON_LOG", "1"}}}));
}

// Goes up through the generations: an RX 580 gets neither upgrade, an RX 6700 XT gets FSR 4
// without frame generation, and an RX 7900 gets both with extra variables. An RX 9070 keeps both
// definitions as they were read.
TEST(Options, UpscalerUpgradesFollowTheAmdGeneration) {
    const OptionDb as_read = sample_definitions();
    const auto adapt_to = [&](Vendor vendor, const std::string& name) { return adapt(as_read, {}, gpu(vendor, name)); };
    Adapted defs = adapt_to(Vendor::amd, "Radeon RX 580");
    // The card passed here has no model name, so the vendor matches and the refusal has to come
    // from the availability worked out earlier for the RX 580.
    EXPECT_FALSE(launch::usable("fsr4_upgrade", defs.options, defs.availability, gpu(Vendor::amd)));
    EXPECT_EQ(launch::unavailable_reason("fsr4_upgrade", defs.options, defs.availability), "FSR 4 needs a Radeon RX 6000 or newer card.");
    EXPECT_EQ(launch::unavailable_reason("mlfg_upgrade", defs.options, defs.availability),
              "FSR 4 frame generation needs a Radeon RX 7000 or RX 9000 card.");
    defs = adapt_to(Vendor::amd, "Radeon RX 6700 XT");
    EXPECT_TRUE(launch::usable("fsr4_upgrade", defs.options, defs.availability, gpu(Vendor::amd)));
    EXPECT_FALSE(launch::usable("mlfg_upgrade", defs.options, defs.availability, gpu(Vendor::amd)));
    defs = adapt_to(Vendor::amd, "Radeon RX 7900 GRE");
    EXPECT_TRUE(launch::usable("mlfg_upgrade", defs.options, defs.availability, gpu(Vendor::amd)));
    // The workaround variable is added after the option's own, and the order counts in this
    // comparison.
    EXPECT_EQ(in(defs.options, "mlfg_upgrade").env,
              (kestrune::launch::values::Env{{"PROTON_MLFG_UPGRADE", "1"}, {"DXIL_SPIRV_CONFIG", "wmma_rdna3_workaround"}}));
    // FSR 4 on RDNA 3: GE-Proton's own switch and Proton-CachyOS's workaround, and a plain
    // upgrade switch written elsewhere still reads as the option.
    EXPECT_EQ(in(defs.options, "fsr4_upgrade").env, (kestrune::launch::values::Env{{"PROTON_FSR4_UPGRADE", "1"}, {"PROTON_FSR4_RDNA3_UPGRADE", "1"},
                                                                           {"DXIL_SPIRV_CONFIG", "wmma_rdna3_workaround"}}));
    const auto plain = launch::parse("PROTON_FSR4_UPGRADE=1 %command%", defs.options);
    EXPECT_EQ(plain.options, std::vector<std::string>{"fsr4_upgrade"});
    // Reading the plain switch and composing it again writes the full set, so a launch from
    // elsewhere picks up the two variables this card needs.
    EXPECT_EQ(launch::compose(plain, defs.options).launch,
              "PROTON_FSR4_UPGRADE=1 PROTON_FSR4_RDNA3_UPGRADE=1 DXIL_SPIRV_CONFIG=wmma_rdna3_workaround %command%");
    // What the RX 7000 adaptation added goes again when the same database is adapted to an RX 9000.
    const Adapted again = adapt(defs.options, {}, gpu(Vendor::amd, "Radeon RX 9070"));
    // Whole definitions are compared, so added variables, aliases and what the option needs must
    // all be back to what was read.
    EXPECT_EQ(in(again.options, "fsr4_upgrade"), in(as_read, "fsr4_upgrade"));
    defs = adapt_to(Vendor::amd, "Radeon RX 9070");
    EXPECT_EQ(in(defs.options, "mlfg_upgrade"), in(as_read, "mlfg_upgrade"));
    EXPECT_EQ(in(defs.options, "fsr4_upgrade"), in(as_read, "fsr4_upgrade"));
}

// An option asks for a vendor through its gpu text. An unknown card is given the benefit of the
// doubt, and a text that names no vendor, such as "weird", shuts out no card.
TEST(Options, GpuMatchAndUsable) {
    const OptionDb defs = launch::read_option_db(Json::parse(R"({"a": {"gpu": "amd_intel"}, "b": {"gpu": "weird"},
                                                                 "c": {"obsolete": "Old."}, "d": {"command_prefix": "x"}, "e": {}})"));
    OptionAvailability availability;
    // The three texts are the missing program, a ready-made reason and the missing tool. Here just
    // the program is missing, so the sentence about it is put together from the name x.
    availability.set("d", {"x", "", ""});
    EXPECT_TRUE(launch::gpu_compatible(in(defs, "a"), gpu(Vendor::unknown)));
    EXPECT_TRUE(launch::gpu_compatible(in(defs, "a"), gpu(Vendor::intel)));
    EXPECT_FALSE(launch::gpu_compatible(in(defs, "a"), gpu(Vendor::nvidia)));
    EXPECT_TRUE(launch::gpu_compatible(in(defs, "b"), gpu(Vendor::nvidia)));
    EXPECT_FALSE(launch::usable("c", defs, availability, gpu(Vendor::amd)));
    EXPECT_FALSE(launch::usable("d", defs, availability, gpu(Vendor::amd)));
    // An id that is not in the database is simply not usable; asking about it is no error.
    EXPECT_FALSE(launch::usable("missing", defs, availability, gpu(Vendor::amd)));
    EXPECT_TRUE(launch::usable("e", defs, availability, gpu(Vendor::amd)));
    // No availability entry exists for this option. The refusal comes from the definition itself,
    // whose obsolete text is set into the sentence.
    EXPECT_EQ(launch::unavailable_reason("c", defs, availability), "No longer needed — Old. You can turn it off.");
    EXPECT_EQ(launch::unavailable_reason("d", defs, availability), "Needs 'x' — see Settings → Optional tools.");
    EXPECT_EQ(launch::unavailable_reason("e", defs, availability), "");
    // Only the availability says what is missing: the same options are usable where it is not.
    EXPECT_TRUE(launch::usable("d", defs, OptionAvailability{}, gpu(Vendor::amd)));
}

// Without a stated runtime, an option takes the strictest need among its variables. For A and
// PROTON_LOG that is any and proton, so the option needs Proton; a command prefix alone asks for
// nothing.
TEST(Options, RuntimeClassesAndReasons) {
    const OptionDef native = definition(R"({"runtime": "native"})");
    const OptionDef dxvk = definition(R"({"env_vars": {"DXVK_HUD": "fps"}})");
    const OptionDef proton = definition(R"({"env_vars": {"A": "1", "PROTON_LOG": "1"}})");
    const OptionDef wrapper = definition(R"({"command_prefix": "x"})");
    const OptionDef steam_only = definition(R"({"only_sources": ["steam"]})");
    EXPECT_EQ(launch::needs_text(launch::env_needs("DXIL_SPIRV_CONFIG")), "proton");
    EXPECT_EQ(launch::needs_text(launch::env_needs("WINEDLLOVERRIDES")), "windows");
    EXPECT_EQ(launch::needs_text(launch::env_needs("MANGOHUD")), "any");
    EXPECT_EQ(launch::needs_text(dxvk.needs), "windows");
    EXPECT_EQ(launch::needs_text(proton.needs), "proton");
    EXPECT_EQ(launch::needs_text(wrapper.needs), "any");
    EXPECT_EQ(launch::runtime_reason(native, Runtime::proton, ""), "Only for native Linux games.");
    EXPECT_EQ(launch::runtime_reason(dxvk, Runtime::native, ""), "Only for Windows games — this one runs natively on Linux.");
    EXPECT_EQ(launch::runtime_reason(proton, Runtime::wine, ""), "Only works when the game runs with Proton, not plain Wine.");
    // An empty reason means the option fits: a Windows need is met by plain Wine just as by
    // Proton.
    EXPECT_EQ(launch::runtime_reason(dxvk, Runtime::wine, "lutris"), "");
    // The runtime would be fine here. It is the source, heroic, that is not among the option's
    // only_sources, and the reason says so.
    EXPECT_EQ(launch::runtime_reason(steam_only, Runtime::proton, "heroic"), "Not needed here — Proton already has this on.");
    EXPECT_TRUE(launch::source_ok(steam_only, "steam"));
}

// A group appears when at least one option names it, so "empty" and "also_one" drop out in spite
// of their order. Of the rest, "two" with order 1 comes before "one", which gives no order.
TEST(Options, SimpleGroupsFollowOrderAndFallBack) {
    const Json db = Json::parse(R"({
        "launch_options": {"a": {"simple_group": "two"}, "b": {"simple_group": "one"}, "c": {"simple_group": "two"}},
        "simple_groups": {"two": {"label": "Two", "order": 1}, "empty": {"order": 0}, "one": {"description": "D"},
                          "also_one": {"order": 99}}
    })");
    const auto groups = launch::build_simple_groups(db);
    // An assertion and not an expectation, because the lines below index the vector and would read
    // past its end if a group were missing.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (launch::SimpleGroup{"two", "Two", "", {"a", "c"}}));
    // A group without a label shows its id, and a missing description becomes empty text.
    EXPECT_EQ(groups[1], (launch::SimpleGroup{"one", "one", "D", {"b"}}));
    // With no groups described, or described but used by no option, the built-in list is returned
    // instead of an empty one.
    EXPECT_EQ(launch::build_simple_groups(Json::parse(R"({"launch_options": {}})")), launch::DEFAULT_SIMPLE_GROUPS);
    EXPECT_EQ(launch::build_simple_groups(Json::parse(R"({"simple_groups": {"x": {}}})")), launch::DEFAULT_SIMPLE_GROUPS);
}

// Files are taken in name order and a later profile replaces an earlier one with the same app id.
// The id is trimmed and may be a number, so " 570 " in a.json and 570 in b.json are the same game
// and b.json wins.
TEST(Options, ProfilesLoadInNameOrderWithErrorLines) {
    TempDir tmp;
    write_file(tmp / "a.json", R"({"app_id": " 570 ", "name": "Dota"})");
    write_file(tmp / "b.json", R"({"app_id": 570, "name": "Dota 2"})");
    // Left out without an error line: neither its app id 1 nor its file name turns up in the
    // results.
    write_file(tmp / "_template.json", R"({"app_id": "1", "name": "Template"})");
    // An id made of zeros counts as no id at all, hence the same error line as for the missing
    // name in d.json.
    write_file(tmp / "c.json", R"({"app_id": "0000000", "name": "X"})");
    write_file(tmp / "d.json", R"({"app_id": "9"})");
    write_file(tmp / "e.json", "{broken");
    write_file(tmp / "f.json", "[1]");
    // Nested a million levels: refused before a tree is built whose copy would overflow the stack.
    write_file(tmp / "h.json", R"({"app_id": "8", "name": "Deep", "x": )" + std::string(1000000, '[') + std::string(1000000, ']') + "}");
    write_file(tmp / "notes.txt", "ignored");
    // Subfolders are not searched, so app id 7 must not appear.
    write_file(tmp / "sub" / "g.json", R"({"app_id": "7", "name": "Nested"})");
    const auto loaded = launch::load_profiles(tmp.path());
    ASSERT_EQ(loaded.by_app_id.size(), 1u);
    EXPECT_EQ(loaded.by_app_id.at("570")["name"], "Dota 2");
    // The loader adds the file name to the profile, which here confirms that the later duplicate
    // was kept.
    EXPECT_EQ(loaded.by_app_id.at("570")["_file"], "b.json");
    // The lines follow the file names, and the replaced duplicate is reported under the file that
    // won. The template, the text file and the subfolder leave no line.
    EXPECT_EQ(loaded.errors, (std::vector<std::string>{
                                 "b.json: duplicate of a.json (app_id 570) — using b.json",
                                 "c.json: missing app_id or name",
                                 "d.json: missing app_id or name",
                                 "e.json: not valid JSON",
                                 "f.json: not a JSON object",
                                 "h.json: nests deeper than 256 levels",
                             }));
    // A folder that does not exist gives an empty result, not an exception.
    EXPECT_TRUE(launch::load_profiles(tmp / "absent").by_app_id.empty());
}

// The vendor's own entry is taken first, then the default. An empty text counts as no entry, so
// amd falls through to "gamemoderun %command%"; a list is handed back as a list.
TEST(Options, RecommendationForAVendor) {
    const Json profile = Json::parse(R"({"recommended": {"nvidia": ["nvapi"], "amd": "", "intel": [], "default": "gamemoderun %command%"}})");
    EXPECT_EQ(launch::resolve_recommended(&profile, Vendor::nvidia), Json::parse(R"(["nvapi"])"));
    EXPECT_EQ(launch::resolve_recommended(&profile, Vendor::amd), "gamemoderun %command%");
    // There is neither an amd entry nor a default here, so the nvidia entry, the first one, is
    // used as the last resort.
    const Json first = Json::parse(R"({"recommended": {"nvidia": "A=1 %command%", "other": ["x"]}})");
    EXPECT_EQ(launch::resolve_recommended(&first, Vendor::amd), "A=1 %command%");
    // A recommendation of the wrong type gives empty text, and so does a null profile below, so a
    // caller need not check for either beforehand.
    const Json number = Json::parse(R"({"recommended": 5})");
    EXPECT_EQ(launch::resolve_recommended(&number, Vendor::amd), "");
    EXPECT_EQ(launch::resolve_recommended(nullptr, Vendor::amd), "");
}

// Ids are trimmed and may be numbers, as in the profiles. A disabled entry, an empty id or
// something that is not an object is passed over without losing the entries around it.
TEST(Options, ExclusionsSkipDisabledEntriesAndSurviveDamage) {
    TempDir tmp;
    write_file(tmp / "x.json", R"({"excluded": [{"app_id": " 228980 "}, {"app_id": 1070560}, {"app_id": "5", "_disabled_": true},
                                               {"app_id": ""}, "junk"]})");
    EXPECT_EQ(launch::load_exclusions(tmp / "x.json"), (std::set<std::string>{"228980", "1070560"}));
    write_file(tmp / "bad.json", "{");
    // Broken JSON and a missing file both mean no exclusions; loading the option database, in
    // contrast, throws for them.
    EXPECT_TRUE(launch::load_exclusions(tmp / "bad.json").empty());
    EXPECT_TRUE(launch::load_exclusions(tmp / "missing.json").empty());
}

// A missing file or a top level that is no object throws. An empty object is valid and gives a
// database without options.
TEST(Options, DatabaseLoadFailsLoudly) {
    TempDir tmp;
    EXPECT_THROW(launch::load_option_db(tmp / "missing.json"), kestrune::Error);
    write_file(tmp / "bad.json", "[]");
    EXPECT_THROW(launch::load_option_db(tmp / "bad.json"), kestrune::Error);
    write_file(tmp / "empty.json", "{}");
    EXPECT_TRUE(launch::load_option_db(tmp / "empty.json").options.empty());
}

// What the loader makes of each field: its documented default when the file leaves it out or
// gives a value of another type.
TEST(OptionLoad, DefaultsAndTypeFallbacks) {
    // The id comes from the key, and the label falls back to it; the other fields keep what a
    // fresh OptionDef holds.
    const OptionDef defaults = [] {
        OptionDef out;
        out.id = "x";
        out.label = "x";
        return out;
    }();
    // Starts from the defaults and applies one change, so a case lists just the fields it sets,
    // and a stray change in another field still breaks the equality.
    const auto with = [&](auto change) {
        OptionDef out = defaults;
        change(out);
        return out;
    };
    // Variables become text: 1 gives "1", true gives "true", null gives "" and 1.5 gives "1.5".
    // For compatible_proton, unset and empty are different results: null or 5 leaves it unset,
    // while [] sets a list with no vendor in it. Obsolete may also be given as true or 1, but 0,
    // false and "" leave the option current.
    const struct {
        const char* object;
        OptionDef expected;
    } cases[] = {
        {R"({})", defaults},
        {R"({"label": 5, "description": [], "category": {}, "command_prefix": 1, "game_args": true, "gpu": 2,
             "requires_tool": null, "simple_group": 3, "runtime": 4, "env_vars": ["A=1"], "env_aliases": {"A": "1"},
             "command_prefix_aliases": "gamemoderun", "only_sources": "steam", "bundled_in": "ge", "conflicts_with": "y"})",
         defaults},
        {R"({"label": "", "category": ""})", defaults},
        {R"({"label": "L", "description": "D", "category": "mods", "command_prefix": "a -b", "game_args": "-dx11 -x",
             "gpu": "amd_intel", "requires_tool": "vkbasalt", "simple_group": "perf"})",
         with([](OptionDef& d) {
             d.label = "L";
             d.description = "D";
             d.category = "mods";
             d.command_prefix = "a -b";
             d.game_args = "-dx11 -x";
             d.gpu = "amd_intel";
             d.requires_tool = "vkbasalt";
             d.simple_group = "perf";
         })},
        {R"({"env_vars": {"MY_A": 1, "MY_B": "two", "MY_C": true, "MY_D": null, "MY_E": 1.5}})",
         with([](OptionDef& d) { d.env = {{"MY_A", "1"}, {"MY_B", "two"}, {"MY_C", "true"}, {"MY_D", ""}, {"MY_E", "1.5"}}; })},
        {R"({"env_aliases": [{"MY_A": 1}, "MY_B=1", 5, {}]})", with([](OptionDef& d) { d.env_aliases = {{{"MY_A", "1"}}, {}}; })},
        {R"({"command_prefix_aliases": ["a", 5, null, "b"]})", with([](OptionDef& d) { d.command_prefix_aliases = {"a", "b"}; })},
        {R"({"only_sources": ["steam", 1], "bundled_in": ["ge"], "conflicts_with": ["y", {}]})", with([](OptionDef& d) {
             // A list keeps its valid members and drops the others one by one, so the 1 after
             // "steam" goes. A value that is no list at all, like "steam" in the second case,
             // leaves the whole field at its default.
             d.only_sources = {"steam"};
             // Vendor names must match in letter case: "ge" is known, while "GE" and "Cachy" in
             // the cases below are not.
             d.bundled_in = {ProtonVendor::ge};
             d.conflicts_with = {"y"};
         })},
        {R"({"compatible_proton": null})", defaults},
        {R"({"compatible_proton": 5})", defaults},
        {R"({"compatible_proton": "ge"})", with([](OptionDef& d) { d.compatible_proton = std::vector{ProtonVendor::ge}; })},
        {R"({"compatible_proton": ["ge", 5, "cachy"]})",
         with([](OptionDef& d) { d.compatible_proton = std::vector{ProtonVendor::ge, ProtonVendor::cachy}; })},
        {R"({"compatible_proton": []})", with([](OptionDef& d) { d.compatible_proton.emplace(); })},
        // "any" among the vendors allows any; a text that names no vendor is left out.
        {R"({"compatible_proton": ["ge", "any"]})", defaults},
        {R"({"compatible_proton": ["GE", "tkg", "cachy"]})", with([](OptionDef& d) { d.compatible_proton = std::vector{ProtonVendor::cachy}; })},
        {R"({"bundled_in": ["any", "ge", "Cachy"]})", with([](OptionDef& d) { d.bundled_in = {ProtonVendor::ge}; })},
        {R"({"obsolete": "Old."})", with([](OptionDef& d) { d.obsolete = "Old."; })},
        {R"({"obsolete": true})", with([](OptionDef& d) { d.obsolete = "true"; })},
        {R"({"obsolete": 1})", with([](OptionDef& d) { d.obsolete = "1"; })},
        {R"({"obsolete": ""})", defaults},
        {R"({"obsolete": 0})", defaults},
        {R"({"obsolete": false})", defaults},
        {R"({"runtime": "native"})", with([](OptionDef& d) {
             d.needs = Needs::native;
             // Records that the file itself stated the runtime, which later keeps adapted
             // variables from changing the need.
             d.runtime_given = true;
         })},
        {R"({"runtime": "any", "env_vars": {"PROTON_LOG": "1"}})", with([](OptionDef& d) {
             d.env = {{"PROTON_LOG", "1"}};
             // PROTON_LOG alone would make this option need Proton. The stated "any" overrules
             // that, so needs stays at its default.
             d.runtime_given = true;
         })},
        {R"({"runtime": "weird", "env_vars": {"DXVK_HUD": "fps", "PROTON_LOG": "1"}})", with([](OptionDef& d) {
             d.env = {{"DXVK_HUD", "fps"}, {"PROTON_LOG", "1"}};
             // "weird" is no runtime, so it counts as not given and the variables decide: DXVK_HUD
             // asks for Windows games, PROTON_LOG for Proton, and the stricter one holds.
             d.needs = Needs::proton;
         })},
        {R"({"env_vars": {"MANGOHUD": "1", "WINEDLLOVERRIDES": "a=n"}})", with([](OptionDef& d) {
             d.env = {{"MANGOHUD", "1"}, {"WINEDLLOVERRIDES", "a=n"}};
             // MANGOHUD works anywhere and does not weaken what WINEDLLOVERRIDES asks for.
             d.needs = Needs::windows;
         })},
    };
    for (const auto& c : cases) EXPECT_EQ(definition(c.object), c.expected) << c.object;
}

// An empty object is still an option, so "b" stays with its defaults, while an empty array is
// dropped like a number or a text. The order of the remaining ids is kept.
TEST(OptionLoad, EntriesThatAreNotObjectsAreSkipped) {
    const OptionDb db = launch::read_option_db(Json::parse(R"({"a": 1, "b": {}, "c": "x", "d": [], "e": {"label": "E"}})"));
    std::vector<std::string> ids;
    for (const auto& d : db.all()) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "e"}));
    EXPECT_FALSE(db.contains("a"));
    // A top level that is not an object gives an empty database here; refusing such input with an
    // error is left to load_option_db.
    EXPECT_TRUE(launch::read_option_db(Json::parse("[1, 2]")).empty());
    EXPECT_TRUE(launch::read_option_db(Json()).empty());
}

TEST(OptionLoad, TheFileGivesTheOptionsAndTheirGroups) {
    TempDir tmp;
    const std::string text = R"({"launch_options": {"a": {"simple_group": "one"}, "b": {"label": "B"}},
                                 "simple_groups": {"one": {"label": "One"}}})";
    write_file(tmp / "db.json", text);
    const auto loaded = launch::load_option_db(tmp / "db.json");
    // The loader takes the definitions from under launch_options, whereas read_option_db expects
    // that inner object itself. The groups are built from the whole document, since they need both
    // parts.
    EXPECT_EQ(loaded.options, launch::read_option_db(Json::parse(text)["launch_options"]));
    EXPECT_EQ(loaded.simple_groups, launch::build_simple_groups(Json::parse(text)));
    EXPECT_EQ(loaded.simple_groups, (std::vector<launch::SimpleGroup>{{"one", "One", "", {"a"}}}));

    // Returns empty text when nothing is thrown, so a load that wrongly succeeds fails the
    // comparison. An exception of another type is not caught and fails the test.
    const auto message = [](const fs::path& path) {
        try {
            launch::load_option_db(path);
        } catch (const kestrune::Error& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // A file that cannot be read has its own message. A list at the top level and broken JSON
    // share the other one, as the two checks below show.
    EXPECT_EQ(message(tmp / "missing.json"), "The launch-option database " + (tmp / "missing.json").string() + " could not be read.");
    write_file(tmp / "list.json", "[]");
    EXPECT_EQ(message(tmp / "list.json"), "The launch-option database " + (tmp / "list.json").string() + " is not a valid JSON object.");
    write_file(tmp / "broken.json", "{");
    EXPECT_EQ(message(tmp / "broken.json"), "The launch-option database " + (tmp / "broken.json").string() + " is not a valid JSON object.");
}

// Wrapper words and game arguments are found in any letter case; when several options claim a
// word, the last in database order has it. A wrapper is the whole command prefix.
TEST(OptionLookups, AnyCaseAndTheLastClaimWins) {
    // "second" claims the wrapper of "first" through an alias in other letters, and also lists an
    // empty alias, which must not make the empty word a wrapper. The double space in "-dx11
    // -novid" must not produce an empty argument either.
    const OptionDb db = launch::read_option_db(Json::parse(R"({
        "first": {"label": "First", "command_prefix": "mangohud"},
        "second": {"command_prefix_aliases": ["MangoHud", ""]},
        "traced": {"command_prefix": "strace -f"},
        "args": {"game_args": "-dx11  -novid"},
        "dx11": {"game_args": "-DX11"}
    })"));
    // "strace" finds nothing because the prefix is "strace -f" as a whole, which "STRACE -F" does
    // match. Arguments are found word by word instead: -novid belongs to "args", but -dx11 goes to
    // the later option "dx11".
    const struct {
        const char* word;
        const char* wrapper;   // the option, or "" for none
        const char* argument;
    } cases[] = {
        {"mangohud", "second", ""}, {"MANGOHUD", "second", ""}, {"strace", "", ""},   {"STRACE -F", "traced", ""},
        {"-dx11", "", "dx11"},      {"-NoVid", "", "args"},     {"", "", ""},         {"-x", "", ""},
    };
    const auto id = [](const OptionDef* found) { return found ? found->id : std::string(); };
    for (const auto& c : cases) {
        EXPECT_EQ(id(db.wrapper_option(c.word)), c.wrapper) << c.word;
        // Being a known wrapper has to agree with finding an option for the word, so the expected
        // answer is whether the option column is filled.
        EXPECT_EQ(db.known_wrapper(c.word), *c.wrapper != '\0') << c.word;
        EXPECT_EQ(id(db.argument_option(c.word)), c.argument) << c.word;
    }
    EXPECT_EQ(db.label("first"), "First");
    // An option without a label and an id that is not in the database both give back the id, so
    // there is text to show in either case.
    EXPECT_EQ(db.label("second"), "second");
    EXPECT_EQ(db.label("gone"), "gone");
    EXPECT_EQ(db.find("gone"), nullptr);
    // A copy answers from its own definitions.
    const OptionDb copy = db;
    // Addresses are compared, not contents: a lookup that still pointed into the source database
    // would find equal definitions there and yet dangle once the source is gone. Index 1 is
    // "second" and index 4 is "dx11", in database order.
    EXPECT_EQ(copy.wrapper_option("mangohud"), &copy.all()[1]);
    EXPECT_EQ(copy.find("dx11"), &copy.all()[4]);
}

// The definitions stay what the file says, but for the documented adaptations; what the
// machine lacks is told by the availability alone.
TEST(Options, TheDefinitionsCarryNoAvailability) {
    const OptionDb as_read = launch::read_option_db(Json::parse(R"({
        "gamemode": {"label": "GameMode", "command_prefix": "gamemoderun", "requires_tool": "gamemode"},
        "mangohud": {"command_prefix": "mangohud --dlsym", "requires_tool": "mangohud"},
        "fsr4_upgrade": {"env_vars": {"PROTON_FSR4_UPGRADE": "1"}, "gpu": "amd"},
        "mlfg_upgrade": {"env_vars": {"PROTON_MLFG_UPGRADE": "1"}, "gpu": "amd"},
        "plain": {"env_vars": {"MY_VAR": "1"}}
    })"));
    // An RX 580 and an empty set of programs make the machine lack something for each option but
    // "plain".
    const auto card = gpu(Vendor::amd, "Radeon RX 580");
    const OptionDb adapted = launch::adapt_options_to_system(as_read, installed({}), card, std::nullopt);
    // The expected definition is the one read plus the two wrapper words. Label and prefix stay,
    // because neither program is installed to choose between them.
    OptionDef gamemode = in(as_read, "gamemode");
    gamemode.command_prefix_aliases = {"gamemoderun", "game-performance"};
    EXPECT_EQ(in(adapted, "gamemode"), gamemode);
    for (const char* id : {"mangohud", "fsr4_upgrade", "mlfg_upgrade", "plain"}) EXPECT_EQ(in(adapted, id), in(as_read, id)) << id;

    // The last argument answers whether a required tool is present, apart from the program lookup.
    // Here just gamemode's tool is, so its entry names a missing program but no tool, while
    // mangohud's names both.
    const OptionAvailability availability =
        launch::option_availability(adapted, installed({}), card, [](std::string_view tool) { return tool == "gamemode"; });
    EXPECT_EQ(*availability.find("gamemode"), (Unavailable{"gamemoderun", "", ""}));
    EXPECT_EQ(*availability.find("mangohud"), (Unavailable{"mangohud", "", "mangohud"}));
    // These options start no program, so the first text is empty and the card's generation is the
    // whole reason.
    EXPECT_EQ(*availability.find("fsr4_upgrade"), (Unavailable{"", "FSR 4 needs a Radeon RX 6000 or newer card.", ""}));
    EXPECT_EQ(*availability.find("mlfg_upgrade"),
              (Unavailable{"", "FSR 4 frame generation needs a Radeon RX 7000 or RX 9000 card.", ""}));
    EXPECT_EQ(availability.find("plain"), nullptr);
    // On a machine that has everything, nothing is listed.
    const OptionAvailability everything = launch::option_availability(
        adapted, installed({"gamemoderun", "mangohud"}), gpu(Vendor::amd, "Radeon RX 9070"), [](std::string_view) { return true; });
    // The same adapted options are used again with another card and programs, which shows that the
    // earlier refusals were not stored in the definitions.
    EXPECT_EQ(everything, OptionAvailability{});
}

// Variables an adaptation adds count for what the option needs, unless the file said it.
TEST(Options, AdaptedVariablesDecideWhatAnOptionNeeds) {
    // Neither entry has variables of its own, so whatever need shows up after adapting comes from
    // what was added.
    const OptionDb as_read = launch::read_option_db(Json::parse(R"({
        "fsr4_upgrade": {"gpu": "amd"},
        "mlfg_upgrade": {"runtime": "any"}
    })"));
    EXPECT_EQ(launch::needs_text(in(as_read, "fsr4_upgrade").needs), "any");
    const OptionDb rdna3 = launch::adapt_options_to_system(as_read, installed({}), gpu(Vendor::amd, "Radeon RX 7800 XT"), std::nullopt);
    // For an RX 7800 XT the FSR 4 option gains PROTON_ and DXIL_SPIRV_CONFIG variables, and the
    // need is worked out anew from them: any becomes proton.
    EXPECT_EQ(launch::needs_text(in(rdna3, "fsr4_upgrade").needs), "proton");
    // This option gains a variable as well, but its file said "any", and a stated runtime is not
    // recalculated.
    EXPECT_EQ(launch::needs_text(in(rdna3, "mlfg_upgrade").needs), "any");
    const OptionDb rdna4 = launch::adapt_options_to_system(rdna3, installed({}), gpu(Vendor::amd, "Radeon RX 9070"), std::nullopt);
    // Moving on to an RX 9070 takes the additions away, and the need has to drop from proton back
    // to any with them, or the definitions would differ.
    EXPECT_EQ(in(rdna4, "fsr4_upgrade"), in(as_read, "fsr4_upgrade"));
}

}  // namespace test_options
