#pragma once

#include "kestrune/launch/option_db.h"
#include "kestrune/service/library.h"
#include "kestrune/service/machine.h"
#include "kestrune/service/sandbox.h"
#include "kestrune/service/settings.h"
#include "kestrune/steam/appinfo.h"
#include "kestrune/steam/compat.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the service's pieces share: the settings store, the detected machine, the option
// database, the community profiles, where the launchers are, what is kept of Steam between
// requests, and the current library. Built once by the service, in the documented order, and
// owned by it; the editors, views and global features refer to it for as long as the service
// lives. Not for the pages: they take the pieces.
namespace kestrune::service {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What is kept of Steam between requests: its tool mapping (read at each scan and after a
// Proton change), its installed compatibility tools (read once, on first use), and the launch
// strings of localconfig.vdf with the bytes they were read from, so a file that reads back the
// same is not parsed again.
struct SteamState {
    struct LaunchStrings {
        std::string bytes;
        std::map<std::string, std::string> strings;
    };

    // Valve's own choice of tool for some games (Steam's appinfo.vdf), with the size and time
    // of the file it came from: the file is large, so it is read again only when it changed.
    struct ValveTools {
        steam::appinfo::ValveMapping mapping;
        std::uintmax_t size = 0;
        fs::file_time_type time{};
    };

    std::map<std::string, std::string> compat_mapping;
    std::optional<ValveTools> valve_tools;
    std::optional<std::vector<steam::CompatTool>> compat_tools;
    std::optional<LaunchStrings> launch_strings;
};

struct Core {
    // Builds everything in the documented order: settings, graphics cards, tools, screens,
    // option database, simple groups, exclusions, profiles, launchers, library scan. Throws
    // kestrune::Error when the option database cannot be read; launcher scans never throw.
    Core(std::optional<fs::path> data_dir, Environment environment);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    fs::path data_dir;
    settings::Settings settings;
    Environment env;
    std::shared_ptr<const Machine> machine;
    launch::OptionDb file_options;  // the option database as read
    launch::OptionDb options;       // the same, adapted to this machine
    launch::OptionAvailability availability;  // what this machine lacks to use them
    std::vector<launch::SimpleGroup> simple_groups;
    std::set<std::string> exclusions;
    std::set<std::string, std::less<>> profile_variables;  // harmless variables profiles may set
    std::map<std::string, Json> profiles;                  // by app id
    std::vector<std::string> profile_errors;
    std::map<std::string, std::string> name_index;  // normalised name → app id
    LauncherHomes homes;
    // The Flatpak sandboxes the launchers run their games in, and what those offer.
    Sandboxes sandboxes;
    // Caches of what was read from Steam's files; changed by const readers.
    mutable SteamState steam;

    // The current library. Safe on any thread, also while the GUI thread rescans.
    std::shared_ptr<const Library> library() const;
    void replace_library(std::shared_ptr<const Library> next);

    bool steam_ready() const { return homes.steam_ready(); }
    fs::path profiles_dir() const { return data_dir / "profiles"; }
    fs::path art_dir() const { return data_dir / "art"; }

private:
    // Guards only the pointer: it is copied or replaced under the lock, never used under it.
    mutable std::mutex library_mutex_;
    std::shared_ptr<const Library> library_;
};

// Fits the database as read to the machine as detected now: the options as the machine allows
// them, and what it lacks to use each.
void adapt_options(Core& core);

// Detects the tools again: a new machine, and the database adapted to it.
void refresh_tools(Core& core);

}  // namespace kestrune::service
