#include "kestrune/base/error.h"
#include "kestrune/service/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_settings {

using kestrune::settings::Json;
using kestrune::settings::Settings;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(Settings, MissingFileGivesDefaults) {
    TempDir tmp;
    const Settings s(tmp / "settings.json");
    EXPECT_TRUE(s.simple_mode());
    EXPECT_EQ(s.data()["update_checks"], true);
    EXPECT_EQ(s.data()["global_excluded"], Json::array());
    EXPECT_EQ(s.data()["injected"], Json::object());
    EXPECT_EQ(s.global_state()["frame_limit"], "off");
    EXPECT_EQ(s.global_state()["gpu"], "auto");
    std::vector<std::string> keys;
    for (const auto& [key, value] : s.data().items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"simple_mode", "global", "global_excluded", "injected", "update_checks"}));
}

TEST(Settings, StoredChoicesOverlayTheDefaults) {
    TempDir tmp;
    write_file(tmp / "settings.json", R"({"global": {"frame_limit": "60", "future": 1}, "update_skipped": "2.0"})");
    const Settings s(tmp / "settings.json");
    EXPECT_EQ(s.global_state(), Json::parse(R"({"frame_limit": "60", "overlay": "off", "sharpening": "off", "low_latency": false,
                                                "upscaler": false, "gpu": "auto", "future": 1})"));
    EXPECT_EQ(s.data()["update_skipped"], "2.0");
}

TEST(Settings, DamagedOrForeignFilesStartFromDefaults) {
    TempDir tmp;
    for (const char* content : {"{not json", "[1, 2]", R"({"global": "x"})"}) {
        write_file(tmp / "settings.json", content);
        const Settings s(tmp / "settings.json");
        EXPECT_EQ(s.global_state(), Json::parse(R"({"frame_limit": "off", "overlay": "off", "sharpening": "off",
                                                    "low_latency": false, "upscaler": false, "gpu": "auto"})"));
    }
}

TEST(Settings, GlobalOptOutIsTextSortedAndUnique) {
    TempDir tmp;
    Settings s(tmp / "settings.json");
    s.set_uses_global(std::int64_t{1091500}, false);
    s.set_uses_global("heroic:legendary:Fortnite", false);
    s.set_uses_global("1091500", false);
    EXPECT_EQ(s.data()["global_excluded"], Json::parse(R"(["1091500", "heroic:legendary:Fortnite"])"));
    EXPECT_FALSE(s.uses_global("1091500"));
    s.set_uses_global("1091500", true);
    EXPECT_TRUE(s.uses_global("1091500"));
    EXPECT_EQ(Settings(tmp / "settings.json").data()["global_excluded"], Json::parse(R"(["heroic:legendary:Fortnite"])"));
}

TEST(Settings, InjectedTokensPerGame) {
    TempDir tmp;
    Settings s(tmp / "settings.json");
    s.set_injected("570", {"MANGOHUD=1", "DXVK_CONFIG+=dxvk.maxFrameRate=60"});
    EXPECT_EQ(s.injected_for("570"), (std::vector<std::string>{"MANGOHUD=1", "DXVK_CONFIG+=dxvk.maxFrameRate=60"}));
    s.set_injected("570", {});
    EXPECT_FALSE(s.data()["injected"].contains("570"));
    EXPECT_TRUE(s.injected_for("missing").empty());
}

TEST(Settings, SaveReplacesTheFileInOneStep) {
    TempDir tmp;
    const fs::path file = tmp / "nested" / "settings.json";
    Settings s(file);
    s.global_state()["overlay"] = "fps";
    s.data()["note"] = "café";
    s.save();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(tmp / "nested" / "settings.tmp"));
    const std::string text = read_file(file);
    EXPECT_NE(text.find("\"caf\\u00e9\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"simple_mode\": true"), std::string::npos);
    EXPECT_EQ(Settings(file).global_state()["overlay"], "fps");
    s.set_simple_mode(false);
    EXPECT_FALSE(Settings(file).simple_mode());
}

TEST(Settings, FailedSaveIsAnErrorAndKeepsTheOldFile) {
    TempDir tmp;
    write_file(tmp / "blocker", "x");
    Settings blocked(tmp / "blocker" / "settings.json");
    EXPECT_THROW(blocked.save(), kestrune::Error);

    // The temporary name is taken by a folder, so the write cannot start.
    Settings s(tmp / "settings.json");
    s.save();
    const std::string before = read_file(tmp / "settings.json");
    fs::create_directory(tmp / "settings.tmp");
    s.data()["changed"] = true;
    EXPECT_THROW(s.save(), kestrune::Error);
    EXPECT_EQ(read_file(tmp / "settings.json"), before);
}

}  // namespace test_settings
