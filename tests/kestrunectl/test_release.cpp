// The release folder that scripts/release makes is what the update check reads: served from a
// local HTTPS server, kestrunectl check-update accepts its version.json, its SHA256SUMS names
// the published files with their real hashes and carries the release key's signature, and
// kestrunectl update replaces a running AppImage from it, or refuses it whole.

#include "kestrune/base/files.h"
#include "kestrune/base/process.h"
#include "kestrune/base/text.h"
#include "kestrune/base/version.h"

#include "support/online_fixtures.h"
#include "support/programs.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace test_release {

using namespace testing_support;
using nlohmann::json;

class ReleaseFolder : public ::testing::Test {
protected:
    // Makes the release files from this build, without the Debian package (slow, and not what
    // the update check reads).
    // Without `appimage` (a stand-in file) no AppImage is published.
    fs::path make_release(const std::vector<std::string>& extra = {}, const fs::path& appimage = {}) {
        std::vector<std::string> argv = {"bash", (source_dir() / "scripts" / "release").string(), "--build-dir",
                                         build_dir().string(), "--out", (tmp_ / "release").string(), "--no-deb",
                                         "--key", key_.secret_key().string()};
        if (appimage.empty()) {
            argv.push_back("--no-appimage");
        } else {
            argv.insert(argv.end(), {"--appimage", appimage.string()});
        }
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
    SigningKey key_;
    ScopedEnv trusted_key_{"KESTRUNE_UPDATE_KEY", key_.public_key().c_str()};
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

// A running AppImage, as the runtime announces it, and the release that should replace it.
class SelfUpdate : public ReleaseFolder {
protected:
    void SetUp() override {
        write_file(new_appimage_, NEW_CONTENT);
        write_file(running_, OLD_CONTENT);
        ::chmod(running_.c_str(), 0700);
    }

    kestrune::base::process::Result update() { return run_kestrunectl({"update", server_.url("/rel/version.json")}); }

    // The old AppImage, untouched and alone in its folder.
    void expect_old_appimage_only() {
        EXPECT_EQ(read_file(running_), OLD_CONTENT);
        EXPECT_EQ(kestrune::base::files::sorted_names(running_.parent_path()), std::vector<std::string>{"Kestrune.AppImage"});
    }

    static constexpr const char* OLD_CONTENT = "#!/bin/sh\necho old\n";
    static constexpr const char* NEW_CONTENT = "#!/bin/sh\necho new\n";
    fs::path new_appimage_ = tmp_ / "built" / "Kestrune-x86_64.AppImage";
    fs::path running_ = tmp_ / "Apps" / "Kestrune.AppImage";
    ScopedEnv appimage_{"APPIMAGE", running_.c_str()};
};

TEST_F(SelfUpdate, ASignedNewerReleaseReplacesTheAppImage) {
    const fs::path folder = make_release({"--version", "99.0"}, new_appimage_);
    EXPECT_EQ(json::parse(read_file(folder / "version.json")).at("appimage"), "Kestrune-x86_64.AppImage");
    // minisign itself accepts the signature, and its trusted comment names the version.
    const auto checked = kestrune::base::process::run(
        {"minisign", "-V", "-p", key_.public_key().string(), "-m", (folder / "SHA256SUMS").string()}, std::chrono::seconds(30));
    ASSERT_TRUE(checked.ok()) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("version:99.0\tfile:SHA256SUMS"), std::string::npos) << checked.out;

    serve(folder);
    const auto updated = update();
    ASSERT_EQ(updated.exit_code, 0) << updated.err;
    EXPECT_EQ(json::parse(updated.out), json::parse(R"({"updated": "99.0"})"));
    EXPECT_EQ(read_file(running_), NEW_CONTENT);
    struct stat st {};
    ASSERT_EQ(::stat(running_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(kestrune::base::files::sorted_names(running_.parent_path()), std::vector<std::string>{"Kestrune.AppImage"});
}

TEST_F(SelfUpdate, ABadHashOrSignatureReplacesNothing) {
    const fs::path folder = make_release({"--version", "99.0"}, new_appimage_);
    const std::string sums = read_file(folder / "SHA256SUMS");
    const std::string signature = read_file(folder / "SHA256SUMS.minisig");
    SigningKey stranger;
    std::string wrong_hash = sums;
    char& digit = wrong_hash[wrong_hash.find("  Kestrune-x86_64.AppImage") - 1];
    digit = digit == '0' ? '1' : '0';  // still a hash, but not the file's
    struct Case {
        const char* name;
        std::string sums;
        std::string signature;  // empty: not published
        std::string error;
    };
    const Case cases[] = {
        {"a changed checksum list", wrong_hash, signature,
         "The release's checksum list is not signed with Kestrune's release key, so the update was refused."},
        {"a wrong hash, signed", wrong_hash, key_.sign(wrong_hash, "version:99.0"),
         "The download doesn't match its SHA-256 checksum, so it was thrown away. Try again later."},
        {"signed by another key", sums, stranger.sign(sums, "version:99.0"),
         "The release's checksum list is not signed with Kestrune's release key, so the update was refused."},
        {"no signature", sums, "", "The release's signature could not be fetched, so the update was refused: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "SHA256SUMS", c.sums);
        fs::remove(folder / "SHA256SUMS.minisig");
        if (!c.signature.empty()) write_file(folder / "SHA256SUMS.minisig", c.signature);
        serve(folder);
        const auto refused = update();
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "");
        // Progress lines may come first; the failure is the last line.
        const std::string last = refused.err.substr(refused.err.rfind('\n', refused.err.size() - 2) + 1);
        EXPECT_EQ(last.substr(0, 13 + c.error.size()), "kestrunectl: " + c.error) << refused.err;
        expect_old_appimage_only();
    }
}

TEST_F(SelfUpdate, NothingNewerOrNoAppImageLeavesItAlone) {
    serve(make_release({"--version", "1.0.7"}, new_appimage_));
    const auto older = update();
    ASSERT_EQ(older.exit_code, 0) << older.err;
    EXPECT_EQ(json::parse(older.out), json::parse(R"({"updated": null})"));
    expect_old_appimage_only();

    const ScopedEnv elsewhere("APPIMAGE", nullptr);
    const auto installed = update();
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(json::parse(installed.out), json::parse(R"({"updated": null, "download": "https://github.com/kestrune/kestrune/releases/latest"})"));
    expect_old_appimage_only();
}

}  // namespace test_release
