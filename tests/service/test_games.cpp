#include "kestrune/service/games.h"

#include <gtest/gtest.h>

namespace test_games {

using kestrune::games::Game;
using kestrune::games::normalize_name;

namespace {
Game make_game(const char* key, const char* source, const char* store = "Steam") {
    Game g;
    g.key = key;
    g.name = key;
    g.source = source;
    g.store = store;
    return g;
}
}  // namespace

TEST(Games, NormalizeNameMatchesAcrossLaunchers) {
    struct Case {
        const char* name;
        const char* normalized;
    };
    const Case cases[] = {
        {"The Witcher® 3: Wild Hunt – Game of the Year Edition", "the witcher 3 wild hunt"},
        {"Assassin’s Creed", "assassins creed"},
        {"Gold", "gold"},  // only an edition word: kept
        {"DOOM Eternal™ Deluxe Edition", "doom eternal"},
        {"Baldur's Gate 3 - Digital Deluxe", "baldurs gate 3"},
        {"Disco Elysium - The Final Cut", "disco elysium the final cut"},
        {"Death Stranding Director's Cut", "death stranding"},
        {"Death Stranding Directors Cut", "death stranding"},
        {"Ori & the Blind Forest: Definitive Edition", "ori and the blind forest"},
        {"Foo Complete Gold Edition", "foo"},           // two suffixes removed
        {"Foo Complete Gold Premium", "foo complete"},  // at most twice
        {"Goldeneye", "goldeneye"},                     // whole words only
        {"", ""},
        {"  Hades  II  ", "hades ii"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_name(c.name), c.normalized) << c.name;
}

TEST(Games, LauncherAndBadge) {
    const Game steam = make_game("1", "steam");
    const Game shortcut = make_game("shortcut:5", "shortcut", "Non-Steam");
    const Game heroic = make_game("heroic:gog:1", "heroic", "GOG");
    const Game other = make_game("x", "other", "Other");
    EXPECT_EQ(steam.launcher(), "Steam");
    EXPECT_EQ(steam.badge(), "");
    EXPECT_EQ(shortcut.launcher(), "Steam");
    EXPECT_EQ(shortcut.badge(), "Non-Steam");
    EXPECT_EQ(heroic.launcher(), "Heroic");
    EXPECT_EQ(heroic.badge(), "GOG");
    EXPECT_EQ(other.launcher(), "Steam");
}

TEST(Games, JsonKeepsFieldOrderAndNullTool) {
    Game g = make_game("lutris:3", "lutris", "Lutris");
    g.name = "N";
    g.runtime = "wine";
    g.ref["path"] = "/x";
    const auto j = kestrune::games::to_json(g);
    EXPECT_EQ(j.dump(), R"({"key":"lutris:3","name":"N","source":"lutris","store":"Lutris","runtime":"wine","tool":null,"tool_vendor":"valve","ref":{"path":"/x"},"art":{}})");
}

}  // namespace test_games
