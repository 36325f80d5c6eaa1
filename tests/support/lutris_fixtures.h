#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// One row of Lutris's "games" table as the fixtures write it.
struct LutrisRow {
    int id = 0;
    std::string name;
    std::string slug;
    std::string runner;
    std::string configpath;  // "\x01" writes NULL
    int installed = 1;
    std::string service;
};

// Creates pga.db with the "games" table of current Lutris, or of an older Lutris without
// the columns "platform", "service", "lastplayed" and "playtime". Throws on SQLite errors.
void write_pga_db(const std::filesystem::path& db, const std::vector<LutrisRow>& rows, bool old_schema = false);

// A Lutris install shaped like a real one under `home`: ~/.config/lutris with system.yml,
// runners/wine.yml and games/*.yml, ~/.local/share/lutris with pga.db, Wine and Proton
// runner folders and cover art. Games (id → configpath):
//   1 "The Witcher 3" (wine, GOG)      → the-witcher-3-1700000000 (GE-Proton build folder)
//   2 "Celeste" (linux, Humble)        → celeste-1700000001
//   3 "DOS Game" (dosbox)              → not listed
//   4 "Gone" (wine, not installed)     → not listed
//   5 "No Config" (wine, empty path)   → not listed
//   6 "Null Config" (wine, NULL path)  → not listed
//   7 "Epic Thing" (wine, EGS)         → epic-thing-1700000007 (no Wine version set)
//   8 "Plain Wine" (wine)              → plain-wine-1700000008 (a Wine build folder)
//   9 "Escaper" (wine)                 → ../../escape
std::filesystem::path make_lutris_home(const std::filesystem::path& home, bool old_schema = false);

}  // namespace testing_support
