#include "kestrune/steam/appinfo.h"
#include "support/appinfo_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_appinfo {

namespace kv = kestrune::steam::keyvalues;
namespace appinfo = kestrune::steam::appinfo;
using testing_support::AppInfoEntry;
using testing_support::appinfo_bytes;
using testing_support::steam_play_manifest;
using testing_support::TempDir;
using testing_support::write_appinfo;

namespace {

kv::Block game_tree(const std::string& name) {
    kv::Block common;
    common.append("name", name);
    common.append("type", "Game");
    kv::Block info;
    info.append("common", std::move(common));
    kv::Block tree;
    tree.append("appinfo", std::move(info));
    return tree;
}

std::vector<AppInfoEntry> sample_apps() {
    return {{10, game_tree("Counter-Strike")},
            {appinfo::STEAM_PLAY_MANIFEST,
             steam_play_manifest({{"1091500", "proton_9"}, {"570940", "proton_experimental"}},
                                 {{"proton_9", "Proton 9.0"}, {"proton_experimental", "Proton Experimental"}})},
            {1245620, game_tree("ELDEN RING")}};
}

}  // namespace

// Every form a Steam client writes reads back to the tree that was written, the app looked for
// found among others and everything else skipped.
TEST(AppInfo, EachFormReadsTheAppsTreeBack) {
    for (const int version : {27, 28, 29}) {
        SCOPED_TRACE(version);
        const std::string bytes = appinfo_bytes(version, sample_apps());
        const auto manifest = appinfo::read_app(bytes, appinfo::STEAM_PLAY_MANIFEST);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(*manifest, sample_apps()[1].tree);
        const auto last = appinfo::read_app(bytes, 1245620);
        ASSERT_TRUE(last);
        EXPECT_EQ(*last, game_tree("ELDEN RING"));
        EXPECT_EQ(appinfo::read_app(bytes, 4242), std::nullopt);
    }
}

TEST(AppInfo, ValvesMappingAndToolNames) {
    TempDir dir;
    EXPECT_EQ(appinfo::read_valve_mapping(dir.path()), appinfo::ValveMapping{});
    write_appinfo(dir.path(), 29, sample_apps());
    const appinfo::ValveMapping expected{{{"1091500", "proton_9"}, {"570940", "proton_experimental"}},
                                         {{"proton_9", "Proton 9.0"}, {"proton_experimental", "Proton Experimental"}}};
    EXPECT_EQ(appinfo::read_valve_mapping(dir.path()), expected);
}

// Key names are compared without letter case; an entry keyed by something else than an app id
// names its app in "appid"; entries without a tool are left out.
TEST(AppInfo, MappingKeysIgnoreLetterCase) {
    const auto tree = kv::read_text(R"("AppInfo" { "Extended" { "App_Mappings" {
        "440" { "Tool" "proton_8" }
        "entry" { "AppID" "620" "tool" "proton_hotfix" }
        "730" { "config" "none" }
        "text" "value" }
        "Compat_Tools" { "proton_8" { "Display_Name" "Proton 8.0" } "proton_hotfix" { } } } })");
    const appinfo::ValveMapping expected{{{"440", "proton_8"}, {"620", "proton_hotfix"}}, {{"proton_8", "Proton 8.0"}}};
    EXPECT_EQ(appinfo::valve_mapping(tree), expected);
}

// A file cut short, with a foreign magic, an entry larger than the file or a key index past the
// table gives nothing and never throws.
TEST(AppInfo, DamagedFilesGiveNothing) {
    const std::string good = appinfo_bytes(29, sample_apps());
    const std::string plain = appinfo_bytes(28, sample_apps());
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"magic only", good.substr(0, 4)},
        {"foreign magic", "VDF\x07" + good.substr(4)},
        {"cut inside the manifest", plain.substr(0, plain.size() / 2)},
        {"no key table", good.substr(0, good.size() - 40)},
    };
    std::string huge = appinfo_bytes(28, sample_apps());
    huge[14] = '\xff';  // the first entry's size (bytes 12 to 15)
    huge[15] = '\xff';
    cases.emplace_back("entry larger than the file", huge);
    std::string bad_offset = good;
    bad_offset[8] = '\x7f';  // the key table far past the end
    cases.emplace_back("key table past the end", bad_offset);
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(appinfo::read_app(bytes, appinfo::STEAM_PLAY_MANIFEST), std::nullopt);
    }
    // The first app is whole in the cut file and is still found.
    EXPECT_TRUE(appinfo::read_app(plain.substr(0, plain.size() / 2), 10));
}

}  // namespace test_appinfo
