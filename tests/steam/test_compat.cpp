/*
 * Checks how the tool chosen for each game is read from and written to Steam's config.vdf, and how
 * installed compatibility tools are found, named and ordered. Apart from the folder name table,
 * the tests build an Install, a throwaway Steam root with its own environment, fill it with CONFIG
 * or tool manifests, and call the steam functions on that root. The mapping tests compare file
 * text, backups and log lines before and after a write. The listing tests compare complete lists,
 * so order and omissions count as much as the entries. Environment variables must be set before
 * the listing calls, because the places searched come from them.
 */
#include "kestrune/base/error.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/steam.h"
#include "kestrune/steam/compat.h"
#include "support/steam_fixtures.h"
#include "support/steam_writer_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string_view>
#include <tuple>

namespace test_compat {

namespace kv = kestrune::steam::keyvalues;
namespace steam = kestrune::steam;
using kestrune::launch::proton::Vendor;
using kestrune::steam::ToolSource;
namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The layout matches what the writer produces, tabs included, so tests can compare the rewritten
// file byte for byte. The lower case "valve" and "compattoolmapping" and the capital "Name" make
// lookups depend on ignoring letter case. Entry "620" has an empty name and "440" is text where a
// block belongs; neither counts as a mapping.
constexpr std::string_view CONFIG =
    "\"InstallConfigStore\"\n{\n"
    "\t\"Software\"\n\t{\n"
    "\t\t\"valve\"\n\t\t{\n"
    "\t\t\t\"Steam\"\n\t\t\t{\n"
    "\t\t\t\t\"AutoUpdateWindowEnabled\"\t\t\"0\"\n"
    "\t\t\t\t\"compattoolmapping\"\n\t\t\t\t{\n"
    "\t\t\t\t\t\"0\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"name\"\t\t\"proton_experimental\"\n"
    "\t\t\t\t\t\t\"config\"\t\t\"\"\n"
    "\t\t\t\t\t\t\"priority\"\t\t\"75\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t\t\"1091500\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"name\"\t\t\"GE-Proton9-20\"\n"
    "\t\t\t\t\t\t\"config\"\t\t\"\"\n"
    "\t\t\t\t\t\t\"priority\"\t\t\"250\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t\t\"3221225473\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"Name\"\t\t\"proton_9\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t\t\"620\"\n\t\t\t\t\t{\n"
    "\t\t\t\t\t\t\"name\"\t\t\"\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t\t\"440\"\t\t\"text\"\n"
    "\t\t\t\t}\n"
    "\t\t\t\t\"CompressionRate\"\t\t\"2\"\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\t\"Music\"\n\t{\n\t\t\"LocalLibraryRepairNeeded\"\t\t\"0\"\n\t}\n"
    "}\n";

// Members are initialised in the order they are declared: tmp has to come first because the paths
// below are built from it, and root has to come before config.
struct Install {
    TempDir tmp;
    // Only the tool folders a test makes are seen, never the machine's own.
    ScopedEnv home{"HOME", (tmp / "home").c_str()};
    // The "system" folder is not created here, so a test sees system tools only after it writes
    // some below that path or points the variable elsewhere.
    ScopedEnv system{"KESTRUNE_STEAM_SYSTEM_TOOL_DIRS", (tmp / "system").c_str()};
    ScopedEnv extra{"STEAM_EXTRA_COMPAT_TOOLS_PATHS", nullptr};
    fs::path root = make_steam_root(tmp / "Steam");
    // This is just the path. No config.vdf exists until a test calls write(), and the tests for a
    // missing file depend on that.
    fs::path config = steam::config_vdf_path(root);

    void write(std::string_view text) const { write_file(config, text); }
    // Finds backups by name prefix in the folder that holds config.vdf. Directory iteration has no
    // fixed order, so callers first assert that there is exactly one backup before they look at
    // backups[0].
    std::vector<fs::path> backups() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(config.parent_path()))
            if (e.path().filename().string().starts_with("config_backup_")) out.push_back(e.path());
        return out;
    }
    // The folder name and the tool's internal name are independent: the internal name comes from
    // the manifest in body. The body is written unchecked, so a test can also plant a damaged
    // manifest.
    void tool(const std::string& folder, const std::string& body) const {
        write_file(root / "compatibilitytools.d" / folder / "compatibilitytool.vdf", body);
    }
};

// Changes the first match only, in a copy of the text. If from is missing, the expectation fails
// and replace() then throws std::out_of_range, so a stale pattern cannot pass as an unchanged
// file.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Builds a manifest from pairs of internal name and display name. The install path "." makes the
// folder holding the manifest the tool's path. Nothing is escaped, so the names must not contain
// quotes or backslashes.
std::string manifest(const std::vector<std::pair<std::string, std::string>>& tools) {
    std::string out = "\"compatibilitytools\"\n{\n\t\"compat_tools\"\n\t{\n";
    for (const auto& [name, display] : tools)
        out += "\t\t\"" + name + "\"\n\t\t{\n\t\t\t\"install_path\"\t\t\".\"\n\t\t\t\"display_name\"\t\t\"" + display +
               "\"\n\t\t}\n";
    return out + "\t}\n}\n";
}

}  // namespace

// Shortcut ids use the full unsigned 32-bit range: 3221225473 would be -1073741823 as a signed
// number. The keys therefore stay decimal text from the file to the lookup.
TEST(CompatMapping, ReadsAppIdsAndUnsignedShortcutIds) {
    Install s;
    // Without a config.vdf the mapping is empty rather than an error.
    EXPECT_TRUE(steam::get_compat_mapping(s.root).empty());
    s.write(CONFIG);
    // Three of the five entries survive. "3221225473" is found through its capitalised "Name",
    // while "620" and "440" are left out and give no tool name below either.
    const std::map<std::string, std::string> expected{
        {"0", "proton_experimental"}, {"1091500", "GE-Proton9-20"}, {"3221225473", "proton_9"}};
    EXPECT_EQ(steam::get_compat_mapping(s.root), expected);
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "3221225473"), "proton_9");
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "1091500"), "GE-Proton9-20");
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "620"), std::nullopt);
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "440"), std::nullopt);
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "1"), std::nullopt);
    // Reading treats a damaged file like a missing one and returns an empty map. Writing to such a
    // file throws instead, because a rewrite would lose what could not be parsed.
    s.write("\"InstallConfigStore\" {");
    EXPECT_TRUE(steam::get_compat_mapping(s.root).empty());
}

TEST(CompatMapping, WritingReplacesOnlyTheGamesBlock) {
    Install s;
    s.write(CONFIG);
    // The capture has to exist before the call whose log line is checked.
    DiagCapture log;
    steam::set_proton_for_game(s.root, "3221225473", std::string("proton-cachyos-9.0-slr"));
    const auto backups = s.backups();
    ASSERT_EQ(backups.size(), 1u);
    // The time stamp is eight digits, a hyphen and six digits, as in
    // config_backup_20261215-101010.vdf.
    EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(R"(config_backup_\d{8}-\d{6}\.vdf)")));
    // The backup holds the text from before the change, so it must be taken ahead of the rewrite.
    EXPECT_EQ(read_file(backups[0]), CONFIG);
    EXPECT_EQ(log.text(), "[steam_utils] CompatToolMapping[3221225473] = 'proton-cachyos-9.0-slr'  (backup: " +
                              backups[0].filename().string() + ")\n");
    // The game's old block is replaced whole: its single "Name" line gives way to name, config and
    // priority 250, with no capitalised leftover. Everything else stays byte for byte, including
    // the lower case spelling of the keys leading to the block.
    EXPECT_EQ(read_file(s.config),
              replaced(std::string(CONFIG), "\t\t\t\t\t\t\"Name\"\t\t\"proton_9\"\n",
                       "\t\t\t\t\t\t\"name\"\t\t\"proton-cachyos-9.0-slr\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n"
                       "\t\t\t\t\t\t\"priority\"\t\t\"250\"\n"));
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "3221225473"), "proton-cachyos-9.0-slr");
}

// 2147483648 is one more than the largest signed 32-bit integer, so this id also fails if it is
// ever handled as signed.
TEST(CompatMapping, NewEntryIsAppendedAndClearingRemovesIt) {
    Install s;
    s.write(CONFIG);
    steam::set_proton_for_game(s.root, "2147483648", std::string("GE-Proton10-1"));
    EXPECT_EQ(steam::get_proton_tool_name(s.root, "2147483648"), "GE-Proton10-1");
    const auto tree = kv::load_text(s.config);
    // The path is spelled "Valve" and "CompatToolMapping" while the file has both in lower case.
    // The write must have reused the existing blocks, not added a second chain beside them.
    const auto& mapping = *steam::ci_get_path(tree, {"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping"})->as_block();
    // The new entry comes after "440", the last one in CONFIG, so the existing order is
    // undisturbed.
    EXPECT_EQ(mapping.entries.back().key, "2147483648");

    DiagCapture log;
    steam::set_proton_for_game(s.root, "2147483648", std::nullopt);
    EXPECT_NE(log.text().find("[steam_utils] CompatToolMapping[2147483648] = None  (backup: config_backup_"), std::string::npos);
    // Removing the appended entry gives back the original bytes, so neither of the two writes
    // changed anything else.
    EXPECT_EQ(read_file(s.config), CONFIG);
}

// Clearing an id that has no entry is no error and takes the same path as a real change, with one
// backup and identical content afterwards.
TEST(CompatMapping, ClearingAGameWithoutEntryStillBacksUpAndRewrites) {
    Install s;
    s.write(CONFIG);
    steam::set_proton_for_game(s.root, "999", std::nullopt);
    EXPECT_EQ(s.backups().size(), 1u);
    EXPECT_EQ(read_file(s.config), CONFIG);
}

// "Software" is text here where a block is needed. The write has to turn it into a block and
// create the levels below it; if the text stayed, as_block() would give no block to search for
// "Valve".
TEST(CompatMapping, MissingChainIsCreated) {
    Install s;
    s.write("\"InstallConfigStore\"\n{\n\t\"Software\"\t\t\"x\"\n}\n");
    steam::set_proton_for_game(s.root, "10", std::string("proton_9"));
    EXPECT_EQ(steam::get_compat_mapping(s.root), (std::map<std::string, std::string>{{"10", "proton_9"}}));
    const auto tree = kv::load_text(s.config);
    EXPECT_NE(tree.find("InstallConfigStore")->as_block()->find("Software")->as_block()->find("Valve"), nullptr);
}

TEST(CompatMapping, MissingOrDamagedFileRaisesBeforeAnyBackup) {
    Install s;
    EXPECT_EQ(error_of([&] { steam::set_proton_for_game(s.root, "10", std::string("proton_9")); }),
              "config.vdf not found at " + s.config.string());
    s.write("\"InstallConfigStore\"\n{\n\t\"x\"\t\t\"never closed\n}\n");
    // The error names the file, not only the line.
    EXPECT_EQ(error_of([&] { steam::set_proton_for_game(s.root, "10", std::string("proton_9")); }),
              "Could not read " + s.config.string() + ": line 3: quoted text is not closed.");
    // Both failures come before the backup step, so a write that never starts leaves no copies
    // behind.
    EXPECT_TRUE(s.backups().empty());
}

// config.vdf used to be rewritten in place, so a write cut short left Steam a truncated file.
TEST(CompatMapping, FailedWriteLeavesFileAndBackupIntact) {
    Install s;
    s.write(CONFIG);
    {
        // The limit lies between two sizes: the backup needs CONFIG.size() bytes and fits, while
        // the new text with a 2000-character tool name exceeds the 100 bytes of slack. The backup
        // therefore succeeds and the rewrite fails.
        FileSizeLimit limit(CONFIG.size() + 100);
        EXPECT_THROW(steam::set_proton_for_game(s.root, "10", std::string(2000, 'p')), kestrune::Error);
    }
    EXPECT_EQ(read_file(s.config), CONFIG);
    const auto backups = s.backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_file(backups[0]), CONFIG);
    // Nothing but the config and its backup may remain, so a partly written temporary file would
    // fail here.
    EXPECT_EQ(list_folder(s.config.parent_path()), "config.vdf " + backups[0].filename().string());
}

// Steam names its older builds by major and minor version together; taking the major version
// alone gave "Proton 6.3" the name proton_6, a tool Steam does not have.
TEST(CompatTools, ValveFolderNamesGiveSteamsInternalNames) {
    struct Case {
        std::string_view folder;
        std::optional<std::string> internal;
    };
    // A minor version of zero is dropped, so "Proton 5.0" gives proton_5, whereas 5.13 gives
    // proton_513. Letter case, repeated blanks and a suffix such as "(Beta)" do not matter. The
    // name has to begin with Proton and go on to a version or a known channel; otherwise there is
    // no internal name, as for the runtimes.
    const Case cases[] = {
        {"Proton 6.3", "proton_63"},
        {"Proton 5.13", "proton_513"},
        {"Proton 4.11", "proton_411"},
        {"Proton 3.7", "proton_37"},
        {"Proton 5.0", "proton_5"},
        {"Proton 8.0", "proton_8"},
        {"Proton 9.0 (Beta)", "proton_9"},
        {"Proton 10", "proton_10"},
        {"proton  7.0", "proton_7"},
        {"Proton - Experimental", "proton_experimental"},
        {"Proton Hotfix", "proton_hotfix"},
        {"Proton EasyAntiCheat Runtime", std::nullopt},
        {"Proton BattlEye Runtime", std::nullopt},
        {"SteamLinuxRuntime_sniper", std::nullopt},
        {"Half-Life Proton 9.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(steam::valve_proton_internal_name(c.folder), c.internal) << c.folder;
}

TEST(CompatTools, CustomBuildsFirstThenValveByDisplayName) {
    Install s;
    const fs::path second = s.tmp / "Library2" / "steamapps";
    write_library_folders(s.root, {(s.tmp / "Library2").string()});
    for (const auto& folder : {"Proton Hotfix", "Proton Experimental", "Proton 9.0", "Proton 8.0",
                               "Proton EasyAntiCheat Runtime", "Some Game"})
        fs::create_directories(s.root / "steamapps" / "common" / folder);
    // "Proton 8.0" is in both libraries and may be listed once. The expected list takes the copy
    // in the main library, while "Proton 6.3" exists only in the second and proves that it is
    // searched.
    fs::create_directories(second / "common" / "Proton 8.0");
    fs::create_directories(second / "common" / "Proton 6.3");

    s.tool("GE-Proton9-20", manifest({{"GE-Proton9-20", "GE-Proton9-20"}}));
    s.tool("cachy", manifest({{"proton-cachyos-slr", "Proton CachyOS (SLR)"}}));
    // An empty display name falls back to the internal name, and an unrecognised vendor puts the
    // tool at the end of the list.
    s.tool("lux", "\"compatibilitytools\" { \"compat_tools\" { \"luxtorpeda\" { \"display_name\" \"\" } } }");
    // One unreadable manifest must not stop the listing: it is skipped with a log line and the
    // others are still returned.
    s.tool("broken", "\"compatibilitytools\" {");
    // a custom tool that takes a Valve name keeps its own display name
    s.tool("zz-hotfix", manifest({{"proton_hotfix", "My Hotfix"}}));

    DiagCapture log;
    const fs::path tools = s.root / "compatibilitytools.d";
    const fs::path common = s.root / "steamapps" / "common";
    const auto user = [&](const char* internal, const char* display, Vendor vendor, const char* folder) {
        return steam::CompatTool{internal, display, vendor, ToolSource::user, (tools / folder).string(),
                                 (tools / folder / "compatibilitytool.vdf").string()};
    };
    // Valve's builds have no manifest, so the folder name serves as display name and the manifest
    // path stays empty.
    const auto valve = [&](const char* internal, const fs::path& folder) {
        return steam::CompatTool{internal, folder.filename().string(), Vendor::valve, ToolSource::valve, folder.string(), {}};
    };
    // Tools are grouped as CachyOS, GE, Valve and then unknown, and sorted by display name within
    // a group: "My Hotfix", "Proton 6.3", "Proton 8.0", "Proton 9.0", "Proton Experimental".
    // Valve's own "Proton Hotfix" folder is absent because the custom tool already holds the name
    // proton_hotfix.
    const std::vector<steam::CompatTool> expected{
        user("proton-cachyos-slr", "Proton CachyOS (SLR)", Vendor::cachy, "cachy"),
        user("GE-Proton9-20", "GE-Proton9-20", Vendor::ge, "GE-Proton9-20"),
        user("proton_hotfix", "My Hotfix", Vendor::valve, "zz-hotfix"),
        valve("proton_63", second / "common" / "Proton 6.3"),
        valve("proton_8", common / "Proton 8.0"),
        valve("proton_9", common / "Proton 9.0"),
        valve("proton_experimental", common / "Proton Experimental"),
        user("luxtorpeda", "luxtorpeda", Vendor::unknown, "lux"),
    };
    EXPECT_EQ(steam::list_compat_tools(s.root), expected);
    // rfind() with position 0 tests for a prefix. The parser's message after the colon is left
    // open.
    EXPECT_EQ(log.text().rfind("[steam_utils] Skipping " +
                                   (s.root / "compatibilitytools.d" / "broken" / "compatibilitytool.vdf").string() + ": ",
                               0),
              0u)
        << log.text();
}

// Steam reads tools from the folders named in STEAM_EXTRA_COMPAT_TOOLS_PATHS, the user's own
// and the folders distribution packages install into; a loose manifest in one of them names its
// build by an absolute path. A name found in an earlier place keeps that place.
TEST(CompatTools, EveryPlaceSteamReadsInItsPrecedence) {
    // The two ScopedEnv objects below set variables that Install has already set. They must come
    // after it so that their values are the ones in force during the calls.
    Install s;
    const fs::path extra1 = s.tmp / "extra1", extra2 = s.tmp / "extra2";
    // The double colon leaves an empty item in the list, which must not become a place of its own.
    const std::string extra_list = extra1.string() + "::" + extra2.string();
    ScopedEnv extra("STEAM_EXTRA_COMPAT_TOOLS_PATHS", extra_list.c_str());
    const fs::path system1 = s.tmp / "usr/share/steam/compatibilitytools.d";
    const fs::path system2 = s.tmp / "usr/local/share/steam/compatibilitytools.d";
    const std::string system_list = system1.string() + ":" + system2.string();
    ScopedEnv system("KESTRUNE_STEAM_SYSTEM_TOOL_DIRS", system_list.c_str());
    // ~/.steam/root is the root itself: read once, as the root's own folder.
    fs::create_directories(s.tmp / "home/.steam");
    fs::create_directory_symlink(s.root, s.tmp / "home/.steam/root");

    write_file(extra1 / "GE-Proton10-3/compatibilitytool.vdf", manifest({{"GE-Proton10-3", "GE-Proton10-3 (extra)"}}));
    write_file(extra2 / "shared/compatibilitytool.vdf", manifest({{"proton-shared", "Shared (extra)"}}));
    // This manifest holds two tools. GE-Proton10-3 loses to the copy in extra1, but user-only
    // still counts: duplicates are dropped by tool, not by manifest.
    s.tool("GE-Proton10-3", manifest({{"GE-Proton10-3", "GE-Proton10-3 (user)"}, {"user-only", "User only"}}));
    write_file(system1 / "proton-cachyos/compatibilitytool.vdf", manifest({{"proton-cachyos", "Proton-CachyOS (packaged)"}}));
    write_file(system1 / "shared/compatibilitytool.vdf", manifest({{"proton-shared", "Shared (system)"}}));
    // The packaged layout: one manifest beside the folders, naming the build's absolute path.
    fs::create_directories(s.tmp / "opt/ge-proton");
    write_file(system2 / "ge-proton.vdf",
               "\"compatibilitytools\" { \"compat_tools\" { \"GE-Proton-packaged\" { \"install_path\" \"" +
                   (s.tmp / "opt/ge-proton").string() + "\" \"display_name\" \"GE-Proton (package)\" } } }");
    // A loose manifest with a relative path would name the shared folder itself, so "nowhere" is
    // not listed. Neither is "gone" below, whose absolute path does not exist.
    write_file(system2 / "relative.vdf",
               "\"compatibilitytools\" { \"compat_tools\" { \"nowhere\" { \"install_path\" \".\" } } }");
    write_file(system2 / "gone.vdf",
               "\"compatibilitytools\" { \"compat_tools\" { \"gone\" { \"install_path\" \"/nonexistent/tool\" } } }");
    // A relative install path that leads out of the tool's folder is not followed.
    write_file(system2 / "escaping/compatibilitytool.vdf",
               "\"compatibilitytools\" { \"compat_tools\" { \"escaping\" { \"install_path\" \"../..\" } } }");

    const auto places = steam::tool_places(s.root);
    // Extra folders come first, then the user's, then the system's, each group in the order of its
    // variable. The root's own folder appears once although the symlink in the home folder leads
    // to it too.
    EXPECT_EQ(places, (std::vector<steam::ToolPlace>{{extra1, ToolSource::extra},
                                                     {extra2, ToolSource::extra},
                                                     {s.root / "compatibilitytools.d", ToolSource::user},
                                                     {system1, ToolSource::system},
                                                     {system2, ToolSource::system}}));

    std::vector<std::tuple<std::string, std::string, std::string, std::string>> listed;
    for (const auto& tool : steam::list_compat_tools(s.root)) {
        listed.emplace_back(tool.internal, tool.display, std::string(steam::tool_source_text(tool.source)), tool.path);
    }
    using Row = std::tuple<std::string, std::string, std::string, std::string>;
    // Precedence decides which copy of a name is kept, not where it is listed. "GE-Proton
    // (package)" precedes "GE-Proton10-3 (extra)" because a blank sorts before a digit, and
    // "escaping" precedes "Shared" because letter case is ignored. The escaping tool keeps its own
    // folder as its path.
    EXPECT_EQ(listed, (std::vector<Row>{
                          {"proton-cachyos", "Proton-CachyOS (packaged)", "system", (system1 / "proton-cachyos").string()},
                          {"GE-Proton-packaged", "GE-Proton (package)", "system", (s.tmp / "opt/ge-proton").string()},
                          {"GE-Proton10-3", "GE-Proton10-3 (extra)", "extra", (extra1 / "GE-Proton10-3").string()},
                          {"escaping", "escaping", "system", (system2 / "escaping").string()},
                          {"proton-shared", "Shared (extra)", "extra", (extra2 / "shared").string()},
                          {"user-only", "User only", "user", (s.root / "compatibilitytools.d/GE-Proton10-3").string()},
                      }));
    // Extra folders take precedence for reading, yet the user's tool folder is still the one below
    // the root.
    EXPECT_EQ(steam::user_tool_folder(s.root), s.root / "compatibilitytools.d");
}

// Steam's Flatpak reads its own folder and the compatibility-tool extensions installed for it,
// never the host's system folders or environment.
TEST(CompatTools, AFlatpakSteamReadsItsExtensionsNotTheHostsFolders) {
    Install s;
    // The root lies in the Flatpak's data folder below the home folder that Install sets up.
    const fs::path root = s.tmp / "home/.var/app/com.valvesoftware.Steam/.local/share/Steam";
    make_steam_root(root);
    ScopedEnv user_flatpak("FLATPAK_USER_DIR", (s.tmp / "flatpak-user").c_str());
    ScopedEnv system_flatpak("FLATPAK_SYSTEM_DIR", (s.tmp / "flatpak-system").c_str());
    ScopedEnv extra("STEAM_EXTRA_COMPAT_TOOLS_PATHS", (s.tmp / "extra").c_str());
    // This manifest and the next are valid and lie where the host's variables point. Their absence
    // from the result therefore shows that the places were not read, not that the tools were
    // unusable.
    write_file(s.tmp / "extra/GE-Proton10-3/compatibilitytool.vdf", manifest({{"GE-Proton10-3", "GE-Proton10-3"}}));
    write_file(s.tmp / "system/proton-cachyos/compatibilitytool.vdf", manifest({{"proton-cachyos", "Proton-CachyOS"}}));
    write_file(root / "compatibilitytools.d/mine/compatibilitytool.vdf", manifest({{"GE-Proton9-20", "GE-Proton9-20"}}));
    // The extension's files folder is itself the tool, with the manifest directly inside, so it is
    // both the place and the tool's path.
    const fs::path extension =
        s.tmp / "flatpak-system/runtime/com.valvesoftware.Steam.CompatibilityTool.Proton-GE/x86_64/stable/active/files";
    write_file(extension / "compatibilitytool.vdf", manifest({{"Proton-GE", "GE-Proton (Flatpak)"}}));
    // Another extension point's runtime is no tool.
    write_file(s.tmp / "flatpak-system/runtime/com.valvesoftware.Steam.Utility.gamescope/x86_64/stable/active/files/x", "");

    EXPECT_EQ(steam::tool_places(root), (std::vector<steam::ToolPlace>{{root / "compatibilitytools.d", ToolSource::user},
                                                                       {extension, ToolSource::system}}));
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& tool : steam::list_compat_tools(root)) listed.emplace_back(tool.internal, tool.path);
    // The extension is listed first although its place comes second: "GE-Proton (Flatpak)" sorts
    // before "GE-Proton9-20" by display name.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"Proton-GE", extension.string()},
                                                                        {"GE-Proton9-20", (root / "compatibilitytools.d/mine").string()}}));
}

TEST(CompatTools, NothingInstalled) {
    Install s;
    EXPECT_TRUE(steam::list_compat_tools(s.root).empty());
}

}  // namespace test_compat
