// The shared web access: TLS checks, time-outs, read ceilings, redirects, HTTPS-only requests.

#include "kestrune/base/error.h"
#include "kestrune/online/https_client.h"

#include "support/online_fixtures.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace test_https_client {

using namespace testing_support;
using kestrune::Error;
using namespace kestrune::online::https;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Opens addresses on a local server and compares the status, headers, body or error text with
// exact values. The fixture sets the trust file to the test CA for the length of a test, so
// certificate checks really run and pass. A test sets its routes first, then calls urlopen for a
// plain request or fills a Request and calls open when it needs a deadline, a cancel flag or the
// HTTPS-only rule. Errors can surface at opening or while the body is read, so many checks wrap
// both steps. The tests outside the fixture choose trust and server mode themselves.
class WebTest : public ::testing::Test {
protected:
    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
};

TEST_F(WebTest, SendsTheUserAgentAndReadsTheBody) {
    server_.set_routes(json::array({route("/hello", "hello there")}));
    Response response = urlopen(server_.url("/hello"));
    EXPECT_EQ(response.status(), 200);
    // The odd capitals show that header names are matched without regard to case; 11 is the length
    // of "hello there".
    EXPECT_EQ(response.header("CONTENT-length"), "11");
    EXPECT_EQ(response.read_all(100), "hello there");
    const auto seen = server_.requests_for("/hello");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["headers"]["User-Agent"], "Kestrune/1.0.8");
}

TEST_F(WebTest, ReadsTheBodyInPiecesOfTheAskedSize) {
    server_.set_routes(json::array({route("/data", std::string(2500, 'x'))}));
    Response response = urlopen(server_.url("/data"));
    // The 2500 bytes come as 1000, 1000 and the remaining 500. Reading again after the end is
    // allowed and does not throw, so a caller can loop until nothing comes.
    EXPECT_EQ(response.read(1000).size(), 1000u);
    EXPECT_EQ(response.read(1000).size(), 1000u);
    EXPECT_EQ(response.read(1000).size(), 500u);
    EXPECT_EQ(response.read(1000), "");
}

TEST_F(WebTest, FollowsRedirects) {
    server_.set_routes(json::array({route("/old", "", {{"status", 302}, {"headers", {{"Location", "/new"}}}}),
                                    route("/new", "moved here")}));
    // The Location is a bare path, so the client has to resolve it against the address that
    // redirected.
    EXPECT_EQ(urlopen(server_.url("/old")).read_all(100), "moved here");
}

TEST_F(WebTest, AnHttpErrorStatusIsAnError) {
    server_.set_routes(json::array({route("/gone", "<html>gone</html>", {{"status", 404}})}));
    // The error comes from urlopen itself, before anybody reads the body, and the page the server
    // sent with the 404 is not part of the text.
    EXPECT_EQ(error_of([&] { urlopen(server_.url("/gone")); }),
              "The server answered " + server_.url("/gone") + " with HTTP status 404.");
}

TEST_F(WebTest, ABodyOverTheCeilingIsAnError) {
    struct Case {
        const char* name;
        // Without a declared length the client can find the excess only by counting bytes as they
        // arrive, so the ceiling is tried both ways.
        json content_length;
    };
    const Case cases[] = {{"declared", "auto"}, {"undeclared", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.set_routes(json::array({route("/big", std::string(5000, 'b'), {{"content_length", c.content_length}})}));
        // The ceiling is inclusive: 5000 bytes fail against 4999, and the same body passes below
        // against exactly 5000.
        EXPECT_EQ(error_of([&] { urlopen(server_.url("/big")).read_all(4999); }),
                  "The answer from " + server_.url("/big") + " is larger than 4999 bytes.");
        EXPECT_EQ(urlopen(server_.url("/big")).read_all(5000).size(), 5000u);
    }
}

TEST_F(WebTest, AStalledServerTimesOut) {
    server_.set_routes(json::array({route("/slow", std::string(100, 's'), {{"stall_after", 10}, {"stall_seconds", 5}})}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { urlopen(server_.url("/slow"), 0.3).read_all(1000); }),
              "No data came from " + server_.url("/slow") + " for 0.3 seconds.");
    // The bound lies under the server's 5-second stall, so passing means the client gave up by
    // itself and did not wait for the rest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A server that sends one byte now and then never trips the idle time-out; the request's
// overall deadline ends it all the same.
TEST_F(WebTest, ATricklingServerIsGivenUpAtTheDeadline) {
    server_.set_routes(json::array({route("/drip", std::string(100, 'd'), {{"drip_seconds", 0.2}})}));
    Request request;
    request.url = server_.url("/drip");
    // The idle limit is longer than the 0.2-second gaps, which leaves the 1.5-second deadline as
    // the limit that ends the request. Sent a byte at a time, 100 bytes would need about 20
    // seconds.
    request.timeout = 1;
    request.deadline = 1.5;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { open(request).read_all(1000); }),
              "The answer from " + server_.url("/drip") + " did not arrive in full within 1.5 seconds, so it was given up.");
    const auto took = std::chrono::steady_clock::now() - start;
    // More than the 1-second idle limit, so a cut made by that limit would fail here; the 100 ms
    // below the deadline allow for timer slack.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(4));
}

TEST_F(WebTest, ACancelAbandonsTheRequest) {
    server_.set_routes(json::array({route("/slow", std::string(100, 's'), {{"stall_after", 10}, {"stall_seconds", 5}})}));
    std::atomic<bool> cancel{false};
    Request request;
    request.url = server_.url("/slow");
    request.cancel = &cancel;
    Response response = open(request);
    // The flag is raised after open has returned, so it must be noticed during the body read. The
    // request holds a pointer to it, and the flag therefore has to outlive the response.
    cancel = true;
    EXPECT_THAT(error_of([&] { response.read_all(1000); }), HasSubstr("was cancelled"));
}

TEST_F(WebTest, OnlyTheAddressIsAccepted) {
    // The last address has a good scheme but no host, so looking at the scheme alone would not be
    // enough.
    for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not an address", "https:///nohost"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(error_of([&] { urlopen(url); }), url + " is not a web address.");
    }
}

TEST(WebTls, AServerWhoseCertificateIsNotTrustedIsRefused) {
    ScopedEnv trust("SSL_CERT_FILE", test_certificates().ca.c_str());
    struct Case {
        const char* name;
        LocalServer::Mode mode;
        const char* reason;
    };
    const Case cases[] = {
        {"self-signed", LocalServer::Mode::untrusted, "certificate"},
        {"another host's certificate", LocalServer::Mode::wrong_name, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(c.mode);
        server.set_routes(json::array({route("/x", "secret")}));
        const std::string text = error_of([&] { urlopen(server.url("/x")).read_all(100); });
        EXPECT_THAT(text, HasSubstr("Could not download " + server.url("/x") + ": "));
        EXPECT_THAT(text, HasSubstr(c.reason));
        // The handshake fails before any HTTP is sent, so the server never sees the path that was
        // asked for.
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST(WebTls, WithoutTheTestCaTheTestServerIsNotTrusted) {
    // With the variable removed, the same kind of server that the fixture's tests reach is
    // refused, which shows that their success rests on the test CA.
    ScopedEnv trust("SSL_CERT_FILE", nullptr);
    LocalServer server;
    server.set_routes(json::array({route("/x", "secret")}));
    EXPECT_THAT(error_of([&] { urlopen(server.url("/x")); }), HasSubstr("certificate"));
}

TEST(WebTls, ContextTakesSslCertFileOrTheFirstUsableBundle) {
    TempDir dir;
    const fs::path not_pem = write_file(dir / "empty.crt", "nothing here\n");
    const fs::path folder = dir / "folder.crt";
    fs::create_directories(folder);
    // The order matters: a missing file, a text without a certificate and a folder are passed
    // over, then the CA wins although the server certificate after it is a certificate file too.
    const std::vector<std::string> bundles = {(dir / "missing.crt").string(), not_pem.string(), folder.string(),
                                              test_certificates().ca.string(), test_certificates().server_cert.string()};
    {
        ScopedEnv unset("SSL_CERT_FILE", nullptr);
        EXPECT_EQ(ssl_context(bundles).ca_file, test_certificates().ca.string());
        EXPECT_EQ(ssl_context({not_pem.string()}).ca_file, "");
    }
    {
        ScopedEnv empty("SSL_CERT_FILE", "");
        EXPECT_EQ(ssl_context(bundles).ca_file, test_certificates().ca.string());
    }
    {
        ScopedEnv set("SSL_CERT_FILE", "/some/where.pem");
        // A path set by the user is taken as it stands, ahead of the bundles, although the test
        // creates no such file.
        EXPECT_EQ(ssl_context(bundles).ca_file, "/some/where.pem");
    }
}

TEST(WebHttpsOnly, RefusesPlainAddressesAndRedirectsToThem) {
    ScopedEnv trust("SSL_CERT_FILE", test_certificates().ca.c_str());
    LocalServer secure;
    LocalServer plain(LocalServer::Mode::plain);
    plain.set_routes(json::array({route("/file", "from anybody")}));
    secure.set_routes(json::array({route("/jump", "", {{"status", 302}, {"headers", {{"Location", plain.url("/file")}}}})}));

    Request direct;
    direct.url = plain.url("/file");
    direct.https_only = true;
    EXPECT_EQ(error_of([&] { open(direct); }), plain.url("/file") + " is not a secure https: address, so it was not contacted.");

    Request redirected;
    redirected.url = secure.url("/jump");
    redirected.https_only = true;
    // The rule is applied again at the redirect, not just to the first address. The message names
    // the address that was asked for, not the one it led to.
    EXPECT_EQ(error_of([&] { open(redirected).read_all(100); }),
              secure.url("/jump") + " redirected to an address that is not https:, so it was not followed.");
    EXPECT_TRUE(plain.requests().empty());

    // Without the restriction the same redirect is followed.
    EXPECT_EQ(urlopen(secure.url("/jump")).read_all(100), "from anybody");
}

}  // namespace

}  // namespace test_https_client
