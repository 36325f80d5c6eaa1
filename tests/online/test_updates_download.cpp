// Release checks and self-update against a real local HTTPS server. Whatever fails, the
// folder of the AppImage must hold the old AppImage and nothing else. Every checksum list is
// signed by minisign with a key made for the test, which KESTRUNE_UPDATE_KEY makes the one
// the update trusts.

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/online/updates.h"

#include "support/online_fixtures.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace test_updates_download {

using namespace testing_support;
using kestrune::Error;
using namespace kestrune::online::updates;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr const char* OLD_CONTENT = "#!/bin/sh\necho old version\n";
// The same name is used on disk, at the end of the download address and in the checksum list,
// where the update looks it up.
const std::string NAME = "Kestrune-x86_64.AppImage";

// Gives each test an installed old AppImage, a new one to serve, a trusted signing key and an
// HTTPS server. Tests describe the server's answers with the route helpers, pass them to serve()
// when a signed list is needed, and then run the update against target_.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old file starts with mode 0700, so a later 0755 can only come from the update and
        // not from the file that was there.
        target_ = write_file(home_ / "Apps" / NAME, OLD_CONTENT);
        ::chmod(target_.c_str(), 0700);
        // 2.5 MiB, so the 1 MiB chunks report 40, 80 and then the capped 99.
        new_content_ = std::string(2621440, 'N');
        write_file(files_ / NAME, new_content_);
    }

    // The version 1.1 is newer than the running 1.0.8 and equals the one serve() signs by default;
    // the update compares all three, so changing one here means changing the others.
    Release release_at(const std::string& appimage) {
        Release release;
        release.version = "1.1";
        release.appimage = appimage;
        return release;
    }

    // The first line is no valid entry and has to be skipped by the parser, so each test using
    // this list also covers that. The digest is the caller's, which lets a test list a wrong one.
    json sums_route(const std::string& digest, const std::string& name = NAME) {
        return route("/rel/SHA256SUMS", "0123  not-a-hash\n" + digest + " *" + name + "\n");
    }

    // Serves `routes`, with a signature for version 1.1 beside every checksum list that has
    // none: the routes ending in "SHA256SUMS" or "sums.txt".
    void serve(const json& routes, const std::string& trusted_comment = "version:1.1\tfile:SHA256SUMS") {
        // Signatures are added to a copy because the loop is still walking over routes, and
        // growing an array during its own iteration would invalidate the iterators.
        json all = routes;
        for (const auto& rule : routes) {
            const std::string path = rule.value("path", "");
            if (!path.ends_with("SHA256SUMS") && !path.ends_with("sums.txt")) continue;
            // A test that brings its own ".minisig" route keeps it, which is how missing and wrong
            // signatures are served. Without this check a valid signature would be added beside
            // it.
            const bool signed_already = std::any_of(routes.begin(), routes.end(),
                                                    [&](const json& other) { return other.value("path", "") == path + ".minisig"; });
            if (!signed_already && rule.contains("body")) {
                // The signature is made over the exact bytes of the body. The trusted comment is
                // signed along with it and carries the version, so a test can change the claimed
                // version without touching the list.
                all.push_back(route(path + ".minisig", key_.sign(rule["body"].get<std::string>(), trusted_comment)));
            }
        }
        server_.set_routes(all);
    }

    json appimage_route(json extra = json::object()) {
        json rule = {{"path", "/rel/" + NAME}, {"file", (files_ / NAME).string()}};
        // Values in extra overwrite or add to the rule, for example a content_length that differs
        // from the file's real size.
        rule.update(extra);
        return rule;
    }

    // The old AppImage, untouched and alone in its folder.
    void expect_old_appimage_only() {
        EXPECT_EQ(read_file(target_), OLD_CONTENT);
        // The whole folder is compared, so a partial or temporary file left beside the AppImage
        // fails the test even when the AppImage itself is intact.
        EXPECT_THAT(kestrune::base::files::sorted_names(target_.parent_path()), ElementsAre(NAME));
    }

    // Members are built in this order and destroyed in reverse. key_ must stay above release_key_,
    // which reads its public key while being built. SSL_CERT_FILE names the test's own authority,
    // so the local server's certificate is accepted.
    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    SigningKey key_;
    ScopedEnv release_key_{"KESTRUNE_UPDATE_KEY", key_.public_key().c_str()};
    LocalServer server_;
    TempDir home_;
    TempDir files_;
    fs::path target_;
    std::string new_content_;
};

TEST_F(UpdateTest, ReleaseCheckAnswersNewerSameOrInvalid) {
    // No checksum list is involved in a check, so the routes are set directly and nothing is
    // signed.
    server_.set_routes(json::array({
        route("/rel/new/version.json", R"({"version": "1.1", "released": "2024-06-01", "notes": "Faster\n\nSafer"})"),
        route("/rel/same/version.json", R"({"version": "v1.0.8"})"),
        route("/rel/bad/version.json", R"({"version": "latest"})"),
        route("/rel/broken/version.json", R"({"version": )"),
    }));
    const auto newer = check(server_.url("/rel/new/version.json"));
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(newer->version, "1.1");
    EXPECT_EQ(newer->released, "2024-06-01");
    EXPECT_THAT(newer->notes, ElementsAre("Faster", "Safer"));
    EXPECT_EQ(newer->appimage, server_.url("/rel/new/" + NAME));

    // No newer version is an ordinary answer, nullopt, whereas an unreadable or missing release
    // file throws. Callers have to tell these two apart.
    EXPECT_EQ(check(server_.url("/rel/same/version.json")), std::nullopt);
    EXPECT_EQ(error_of([&] { check(server_.url("/rel/bad/version.json")); }), "version.json has no valid \"version\"");
    EXPECT_EQ(error_of([&] { check(server_.url("/rel/broken/version.json")); }),
              "The release file at " + server_.url("/rel/broken/version.json") + " is not valid JSON.");
    EXPECT_THAT(error_of([&] { check(server_.url("/rel/missing/version.json")); }), HasSubstr("HTTP status 404"));
}

TEST_F(UpdateTest, ReleaseFileOverItsCeilingIsRefused) {
    // The text is valid JSON with a valid version; only the 300000 spaces of padding push it over
    // 262144 bytes, so the refusal can come from nothing but the size.
    server_.set_routes(json::array({route("/rel/version.json", R"({"version": "1.1", "pad": ")" +
                                                                   std::string(300000, ' ') + "\"}")}));
    EXPECT_THAT(error_of([&] { fetch_release(server_.url("/rel/version.json")); }), HasSubstr("larger than 262144 bytes"));
}

TEST_F(UpdateTest, FullUpdateReplacesTheAppImageWithProgress) {
    serve(json::array({sums_route(kestrune::base::files::sha256_hex(new_content_)), appimage_route()}));
    std::vector<int> progress;
    const fs::path done = download_appimage(release_at(server_.url("/rel/" + NAME)), target_,
                                            [&](int percent) { progress.push_back(percent); });
    EXPECT_EQ(done, target_);
    // 1 MiB of 2.5 MiB is 40 percent and 2 MiB is 80. The full size would be 100 but is reported
    // as 99 while data arrives, so that 100 remains a separate last report.
    EXPECT_THAT(progress, ElementsAre(40, 80, 99, 100));
    EXPECT_EQ(read_file(target_), new_content_);
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    // The mask 07777 includes the set-user, set-group and sticky bits, so the comparison also
    // shows that none of them is set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_THAT(kestrune::base::files::sorted_names(target_.parent_path()), ElementsAre(NAME));
    EXPECT_EQ(server_.requests_for("/rel/SHA256SUMS")[0]["headers"]["User-Agent"], "Kestrune/1.0.8");
}

TEST_F(UpdateTest, ANewTargetGetsMode755) {
    serve(json::array({sums_route(kestrune::base::files::sha256_hex(new_content_)), appimage_route()}));
    // The target's name differs from the one in the checksum list, and the update still succeeds:
    // the entry is looked up by the last part of the download address, not by the local file name.
    const fs::path fresh = home_ / "Apps" / "Fresh.AppImage";
    download_appimage(release_at(server_.url("/rel/" + NAME)), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(UpdateTest, WithoutContentLengthProgressJumpsToTheEnd) {
    serve(json::array(
        {sums_route(kestrune::base::files::sha256_hex(new_content_)), appimage_route({{"content_length", nullptr}})}));
    std::vector<int> progress;
    download_appimage(release_at(server_.url("/rel/" + NAME)), target_, [&](int percent) { progress.push_back(percent); });
    // Without a total no percentage can be worked out, so the callback stays silent during the
    // transfer and is called once at the end.
    EXPECT_THAT(progress, ElementsAre(100));
    EXPECT_EQ(read_file(target_), new_content_);
}

TEST_F(UpdateTest, ExplicitChecksumAddressIsUsed) {
    serve(json::array({route("/other/sums.txt", kestrune::base::files::sha256_hex(new_content_) + "  " + NAME + "\n"),
                                    appimage_route()}));
    // The fourth argument replaces the list address otherwise derived from the AppImage's folder.
    // The signature is then looked for beside the given list, at sums.txt.minisig, which serve()
    // adds.
    download_appimage(release_at(server_.url("/rel/" + NAME)), target_, {}, server_.url("/other/sums.txt"));
    EXPECT_EQ(read_file(target_), new_content_);
    EXPECT_TRUE(server_.requests_for("/rel/SHA256SUMS").empty());
}

TEST_F(UpdateTest, FailuresLeaveOnlyTheOldAppImage) {
    const std::string good = kestrune::base::files::sha256_hex(new_content_);
    struct Case {
        const char* name;
        json routes;
        DownloadLimits limits;
        std::string error;  // "{appimage}" and "{sums}" stand for the addresses
        bool appimage_requested;
    };
    // The server stalls for 4 seconds against a limit of 1, so the timeout comes first and the
    // test stays short.
    DownloadLimits quick;
    quick.appimage_timeout = 1;
    DownloadLimits tiny_sums;
    // The list's first line alone has 17 bytes and a 64-digit hash follows, so 20 bytes are
    // certainly exceeded.
    tiny_sums.sums_ceiling = 20;
    // The flag in each case pins the order of work: trouble with the list stops the update before
    // the AppImage is requested, and only transfer and checksum failures come after. 64 zeros are
    // a well-formed hash that does not match. The cut-off case announces 3000000 bytes but sends
    // 2621440.
    const Case cases[] = {
        {"checksum mismatch", json::array({sums_route(std::string(64, '0')), appimage_route()}), {},
         "The download doesn't match its SHA-256 checksum, so it was thrown away. Try again later.", true},
        {"list without the file", json::array({sums_route(good, "Other.AppImage"), appimage_route()}), {},
         "SHA256SUMS doesn't list " + NAME + ", so the download can't be checked.", false},
        {"no checksum list", json::array({appimage_route()}), {}, "The server answered {sums} with HTTP status 404.", false},
        {"checksum list over its ceiling", json::array({sums_route(good), appimage_route()}), tiny_sums,
         "The answer from {sums} is larger than 20 bytes.", false},
        {"stalled download",
         json::array({sums_route(good), appimage_route({{"stall_after", 1500000}, {"stall_seconds", 4}})}), quick,
         "No data came from {appimage} for 1 second.", true},
        {"cut-off download", json::array({sums_route(good), appimage_route({{"content_length", 3000000}})}), {},
         "Could not download {appimage}: transfer closed", true},
        {"Content-Length that is not a number",
         json::array({sums_route(good), appimage_route({{"content_length", "lots"}})}), {},
         "Could not download {appimage}: ", true},
        {"missing AppImage", json::array({sums_route(good)}), {},
         "The server answered {appimage} with HTTP status 404.", true},
    };
    const std::string appimage = server_.url("/rel/" + NAME);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all cases. Without clearing, the first case's AppImage request
        // would still be recorded when the second expects none.
        server_.clear_requests();
        serve(c.routes);
        std::string expected = c.error;
        // The addresses are known only from the running server, so they are filled in here.
        // Replacing the first occurrence is enough, since each message holds at most one
        // placeholder.
        for (const auto& [word, value] : {std::pair<std::string, std::string>{"{appimage}", appimage},
                                          std::pair<std::string, std::string>{"{sums}", server_.url("/rel/SHA256SUMS")}}) {
            if (const auto at = expected.find(word); at != std::string::npos) expected.replace(at, word.size(), value);
        }
        const std::string text = error_of([&] { download_appimage(release_at(appimage), target_, {}, {}, c.limits); });
        // Only the beginning is compared, because some messages end in the transfer library's own
        // wording. If nothing is thrown, the text cannot match a non-empty expectation.
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        EXPECT_EQ(server_.requests_for("/rel/" + NAME).empty(), !c.appimage_requested);
        expect_old_appimage_only();
    }
}

// The checksum list comes from the same server as the download, so without the release
// key's signature for this very version nothing is even downloaded.
TEST_F(UpdateTest, AnUnsignedOrWronglySignedReleaseIsRefusedBeforeTheDownload) {
    const std::string good = kestrune::base::files::sha256_hex(new_content_);
    // This must stay byte for byte what sums_route() serves. Otherwise the case signed by another
    // key would also have a signature over a different list, and would no longer test the key
    // alone.
    const std::string sums = "0123  not-a-hash\n" + good + " *" + NAME + "\n";
    SigningKey stranger;
    struct Case {
        const char* name;
        json routes;
        std::string trusted_comment;
        std::string error;
    };
    // The first three cases bring their own signature route, so serve() signs nothing and their
    // trusted comment is unused; one extra newline is enough to make it another list. The other
    // four are properly signed and differ only in the comment. 1.0.7 and 1.0.8 also differ from
    // the announced 1.1, yet the message is about not being newer, so that test comes first; 2.0
    // passes it and fails on the announced version.
    const Case cases[] = {
        {"no signature", json::array({sums_route(good), appimage_route(), route("/rel/SHA256SUMS.minisig", "", {{"status", 404}})}),
         "version:1.1", "The release's signature could not be fetched, so the update was refused: The server answered"},
        {"signed by another key",
         json::array({sums_route(good), appimage_route(), route("/rel/SHA256SUMS.minisig", stranger.sign(sums, "version:1.1"))}),
         "version:1.1", "The release's checksum list is not signed with Kestrune's release key, so the update was refused."},
        {"a signature of another list",
         json::array({sums_route(good), appimage_route(), route("/rel/SHA256SUMS.minisig", key_.sign(sums + "\n", "version:1.1"))}),
         "version:1.1", "The release's checksum list is not signed with Kestrune's release key, so the update was refused."},
        {"an older release, well signed", json::array({sums_route(good), appimage_route()}), "version:1.0.7\tfile:SHA256SUMS",
         "The signed release is version 1.0.7, which is not newer than this one (1.0.8), so the update was refused."},
        {"the running version again", json::array({sums_route(good), appimage_route()}), "version:1.0.8",
         "The signed release is version 1.0.8, which is not newer than this one (1.0.8), so the update was refused."},
        {"another version than announced", json::array({sums_route(good), appimage_route()}), "version:2.0",
         "The signed release is version 2.0, not the announced 1.1, so the update was refused."},
        {"a signature that names no version", json::array({sums_route(good), appimage_route()}), "timestamp:1700000000\tfile:SHA256SUMS",
         "The release's signature does not say which version it is for, so the update was refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clear_requests();
        serve(c.routes, c.trusted_comment);
        const std::string text = error_of([&] { download_appimage(release_at(server_.url("/rel/" + NAME)), target_); });
        EXPECT_EQ(text.substr(0, c.error.size()), c.error);
        // The AppImage's route exists in every case, so an empty request list means the update
        // chose not to ask for it.
        EXPECT_TRUE(server_.requests_for("/rel/" + NAME).empty());
        expect_old_appimage_only();
    }
}

TEST_F(UpdateTest, AFailedWriteRemovesTheTemporaryFile) {
    serve(json::array({sums_route(kestrune::base::files::sha256_hex(new_content_)), appimage_route()}));
    // A file-size limit below the download's size makes the write fail part-way.
    std::string text;
    {
        // The limit is below the 2621440 bytes to be written, so an early part fits and a later
        // one fails. It lives only in this block, so the checks afterwards run without it.
        FileSizeLimit limit(1500000);
        text = error_of([&] { download_appimage(release_at(server_.url("/rel/" + NAME)), target_); });
    }
    EXPECT_THAT(text, HasSubstr("Could not write "));
    expect_old_appimage_only();
}

// The program replaces itself with what it downloads, so an address anyone on the way could
// answer is refused before any request, even when the release file names one.
TEST_F(UpdateTest, UpdatesAreOnlyFetchedOverHttps) {
    // The plain server has the list and the AppImage ready, so a mistaken request would be
    // answered and recorded; the empty request list at the end is what proves that no address on
    // it was contacted.
    LocalServer plain(LocalServer::Mode::plain);
    plain.set_routes(json::array({route("/rel/SHA256SUMS", kestrune::base::files::sha256_hex(new_content_) + "  " + NAME + "\n"),
                                  appimage_route()}));
    // Here the list's address is https and passes the first check, but its answer redirects to the
    // plain server. The protocol therefore has to be checked again for the redirect.
    server_.set_routes(json::array({
        route("/rel/version.json", R"({"version": "1.1", "appimage": ")" + plain.url("/rel/" + NAME) + "\"}"),
        route("/rel/SHA256SUMS", "", {{"status", 302}, {"headers", {{"Location", plain.url("/rel/SHA256SUMS")}}}}),
        appimage_route(),
    }));

    // A release file naming a plain address is refused as it is read; one made some other way
    // is still refused when it is downloaded.
    EXPECT_EQ(error_of([&] { fetch_release(server_.url("/rel/version.json")); }),
              "version.json names a download that is not an https address on its own server (" + plain.url("/rel/" + NAME) +
                  "), so the release is not offered.");
    Release release = release_at(plain.url("/rel/" + NAME));
    release.tarball = server_.url("/rel/kestrune.tar.gz");
    // No list address is given, so it is derived from the AppImage's plain address. The list is
    // needed first, which is why the message names SHA256SUMS and not the AppImage.
    EXPECT_EQ(error_of([&] { download_appimage(release, target_); }),
              plain.url("/rel/SHA256SUMS") + " is not a secure https: address, so the update was not downloaded.");
    // With an https list address the AppImage's own address is the one refused. Nothing is served
    // at /sums, so getting this message and not a 404 shows that the address is checked before the
    // list is fetched.
    EXPECT_EQ(error_of([&] { download_appimage(release, target_, {}, server_.url("/sums")); }),
              plain.url("/rel/" + NAME) + " is not a secure https: address, so the update was not downloaded.");
    // The reverse mix: a secure AppImage address does not make up for a plain list address given
    // by the caller.
    EXPECT_EQ(error_of([&] { download_appimage(release_at(server_.url("/rel/" + NAME)), target_, {}, plain.url("/rel/SHA256SUMS")); }),
              plain.url("/rel/SHA256SUMS") + " is not a secure https: address, so the update was not downloaded.");
    EXPECT_EQ(error_of([&] { download_appimage(release_at(server_.url("/rel/" + NAME)), target_); }),
              server_.url("/rel/SHA256SUMS") + " redirected to an address that is not https:, so it was not followed.");
    // The release file itself follows the same rule, with its own wording because no update has
    // been started yet.
    EXPECT_EQ(error_of([&] { fetch_release(plain.url("/rel/version.json")); }),
              plain.url("/rel/version.json") + " is not a secure https: address, so it was not contacted.");
    EXPECT_TRUE(plain.requests().empty());
    expect_old_appimage_only();
}

}  // namespace

}  // namespace test_updates_download
