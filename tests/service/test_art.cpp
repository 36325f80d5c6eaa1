// Cover art per launcher.

#include "kestrune/service/service.h"
#include "kestrune/base/files.h"
#include "support/home_fixtures.h"
#include "support/online_fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace test_art {

namespace {

using namespace testing_support;
using kestrune::service::Service;

// The number after "shortcut:" also names the picture in Steam's grid folder, where the cover is
// that number plus "p.png".
const std::string WINDOWS_APP = "shortcut:" + std::to_string(ThreeLaunchers::WINDOWS_APP);

TEST(ServiceArt, EachLaunchersOwnPictures) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path steam_cover = write_file(home.steam_root / "appcache/librarycache/1091500_library_600x900.jpg", "JPEG");
    const fs::path cached_hero = write_file(env.data_dir() / "art" / "1091500_library_hero.jpg", "JPEG");
    // Heroic's cached picture is named by the SHA-256 of its address, so this address has to equal
    // the one the fixture gives Fortnite, or the lookup finds nothing.
    const fs::path heroic_copy =
        write_file(home.heroic_root / "images-cache" / kestrune::base::files::sha256_hex("https://cdn.example/fn_override.jpg"), "JPEG");
    Service service(env.data_dir(), quiet_environment());

    struct Case {
        std::string key;
        std::string kind;
        // Empty when no picture is expected, be it for a missing file, an unknown game or an
        // unknown kind such as "banner".
        std::optional<fs::path> art;
    };
    const Case cases[] = {
        {"1091500", "cover", steam_cover},
        {"1091500", "hero", cached_hero},
        {"570", "cover", std::nullopt},  // not on disk, and no downloads here
        {WINDOWS_APP, "cover", home.user_config / "grid" / (std::to_string(ThreeLaunchers::WINDOWS_APP) + "p.png")},
        {WINDOWS_APP, "hero", std::nullopt},
        {"heroic:legendary:Fortnite", "cover", heroic_copy},
        {"heroic:legendary:Sugar", "cover", std::nullopt},  // no address at all
        {"heroic:sideload:SL1", "cover", std::nullopt},      // a local file that is not there
        {"lutris:1", "cover", home.lutris_data / "coverart/the-witcher-3.jpg"},
        {"lutris:2", "cover", env.home() / ".cache/lutris/coverart/celeste.png"},  // the first one is empty
        {"lutris:1", "hero", std::nullopt},
        {"unknown", "cover", std::nullopt},
        {"1091500", "banner", std::nullopt},
    };
    // Taken once and used for all the cases, next to a new lookup for each case: both must give
    // the same answers.
    const auto lookup = service.art_lookup();
    for (const auto& c : cases) {
        EXPECT_EQ(service.art_lookup().find_art(c.key, c.kind, false), c.art) << c.key << " " << c.kind;
        EXPECT_EQ(lookup.find_art(c.key, c.kind, false), c.art) << c.key << " " << c.kind;
    }
    EXPECT_EQ(service.library()->art_dir, env.data_dir() / "art");
}

// An art worker keeps the lookup it was given while the library is scanned again: it answers
// for the games of its own snapshot, the service for the new library.
TEST(ServiceArt, AHeldLookupKeepsItsLibrary) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    const fs::path cover = write_file(home.steam_root / "appcache/librarycache/1091500_library_600x900.jpg", "JPEG");
    Service service(env.data_dir(), quiet_environment());
    const kestrune::service::ArtLookup held = service.art_lookup();
    const auto old_library = service.library();

    // Only the manifest goes and the cover stays on disk. The empty answers below therefore come
    // from the new library, not from a missing picture.
    fs::remove(home.steam_root / "steamapps" / "appmanifest_1091500.acf");  // uninstalled
    service.scan_games();
    EXPECT_FALSE(service.library()->find("1091500"));
    // A scan puts a new library object in place of the old one instead of changing it, which is
    // why old_library can still be read below.
    EXPECT_NE(service.library(), old_library);
    EXPECT_FALSE(service.art_lookup().find_art("1091500", "cover", false));
    EXPECT_FALSE(service.art_lookup().find_art("1091500", "cover", false));

    EXPECT_EQ(held.find_art("1091500", "cover", false), cover);
    EXPECT_TRUE(old_library->find("1091500"));
    std::optional<fs::path> from_thread;
    // The worker gets its own copy of the lookup, while from_thread is shared by reference and may
    // be read only after join().
    std::thread worker([&, lookup = held] { from_thread = lookup.find_art("1091500", "cover", false); });
    worker.join();
    EXPECT_EQ(from_thread, cover);
}

TEST(ServiceArt, HeroicPictureDownloadedIntoTheArtCache) {
    FixtureEnvironment env;
    const auto home = make_three_launcher_home(env.home());
    LocalServer server;
    server.set_routes(nlohmann::json::array({route_bytes("/quake.png", png_bytes(600, 900))}));
    // OpenSSL reads its CA certificates from the file named here. With the test CA in place, the
    // local server's certificate is accepted.
    ScopedEnv certificates("SSL_CERT_FILE", test_certificates().ca.c_str());
    // Has to be written before the service is made, which reads the game and its picture address
    // from it. The app_name becomes the last part of the key below.
    write_file(home.heroic_root / "store_cache" / "nile_library.json",
               R"({"library": [{"app_name": "amzn1.adg.product.aaaa", "title": "Quake", "art_square": ")" +
                   server.url("/quake.png") + "\"}]}");
    Service service(env.data_dir(), quiet_environment());

    const std::string key = "heroic:nile:amzn1.adg.product.aaaa";
    // The lookup without download comes first: once the picture is in the cache, it would be found
    // there. The empty request list shows that `false` keeps the lookup off the network.
    EXPECT_FALSE(service.art_lookup().find_art(key, "cover", false));
    EXPECT_TRUE(server.requests_for("/quake.png").empty());
    const auto art = service.art_lookup().find_art(key, "cover", true);
    ASSERT_TRUE(art);
    EXPECT_EQ(art->parent_path(), env.data_dir() / "art");
    // The file must hold the served bytes unchanged. Its name is left open, and only its folder is
    // checked.
    EXPECT_EQ(read_file(*art), png_bytes(600, 900));
}

}  // namespace

}  // namespace test_art
