// Release lists and installing Proton builds against a real local HTTPS server, with small
// archives made in the test. Whatever fails, the launcher's tool folder must be left exactly
// as it was: no build, no temporary file, no temporary folder.

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/online/proton_install.h"
#include "kestrune/online/proton_releases.h"

#include "support/archive_fixtures.h"
#include "support/online_fixtures.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>

#include <sys/stat.h>

namespace test_proton_install {

using namespace testing_support;
using kestrune::Error;
using kestrune::online::proton_releases::Release;
using kestrune::online::proton_releases::Vendor;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Kind = ArchiveMember::Kind;

namespace install = kestrune::online::proton_install;
namespace releases = kestrune::online::proton_releases;

namespace {

// Packs small builds, serves them with a checksum and installs them, then looks at what the tool
// folder holds. serve_build writes the archive, sets the routes and returns the Release that
// install::install is given, together with the short limits from quick(). Refusals are mostly told
// apart by a fragment of the error text, so an install that fails for another reason does not
// pass. Later tests feed text to the checksum and release-list parsers, and the last one loads the
// lists online and then from the kept copy.
const std::string GE = "GE-Proton9-20";

// Shapes one asset with the keys GitHub's release API uses, so the lists further down need to give
// just a name, an address and, if wanted, a size.
json asset(const std::string& name, const std::string& url, std::uint64_t size = 0) {
    return {{"name", name}, {"browser_download_url", url}, {"size", size}};
}

class ProtonInstallTest : public ::testing::Test {
protected:
    // Serves `members` as GE-Proton9-20.tar.gz with its .sha512sum (the true digest unless
    // `digest` says otherwise) and returns the release that points at them.
    Release serve_build(const std::vector<ArchiveMember>& members, std::string digest = {}, json extra = json::object()) {
        // The path and the addresses depend on GE alone, so a second call in one test takes the
        // place of the first archive, and a Release returned earlier then carries the size of a
        // file that is no longer served.
        const fs::path archive = files_ / (GE + ".tar.gz");
        write_archive(archive, members);
        // The digest can be taken only after the archive is written, because it covers the
        // compressed bytes as they go over the wire.
        if (digest.empty()) digest = sha512_file(archive);
        json archive_rule = {{"path", "/dl/" + GE + ".tar.gz"}, {"file", archive.string()}};
        // The extra keys go into the archive's rule and not the checksum's, so a stall or a drip
        // slows the archive while the checksum file still answers at once.
        archive_rule.update(extra);
        server_.set_routes(json::array({archive_rule, route("/dl/" + GE + ".sha512sum", digest + "  " + GE + ".tar.gz\n")}));
        Release release;
        release.tag = GE;
        release.name = GE;
        release.vendor = Vendor::ge;
        // The real size is given here, while tests that build a Release by hand leave it 0; an
        // install works with either.
        release.archive = {GE + ".tar.gz", server_.url("/dl/" + GE + ".tar.gz"), fs::file_size(archive)};
        release.checksum = {GE + ".sha512sum", server_.url("/dl/" + GE + ".sha512sum"), 0};
        return release;
    }

    // Shortens the network time-out so that a hanging test ends within seconds, and leaves the
    // other limits at their defaults. Tests that need a tighter limit change their own copy.
    install::Limits quick() {
        install::Limits limits;
        limits.timeout = 5;
        return limits;
    }

    // The tool folder as it was before the install: empty.
    void expect_nothing_left() { EXPECT_THAT(kestrune::base::files::sorted_names(tools_), IsEmpty()); }

    ScopedEnv trust_{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    LocalServer server_;
    TempDir files_;
    TempDir home_;
    // Members are initialised in the order they are declared, so home_ has to stay above this
    // line. The folder is not created here; the first install has to do that.
    fs::path tools_ = home_ / "compatibilitytools.d";
};

TEST_F(ProtonInstallTest, InstallsAVerifiedBuildInOneFolderWithItsLinks) {
    auto members = proton_build_members(GE);
    for (auto& member : members) {  // as "tar -C folder ." writes them
        member.name = "./" + member.name;
        // A hard link names another member of the archive, so its target needs the same prefix as
        // the names. A symlink's target is read from where the link lies and stays as it is.
        if (member.kind == Kind::hardlink) member.target = "./" + member.target;
    }
    // tar also writes an entry for the folder itself, ahead of the rest. It must not be taken for
    // a second top folder next to the build's own.
    members.insert(members.begin(), {"./", Kind::folder, "", "", 0755});
    // A link that steps out to the tool folder and back in, and the drive links of the prefix
    // Proton ships: Wine maps z: to the root of the file system.
    members.push_back({GE + "/files/back", Kind::symlink, "", "../../" + GE + "/version"});
    members.push_back({GE + "/files/share/default_pfx/dosdevices/c:", Kind::symlink, "", "../drive_c"});
    // The same target is refused for files/root in the hostile cases below, so what allows it here
    // is the link's place among the drive links and not the target itself.
    members.push_back({GE + "/files/share/default_pfx/dosdevices/z:", Kind::symlink, "", "/"});
    const Release release = serve_build(members);
    std::vector<install::Progress> seen;
    const fs::path path = install::install(release, tools_, [&](const install::Progress& p) { seen.push_back(p); }, nullptr, quick());

    EXPECT_EQ(path, tools_ / GE);
    // One name in the folder also means that the download and the unpacking folder were cleared
    // away after a success.
    EXPECT_THAT(kestrune::base::files::sorted_names(tools_), ElementsAre(GE));
    EXPECT_THAT(read_file(path / "proton"), HasSubstr("proton"));
    struct stat st {};
    ASSERT_EQ(::stat((path / "proton").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries. The execute bits must survive
    // unpacking, or the script could not be started.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(fs::read_symlink(path / "files/lib/libfake.so"), "libfake.so.1");
    EXPECT_EQ(read_file(path / "files/lib/libsame.so"), std::string(4096, 'L'));
    // read_symlink gives the link's own text, so this shows that the target was kept word for
    // word; following the link would hide a rewritten one.
    EXPECT_EQ(fs::read_symlink(path / "files/back"), "../../" + GE + "/version");
    EXPECT_EQ(fs::read_symlink(path / "files/share/default_pfx/dosdevices/z:"), "/");
    ASSERT_FALSE(seen.empty());
    // Only the first and last stages are fixed here, so the stages between them can change without
    // touching this test.
    EXPECT_EQ(seen.front().stage, "downloading");
    EXPECT_EQ(seen.back().stage, "done");
    EXPECT_EQ(seen.back().percent, 100);
}

TEST_F(ProtonInstallTest, EveryCompressionThatIsPublishedUnpacks) {
    // Gzip is left out because serve_build uses it in the other tests.
    for (const Compression compression : {Compression::xz, Compression::zstd}) {
        const std::string name = compression == Compression::xz ? "proton-cachyos-9.0-x86_64" : "GE-Proton10-1";
        const std::string file = name + (compression == Compression::xz ? ".tar.xz" : ".tar.zst");
        write_archive(files_ / file, proton_build_members(name), compression);
        server_.set_routes(json::array({route_bytes("/dl/" + file, read_file(files_ / file)),
                                        route("/dl/" + name + ".sha512sum", sha512_file(files_ / file) + "  " + file + "\n")}));
        // Both builds are given the same vendor, also the one with a GE name, so the folder
        // expected below follows from the build's name and not from its vendor.
        Release release{name, name, Vendor::cachy, "", {file, server_.url("/dl/" + file), 0}, {name + ".sha512sum", server_.url("/dl/" + name + ".sha512sum"), 0}};
        EXPECT_EQ(install::install(release, tools_, {}, nullptr, quick()), tools_ / name) << file;
    }
    // The second install leaves the first in place. Capital letters sort before small ones, hence
    // GE first.
    EXPECT_THAT(kestrune::base::files::sorted_names(tools_), ElementsAre("GE-Proton10-1", "proton-cachyos-9.0-x86_64"));
}

TEST_F(ProtonInstallTest, AChecksumMismatchLeavesNothing) {
    // 128 hexadecimal digits are the length of a SHA-512 digest, so the line is read as a valid
    // checksum and the failure comes from the comparison.
    const Release release = serve_build(proton_build_members(GE), std::string(128, 'a'));
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, quick()); },
                testing::ThrowsMessage<Error>(HasSubstr("doesn't match its published checksum")));
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, HostileMembersAreRefusedAndLeaveNothing) {
    struct Case {
        const char* what;
        ArchiveMember member;
        const char* message;
    };
    // Link targets count from the folder the link lies in. From files/, "../../../.ssh" climbs to
    // the build, the tool folder and then its parent, while "../../GE-Proton9-19/proton" reaches
    // the tool folder and enters another build. From the build's top, a plain ".." is already the
    // tool folder. The link in the success test takes the same two steps up but comes back into
    // its own build, which is why it is allowed.
    const Case cases[] = {
        {"absolute path", {"/tmp/evil", Kind::file, "x"}, "absolute path"},
        {"dot-dot", {GE + "/../../evil", Kind::file, "x"}, "\"..\""},
        {"dot-dot inside", {GE + "/files/../../evil", Kind::file, "x"}, "\"..\""},
        {"absolute link", {GE + "/files/out", Kind::symlink, "", "/etc/passwd"}, "points outside"},
        {"link out by dot-dot", {GE + "/files/out", Kind::symlink, "", "../../../.ssh"}, "points outside"},
        {"link to the tool folder", {GE + "/up", Kind::symlink, "", ".."}, "points outside"},
        {"link into a neighbour", {GE + "/files/next", Kind::symlink, "", "../../GE-Proton9-19/proton"}, "points outside"},
        {"root link not a drive", {GE + "/files/root", Kind::symlink, "", "/"}, "points outside"},
        {"hard link out", {GE + "/files/hard", Kind::hardlink, "", "/etc/passwd"}, "absolute path"},
        {"device file", {GE + "/files/null", Kind::char_device}, "device file"},
        {"pipe", {GE + "/files/pipe", Kind::fifo}, "device file"},
        {"second top folder", {"Other/file", Kind::file, "x"}, "outside the build's one folder"},
        {"written through a link", {GE + "/self/escape", Kind::file, "x"}, "inside a link"},
    };
    for (const auto& c : cases) {
        auto members = proton_build_members(GE);
        // Every case carries this harmless link, and it goes in before the case's own member, so
        // it already exists when "self/escape" asks to be written through it. That file would land
        // in files/, still inside the build, and is refused all the same.
        members.push_back({GE + "/self", Kind::symlink, "", "files"});
        members.push_back(c.member);
        const Release release = serve_build(members);
        EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, quick()); },
                    testing::ThrowsMessage<Error>(HasSubstr(c.message)))
            << c.what;
        // The check belongs inside the loop, because the cases share one tool folder and a
        // leftover would otherwise be blamed on a later case.
        expect_nothing_left();
        // Seen from the tool folder, GE-Proton9-20/../../evil is this path, one level above it.
        EXPECT_FALSE(fs::exists(home_ / "evil")) << c.what;
    }
}

// A stream that ends early, which libarchive reports without words of its own.
TEST_F(ProtonInstallTest, ADamagedArchiveIsRefused) {
    const std::string whole = QByteArray::fromBase64(
        "H4sIAAHkOGsC/+3TQQrCMBBA0TlKL9B2EpsUDyDdegUXLgQxUFPp8R3cWVcuEhD/IzDZBfKZ6dAe55TTbd967aUINWMIr2m28/PuVP0oTZAKlns+"
        "zfa8/KfprX9acqH+cRi+6O920fr7ruvtrPSv1d9++/y4XKsAAAAAAAAA4Jc9AZ/Ag+wAKAAA").toStdString();
    const fs::path archive = files_ / (GE + ".tar.gz");
    write_file(archive, whole);
    // The checksum is computed from the damaged bytes themselves, so it matches, and the refusal
    // has to come from unpacking.
    server_.set_routes(json::array({route_bytes("/dl/" + GE + ".tar.gz", whole),
                                    route("/dl/" + GE + ".sha512sum", sha512_file(archive) + "  " + GE + ".tar.gz\n")}));
    Release release{GE, GE, Vendor::ge, "", {GE + ".tar.gz", server_.url("/dl/" + GE + ".tar.gz"), 0},
                    {GE + ".sha512sum", server_.url("/dl/" + GE + ".sha512sum"), 0}};
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, quick()); },
                testing::ThrowsMessage<Error>(HasSubstr("it ends early or is not in a known format")));
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, ABuildLargerThanTheCapIsRefused) {
    auto members = proton_build_members(GE);
    // A run of one repeated byte compresses to very little, so the archive stays small. The cap of
    // 200000 therefore has to count unpacked bytes: the 300000 of this file alone exceed it.
    members.push_back({GE + "/files/big", Kind::file, std::string(300000, 'B')});
    const Release release = serve_build(members);
    install::Limits limits = quick();
    limits.unpack.max_total = 200000;
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, limits); },
                testing::ThrowsMessage<Error>(HasSubstr("larger than the size allowed")));
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, AnArchiveWithoutAProtonScriptIsNoBuild) {
    auto members = proton_build_members(GE);
    // Only the script is taken out. The archive remains valid and matches its checksum, so nothing
    // but a look at the contents can refuse it.
    std::erase_if(members, [](const ArchiveMember& m) { return m.name.ends_with("/proton"); });
    const Release release = serve_build(members);
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, quick()); },
                testing::ThrowsMessage<Error>(HasSubstr("holds no Proton build")));
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, AFullDiskIsFoundBeforeTheDownloadOrWhileWriting) {
    const Release release = serve_build(proton_build_members(GE));
    install::Limits limits = quick();
    // The limits carry the function that reports free space, which lets a test claim 1000 bytes
    // without filling a disk.
    limits.free_space = [](const fs::path&) { return std::optional<std::uint64_t>(1000); };
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, limits); },
                testing::ThrowsMessage<Error>(HasSubstr("isn't enough free space")));
    expect_nothing_left();
    // The archive was requested once even so: the refusal comes after that request has gone out,
    // and the install does not try again.
    EXPECT_THAT(server_.requests_for("/dl/" + GE + ".tar.gz"), testing::SizeIs(1));

    // The disk fills up after the check (another program writes meanwhile): the write fails.
    auto members = proton_build_members(GE);
    members.push_back({GE + "/files/big", Kind::file, std::string(600000, 'B')});
    const Release big = serve_build(members);
    {
        // The limit covers just the install and ends with this block, before the folder is
        // inspected. Only the type of the error is checked, so the wording for a failed write is
        // left open.
        FileSizeLimit full(4096);
        EXPECT_THROW(install::install(big, tools_, {}, nullptr, quick()), Error);
    }
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, CancelMidDownloadLeavesNothing) {
    // Random bytes do not compress, so the archive stays a few megabytes on the wire.
    std::string noise(3 << 20, '\0');
    // A fixed seed gives the same bytes on every run, and unsigned overflow simply wraps. The top
    // 8 bits are taken because the low ones hardly vary: with an odd factor and an odd addend, the
    // lowest bit just flips at each step.
    std::uint32_t state = 12345;
    for (auto& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    auto members = proton_build_members(GE);
    members.push_back({GE + "/files/noise", Kind::file, noise});
    const Release release = serve_build(members);
    std::atomic<bool> cancel{false};
    install::Limits limits = quick();
    // The noise alone is 3145728 bytes, or 48 chunks of this size, so the second report comes long
    // before the download is complete.
    limits.chunk_size = 65536;
    int reports = 0;
    const auto progress = [&](const install::Progress& p) {
        // Reports made before any byte has arrived are not counted, since the right side is
        // evaluated only when received is above 0. The cancel therefore falls in the middle of the
        // transfer and not before it.
        if (p.received > 0 && ++reports == 2) cancel = true;
    };
    EXPECT_THAT([&] { install::install(release, tools_, progress, &cancel, limits); },
                testing::ThrowsMessage<Error>(HasSubstr("cancelled")));
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, AServerThatStallsRunsIntoTheDeadline) {
    const Release release = serve_build(proton_build_members(GE), {}, {{"stall_after", 100}, {"stall_seconds", 6}});
    install::Limits limits = quick();
    // Well under the server's 6-second pause. The 5 seconds from quick() would still end before
    // the pause does, but would make the test slower.
    limits.timeout = 1;
    EXPECT_THROW(install::install(release, tools_, {}, nullptr, limits), Error);
    expect_nothing_left();
}

// A server that sends a little now and then never stalls long enough for the idle time-out,
// so the download's own deadline ends it, and nothing is left behind.
TEST_F(ProtonInstallTest, AServerThatTricklesRunsIntoTheWholeDownloadsDeadline) {
    const Release release = serve_build(proton_build_members(GE), {}, {{"drip_seconds", 0.2}});
    install::Limits limits = quick();
    // The 5-second time-out from quick() stays in force and is never reached with gaps of 0.2
    // seconds, so this is the limit that ends the download.
    limits.archive_deadline = 1;
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, limits); },
                testing::ThrowsMessage<Error>(HasSubstr("did not arrive in full within 1 second")));
    expect_nothing_left();
}

TEST_F(ProtonInstallTest, RefusesPlainHttpAndASecondCopy) {
    Release release = serve_build(proton_build_members(GE));
    Release plain = release;
    // The error speaks of the scheme and not of a failed connection, so the address is judged
    // before it is used.
    plain.archive.url = "http://127.0.0.1:1/dl/x.tar.gz";
    EXPECT_THAT([&] { install::install(plain, tools_, {}, nullptr, quick()); },
                testing::ThrowsMessage<Error>(HasSubstr("not a secure https: address")));
    install::install(release, tools_, {}, nullptr, quick());
    // The second attempt must fail without harming the first: the build is still listed
    // afterwards, with no temporary name beside it.
    EXPECT_THAT([&] { install::install(release, tools_, {}, nullptr, quick()); },
                testing::ThrowsMessage<Error>(HasSubstr("already")));
    EXPECT_THAT(kestrune::base::files::sorted_names(tools_), ElementsAre(GE));
}

TEST_F(ProtonInstallTest, LeftOversOfAKilledInstallGoOnceADayOld) {
    const fs::path old_folder = tools_ / ".GE-Proton9-19.unpack-AbC123";
    write_file(old_folder / "GE-Proton9-19" / "proton", "x");
    // A recent leftover may belong to an install that is still running in another process, so it
    // has to stay.
    const fs::path fresh_file = write_file(tools_ / ".GE-Proton9-18.download-XyZ789", "partial");
    const fs::path other = write_file(tools_ / ".hidden-by-someone", "theirs");
    // The time is set after the file inside was written, because adding an entry to a folder
    // renews its time. 30 hours puts it safely past the one-day limit.
    fs::last_write_time(old_folder, fs::file_time_type::clock::now() - std::chrono::hours(30));
    // No separate clean-up call exists in this test: installing one build also clears old
    // leftovers of another, here 9-19 while 9-20 is installed.
    install::install(serve_build(proton_build_members(GE)), tools_, {}, nullptr, quick());
    EXPECT_FALSE(fs::exists(old_folder));
    EXPECT_TRUE(fs::exists(fresh_file));
    EXPECT_TRUE(fs::exists(other));
}

TEST(ProtonChecksums, ReadsTheLineForTheFileOrTheOnlyLine) {
    const std::string a(128, 'A'), b(128, 'b'), c(64, 'c');
    // Digits in capitals come back in small letters, so the result can be compared directly with a
    // computed digest.
    EXPECT_EQ(install::checksum_for(a + "  GE-Proton9-20.tar.gz\n", "GE-Proton9-20.tar.gz"), std::string(128, 'a'));
    // The first line uses the "*" mark that sha512sum puts before names read in binary mode, and a
    // path. The name decides, so the second line is returned.
    EXPECT_EQ(install::checksum_for(a + " *./out/x.tar.xz\n" + b + "  y.tar.xz\n", "y.tar.xz"), b);
    // A lone digest without a name is accepted for whatever file was asked about. Its 64 digits
    // are the length of SHA-256, so both lengths are understood.
    EXPECT_EQ(install::checksum_for(c + "\n", "z.tar.gz"), c);
    // With several named lines and none for this file there is no answer, as picking one would
    // check the archive against another file's digest.
    EXPECT_EQ(install::checksum_for(a + "  x.tar.gz\n" + b + "  y.tar.gz\n", "z.tar.gz"), std::nullopt);
    EXPECT_EQ(install::checksum_for("not a sum\n", "z.tar.gz"), std::nullopt);
}

// A release list shaped as GitHub answers it, with the assets both vendors publish.
std::string release_list(const LocalServer& server) {
    const auto url = [&](const std::string& name) { return server.url("/dl/" + name); };
    // The draft has an archive and a checksum, so its flag alone must drop it. The last release
    // has no draft key at all and is still accepted, so a missing key counts as published.
    json ge = json::array({
        {{"tag_name", "GE-Proton9-21"}, {"published_at", "2024-12-20T10:00:00Z"}, {"draft", false},
         {"assets", json::array({asset("GE-Proton9-21.sha512sum", url("GE-Proton9-21.sha512sum")),
                                 asset("GE-Proton9-21.tar.gz", url("GE-Proton9-21.tar.gz"), 450000000)})}},
        {{"tag_name", "GE-Proton9-22-rc"}, {"published_at", "2024-12-30T10:00:00Z"}, {"draft", true},
         {"assets", json::array({asset("GE-Proton9-22.sha512sum", url("a")), asset("GE-Proton9-22.tar.gz", url("b"))})}},
        {{"tag_name", "GE-Proton9-20"}, {"published_at", "2024-11-20T10:00:00Z"},
         {"assets", json::array({asset("GE-Proton9-20.tar.gz", url("GE-Proton9-20.tar.gz"))})}},  // no checksum
        {{"tag_name", "GE-Proton9-19"}, {"published_at", "2024-11-01T10:00:00Z"},
         {"assets", json::array({asset("../evil.tar.gz", url("evil")), asset("GE-Proton9-19.tar.gz", url("GE-Proton9-19.tar.gz")),
                                 asset("GE-Proton9-19.sha256sum", url("GE-Proton9-19.sha256sum"))})}},
    });
    return ge.dump();
}

// One release with two archives, each with its own checksum. The name ending in x86_64 is also the
// start of the one ending in x86_64_v3, so a loose match by prefix could pair an archive with the
// wrong checksum.
std::string cachy_list(const LocalServer& server) {
    const auto url = [&](const std::string& name) { return server.url("/dl/" + name); };
    const std::string base = "proton-cachyos-9.0-20241218-slr";
    return json::array({{{"tag_name", "cachyos-9.0-20241218-slr"},
                         {"published_at", "2024-12-18T10:00:00Z"},
                         {"assets", json::array({asset(base + "-x86_64.sha512sum", url(base + "-x86_64.sha512sum")),
                                                 asset(base + "-x86_64.tar.xz", url(base + "-x86_64.tar.xz"), 300),
                                                 asset(base + "-x86_64_v3.sha512sum", url(base + "-x86_64_v3.sha512sum")),
                                                 asset(base + "-x86_64_v3.tar.xz", url(base + "-x86_64_v3.tar.xz"), 310)})}}})
        .dump();
}

TEST_F(ProtonInstallTest, ReleaseListsPickTheArchiveForThisMachineAndItsChecksum) {
    const auto ge = releases::parse_releases(release_list(server_), Vendor::ge, false);
    ASSERT_EQ(ge.size(), 2u);  // the draft and the one without a checksum are left out
    EXPECT_EQ(ge[0].name, "GE-Proton9-21");
    EXPECT_EQ(ge[0].archive.size, 450000000u);
    EXPECT_EQ(ge[0].checksum.name, "GE-Proton9-21.sha512sum");
    EXPECT_EQ(ge[1].archive.name, "GE-Proton9-19.tar.gz");  // the unsafe asset name is skipped
    EXPECT_EQ(ge[1].checksum.name, "GE-Proton9-19.sha256sum");

    const auto generic = releases::parse_releases(cachy_list(server_), Vendor::cachy, false);
    const auto level3 = releases::parse_releases(cachy_list(server_), Vendor::cachy, true);
    ASSERT_EQ(generic.size(), 1u);
    ASSERT_EQ(level3.size(), 1u);
    // The name is the archive's file name without .tar.xz and not the tag, which is the same for
    // both archives and could not tell them apart.
    EXPECT_EQ(generic[0].name, "proton-cachyos-9.0-20241218-slr-x86_64");
    EXPECT_EQ(generic[0].checksum.name, "proton-cachyos-9.0-20241218-slr-x86_64.sha512sum");
    EXPECT_EQ(level3[0].name, "proton-cachyos-9.0-20241218-slr-x86_64_v3");
    EXPECT_EQ(level3[0].checksum.name, "proton-cachyos-9.0-20241218-slr-x86_64_v3.sha512sum");

    EXPECT_TRUE(releases::has_avx2("processor : 0\nflags\t\t: fpu sse4_2 avx avx2 bmi2\n"));
    // "avx" alone must not count as "avx2", so the flag has to match as a whole. The x86-64-v3
    // level needs AVX2.
    EXPECT_FALSE(releases::has_avx2("processor : 0\nflags\t\t: fpu sse4_2 avx\n"));
    // A refusal from GitHub is an object and not a list. It has to raise an error, or it would
    // look like a vendor without any releases.
    EXPECT_THROW(releases::parse_releases("{\"message\": \"rate limited\"}", Vendor::ge, false), Error);
}

TEST_F(ProtonInstallTest, TheListIsKeptAndShownOfflineWithItsAge) {
    server_.set_routes(json::array({route("/api/repos/GloriousEggroll/proton-ge-custom/releases", release_list(server_)),
                                    route("/api/repos/CachyOS/proton-cachyos/releases", cachy_list(server_))}));
    const fs::path cache = home_ / "data" / "proton_releases.json";
    const auto online = releases::load_releases(cache, server_.url("/api"), true, 5, false);
    EXPECT_FALSE(online.from_cache);
    // Two GE releases pass the filter and one comes from CachyOS. By date they run 20 December, 18
    // December and 1 November, which puts the CachyOS one in the middle.
    ASSERT_EQ(online.releases.size(), 3u);
    // Newest first across both vendors.
    EXPECT_EQ(online.releases[0].name, "GE-Proton9-21");
    EXPECT_EQ(online.releases[1].vendor, Vendor::cachy);
    const auto request = server_.requests_for("/api/repos/CachyOS/proton-cachyos/releases");
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request.back()["headers"].value("Accept", ""), "application/vnd.github+json");

    // One vendor now answers 503 and the other is given no route, so neither list can be fetched.
    server_.set_routes(json::array({route("/api/repos/GloriousEggroll/proton-ge-custom/releases", "down", {{"status", 503}})}));
    const auto offline = releases::load_releases(cache, server_.url("/api"), true, 5, false);
    EXPECT_TRUE(offline.from_cache);
    EXPECT_FALSE(offline.error.empty());
    ASSERT_TRUE(offline.fetched_at.has_value());
    // Equal as a whole, so names, addresses, sizes and checksums all survive being written to the
    // cache file and read back.
    EXPECT_EQ(offline.releases, online.releases);

    // Ages are in seconds: 3 * 3600 gives 3 hours, and exactly 86400 already counts as a day, in
    // the singular, and not as 24 hours.
    EXPECT_EQ(releases::age_text(30), "just now");
    EXPECT_EQ(releases::age_text(3 * 3600), "3 hours ago");
    EXPECT_EQ(releases::age_text(86400), "1 day ago");
    // A cache file that does not exist gives an empty list and no exception.
    EXPECT_THAT(releases::load_releases(home_ / "none.json", server_.url("/api"), false).releases, IsEmpty());
}

}  // namespace

}  // namespace test_proton_install
