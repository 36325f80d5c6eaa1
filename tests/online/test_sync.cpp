// Community profile download against a real local HTTPS server.

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/online/sync.h"

#include "support/online_fixtures.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace test_sync {

using namespace testing_support;
using kestrune::Error;
using namespace kestrune::online::sync;
using nlohmann::json;
using ::testing::ElementsAre;

namespace {

// Runs fetch_profiles on listings shaped like GitHub's contents API and checks its counts, its
// status lines, its error text and the files it leaves. publish puts a listing and the files
// behind it on the server, and run then points the download at that listing, so publish has to
// come first. Several runs in one test share one profile folder, which is how new, changed and
// untouched files are told apart. An error ends a run but keeps what was saved before it.
const std::string CYBERPUNK = R"({"name": "Cyberpunk 2077", "options": ["gamemode"]})";

class ProfileSync : public ::testing::Test {
protected:
    // The download address is built from the name, in the form publish uses for its routes, so an
    // entry and its text are tied together by the name alone.
    json entry(const std::string& name, const std::string& type = "file") const {
        return {{"name", name}, {"path", name}, {"type", type}, {"download_url", server_.url("/raw/" + name)}};
    }

    // The listing plus one raw route per file.
    void publish(const json& listing, const std::map<std::string, std::string>& files) {
        // The path has to match the one run() passes. A listed file without a text in the map gets
        // no route, and fetching it then ends in a 404.
        json routes = json::array({route("/repos/o/r/contents/", listing.dump())});
        for (const auto& [name, text] : files) routes.push_back(route("/raw/" + name, text));
        server_.set_routes(routes);
    }

    // A callback is always handed over; without a list to fill it just drops the text.
    Counts run(std::vector<std::string>* statuses = nullptr) {
        return fetch_profiles(dest(), [&](const std::string& text) {
            if (statuses) statuses->push_back(text);
        }, 15, server_.url("/repos/o/r/contents/"));
    }

    std::string error_of_run() {
        return error_of([&] { run(); });
    }

    // The fixture does not create this folder, so tests can check that a failed run has not made
    // it either.
    fs::path dest() const { return home_ / "data" / "profiles"; }

    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
    TempDir home_;
};

TEST_F(ProfileSync, DownloadsOnlyProfileFiles) {
    publish(json::array({entry("1091500.json"), entry("_index.json"), entry("README.md"), entry("drafts", "dir")}),
            {{"1091500.json", CYBERPUNK}, {"_index.json", "{}"}, {"README.md", "# Profiles"}});
    std::vector<std::string> statuses;
    const Counts counts = run(&statuses);
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.changed, 0);
    // The total counts the profiles to download and not the four entries listed, hence 1/1.
    EXPECT_THAT(statuses, ElementsAre("Connecting to GitHub…", "Downloading 1091500.json (1/1)…"));
    EXPECT_THAT(kestrune::base::files::sorted_names(dest()), ElementsAre("1091500.json"));
    EXPECT_EQ(read_file(dest() / "1091500.json"), CYBERPUNK);
    // The first request is the listing. This download sends a bare name here, unlike the web
    // client's default, which adds a version.
    EXPECT_EQ(server_.requests()[0]["headers"]["User-Agent"], "Kestrune");
    EXPECT_TRUE(server_.requests_for("/raw/_index.json").empty());
}

TEST_F(ProfileSync, CountsNewAndChangedFilesAndLeavesOthersAlone) {
    publish(json::array({entry("1091500.json"), entry("570.json")}), {{"1091500.json", CYBERPUNK}, {"570.json", "{}"}});
    const Counts first = run();
    EXPECT_EQ(first.added, 2);
    // The same texts are fetched again but match the files on disk, so they count as neither added
    // nor changed.
    const Counts again = run();
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.changed, 0);

    write_file(dest() / "local-only.json", R"({"mine": true})");
    // Just 570.json differs, from "{}" to "[1]", which gives one change. A list is accepted as
    // well as an object, since any valid JSON will do.
    publish(json::array({entry("1091500.json"), entry("570.json")}), {{"1091500.json", CYBERPUNK}, {"570.json", "[1]"}});
    const Counts changed = run();
    EXPECT_EQ(changed.added, 0);
    EXPECT_EQ(changed.changed, 1);
    EXPECT_EQ(read_file(dest() / "570.json"), "[1]");
    EXPECT_EQ(read_file(dest() / "local-only.json"), R"({"mine": true})");
}

TEST_F(ProfileSync, AListingWithoutProfilesFailsAndCreatesNothing) {
    publish(json::array({entry("README.md"), entry("_schema.json")}), {});
    EXPECT_EQ(error_of_run(), "No profile files found in the repository.");
    // The folder may be made only once the listing is known to hold a profile, so a useless answer
    // leaves no trace.
    EXPECT_FALSE(fs::exists(dest()));

    publish(json::array(), {});
    EXPECT_EQ(error_of_run(), "No profile files found in the repository.");

    // This answer arrives with a normal status, so its shape is the one thing that shows it is not
    // a listing.
    publish(json{{"message", "API rate limit exceeded"}}, {});
    EXPECT_EQ(error_of_run(), "The profile repository's listing is not a list of files.");
    EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(ProfileSync, AnInvalidProfileStopsTheDownloadButKeepsEarlierFiles) {
    publish(json::array({entry("1.json"), entry("2.json"), entry("3.json")}),
            {{"1.json", "{}"}, {"2.json", "{not json"}, {"3.json", "{}"}});
    EXPECT_EQ(error_of_run(), "2.json from the profile repository is not valid JSON.");
    // Files are taken in the order of the listing: 1.json is already saved when 2.json fails, and
    // 3.json is never written.
    EXPECT_THAT(kestrune::base::files::sorted_names(dest()), ElementsAre("1.json"));

    // The text holds a byte that is not valid UTF-8 and could not travel inside a JSON string, so
    // it is served through route_bytes.
    server_.set_routes(json::array({route("/repos/o/r/contents/", json::array({entry("4.json")}).dump()),
                                    route_bytes("/raw/4.json", "{\"name\": \"\xFF\"}")}));
    EXPECT_EQ(error_of_run(), "4.json from the profile repository is not valid UTF-8 text.");
    EXPECT_FALSE(fs::exists(dest() / "4.json"));
}

TEST_F(ProfileSync, HostileFileNamesAreNeverWritten) {
    json listing = json::array();
    for (const char* name : {"../escape.json", "sub/dir.json", ".hidden.json", "..json", "/etc/x.json", "ok.json"}) {
        listing.push_back(entry(name));
    }
    // The raw addresses do not matter: hostile names must not even be fetched.
    publish(listing, {{"ok.json", "{}"}});
    const Counts counts = run();
    EXPECT_EQ(counts.added, 1);
    EXPECT_THAT(kestrune::base::files::sorted_names(dest()), ElementsAre("ok.json"));
    // "../escape.json" would have landed in this folder, beside profiles.
    EXPECT_THAT(kestrune::base::files::sorted_names(home_ / "data"), ElementsAre("profiles"));
    // One request for the listing and one for ok.json; the refused names cost none.
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(ProfileSync, NetworkErrorsReachTheCaller) {
    publish(json::array({entry("1.json")}), {});
    EXPECT_EQ(error_of_run(), "The server answered " + server_.url("/raw/1.json") + " with HTTP status 404.");
}

// A name no file of ours can have is skipped with a line; the other files still come.
TEST_F(ProfileSync, AnOverlongNameIsSkippedAndTheRestFetched) {
    // With its ending the name is 305 bytes long, over the 255 that common Linux file systems
    // allow. It is listed first, so the good profile arrives only if the run carries on past it.
    const std::string long_name = std::string(300, 'a') + ".json";
    publish(json::array({entry(long_name), entry("1091500.json")}), {{long_name, CYBERPUNK}, {"1091500.json", CYBERPUNK}});
    const Counts counts = run();
    EXPECT_EQ(counts.added, 1);
    EXPECT_THAT(kestrune::base::files::sorted_names(dest()), ElementsAre("1091500.json"));
}

// Profiles come over https only, redirects included, and a server that trickles is given up
// on at the download's deadline with the files fetched before it kept.
TEST_F(ProfileSync, PlainAddressesAndTricklingServersAreRefused) {
    LocalServer plain(LocalServer::Mode::plain);
    plain.set_routes(json::array({route("/raw/x.json", CYBERPUNK)}));
    json listing = json::array({entry("1091500.json")});
    // The listing itself still comes over https; just the file's address is plain. The text behind
    // it is a valid profile, so the scheme is the only ground for refusing it.
    listing[0]["download_url"] = plain.url("/raw/x.json");
    publish(listing, {});
    EXPECT_EQ(error_of_run(), plain.url("/raw/x.json") + " is not a secure https: address, so it was not contacted.");
    publish(json::array({entry("1091500.json")}), {});
    server_.set_routes(json::array({route("/repos/o/r/contents/", json::array({entry("1091500.json")}).dump()),
                                    route("/raw/1091500.json", "", {{"status", 302}, {"headers", {{"Location", plain.url("/raw/x.json")}}}})}));
    EXPECT_THAT(error_of_run(), ::testing::HasSubstr("redirected to an address that is not https:"));
    // Covers both attempts: the plain server was contacted neither directly nor through the
    // redirect.
    EXPECT_TRUE(plain.requests().empty());

    server_.set_routes(json::array({route("/repos/o/r/contents/", json::array({entry("570.json"), entry("1091500.json")}).dump()),
                                    route("/raw/570.json", CYBERPUNK),
                                    route("/raw/1091500.json", CYBERPUNK, {{"drip_seconds", 0.2}})}));
    Ceilings short_deadline;
    short_deadline.request_deadline = 1;
    // Longer than the limit for one request, so that the request's limit is the one reported, as
    // "1 second". The 51-byte profile would need about 10 seconds at a byte every 0.2 seconds.
    short_deadline.whole_deadline = 1.5;
    const auto start = std::chrono::steady_clock::now();
    const std::string error = error_of([&] { fetch_profiles(dest(), {}, 15, server_.url("/repos/o/r/contents/"), short_deadline); });
    EXPECT_THAT(error, ::testing::HasSubstr("did not arrive in full within 1 second"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(fs::exists(dest() / "570.json"));
}

}  // namespace

}  // namespace test_sync
