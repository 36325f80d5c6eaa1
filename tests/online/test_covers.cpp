// Cover art: image sizes, Steam's own cache, the art cache, downloads and the retry marker.

#include "kestrune/online/covers.h"

#include "support/online_fixtures.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace test_covers {

using namespace testing_support;
using namespace kestrune::online::covers;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

using Size = std::optional<std::pair<int, int>>;

// The size comes from the bytes and not from the extension: PNG data named .jpg still gives 92 by
// 138. Data that breaks off or goes wrong before the size gives nullopt.
TEST(ImageSize, ReadsTheHeaderOnly) {
    TempDir dir;
    const std::string jpeg = jpeg_bytes(1920, 620);
    struct Case {
        const char* name;
        std::string bytes;
        Size size;
    };
    // The truncated case keeps six bytes from the FF C0 marker on: the marker, two length bytes,
    // the precision and half of the height. The bad length is 1, less than the two bytes the
    // length field itself takes. The short PNG has its eight-byte signature and only two bytes
    // more. Strings with zero bytes inside are given their length, as they would otherwise end at
    // the first zero.
    const Case cases[] = {
        {"cover.png", png_bytes(600, 900), std::pair{600, 900}},
        {"png_named.jpg", png_bytes(92, 138), std::pair{92, 138}},
        {"hero.jpg", jpeg, std::pair{1920, 620}},
        {"truncated.jpg", jpeg.substr(0, jpeg.find("\xFF\xC0") + 6), std::nullopt},
        {"not_a_marker.jpg", std::string("\xFF\xD8\x00\x10", 4), std::nullopt},
        {"bad_length.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x01\xFF\xC0", 8), std::nullopt},
        {"page.jpg", "<html>not found</html>", std::nullopt},
        {"empty.jpg", "", std::nullopt},
        {"short.png", std::string("\x89PNG\r\n\x1a\n\x00\x00", 10), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_size(write_file(dir / c.name, c.bytes)), c.size) << c.name;
    }
    // A file that does not exist is reported like an unreadable picture, with nullopt.
    EXPECT_EQ(image_size(dir / "missing.jpg"), std::nullopt);
}

TEST(Kinds, HaveSteamBaseNames) {
    EXPECT_EQ(kind_from_text("cover"), Kind::cover);
    EXPECT_EQ(kind_from_text("hero"), Kind::hero);
    EXPECT_EQ(kind_from_text("logo"), std::nullopt);
    EXPECT_EQ(base_name(Kind::cover), "library_600x900");
    EXPECT_EQ(base_name(Kind::hero), "library_hero");
    // The cache name is the app id, an underscore and the base name, with .jpg whatever the
    // picture's real format.
    EXPECT_EQ(cached_art("/c", "10", Kind::hero), fs::path("/c/10_library_hero.jpg"));
}

// GoogleTest builds a new fixture for each test, so every test starts with its own empty Steam
// root.
class SteamCache : public ::testing::Test {
protected:
    fs::path library() const { return root_ / "appcache" / "librarycache"; }
    TempDir root_;
};

TEST_F(SteamCache, TakesTheFirstNonEmptyNamedPicture) {
    // A zero-length file under the exact name must be passed over, or it would hide the usable
    // picture in the subfolder.
    write_file(library() / "70" / "library_600x900.jpg", "");
    const fs::path hashed = write_file(library() / "70" / "f3a9" / "library_600x900_2x.jpg", jpeg_bytes(600, 900));
    EXPECT_EQ(local_art(root_.path(), "70", Kind::cover), hashed);

    // The flat file wins although the larger hashed one is still there: among named pictures the
    // place decides, not the size.
    const fs::path flat = write_file(library() / "70_library_600x900.jpg", jpeg_bytes(300, 450));
    EXPECT_EQ(local_art(root_.path(), "70", Kind::cover), flat);

    const fs::path png = write_file(library() / "71" / "library_hero.png", png_bytes(1920, 620));
    EXPECT_EQ(local_art(root_.path(), "71", Kind::hero), png);
    // Without a Steam root there is nowhere to look, and an app with no files at all gives the
    // same empty answer.
    EXPECT_EQ(local_art(std::nullopt, "70", Kind::cover), std::nullopt);
    EXPECT_EQ(local_art(root_.path(), "72", Kind::cover), std::nullopt);
}

// None of these files has a library name, so the choice falls to the proportions: 600 by 900 is
// upright, about 0.67, and 1920 by 620 is wide, about 3.1. The zero bytes appended to some
// pictures make those files bigger without changing the size in their headers.
TEST_F(SteamCache, PicksHashedNamesByShape) {
    const fs::path folder = library() / "80";
    // Upright as well, but smaller than the other candidate in both pixels and bytes, so it must
    // lose.
    write_file(folder / "small_portrait.jpg", jpeg_bytes(300, 450));
    const fs::path cover = write_file(folder / "9d1c4e.jpg", jpeg_bytes(600, 900) + std::string(5000, '\0'));
    // Lies one folder deeper, so the search has to go into subfolders.
    const fs::path hero = write_file(folder / "sub" / "77ab.png", png_bytes(1920, 620));
    // A ratio of 1 fits neither kind, however big the file is.
    write_file(folder / "square.jpg", jpeg_bytes(800, 800) + std::string(90000, '\0'));
    // Larger than everything, hero-shaped, but a logo.
    write_file(folder / "a1_logo.png", png_bytes(2400, 600) + std::string(200000, '\0'));
    // Has the cover's exact dimensions and more bytes, so only its name can rule it out.
    write_file(folder / "header.jpg", jpeg_bytes(600, 900) + std::string(200000, '\0'));

    EXPECT_EQ(local_art(root_.path(), "80", Kind::cover), cover);
    EXPECT_EQ(local_art(root_.path(), "80", Kind::hero), hero);
}

// The two pictures lie just outside librarycache, where these ids would lead if they were pasted
// into a path: ".." names the appcache folder holding big.jpg, and "../x" completes to
// x_library_600x900.jpg. Finding nothing shows the id is checked first.
TEST_F(SteamCache, AnAppIdThatIsNotANumberFindsNothing) {
    write_file(root_ / "appcache" / "x_library_600x900.jpg", jpeg_bytes(600, 900));
    write_file(root_ / "appcache" / "big.jpg", jpeg_bytes(600, 900));
    EXPECT_EQ(local_art(root_.path(), "..", Kind::cover), std::nullopt);
    EXPECT_EQ(find_art(root_.path(), root_ / "art", "../x", Kind::cover, false), std::nullopt);
}

// One local server plays all three Steam hosts, told apart by path prefix, so its request log
// shows which source was asked and how often.
class ArtDownload : public ::testing::Test {
protected:
    SteamHosts hosts() const {
        SteamHosts h;
        h.store_assets = server_.url("/shared/");
        h.old_content = server_.url("/old/");
        h.web_api = server_.url("/api/");
        return h;
    }
    std::string store_path() const { return "/api/IStoreBrowseService/GetItems/v1/"; }
    // The closing brace in the matched text ends the number, so a route for app 2 does not also
    // answer for app 20.
    json store_answer(const std::string& app_id, const json& item) const {
        return route(store_path(), json{{"response", {{"store_items", json::array({item})}}}}.dump(),
                     {{"query_has", "\"appid\":" + app_id + "}"}});
    }
    std::size_t store_queries() const { return server_.requests_for(store_path()).size(); }

    // Declared before the server, so the test certificate authority is in the environment before
    // the server starts and is restored only after it has stopped.
    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
    TempDir cache_;
};

// The cover exists only at the first plain address and the hero only at the second, so the hero
// proves the fallback between them. The store query is not needed for either.
TEST_F(ArtDownload, FromThePlainAddresses) {
    const std::string cover = jpeg_bytes(600, 900), hero = png_bytes(1920, 620);
    server_.set_routes(json::array({
        route_bytes("/shared/store_item_assets/steam/apps/10/library_600x900.jpg", cover),
        route_bytes("/old/steam/apps/10/library_hero.jpg", hero),
    }));
    const auto got_cover = find_art(std::nullopt, cache_.path(), "10", Kind::cover, true, 8, hosts());
    ASSERT_EQ(got_cover, cached_art(cache_.path(), "10", Kind::cover));
    EXPECT_EQ(read_file(*got_cover), cover);
    // Steam's hero is kept under the .jpg name even when it is a PNG.
    const auto got_hero = find_art(std::nullopt, cache_.path(), "10", Kind::hero, true, 8, hosts());
    ASSERT_EQ(got_hero, cache_ / "10_library_hero.jpg");
    EXPECT_EQ(read_file(*got_hero), hero);
    EXPECT_EQ(store_queries(), 0u);
    EXPECT_EQ(server_.requests()[0]["headers"]["User-Agent"], "Kestrune/1.0.8");

    // Found again from the cache without any request.
    const auto before = server_.requests().size();
    EXPECT_EQ(find_art(std::nullopt, cache_.path(), "10", Kind::cover, true, 8, hosts()), got_cover);
    EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(ArtDownload, SteamsOwnCacheComesFirstAndDownloadsCanBeOff) {
    TempDir root;
    const fs::path local = write_file(root / "appcache" / "librarycache" / "10_library_600x900.jpg", jpeg_bytes(600, 900));
    // Steam's own file is returned where it lies, not as a copy in the art cache.
    EXPECT_EQ(find_art(root.path(), cache_.path(), "10", Kind::cover, true, 8, hosts()), local);
    EXPECT_EQ(find_art(root.path(), cache_.path(), "11", Kind::cover, false, 8, hosts()), std::nullopt);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ArtDownload, FromTheStoreQueryWithAParentFallback) {
    const std::string picture = jpeg_bytes(600, 900);
    // Has an address format but names no picture, so the search must move on to the parent, app
    // 30.
    const json playtest = {{"appid", 20}, {"assets", {{"asset_url_format", "steam/apps/20/${FILENAME}"}}},
                           {"related_items", {{"parent_appid", 30}}}};
    const json game = {{"appid", 30},
                       {"assets",
                        {{"asset_url_format", "steam/apps/30/${FILENAME}?t=1700000000"},
                         {"library_capsule", "c0ffee/library_600x900.jpg"},
                         {"library_capsule_2x", "c0ffee/library_600x900_2x.jpg"},
                         {"library_hero", "c0ffee/library_hero.jpg"}}}};
    // The double-size capsule answers with an HTML page, which is not a picture, so the
    // normal-size one is taken next.
    server_.set_routes(json::array({
        store_answer("20", playtest),
        store_answer("30", game),
        route("/shared/store_item_assets/steam/apps/30/c0ffee/library_600x900_2x.jpg", "<html>Access denied</html>"),
        route_bytes("/shared/store_item_assets/steam/apps/30/c0ffee/library_600x900.jpg", picture),
    }));

    // The file name replaces the placeholder, and the ?t= part is not in the resulting address.
    EXPECT_EQ(asset_urls(game, Kind::hero, hosts()),
              std::vector<std::string>{server_.url("/shared/store_item_assets/steam/apps/30/c0ffee/library_hero.jpg")});
    EXPECT_EQ(parent_of(playtest), "30");

    const auto got = download_art(cache_.path(), "20", Kind::cover, 8, hosts());
    // The parent's picture is stored under the id that was asked for, so app 20 finds it directly
    // next time.
    ASSERT_EQ(got, cached_art(cache_.path(), "20", Kind::cover));
    EXPECT_EQ(read_file(*got), picture);
    const auto queries = server_.requests_for(store_path());
    ASSERT_EQ(queries.size(), 2u);
    // Compared as parsed JSON, so the order of keys in the query does not matter.
    const json input = json::parse(queries[0]["query"].get<std::string>().substr(std::string("input_json=").size()));
    EXPECT_EQ(input, json::parse(R"({"ids": [{"appid": 20}], "context": {"language": "english", "country_code": "US"},
                                     "data_request": {"include_assets": true, "include_basic_info": true}})"));
}

// Here the parent is text under basic_info, not a number under related_items. Following it would
// ask for app 40 again, so the lookup has to stop after one query.
TEST_F(ArtDownload, AnItemNamingItselfAsParentIsQueriedOnce) {
    server_.set_routes(json::array({store_answer("40", {{"basic_info", {{"parent_appid", "40"}}}})}));
    EXPECT_EQ(download_art(cache_.path(), "40", Kind::cover, 8, hosts()), std::nullopt);
    EXPECT_EQ(store_queries(), 1u);
}

// Neither answer is accepted: one is a page, the other starts as WebP, which is refused here
// though download_url keeps it.
TEST_F(ArtDownload, AMissStopsFurtherAttemptsForThreeDays) {
    // Steam's servers answer a missing picture with an error page.
    server_.set_routes(json::array({
        route("/shared/store_item_assets/steam/apps/50/library_600x900.jpg", "<html>Not Found</html>"),
        route_bytes("/old/steam/apps/50/library_600x900.jpg", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16)),
    }));
    EXPECT_EQ(find_art(std::nullopt, cache_.path(), "50", Kind::cover, true, 8, hosts()), std::nullopt);
    const fs::path marker = cache_ / "50_library_600x900.notfound";
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(cached_art(cache_.path(), "50", Kind::cover)));
    const auto after_first = server_.requests().size();
    EXPECT_EQ(after_first, 3u);  // two plain addresses and the store query, which names no parent

    EXPECT_EQ(find_art(std::nullopt, cache_.path(), "50", Kind::cover, true, 8, hosts()), std::nullopt);
    EXPECT_EQ(server_.requests().size(), after_first);

    // Backdates the marker to one minute past the waiting time, so the next call tries again
    // without the test having to wait.
    const time_t three_days_ago = ::time(nullptr) - static_cast<time_t>(RETRY_AFTER) - 60;
    const utimbuf old_times{three_days_ago, three_days_ago};
    ASSERT_EQ(::utime(marker.c_str(), &old_times), 0);
    server_.set_routes(json::array({route_bytes("/old/steam/apps/50/library_600x900.jpg", png_bytes(600, 900))}));
    EXPECT_EQ(find_art(std::nullopt, cache_.path(), "50", Kind::cover, true, 8, hosts()),
              cached_art(cache_.path(), "50", Kind::cover));
}

// Nothing is expected to listen on port 1, so the connection fails. That must give nullopt and
// leave the same marker as a missing picture.
TEST_F(ArtDownload, AnUnreachableServerIsJustAMiss) {
    SteamHosts nowhere;
    nowhere.store_assets = nowhere.old_content = nowhere.web_api = "https://127.0.0.1:1/";
    EXPECT_EQ(download_art(cache_.path(), "60", Kind::hero, 2, nowhere), std::nullopt);
    EXPECT_TRUE(fs::exists(cache_ / "60_library_hero.notfound"));
}

TEST_F(ArtDownload, OtherLaunchersPicturesKeepTheirFormat) {
    const std::string webp("RIFF\x24\x00\x00\x00WEBPVP8 ", 16);
    server_.set_routes(json::array({
        route_bytes("/img/a.webp", webp),
        route_bytes("/img/b", png_bytes(600, 900)),
        route("/img/c", "<html>gone</html>"),
    }));
    // Recomputes the expected file name: the first 20 hex digits of the SHA-1 of key, kind and
    // address. A changed address therefore gets a new file and does not reuse the old picture or
    // its marker.
    const auto stem = [](const std::string& key, const std::string& kind, const std::string& url) {
        const QByteArray text = QByteArray::fromStdString(key + "|" + kind + "|" + url);
        return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(20).toStdString();
    };
    const std::string key = "heroic:legendary:Fig";
    const auto a = download_url(cache_.path(), key, Kind::cover, server_.url("/img/a.webp"));
    EXPECT_EQ(a, cache_ / (stem(key, "cover", server_.url("/img/a.webp")) + ".webp"));
    // This address has no extension, so .png can only come from the downloaded bytes.
    EXPECT_EQ(download_url(cache_.path(), key, Kind::hero, server_.url("/img/b")),
              cache_ / (stem(key, "hero", server_.url("/img/b")) + ".png"));
    EXPECT_EQ(download_url(cache_.path(), key, Kind::cover, server_.url("/img/c")), std::nullopt);
    EXPECT_TRUE(fs::exists(cache_ / (stem(key, "cover", server_.url("/img/c")) + ".notfound")));

    // Both outcomes are remembered: the stored picture is returned again and the marker holds back
    // the failed address, with no new request.
    const auto before = server_.requests().size();
    EXPECT_EQ(download_url(cache_.path(), key, Kind::cover, server_.url("/img/a.webp")), a);
    EXPECT_EQ(download_url(cache_.path(), key, Kind::cover, server_.url("/img/c")), std::nullopt);
    EXPECT_EQ(server_.requests().size(), before);
    // A file: address yields nothing, even where it names a file that exists on the machine.
    EXPECT_EQ(download_url(cache_.path(), key, Kind::cover, "file:///etc/passwd"), std::nullopt);
}

}  // namespace

}  // namespace test_covers
