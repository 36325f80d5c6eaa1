#pragma once

#include "kestrune/service/core.h"
#include "kestrune/service/service.h"
#include "kestrune/service/machine.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A whole user home with Steam, Heroic and Lutris installed at once, and the environment the
// service is built in for tests: HOME and the XDG folders inside a temp folder, a data folder
// seeded from the shipped data, no outside programs.
namespace testing_support {

namespace fs = std::filesystem;

// Steam in the three-launcher home:
//   libraries  <root>/steamapps and ~/Games/SteamLibrary/steamapps
//   games      1091500 "Cyberpunk 2077", 570 "Dota 2", 292030 "The Witcher 3: Wild Hunt" (first
//              library), 620 "Portal 2" (second), 1493710 "Proton Experimental" and 228980
//              "Steamworks Common Redistributables" (excluded tools)
//   tools      GE-Proton9-20 in compatibilitytools.d; "Proton - Experimental" and "Proton 9.0"
//              in the first library
//   mapping    "0" → proton_9 (Steam's default), 570 → GE-Proton9-20, the Windows shortcut →
//              GE-Proton9-20
//   account    12345678, the most recent one
//   launch     1091500 "gamemoderun %command%", 570 "-novid"; play stats for 1091500 and for
//              the native shortcut
//   shortcuts  (unsigned ids) WINDOWS_APP "Windows App" (setup.exe), NATIVE_TOOL "Native Tool"
//              (run.sh, "%command% --windowed"), HEROIC_LINK (starts a Heroic game), LUTRIS_LINK
//              (starts a Lutris game), HIDDEN_ONE (hidden)
//   grid art   a cover for WINDOWS_APP
// Heroic: make_heroic_home (Epic, GOG, Amazon and sideloaded games). Lutris: make_lutris_home.
struct ThreeLaunchers {
    static constexpr std::uint32_t WINDOWS_APP = 3123456789u;
    static constexpr std::uint32_t NATIVE_TOOL = 2876543210u;
    static constexpr std::uint32_t HEROIC_LINK = 2999999999u;
    static constexpr std::uint32_t LUTRIS_LINK = 3000000001u;
    static constexpr std::uint32_t HIDDEN_ONE = 3100000000u;
    static constexpr const char* USER = "12345678";

    fs::path home;
    fs::path steam_root;
    fs::path second_library;  // its steamapps folder
    fs::path user_config;     // <root>/userdata/<user>/config
    fs::path heroic_root;
    fs::path lutris_config;
    fs::path lutris_data;
};

struct HomeParts {
    bool steam = true;
    bool steam_user = true;
    bool heroic = true;
    bool lutris = true;
};

ThreeLaunchers make_three_launcher_home(const fs::path& home, const HomeParts& parts = {});

// localconfig.vdf of the fixture's account with the given launch strings (app id → text).
void write_localconfig(const fs::path& user_config, const std::vector<std::pair<std::string, std::string>>& launch);

// The data folder as the program seeds it: the shipped option database, exclusions and
// profiles. Returns `folder`.
fs::path make_data_dir(const fs::path& folder);

// The service's view of a machine with nothing detectable: an empty sysfs, no programs, no
// Vulkan layers. `drm` may point at a fake sysfs's class/drm.
kestrune::service::Environment quiet_environment(const fs::path& drm = "/nonexistent/drm");

class FixtureEnvironment;

// The service over the fixture environment's data folder on a quiet machine.
std::unique_ptr<kestrune::service::Service> quiet_service(const FixtureEnvironment& env, const fs::path& drm = "/nonexistent/drm");

// The service's shared state alone, built as the service builds it, for tests of the modules
// that work on it (answers for no particular game, for instance).
std::unique_ptr<kestrune::service::Core> quiet_core(const FixtureEnvironment& env, const fs::path& drm = "/nonexistent/drm");

// (key, name) of every game, in library order.
std::vector<std::pair<std::string, std::string>> game_list(const kestrune::service::Service& service);

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and KESTRUNE_DATA_DIR inside one temp
// folder for the life of the object, with the data folder seeded. Nothing of the real user's
// home is seen.
class FixtureEnvironment {
public:
    FixtureEnvironment();

    const fs::path& root() const { return temp_.path(); }
    fs::path home() const { return temp_ / "home"; }
    fs::path data_dir() const { return temp_ / "data"; }

private:
    TempDir temp_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// SHA-256 of every regular file under `folder` (relative path → digest), to prove files were
// or were not touched.
std::map<std::string, std::string> tree_digest(const fs::path& folder);

}  // namespace testing_support
