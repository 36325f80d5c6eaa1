/*
 * Checks the translation between environment variables and typed launch values (frame cap, present
 * mode, sharpness, graphics card) in both directions. from_env reads variables into values and
 * reports which of them it took whole (consumed) or in part (partly); to_env turns values back
 * into variables. Sharpening also needs a file on disk: to_env and cas_config only give its path,
 * and needed followed by create_missing writes it, so a caller has to run both steps. The
 * remaining tests take the helpers for CAS file names and DXVK_CONFIG strings on their own.
 */
#include "kestrune/base/error.h"
#include "kestrune/launch/launch_files.h"
#include "kestrune/launch/values.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace test_values {



namespace fs = std::filesystem;
namespace launch_files = kestrune::launch::launch_files;
namespace values = kestrune::launch::values;
using testing_support::read_file;
using testing_support::TempDir;
using Map = std::map<std::string, std::string>;
using Set = std::set<std::string>;

TEST(Values, FrameLimitFromDxvkConfig) {
    // DXVK_CONFIG holds an entry besides the cap, so it is listed in partly with what is left of
    // it, not in consumed. The VKD3D number differs, yet it is consumed and the 60 from
    // DXVK_CONFIG is the one that counts.
    auto r = values::from_env({{"DXVK_CONFIG", "dxvk.maxFrameRate=60;dxgi.syncInterval=1"}, {"VKD3D_FRAME_RATE", "30"}});
    EXPECT_EQ(r.values.fps_limit, 60);
    EXPECT_EQ(r.partly, (Map{{"DXVK_CONFIG", "dxgi.syncInterval=1"}}));
    EXPECT_EQ(r.consumed, (Set{"VKD3D_FRAME_RATE"}));

    // Spaces around the key and the number are ignored, and as nothing else is left the variable
    // is consumed whole.
    r = values::from_env({{"DXVK_CONFIG", " dxvk.maxFrameRate = 90 "}});
    EXPECT_EQ(r.values.fps_limit, 90);
    EXPECT_EQ(r.consumed, (Set{"DXVK_CONFIG"}));

    // Zero is not read as a cap, so the variable shows up in neither consumed nor partly and stays
    // with the user.
    r = values::from_env({{"DXVK_CONFIG", "dxvk.maxFrameRate=0"}});
    EXPECT_FALSE(r.values.fps_limit);
    EXPECT_TRUE(r.consumed.empty());
    EXPECT_TRUE(r.partly.empty());

    // VKD3D_FRAME_RATE is taken only beside a DXVK cap; alone it gives no limit and is not
    // consumed.
    r = values::from_env({{"VKD3D_FRAME_RATE", "60"}});
    EXPECT_FALSE(r.values.fps_limit);
    EXPECT_TRUE(r.consumed.empty());
}

TEST(Values, EveryFrameCapFormIsOneCapKeptUntilTheCapChanges) {
    const values::Env modern_144 = {{"DXVK_CONFIG", "dxgi.maxFrameRate=144;d3d9.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}};
    // One reading of a set of variables. Where limit is empty, consumed and written_unchanged are
    // empty as well: variables that contradict each other are left to the user, not half taken
    // over.
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<int> limit;
        Set consumed;
        values::Env written_unchanged;  // what a save writes while the cap stays
    };
    const Case cases[] = {
        {{{"DXVK_FRAME_RATE", "144"}}, 144, {"DXVK_FRAME_RATE"}, {{"DXVK_FRAME_RATE", "144"}}},
        {{{"DXVK_FRAME_RATE", "144"}, {"VKD3D_FRAME_RATE", "144"}}, 144, {"DXVK_FRAME_RATE", "VKD3D_FRAME_RATE"},
         {{"DXVK_FRAME_RATE", "144"}, {"VKD3D_FRAME_RATE", "144"}}},
        {{{"DXVK_CONFIG", "dxvk.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}}, 144, {"DXVK_CONFIG", "VKD3D_FRAME_RATE"},
         {{"DXVK_CONFIG", "dxvk.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}}},
        {{{"DXVK_CONFIG", "d3d9.maxFrameRate=144"}}, 144, {"DXVK_CONFIG"}, {{"DXVK_CONFIG", "d3d9.maxFrameRate=144"}}},
        {{{"DXVK_CONFIG", "dxgi.maxFrameRate=144;d3d9.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}}, 144,
         {"DXVK_CONFIG", "VKD3D_FRAME_RATE"}, modern_144},
        // The last entry of an option counts, as in DXVK; no stray VKD3D cap comes of the first.
        {{{"DXVK_CONFIG", "dxvk.maxFrameRate=5;dxvk.maxFrameRate=144"}}, 144, {"DXVK_CONFIG"},
         {{"DXVK_CONFIG", "dxvk.maxFrameRate=5;dxvk.maxFrameRate=144"}}},
        // Options that end at different numbers, or a variable that disagrees, are no one cap.
        {{{"DXVK_CONFIG", "dxgi.maxFrameRate=60;d3d9.maxFrameRate=30"}}, std::nullopt, {}, {}},
        {{{"DXVK_CONFIG", "dxvk.maxFrameRate=60"}, {"DXVK_FRAME_RATE", "30"}}, std::nullopt, {}, {}},
        {{{"DXVK_CONFIG", "dxvk.maxFrameRate=60"}, {"DXVK_FRAME_RATE", "60"}}, 60, {"DXVK_CONFIG", "DXVK_FRAME_RATE"},
         {{"DXVK_CONFIG", "dxvk.maxFrameRate=60"}, {"DXVK_FRAME_RATE", "60"}}},
    };
    for (const auto& c : cases) {
        const auto r = values::from_env(c.env);
        // Only a label for failures. It needs at least one variable in env, and as the map is
        // sorted, DXVK_CONFIG is named before DXVK_FRAME_RATE.
        const std::string name = c.env.begin()->first + "=" + c.env.begin()->second;
        EXPECT_EQ(r.values.fps_limit, c.limit) << name;
        EXPECT_EQ(r.consumed, c.consumed) << name;
        // The values remember the form the cap was read in as well as its number.
        // DXVK_FRAME_RATE=144 therefore comes back as that one variable and not as the DXVK_CONFIG
        // and VKD3D_FRAME_RATE pair.
        EXPECT_EQ(values::to_env(r.values), c.written_unchanged) << name;
        if (!c.limit) continue;
        values::Values changed = r.values;
        // A new number drops the remembered form. DXVK_FRAME_RATE=144 changed to 90 becomes
        // DXVK_CONFIG with both the dxgi and the d3d9 entry, plus VKD3D_FRAME_RATE=90, whatever
        // form the case started from.
        changed.fps_limit = 90;
        EXPECT_EQ(values::to_env(changed),
                  (values::Env{{"DXVK_CONFIG", "dxgi.maxFrameRate=90;d3d9.maxFrameRate=90"}, {"VKD3D_FRAME_RATE", "90"}}))
            << name;
    }
}

TEST(Values, PresentModeAndCards) {
    // The mode is matched without regard to case and kept in lower case; a word that is no known
    // mode gives no value.
    EXPECT_EQ(values::from_env({{"MESA_VK_WSI_PRESENT_MODE", "FIFO"}}).values.present_mode, "fifo");
    EXPECT_FALSE(values::from_env({{"MESA_VK_WSI_PRESENT_MODE", "vsync"}}).values.present_mode);

    // The three NVIDIA variables together read as the one card "nvidia". DRI_PRIME=1 beside them
    // is consumed too, which makes four.
    auto r = values::from_env({{"__NV_PRIME_RENDER_OFFLOAD", "1"},
                               {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
                               {"__VK_LAYER_NV_optimus", "NVIDIA_only"},
                               {"DRI_PRIME", "1"}});
    EXPECT_EQ(r.values.gpu, "nvidia");
    EXPECT_EQ(r.consumed.size(), 4u);

    // A vendor:device pair is kept in lower case and without its "!", so different spellings of
    // the same card compare equal.
    r = values::from_env({{"DRI_PRIME", "1002:73BF!"}});
    EXPECT_EQ(r.values.gpu, "1002:73bf");
    EXPECT_EQ(r.consumed, (Set{"DRI_PRIME"}));

    // Without the NVIDIA variables a bare 1 names no particular card, so it is left unread.
    r = values::from_env({{"DRI_PRIME", "1"}});
    EXPECT_FALSE(r.values.gpu);
    EXPECT_TRUE(r.consumed.empty());

    // Writing puts the "!" back exactly once, whether or not the caller's value already ends in
    // one.
    EXPECT_EQ(values::gpu_env("1002:73BF"), (values::Env{{"DRI_PRIME", "1002:73bf!"}}));
    EXPECT_EQ(values::gpu_env("1002:73bf!"), (values::Env{{"DRI_PRIME", "1002:73bf!"}}));
    EXPECT_EQ(values::gpu_env("nvidia").size(), 3u);
    // A name that is neither "nvidia" nor a vendor:device pair gives no variables, the same as no
    // choice at all.
    EXPECT_TRUE(values::gpu_env("intel").empty());
    EXPECT_TRUE(values::gpu_env(std::nullopt).empty());
}

TEST(Values, SharpeningFileIsRecognisedInAnyFolder) {
    // The strength is taken from the number in the file name, here 35, so neither the folder nor
    // the contents of the file matter.
    auto r = values::from_env({{"VKBASALT_CONFIG_FILE", "/elsewhere/kestrune-cas-35.conf"}, {"ENABLE_VKBASALT", "1"}});
    EXPECT_EQ(r.values.sharpness, 35);
    EXPECT_EQ(r.consumed, (Set{"VKBASALT_CONFIG_FILE", "ENABLE_VKBASALT"}));
    // Without ENABLE_VKBASALT=1 the file name alone sets no sharpness, and the variable stays with
    // the user.
    r = values::from_env({{"VKBASALT_CONFIG_FILE", "/elsewhere/kestrune-cas-35.conf"}});
    EXPECT_FALSE(r.values.sharpness);
    EXPECT_TRUE(r.consumed.empty());
    r = values::from_env({{"VKBASALT_CONFIG_FILE", "/x/vkbasalt-light.conf"}, {"ENABLE_VKBASALT", "1"}});
    EXPECT_FALSE(r.values.sharpness);
    // The name has the right shape, but 1234 is beyond the range of 0 to 100.
    r = values::from_env({{"VKBASALT_CONFIG_FILE", "/x/kestrune-cas-1234.conf"}, {"ENABLE_VKBASALT", "1"}});
    EXPECT_FALSE(r.values.sharpness);
}

// The variables only name the CAS file; the save that writes them creates it (launch_files).
TEST(Values, WritingOrderAndCasFiles) {
    TempDir tmp;
    const launch_files::Folders folders{tmp.path(), tmp / "logs"};
    values::Values v;
    v.fps_limit = 60;
    v.present_mode = "mailbox";
    // Zero is a chosen strength and not the same as unset: both vkBasalt variables and a file with
    // 0.00 must come of it.
    v.sharpness = 0;
    v.gpu = "10de:2504";
    const auto env = values::to_env(v, tmp.path());
    const std::string file = (tmp / "kestrune-cas-0.conf").string();
    EXPECT_EQ(env, (values::Env{{"DXVK_CONFIG", "dxgi.maxFrameRate=60;d3d9.maxFrameRate=60"},
                                {"VKD3D_FRAME_RATE", "60"},
                                {"MESA_VK_WSI_PRESENT_MODE", "mailbox"},
                                {"ENABLE_VKBASALT", "1"},
                                {"VKBASALT_CONFIG_FILE", file},
                                {"DRI_PRIME", "10de:2504!"}}));
    EXPECT_FALSE(fs::exists(file));
    launch_files::create_missing(launch_files::needed(env, folders));
    EXPECT_EQ(read_file(file), "effects = cas\ncasSharpness = 0.00\n");

    // Names the file for a strength and creates it if needed. The path is returned because the
    // number in it can differ from the one asked for.
    const auto create = [&](int percent) {
        const std::string path = values::cas_config(percent, tmp.path());
        launch_files::create_missing(launch_files::needed(values::Env{{"VKBASALT_CONFIG_FILE", path}}, folders));
        return path;
    };
    // cas_config limits the strength before it builds the name: 150 becomes 100, and the file then
    // holds 100 / 100 = 1.00.
    EXPECT_EQ(create(150), (tmp / "kestrune-cas-100.conf").string());
    EXPECT_EQ(read_file(tmp / "kestrune-cas-100.conf"), "effects = cas\ncasSharpness = 1.00\n");
    // A one-digit strength shows that the number is divided by 100 and written with two decimals:
    // 5 gives 0.05, not 0.5.
    create(5);
    EXPECT_EQ(read_file(tmp / "kestrune-cas-5.conf"), "effects = cas\ncasSharpness = 0.05\n");

    // create_missing only fills gaps. A file that already exists under the name keeps its
    // contents, even when they are not what strength 50 would give.
    testing_support::write_file(tmp / "kestrune-cas-50.conf", "user edited\n");
    create(50);
    EXPECT_EQ(read_file(tmp / "kestrune-cas-50.conf"), "user edited\n");
}

TEST(Values, UnwritableConfigurationFolderIsAnError) {
    TempDir tmp;
    // A regular file stands where a folder would be needed, so creating the folder fails whatever
    // rights the test runs with; a write-protected folder would not stop root.
    testing_support::write_file(tmp / "file", "x");
    values::Values v;
    v.sharpness = 40;
    const auto env = values::to_env(v, tmp / "file" / "sub");  // naming the file touches nothing
    EXPECT_THROW(launch_files::create_missing(launch_files::needed(env, {tmp / "file" / "sub", tmp / "logs"})),
                 kestrune::Error);
    EXPECT_EQ(read_file(tmp / "file"), "x");
}

TEST(Values, CasFileNamesAndContents) {
    struct Case {
        std::string name;
        std::optional<std::string> content;
    };
    // The contents follow from the name alone, and the whole name has to match: nothing before
    // kestrune-cas-, nothing after .conf, and a plain number from 0 to 100 between them.
    const std::vector<Case> cases = {
        {"kestrune-cas-0.conf", "effects = cas\ncasSharpness = 0.00\n"},
        {"kestrune-cas-5.conf", "effects = cas\ncasSharpness = 0.05\n"},
        {"kestrune-cas-35.conf", "effects = cas\ncasSharpness = 0.35\n"},
        {"kestrune-cas-100.conf", "effects = cas\ncasSharpness = 1.00\n"},
        {"kestrune-cas-101.conf", std::nullopt},   // cas_config never names a strength above 100
        {"kestrune-cas-035.conf", std::nullopt},   // nor one with a leading zero
        {"kestrune-cas-.conf", std::nullopt},
        {"my-kestrune-cas-35.conf", std::nullopt},
        {"kestrune-cas-35.conf.bak", std::nullopt},
        {"vkbasalt-light.conf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(values::cas_file_content(c.name), c.content) << c.name;
}

TEST(Values, DxvkConfigSplitAndJoin) {
    // Entries are split at ";", trimmed, and dropped when empty. Both cap entries move to frame in
    // their order, and the other entries are joined again as rest.
    auto split = values::split_dxvk_config("a; dxvk.maxFrameRate=60 ;b;;dxvk.maxFrameRate=30");
    EXPECT_EQ(split.limit, 30);  // the last entry counts, as in DXVK
    EXPECT_EQ(split.rest, "a;b");
    EXPECT_EQ(split.frame, "dxvk.maxFrameRate=60;dxvk.maxFrameRate=30");
    // The two options end at different numbers, 60 and 30, so there is no single limit and the
    // caps stay in rest. names_cap still tells the caller that the string sets one, which an empty
    // limit alone would not show.
    split = values::split_dxvk_config("d3d9.maxFrameRate=60;a;dxgi.maxFrameRate=30");
    EXPECT_FALSE(split.limit);
    EXPECT_TRUE(split.names_cap);
    EXPECT_EQ(split.rest, "d3d9.maxFrameRate=60;a;dxgi.maxFrameRate=30");
    split = values::split_dxvk_config("");
    EXPECT_FALSE(split.limit);
    EXPECT_EQ(split.rest, "");
    // Joining keeps the first of equal entries, so the second "b" is dropped.
    EXPECT_EQ(values::join_dxvk_config({"a;b", "b;c"}), "a;b;c");
    // Parts are split and trimmed before they are compared, which is why " a " and "a" count as
    // the same entry.
    EXPECT_EQ(values::join_dxvk_config({" a ; ", "", "a"}), "a");
}

}  // namespace test_values
