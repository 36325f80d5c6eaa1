/*
 * Checks the plain data side of the game library: names brought to a common form, the launcher and
 * badge derived from a game's source and store, the texts of the sources, and the JSON form of a
 * game. Each test builds its input in memory, so no home folder or running service is needed.
 * Exact strings are compared throughout, which makes a change in wording or field order show up
 * here.
 */
#include "kestrune/service/games.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace test_games {

using kestrune::service::games::Game;
using kestrune::service::games::normalize_name;
using kestrune::service::games::Source;
using kestrune::launch::Runtime;

namespace {
// The key also serves as the name. Runtime, tool and vendor keep the defaults of Game, which the
// JSON test relies on for its null tool and its "valve" vendor.
Game make_game(const char* key, Source source, const char* store = "Steam") {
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
    // A suffix can be more than one word. "Foo Complete Gold Edition" loses "gold edition" and
    // then "complete", while "Foo Complete Gold Premium" uses up both removals on "premium" and
    // "gold" and keeps "complete".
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
    const Game steam = make_game("1", Source::steam);
    const Game shortcut = make_game("shortcut:5", Source::shortcut, "Non-Steam");
    const Game heroic = make_game("heroic:gog:1", Source::heroic, "GOG");
    const Game lutris = make_game("lutris:1", Source::lutris, "GOG");
    EXPECT_EQ(steam.launcher(), "Steam");
    // A plain Steam game has an empty badge; for the other sources the badge is the store.
    EXPECT_EQ(steam.badge(), "");
    EXPECT_EQ(shortcut.launcher(), "Steam");
    EXPECT_EQ(shortcut.badge(), "Non-Steam");
    EXPECT_EQ(heroic.launcher(), "Heroic");
    EXPECT_EQ(heroic.badge(), "GOG");
    EXPECT_EQ(lutris.launcher(), "Lutris");
    EXPECT_EQ(lutris.badge(), "GOG");
}

// The source is written as text in game keys, in JSON and in the diagnostics; any other text
// names no source.
TEST(Games, SourceTexts) {
    struct Case {
        Source source;
        const char* text;
        bool in_steam;
    };
    const Case cases[] = {
        {Source::steam, "steam", true},
        {Source::shortcut, "shortcut", true},
        {Source::heroic, "heroic", false},
        {Source::lutris, "lutris", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrune::service::games::source_text(c.source), c.text);
        EXPECT_EQ(kestrune::service::games::source_from_text(c.text), c.source) << c.text;
        EXPECT_EQ(kestrune::service::games::in_steam(c.source), c.in_steam) << c.text;
    }
    // The match is exact: a capital letter or a trailing space is enough to give no source.
    for (const char* other : {"other", "Steam", "", "steam "}) EXPECT_FALSE(kestrune::service::games::source_from_text(other)) << other;
}

TEST(Games, JsonKeepsFieldOrderAndNullTool) {
    Game g = make_game("lutris:3", Source::lutris, "Lutris");
    g.name = "N";
    g.runtime = Runtime::wine;
    (*g.ref)["path"] = "/x";
    // The whole text is compared, so the order of the fields counts, and an unset tool is written
    // as null rather than left out.
    const auto j = kestrune::service::games::to_json(g);
    EXPECT_EQ(j.dump(), R"({"key":"lutris:3","name":"N","source":"lutris","store":"Lutris","runtime":"wine","tool":null,"tool_vendor":"valve","ref":{"path":"/x"},"art":{}})");
}

}  // namespace test_games
