#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A Heroic configuration folder shaped like a real install, under <home>/.config/heroic:
//   Epic:    "Fortnite" (overrides title), "Sugar" (no store entry), "SugarDLC" (a DLC),
//            "OldGame" (entry that is not an object)
//   GOG:     "1207664663" (store title), "1423049311" (no store entry, title from path)
//   Amazon:  "amzn1.adg.product.aaaa" (store title), "amzn1.adg.product.bbbb" (no store entry)
//   Sideload:"SL1" (installed), "SL2" (browser), "SL3" (not installed), "SL4" (linux, no title)
// plus store/timestamp.json, config.json with defaultSettings and images-cache/.
std::filesystem::path make_heroic_home(const std::filesystem::path& home);

// Writes <root>/GamesConfig/<app>.json holding {app: own, "version": "v0", "explicit": true}.
std::filesystem::path write_heroic_game_config(const std::filesystem::path& root, const std::string& app,
                                               const std::string& own_json);

}  // namespace testing_support
