#include "kestrune/base/error.h"
#include "kestrune/launch/state.h"
#include "kestrune/launch/options.h"
#include "kestrune/launch/profiles.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_options {

namespace options = kestrune::options;
namespace launch = kestrune::launch;
using options::Json;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

kestrune::gpu_detect::GpuInfo gpu(const std::string& vendor, const std::string& name = "") {
    kestrune::gpu_detect::GpuInfo info;
    info.vendor = vendor;
    info.name = name;
    return info;
}

kestrune::process::Lookup installed(std::set<std::string> programs) {
    return [programs](std::string_view name) -> std::optional<fs::path> {
        if (programs.count(std::string(name))) return fs::path("/usr/bin") / name;
        return std::nullopt;
    };
}

Json sample_definitions() {
    return Json::parse(R"({
        "gamemode": {"label": "GameMode", "command_prefix": "gamemoderun"},
        "mangohud": {"command_prefix": "mangohud --dlsym"},
        "proton_log": {"env_vars": {"PROTON_LOG": "1"}},
        "fsr4_upgrade": {"env_vars": {"PROTON_FSR4_UPGRADE": "1"}, "gpu": "amd"},
        "mlfg_upgrade": {"env_vars": {"PROTON_MLFG_UPGRADE": "1"}, "gpu": "amd"}
    })");
}

}  // namespace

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
    for (const auto& [name, generation] : cases) EXPECT_EQ(options::amd_generation(name), generation) << name;
}

TEST(Options, GameModePrefersGamePerformanceAndRecognisesBothWords) {
    for (const auto& [programs, prefix] : std::vector<std::pair<std::set<std::string>, std::string>>{
             {{"gamemoderun", "game-performance", "mangohud"}, "game-performance"},
             {{"gamemoderun"}, "gamemoderun"},
             {{}, "gamemoderun"},
         }) {
        Json defs = sample_definitions();
        options::adapt_options_to_system(defs, installed(programs), gpu("nvidia"), std::nullopt);
        EXPECT_EQ(defs["gamemode"]["command_prefix"], prefix);
        EXPECT_TRUE(kestrune::launch::known_wrapper(defs, "gamemoderun"));
        EXPECT_TRUE(kestrune::launch::known_wrapper(defs, "Game-Performance"));
        EXPECT_EQ(defs["gamemode"].contains("_missing_binary"), programs.empty());
    }
}

TEST(Options, AdaptingAgainFollowsNewlyDetectedTools) {
    Json defs = sample_definitions();
    options::adapt_options_to_system(defs, installed({"game-performance"}), gpu("amd", "RX 7800 XT"), std::nullopt);
    EXPECT_EQ(defs["gamemode"]["label"], "Performance Mode (game-performance)");
    EXPECT_EQ(defs["mangohud"]["_missing_binary"], "mangohud");
    options::adapt_options_to_system(defs, installed({"gamemoderun", "mangohud"}), gpu("amd", "RX 7800 XT"), std::nullopt);
    EXPECT_EQ(defs["gamemode"]["label"], "GameMode");
    EXPECT_EQ(defs["gamemode"]["command_prefix"], "gamemoderun");
    EXPECT_FALSE(defs["mangohud"].contains("_missing_binary"));
}

TEST(Options, AdaptingTwiceEqualsAdaptingOnce) {
    Json once = sample_definitions();
    options::adapt_options_to_system(once, installed({"gamemoderun"}), gpu("amd", "RX 7800 XT"), fs::path("/logs"));
    Json twice = once;
    options::adapt_options_to_system(twice, installed({"gamemoderun"}), gpu("amd", "RX 7800 XT"), fs::path("/logs"));
    EXPECT_EQ(once, twice);
    EXPECT_EQ(once["proton_log"]["env_vars"], Json::parse(R"({"PROTON_LOG": "1", "PROTON_LOG_DIR": "/logs"})"));
    EXPECT_EQ(once["proton_log"]["env_aliases"], Json::parse(R"([{"PROTON_LOG": "1"}])"));
}

TEST(Options, UpscalerUpgradesFollowTheAmdGeneration) {
    const auto adapt = [](const std::string& vendor, const std::string& name) {
        Json defs = sample_definitions();
        options::adapt_options_to_system(defs, installed({}), gpu(vendor, name), std::nullopt);
        return defs;
    };
    Json defs = adapt("amd", "Radeon RX 580");
    EXPECT_FALSE(options::usable("fsr4_upgrade", defs, gpu("amd")));
    EXPECT_EQ(options::unavailable_reason("fsr4_upgrade", defs), "FSR 4 needs a Radeon RX 6000 or newer card.");
    EXPECT_EQ(options::unavailable_reason("mlfg_upgrade", defs), "FSR 4 frame generation needs a Radeon RX 7000 or RX 9000 card.");
    defs = adapt("amd", "Radeon RX 6700 XT");
    EXPECT_TRUE(options::usable("fsr4_upgrade", defs, gpu("amd")));
    EXPECT_FALSE(options::usable("mlfg_upgrade", defs, gpu("amd")));
    defs = adapt("amd", "Radeon RX 7900 GRE");
    EXPECT_TRUE(options::usable("mlfg_upgrade", defs, gpu("amd")));
    EXPECT_EQ(defs["mlfg_upgrade"]["env_vars"]["DXIL_SPIRV_CONFIG"], "wmma_rdna3_workaround");
    // FSR 4 on RDNA 3: GE-Proton's own switch and Proton-CachyOS's workaround, and a plain
    // upgrade switch written elsewhere still reads as the option.
    EXPECT_EQ(defs["fsr4_upgrade"]["env_vars"], Json::parse(R"({"PROTON_FSR4_UPGRADE": "1", "PROTON_FSR4_RDNA3_UPGRADE": "1",
                                                                "DXIL_SPIRV_CONFIG": "wmma_rdna3_workaround"})"));
    const auto plain = launch::parse("PROTON_FSR4_UPGRADE=1 %command%", defs);
    EXPECT_EQ(plain.options, std::vector<std::string>{"fsr4_upgrade"});
    EXPECT_EQ(launch::compose(plain, defs).launch,
              "PROTON_FSR4_UPGRADE=1 PROTON_FSR4_RDNA3_UPGRADE=1 DXIL_SPIRV_CONFIG=wmma_rdna3_workaround %command%");
    options::adapt_options_to_system(defs, installed({}), gpu("amd", "Radeon RX 9070"), std::nullopt);
    EXPECT_EQ(defs["fsr4_upgrade"], sample_definitions()["fsr4_upgrade"]);
    defs = adapt("amd", "Radeon RX 9070");
    EXPECT_EQ(defs["mlfg_upgrade"], sample_definitions()["mlfg_upgrade"]);
    EXPECT_EQ(defs["fsr4_upgrade"], sample_definitions()["fsr4_upgrade"]);
}

TEST(Options, GpuMatchAndUsable) {
    const Json defs = Json::parse(R"({"a": {"gpu": "amd_intel"}, "b": {"gpu": "weird"}, "c": {"obsolete": "Old."},
                                      "d": {"_missing_binary": "x"}, "e": {}})");
    EXPECT_TRUE(options::gpu_compatible(defs["a"], gpu("unknown")));
    EXPECT_TRUE(options::gpu_compatible(defs["a"], gpu("intel")));
    EXPECT_FALSE(options::gpu_compatible(defs["a"], gpu("nvidia")));
    EXPECT_TRUE(options::gpu_compatible(defs["b"], gpu("nvidia")));
    EXPECT_FALSE(options::usable("c", defs, gpu("amd")));
    EXPECT_FALSE(options::usable("d", defs, gpu("amd")));
    EXPECT_FALSE(options::usable("missing", defs, gpu("amd")));
    EXPECT_TRUE(options::usable("e", defs, gpu("amd")));
    EXPECT_EQ(options::unavailable_reason("c", defs), "No longer needed — Old. You can turn it off.");
    EXPECT_EQ(options::unavailable_reason("d", defs), "Needs 'x' — see Settings → Optional tools.");
    EXPECT_EQ(options::unavailable_reason("e", defs), "");
}

TEST(Options, RuntimeClassesAndReasons) {
    const Json native = Json::parse(R"({"runtime": "native"})");
    const Json dxvk = Json::parse(R"({"env_vars": {"DXVK_HUD": "fps"}})");
    const Json proton = Json::parse(R"({"env_vars": {"A": "1", "PROTON_LOG": "1"}})");
    const Json wrapper = Json::parse(R"({"command_prefix": "x"})");
    const Json steam_only = Json::parse(R"({"only_sources": ["steam"]})");
    EXPECT_EQ(options::env_needs("DXIL_SPIRV_CONFIG"), "proton");
    EXPECT_EQ(options::env_needs("WINEDLLOVERRIDES"), "windows");
    EXPECT_EQ(options::env_needs("MANGOHUD"), "any");
    EXPECT_EQ(options::option_needs(dxvk), "windows");
    EXPECT_EQ(options::option_needs(proton), "proton");
    EXPECT_EQ(options::option_needs(wrapper), "any");
    EXPECT_EQ(options::runtime_reason(native, "proton", ""), "Only for native Linux games.");
    EXPECT_EQ(options::runtime_reason(dxvk, "native", ""), "Only for Windows games — this one runs natively on Linux.");
    EXPECT_EQ(options::runtime_reason(proton, "wine", ""), "Only works when the game runs with Proton, not plain Wine.");
    EXPECT_EQ(options::runtime_reason(dxvk, "wine", "lutris"), "");
    EXPECT_EQ(options::runtime_reason(steam_only, "proton", "heroic"), "Not needed here — Proton already has this on.");
    EXPECT_TRUE(options::source_ok(steam_only, "steam"));
}

TEST(Options, SimpleGroupsFollowOrderAndFallBack) {
    const Json db = Json::parse(R"({
        "launch_options": {"a": {"simple_group": "two"}, "b": {"simple_group": "one"}, "c": {"simple_group": "two"}},
        "simple_groups": {"two": {"label": "Two", "order": 1}, "empty": {"order": 0}, "one": {"description": "D"},
                          "also_one": {"order": 99}}
    })");
    const auto groups = options::build_simple_groups(db);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (options::SimpleGroup{"two", "Two", "", {"a", "c"}}));
    EXPECT_EQ(groups[1], (options::SimpleGroup{"one", "one", "D", {"b"}}));
    EXPECT_EQ(options::build_simple_groups(Json::parse(R"({"launch_options": {}})")), options::DEFAULT_SIMPLE_GROUPS);
    EXPECT_EQ(options::build_simple_groups(Json::parse(R"({"simple_groups": {"x": {}}})")), options::DEFAULT_SIMPLE_GROUPS);
}

TEST(Options, ProfilesLoadInNameOrderWithErrorLines) {
    TempDir tmp;
    write_file(tmp / "a.json", R"({"app_id": " 570 ", "name": "Dota"})");
    write_file(tmp / "b.json", R"({"app_id": 570, "name": "Dota 2"})");
    write_file(tmp / "_template.json", R"({"app_id": "1", "name": "Template"})");
    write_file(tmp / "c.json", R"({"app_id": "0000000", "name": "X"})");
    write_file(tmp / "d.json", R"({"app_id": "9"})");
    write_file(tmp / "e.json", "{broken");
    write_file(tmp / "f.json", "[1]");
    write_file(tmp / "notes.txt", "ignored");
    write_file(tmp / "sub" / "g.json", R"({"app_id": "7", "name": "Nested"})");
    const auto loaded = launch::load_profiles(tmp.path());
    ASSERT_EQ(loaded.by_app_id.size(), 1u);
    EXPECT_EQ(loaded.by_app_id.at("570")["name"], "Dota 2");
    EXPECT_EQ(loaded.by_app_id.at("570")["_file"], "b.json");
    EXPECT_EQ(loaded.errors, (std::vector<std::string>{
                                 "b.json: duplicate of a.json (app_id 570) — using b.json",
                                 "c.json: missing app_id or name",
                                 "d.json: missing app_id or name",
                                 "e.json: not valid JSON",
                                 "f.json: not a JSON object",
                             }));
    EXPECT_TRUE(launch::load_profiles(tmp / "absent").by_app_id.empty());
}

TEST(Options, RecommendationForAVendor) {
    const Json profile = Json::parse(R"({"recommended": {"nvidia": ["nvapi"], "amd": "", "intel": [], "default": "gamemoderun %command%"}})");
    EXPECT_EQ(launch::resolve_recommended(&profile, "nvidia"), Json::parse(R"(["nvapi"])"));
    EXPECT_EQ(launch::resolve_recommended(&profile, "amd"), "gamemoderun %command%");
    const Json first = Json::parse(R"({"recommended": {"nvidia": "A=1 %command%", "other": ["x"]}})");
    EXPECT_EQ(launch::resolve_recommended(&first, "amd"), "A=1 %command%");
    const Json number = Json::parse(R"({"recommended": 5})");
    EXPECT_EQ(launch::resolve_recommended(&number, "amd"), "");
    EXPECT_EQ(launch::resolve_recommended(nullptr, "amd"), "");
}

TEST(Options, ExclusionsSkipDisabledEntriesAndSurviveDamage) {
    TempDir tmp;
    write_file(tmp / "x.json", R"({"excluded": [{"app_id": " 228980 "}, {"app_id": 1070560}, {"app_id": "5", "_disabled_": true},
                                               {"app_id": ""}, "junk"]})");
    EXPECT_EQ(launch::load_exclusions(tmp / "x.json"), (std::set<std::string>{"228980", "1070560"}));
    write_file(tmp / "bad.json", "{");
    EXPECT_TRUE(launch::load_exclusions(tmp / "bad.json").empty());
    EXPECT_TRUE(launch::load_exclusions(tmp / "missing.json").empty());
}

TEST(Options, DatabaseLoadFailsLoudly) {
    TempDir tmp;
    EXPECT_THROW(options::load_db(tmp / "missing.json"), kestrune::Error);
    write_file(tmp / "bad.json", "[]");
    EXPECT_THROW(options::load_db(tmp / "bad.json"), kestrune::Error);
    write_file(tmp / "empty.json", "{}");
    EXPECT_TRUE(options::definitions(options::load_db(tmp / "empty.json")).empty());
}

}  // namespace test_options
