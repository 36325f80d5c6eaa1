// Release records, version comparison, the due rule, checksum lists, the restart environment.

#include "kestrune/base/error.h"
#include "kestrune/online/updates.h"

#include "support/online_fixtures.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_updates {

using namespace testing_support;
using kestrune::Error;
using namespace kestrune::online::updates;
using ::testing::ElementsAre;

namespace {

using Json = nlohmann::ordered_json;

// Leading spaces and a lowercase "v" are skipped, then numbers are taken until the first text that
// breaks the pattern; with no leading number the result is empty, not an error.
TEST(Version, ReadsTheLeadingNumbers) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> numbers;
    };
    // A missing number ends the reading, so "3..4" gives {3} with no zero filled in. A number too
    // big for 64 bits is held at UINT64_MAX and the next part is still read.
    const Case cases[] = {
        {"1.0.8", {1, 0, 8}},     {"  v2.0", {2, 0}},      {"1.0.9-beta", {1, 0, 9}}, {"V1.0", {}},
        {"latest", {}},           {"", {}},                {"1.", {1}},               {"3..4", {3}},
        {"1.2.3.4.5", {1, 2, 3, 4, 5}},
        {"99999999999999999999999.1", {UINT64_MAX, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_tuple(c.text), c.numbers) << c.text;
    }
}

TEST(Version, ComparesNumberByNumber) {
    struct Case {
        const char* remote;
        const char* local;
        bool newer;
    };
    const Case cases[] = {
        {"1.1", "1.0.8", true},        {"v1.0.8", "1.0.8", false}, {"1.0.8.0", "1.0.8", false},
        {"1.0.9-beta", "1.0.8", true}, {"1.0.10", "1.0.9", true},  {"1.0.7", "1.0.8", false},
        {"latest", "1.0.8", false},    {"0.1", "", true},          {"2", "10", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
    }
    // With one argument the comparison is against the running program, so both lines depend on its
    // version being 1.0.8.
    EXPECT_TRUE(is_newer("1.0.9"));
    EXPECT_FALSE(is_newer("1.0.8"));
}

TEST(ReleaseRecord, FillsDefaultsAndResolvesAddresses) {
    const std::string base = "https://example.org/releases/";
    // Missing file fields get default names resolved against base, whose closing slash keeps
    // "releases" in the path.
    const Release release = Release::from_json(Json::parse(R"({"version": " v2.0 "})"), base);
    EXPECT_EQ(release.version, "v2.0");
    EXPECT_TRUE(is_newer(release.version));
    EXPECT_EQ(release.released, "");
    EXPECT_TRUE(release.notes.empty());
    EXPECT_EQ(release.appimage, "https://example.org/releases/Kestrune-x86_64.AppImage");
    EXPECT_EQ(release.tarball, "https://example.org/releases/kestrune.tar.gz");
    EXPECT_EQ(release.page, DOWNLOAD_PAGE);
}

TEST(ReleaseRecord, TakesTheGivenFields) {
    // Notes given as one string are cut at line ends and blank lines dropped. "../src" climbs out
    // of v3/ but stays on the same host, so it is accepted.
    const auto release = Release::from_json(Json::parse(R"({
        "version": 3, "released": "2024-05-01",
        "notes": "First line\n\n   \nSecond line\r\nThird",
        "appimage": "https://EXAMPLE.org/k/Kestrune.AppImage",
        "tarball": "../src/k.tar.gz", "page": "https://example.org/page"})"),
                                            "https://example.org/releases/v3/");
    EXPECT_EQ(release.version, "3");
    EXPECT_EQ(release.released, "2024-05-01");
    EXPECT_THAT(release.notes, ElementsAre("First line", "Second line", "Third"));
    EXPECT_EQ(release.appimage, "https://example.org/k/Kestrune.AppImage");  // the host as a browser reads it
    EXPECT_EQ(release.tarball, "https://example.org/releases/src/k.tar.gz");
    EXPECT_EQ(release.page, "https://example.org/page");

    const auto numbers = Release::from_json(Json::parse(R"({"version": "1.2", "notes": [1, 2.5, "three"]})"), "https://x/");
    EXPECT_THAT(numbers.notes, ElementsAre("1", "2.5", "three"));
}

// What a release file says reaches the browser, the downloader and the window: the page is
// offered only as an https address, the files only over https from the release's own server,
// and the texts without control or bidirectional characters.
TEST(ReleaseRecord, HostileFieldsAreRefused) {
    const std::string base = "https://example.org/releases/";
    for (const char* page : {"file:///etc/passwd", "javascript:alert(1)", "--help", "http://example.org/page", "https://",
                             "https://user@example.org/", "mailto:x@example.org"}) {
        const auto release = Release::from_json(Json{{"version", "2.0"}, {"page", page}}, base);
        EXPECT_EQ(release.page, kestrune::online::updates::DOWNLOAD_PAGE) << page;
    }
    // A bad file address throws instead. The port counts as part of the server, so
    // example.org:8443 is refused, and a "//" address takes https from base but brings another
    // host.
    for (const char* field : {"appimage", "tarball"}) {
        for (const char* address : {"http://example.org/releases/k", "https://other.example.net/k", "https://example.org:8443/k",
                                    "ftp://example.org/k", "//evil.example.com/k"}) {
            EXPECT_THAT(error_of([&] { Release::from_json(Json{{"version", "2.0"}, {field, address}}, base); }),
                        ::testing::StartsWith("version.json names a download that is not an https address on its own server"))
                << field << " " << address;
        }
    }
    // Characters are deleted, not replaced by a space, so "it\tnow" becomes "itnow". Removing the
    // escape character leaves its printable rest, "[31m".
    const auto texts = Release::from_json(
        Json{{"version", "\u202e2.0\u0007"}, {"released", "2024\u200f-01\u001b[31m"}, {"notes", {"Fix\u2066ed\u0085 it\tnow"}}}, base);
    EXPECT_EQ(texts.version, "2.0");
    EXPECT_EQ(texts.released, "2024-01[31m");
    EXPECT_THAT(texts.notes, ElementsAre("Fixed itnow"));
}

TEST(ReleaseRecord, WithoutAVersionNumberIsAnError) {
    // The last two texts are valid JSON but not objects; they must give the same message, not an
    // exception from the JSON library.
    for (const char* text : {R"({"version": "latest"})", R"({"version": ""})", R"({"notes": []})", R"(["1.0"])", "null"}) {
        EXPECT_EQ(error_of([&] { Release::from_json(Json::parse(text), "https://x/"); }),
                  "version.json has no valid \"version\"")
            << text;
    }
}

// The text of a downloaded version.json: refused with a sentence when it is not JSON, holds no
// version, or names an address that does not resolve (a host name longer than DNS allows).
TEST(ReleaseRecord, ParsedFromTheDownloadedText) {
    const std::string url = "https://example.org/kestrune/releases/version.json";
    const Release release = parse_release(R"({"version": "1.4.2", "appimage": "K.AppImage"})", url);
    EXPECT_EQ(release.version, "1.4.2");
    EXPECT_EQ(release.appimage, "https://example.org/kestrune/releases/K.AppImage");
    // One host label of 80 characters exceeds the 63 that DNS allows, in an address that is
    // otherwise well-formed https.
    const std::string long_host = "https://" + std::string(80, 'p') + ".org/k.tar.gz";
    const struct {
        std::string text;
        std::string error;
    } refused[] = {
        {"{\"version\": ", "The release file at " + url + " is not valid JSON."},
        {R"({"version": "latest"})", "version.json has no valid \"version\""},
        {R"({"version": "1.0", "tarball": ")" + long_host + R"("})", "version.json has an unusable download address"},
        {R"({"version": "1.0", "appimage": ")" + long_host + R"("})", "version.json has an unusable download address"},
    };
    for (const auto& c : refused) EXPECT_EQ(error_of([&] { parse_release(c.text, url); }), c.error) << c.text;
}

TEST(Due, FollowsTheSettingsAndTheEnvironment) {
    // The variable is taken out first, so a value set on the machine cannot decide the cases.
    ScopedEnv no_opt_out("KESTRUNE_NO_UPDATE_CHECK", nullptr);
    const double now = 1'700'000'000;
    struct Case {
        const char* settings;
        bool due;
    };
    // A check is due once 86400 seconds have passed, boundary included: 1700000000 - 86400 =
    // 1699913600 is due, half a second later is not. An empty or null time counts as no earlier
    // check.
    const Case cases[] = {
        {R"({})", true},
        {R"({"update_checks": true})", true},
        {R"({"update_checks": false})", false},
        {R"({"update_last_check": 1699990000})", false},
        {R"({"update_last_check": 1699913600})", true},  // exactly one day earlier
        {R"({"update_last_check": 1699913600.5})", false},
        {R"({"update_last_check": ""})", true},
        {R"({"update_last_check": null})", true},
        {R"({"update_checks": false, "update_last_check": 0})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(due(Json::parse(c.settings), now), c.due) << c.settings;
    }
    // The variable is set twice in one scope and the later value decides: "1" blocks a check that
    // would be due, an empty value counts as not set.
    ScopedEnv opt_out("KESTRUNE_NO_UPDATE_CHECK", "1");
    EXPECT_FALSE(due(Json::object(), now));
    ScopedEnv empty("KESTRUNE_NO_UPDATE_CHECK", "");
    EXPECT_TRUE(due(Json::object(), now));
}

// The window asks with the typed preferences; the rule is the same.
TEST(Due, FollowsTheTypedPreferences) {
    ScopedEnv no_opt_out("KESTRUNE_NO_UPDATE_CHECK", nullptr);
    const double now = 1'700'000'000;
    struct Case {
        bool checks_on;
        std::optional<double> last;
        bool due;
    };
    // The last case is long overdue, which shows that the switch wins over the age.
    const Case cases[] = {
        {true, std::nullopt, true},   {false, std::nullopt, false}, {true, 1699990000, false},
        {true, 1699913600, true},     {true, 1699913600.5, false},  {false, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(due(c.checks_on, c.last, now), c.due) << c.checks_on << " " << c.last.value_or(-1);
    }
    ScopedEnv opt_out("KESTRUNE_NO_UPDATE_CHECK", "1");
    EXPECT_FALSE(due(true, std::nullopt, now));
}

TEST(Sums, ReadsSha256sumOutput) {
    const std::string a(64, 'a'), upper(64, 'B'), c(64, 'c');
    // A line needs 64 hex digits, then two spaces or a space and "*". The short hash, the one made
    // of g and the one without a separator are skipped without an error. Uppercase digits come
    // back lowercase, and the \r does not become part of the name.
    const std::string text = a + "  Kestrune-x86_64.AppImage\n" + upper + " *kestrune.tar.gz\r\n" + "short  x\n" +
                             std::string(64, 'g') + "  bad-hex\n" + c + "no-space\n" + c + "  Kestrune-x86_64.AppImage\n";
    const auto sums = parse_sums(text);
    EXPECT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums.at("Kestrune-x86_64.AppImage"), c);  // the later line wins
    EXPECT_EQ(sums.at("kestrune.tar.gz"), std::string(64, 'b'));
}

TEST(RunningAppImage, IsTheFileNamedByAppimage) {
    TempDir dir;
    const fs::path file = write_file(dir / "Kestrune.AppImage", "x");
    {
        // Each block ends its variable's life before the next one starts. A path that exists but
        // is a folder does not count as a running AppImage.
        ScopedEnv set("APPIMAGE", file.c_str());
        EXPECT_EQ(running_appimage(), file);
        EXPECT_TRUE(can_replace(file));
    }
    {
        ScopedEnv folder("APPIMAGE", dir.path().c_str());
        EXPECT_EQ(running_appimage(), std::nullopt);
    }
    {
        ScopedEnv unset("APPIMAGE", nullptr);
        EXPECT_EQ(running_appimage(), std::nullopt);
    }
    EXPECT_FALSE(can_replace(dir / "missing.AppImage"));
}

TEST(RestartEnv, DropsWhatPointsIntoTheAppImage) {
    // A variable goes when its value mentions the APPDIR folder anywhere, so PATH is dropped
    // whole, /usr/bin included. APPIMAGE, ARGV0 and OWD go by name. LD_LIBRARY_PATH_ORIG is put
    // back as LD_LIBRARY_PATH, even when empty.
    const Environment inside = {
        {"APPIMAGE", "/home/u/Kestrune.AppImage"},
        {"APPDIR", "/tmp/.mount_KestrXYZ"},
        {"ARGV0", "./Kestrune.AppImage"},
        {"OWD", "/home/u"},
        {"QT_PLUGIN_PATH", "/tmp/.mount_KestrXYZ/usr/plugins"},
        {"PATH", "/usr/bin:/tmp/.mount_KestrXYZ/usr/bin"},
        {"LD_LIBRARY_PATH", "/tmp/.mount_KestrXYZ/usr/lib"},
        {"LD_LIBRARY_PATH_ORIG", ""},
        {"HOME", "/home/u"},
    };
    const Environment expected = {{"HOME", "/home/u"}, {"LD_LIBRARY_PATH", ""}};
    EXPECT_EQ(restart_env(inside), expected);

    // An empty APPDIR must not be searched for: empty text is found in every value and would
    // remove HOME and PATH too.
    const Environment outside = {{"HOME", "/home/u"}, {"APPDIR", ""}, {"OWD", "/x"}, {"PATH", "/usr/bin"}};
    EXPECT_EQ(restart_env(outside), (Environment{{"HOME", "/home/u"}, {"PATH", "/usr/bin"}}));

    ScopedEnv marker("KESTRUNE_RESTART_TEST", "kept");
    EXPECT_EQ(restart_env().at("KESTRUNE_RESTART_TEST"), "kept");
}

}  // namespace

}  // namespace test_updates
