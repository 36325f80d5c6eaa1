#include "kestrune/service/library_order.h"

#include "kestrune/service/service.h"
#include "support/home_fixtures.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace test_library_order {

namespace fs = std::filesystem;

using kestrune::service::GameFigures;
using kestrune::service::Library;
using kestrune::service::SortKey;
using kestrune::service::settings::Mark;
using kestrune::service::games::Game;
using kestrune::service::games::Source;
using namespace testing_support;

namespace {

// A library in name order, as the scan builds it.
Library library_of(const std::vector<std::pair<std::string, Source>>& games) {
    Library library;
    for (const auto& [key, source] : games) {
        Game game;
        game.key = key;
        game.name = key;
        game.source = source;
        library.index.emplace(key, library.list.size());
        library.list.push_back(game);
    }
    return library;
}

std::vector<std::string> keys_in(const Library& library, const std::vector<size_t>& places) {
    std::vector<std::string> out;
    for (const size_t place : places) out.push_back(library.list[place].key);
    return out;
}

}  // namespace

// One game of each source with each figure or without it; favourites first and hidden games
// last in every order, missing figures after the others in name order.
TEST(LibraryOrder, SortsAcrossSourcesWithMissingFiguresLast) {
    const Library library = library_of({{"a-steam", Source::steam},
                                        {"b-shortcut", Source::shortcut},
                                        {"c-heroic", Source::heroic},
                                        {"d-lutris", Source::lutris},
                                        {"e-steam-never", Source::steam},
                                        {"f-heroic-never", Source::heroic}});
    const std::vector<GameFigures> figures = {
        {1600000000, 5000, std::nullopt},  // played long ago, for long; no install date
        {1720000000, std::nullopt, std::nullopt},  // a shortcut knows its last start only
        {1717236000, 9000, 1500000000},
        {1690000000, 60, 1650000000},
        {std::nullopt, 0, 1660000000},  // bought and installed, never played
        {},
    };
    struct Case {
        SortKey key;
        std::unordered_map<std::string, Mark> marks;
        std::vector<std::string> order;
    };
    const std::unordered_map<std::string, Mark> none;
    const std::unordered_map<std::string, Mark> marked = {{"f-heroic-never", Mark::favourite}, {"b-shortcut", Mark::hidden}};
    const Case cases[] = {
        {SortKey::name, none, {"a-steam", "b-shortcut", "c-heroic", "d-lutris", "e-steam-never", "f-heroic-never"}},
        {SortKey::last_played, none, {"b-shortcut", "c-heroic", "d-lutris", "a-steam", "e-steam-never", "f-heroic-never"}},
        {SortKey::playtime, none, {"c-heroic", "a-steam", "d-lutris", "e-steam-never", "b-shortcut", "f-heroic-never"}},
        {SortKey::added, none, {"e-steam-never", "d-lutris", "c-heroic", "a-steam", "b-shortcut", "f-heroic-never"}},
        {SortKey::name, marked, {"f-heroic-never", "a-steam", "c-heroic", "d-lutris", "e-steam-never", "b-shortcut"}},
        {SortKey::last_played, marked, {"f-heroic-never", "c-heroic", "d-lutris", "a-steam", "e-steam-never", "b-shortcut"}},
        {SortKey::playtime, marked, {"f-heroic-never", "c-heroic", "a-steam", "d-lutris", "e-steam-never", "b-shortcut"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_in(library, kestrune::service::sorted_places(library, figures, c.key, c.marks)), c.order)
            << kestrune::service::sort_text(c.key) << (c.marks.empty() ? "" : " with marks");
    }
    // The recently played: newest first, hidden and never played ones left out, at most `count`.
    EXPECT_EQ(keys_in(library, kestrune::service::recently_played(library, figures, marked, 2)),
              (std::vector<std::string>{"c-heroic", "d-lutris"}));
    EXPECT_EQ(keys_in(library, kestrune::service::recently_played(library, figures, none, 10)),
              (std::vector<std::string>{"b-shortcut", "c-heroic", "d-lutris", "a-steam"}));
}

TEST(LibraryOrder, SortTexts) {
    for (const SortKey key : {SortKey::name, SortKey::last_played, SortKey::playtime, SortKey::added}) {
        EXPECT_EQ(kestrune::service::sort_from_text(kestrune::service::sort_text(key)), key);
    }
    EXPECT_EQ(kestrune::service::sort_text(SortKey::last_played), "last-played");
    EXPECT_FALSE(kestrune::service::sort_from_text("size"));
}

// The figures as each launcher records them, read from the three-launcher home's files.
TEST(LibraryOrder, FiguresFromEveryLauncher) {
    FixtureEnvironment env;
    const ThreeLaunchers home = make_three_launcher_home(env.home());
    // Steam records no install date: the install folder's birth time stands for it, where the
    // file system keeps one.
    const fs::path installed = home.steam_root / "steamapps/common/Cyberpunk 2077";
    fs::create_directories(installed);
    struct statx probe {};
    const bool births = ::statx(AT_FDCWD, installed.c_str(), 0, STATX_BTIME, &probe) == 0 && (probe.stx_mask & STATX_BTIME);
    kestrune::service::Service service(env.data_dir(), quiet_environment());
    const auto library = service.library();
    const auto figures = kestrune::service::library_figures(*library);
    ASSERT_EQ(figures.size(), library->list.size());
    const auto of = [&](const std::string& key) { return figures.at(library->index.at(key)); };
    // Steam's localconfig.vdf: last start and minutes played.
    EXPECT_EQ(of("1091500").last_played, 1700000000);
    EXPECT_EQ(of("1091500").minutes, 600);
    if (births) {
        EXPECT_EQ(of("1091500").added, probe.stx_btime.tv_sec);
    } else {
        EXPECT_EQ(of("1091500").added, std::nullopt);
    }
    EXPECT_EQ(of("620").last_played, std::nullopt);
    EXPECT_EQ(of("620").minutes, std::nullopt);
    // A shortcut: localconfig.vdf keeps its play time under its id.
    EXPECT_EQ(of("shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL)).last_played, 1710000000);
    EXPECT_EQ(of("shortcut:" + std::to_string(ThreeLaunchers::NATIVE_TOOL)).minutes, 42);
    // Heroic's store/timestamp.json.
    EXPECT_EQ(of("heroic:legendary:Fortnite").last_played, 1709294400);
    EXPECT_EQ(of("heroic:legendary:Fortnite").minutes, 125);
    // Lutris's pga.db: hours played, kept as whole minutes.
    EXPECT_EQ(of("lutris:2").last_played, 1700000000);
    EXPECT_EQ(of("lutris:2").minutes, 90);
    // A game whose folder is not on this disk has no install date.
    EXPECT_EQ(of("620").added, std::nullopt);
}

}  // namespace test_library_order
