// kestrunectl check-update and sync-profiles, run as a user would, against the local server.

#include "kestrune/base/process.h"

#include "support/online_fixtures.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_online {

using namespace testing_support;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

using Ordered = nlohmann::ordered_json;

// Runs kestrunectl and checks its exit code, its JSON on stdout and its messages on stderr. A test
// first gives the local server its routes, then runs a command with an address from server_.url(),
// and then reads the output or the folder it filled. HOME and KESTRUNE_DATA_DIR point into a
// temporary folder, which is declared before the variables that take their paths from it, because
// members are built in declaration order.
class OnlineCommands : public ::testing::Test {
protected:
    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path().c_str()};
    ScopedEnv data_env_{"KESTRUNE_DATA_DIR", (home_ / "data").c_str()};
    LocalServer server_;
};

TEST_F(OnlineCommands, CheckUpdatePrintsTheNewerReleaseOrNull) {
    server_.set_routes(json::array({
        route("/new/version.json", R"({"version": "2.0", "notes": ["Better"]})"),
        route("/same/version.json", R"({"version": "1.0.8"})"),
        route("/bad/version.json", R"({"version": "soon"})"),
    }));
    const auto newer = run_kestrunectl({"check-update", server_.url("/new/version.json")});
    ASSERT_EQ(newer.exit_code, 0) << newer.err;
    // The served file gives just a version and notes. The download addresses are expected beside
    // version.json, so /new/version.json leads to /new/kestrune.tar.gz, and the absent date comes
    // out as an empty string. Comparing as ordered_json makes the key order count too.
    const Ordered expected = {{"newer",
                               {{"version", "2.0"},
                                {"released", ""},
                                {"notes", {"Better"}},
                                {"appimage", server_.url("/new/Kestrune-x86_64.AppImage")},
                                {"tarball", server_.url("/new/kestrune.tar.gz")},
                                {"page", "https://github.com/kestrune/kestrune/releases/latest"}}}};
    EXPECT_EQ(Ordered::parse(newer.out), expected);

    const auto same = run_kestrunectl({"check-update", server_.url("/same/version.json")});
    ASSERT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(json::parse(same.out), json::parse(R"({"newer": null})"));

    const auto bad = run_kestrunectl({"check-update", server_.url("/bad/version.json")});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "kestrunectl: version.json has no valid \"version\"\n");

    // Two addresses are a usage error with exit code 2, unlike the 1 for a file that was fetched
    // but has no usable version.
    EXPECT_EQ(run_kestrunectl({"check-update", "a", "b"}).exit_code, 2);
}

TEST_F(OnlineCommands, SyncProfilesFillsTheDataFolder) {
    const json listing = json::array({{{"name", "4000001.json"}, {"type", "file"}, {"download_url", server_.url("/raw/4000001.json")}}});
    server_.set_routes(json::array({route("/contents/", listing.dump()), route("/raw/4000001.json", R"({"app_id": "4000001", "name": "Game", "options": []})")}));
    const auto first = run_kestrunectl({"sync-profiles", "--api", server_.url("/contents/")});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(json::parse(first.out), json::parse(R"({"new": 1, "changed": 0})"));
    EXPECT_THAT(first.err, HasSubstr("Downloading 4000001.json (1/1)…"));
    EXPECT_EQ(read_file(home_ / "data" / "profiles" / "4000001.json"), R"({"app_id": "4000001", "name": "Game", "options": []})");

    // The same listing again finds the file already saved with the same text, so it counts as
    // neither new nor changed.
    const auto second = run_kestrunectl({"sync-profiles", "--api", server_.url("/contents/")});
    EXPECT_EQ(json::parse(second.out), json::parse(R"({"new": 0, "changed": 0})"));

    // An empty listing is a failure with exit code 1, not a sync of zero files.
    server_.set_routes(json::array({route("/contents/", "[]")}));
    const auto empty = run_kestrunectl({"sync-profiles", "--api", server_.url("/contents/")});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_THAT(empty.err, HasSubstr("kestrunectl: No profile files found in the repository.\n"));
}

}  // namespace

}  // namespace test_online
