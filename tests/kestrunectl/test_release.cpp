// The release folder that scripts/release makes is what the update check reads: served from a
// local HTTPS server, kestrunectl check-update accepts its version.json, and its SHA256SUMS
// names the published files with their real hashes.

#include "kestrune/base/files.h"
#include "kestrune/base/process.h"
#include "kestrune/base/text.h"
#include "kestrune/base/version.h"

#include "support/online_fixtures.h"
#include "support/programs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace test_release {

using namespace testing_support;
using nlohmann::json;

class ReleaseFolder : public ::testing::Test {
protected:
    // Makes the release files from this build, without the Debian package (slow, and not what
    // the update check reads).
    fs::path make_release(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"bash", (source_dir() / "scripts" / "release").string(), "--build-dir",
                                         build_dir().string(), "--out", (tmp_ / "release").string(), "--no-deb"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto made = kestrune::base::process::run(argv, std::chrono::seconds(120));
        EXPECT_TRUE(made.ok()) << made.out << made.err;
        return tmp_ / "release";
    }

    // Serves every file of `folder` under /rel/.
    void serve(const fs::path& folder) {
        json routes = json::array();
        for (const auto& entry : fs::directory_iterator(folder)) {
            routes.push_back({{"path", "/rel/" + entry.path().filename().string()}, {"file", entry.path().string()}});
        }
        server_.set_routes(routes);
    }

    TempDir tmp_;
    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    ScopedEnv home_{"HOME", tmp_.path().c_str()};
    ScopedEnv data_{"KESTRUNE_DATA_DIR", (tmp_ / "data").c_str()};
    LocalServer server_;
};

TEST_F(ReleaseFolder, ANewerReleaseIsOfferedWithItsFiles) {
    const fs::path folder = make_release({"--version", "99.1"});
    serve(folder);
    const auto checked = run_kestrunectl({"check-update", server_.url("/rel/version.json")});
    ASSERT_EQ(checked.exit_code, 0) << checked.err;
    const json newer = json::parse(checked.out).at("newer");
    EXPECT_EQ(newer.at("version"), "99.1");
    EXPECT_EQ(newer.at("tarball"), server_.url("/rel/kestrune.tar.gz"));
    EXPECT_FALSE(newer.at("notes").empty());
    EXPECT_EQ(newer.at("released").get<std::string>().size(), 10u);  // YYYY-MM-DD

    // Every line is "<64 hex digits>  <name>" for a file that is in the folder, with its hash.
    const std::string sums = kestrune::base::files::read_file(folder / "SHA256SUMS").value_or("");
    std::map<std::string, std::string> listed;
    for (const auto line : kestrune::base::text::split_lines(sums)) {
        ASSERT_GT(line.size(), 66u) << line;
        ASSERT_EQ(line.substr(64, 2), "  ") << line;
        listed.emplace(std::string(line.substr(66)), std::string(line.substr(0, 64)));
    }
    ASSERT_EQ(listed.count("kestrune.tar.gz"), 1u);
    for (const auto& [name, hash] : listed) EXPECT_EQ(kestrune::base::files::sha256_file(folder / name), hash) << name;
}

TEST_F(ReleaseFolder, TheTarballRunsWhereverItIsUnpacked) {
    const fs::path folder = make_release();
    const fs::path unpacked = tmp_ / "somewhere else";
    fs::create_directories(unpacked);
    ASSERT_TRUE(kestrune::base::process::run({"tar", "-xzf", (folder / "kestrune.tar.gz").string(), "-C", unpacked.string()},
                                       std::chrono::seconds(60))
                    .ok());
    const auto version = kestrune::base::process::run({(unpacked / "kestrune" / "bin" / "kestrunectl").string(), "--version"},
                                                std::chrono::seconds(30));
    EXPECT_EQ(version.out, std::string("kestrunectl ") + kestrune::VERSION + "\n");

    // The release of the running version is no news to it.
    serve(folder);
    const auto checked = run_kestrunectl({"check-update", server_.url("/rel/version.json")});
    ASSERT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_EQ(json::parse(checked.out), json::parse(R"({"newer": null})"));
}

}  // namespace test_release
