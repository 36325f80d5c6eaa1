// Release signatures as minisign itself writes them: what verifies, and every way a changed
// file, signature, comment or key is refused.

#include "kestrune/base/text.h"
#include "kestrune/online/updates_signature.h"

#include "support/signing_key.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

namespace test_updates_signature {

using namespace testing_support;
using namespace kestrune::online::updates::signature;
using ::testing::HasSubstr;

namespace {

// The 64 letters have the length of a SHA-256 digest in hex, followed by two spaces and a file
// name, as sha256sum writes a line. No such file is needed, since the tests sign and check this
// text itself.
const std::string SUMS = std::string(64, 'a') + "  Kestrune-x86_64.AppImage\n";
// Expected alike for a changed list, a foreign key, a flipped signature byte and a changed key id:
// the message does not tell them apart.
const std::string REFUSED = "The release's checksum list is not signed with Kestrune's release key, so the update was refused.";

// Throws because GoogleTest's ASSERT macros need a function returning void; an exception that
// leaves a test body fails that test.
PublicKey key_of(const SigningKey& signing) {
    const auto key = parse_public_key(read_file(signing.public_key()));
    if (!key) throw std::runtime_error("minisign wrote a public key that does not parse");
    return *key;
}

// `text` with the base64 line `index` (0-based) decoded, changed by `change` and encoded again.
std::string with_line_changed(const std::string& text, std::size_t index, const std::function<void(std::string&)>& change) {
    std::vector<std::string> lines;
    for (const auto line : kestrune::base::text::split_lines(text)) lines.emplace_back(line);
    // Base64 turns four characters into at most three bytes, so the length of the line is room
    // enough. at() also throws when `text` has too few lines, which covers the plain lines[index]
    // further down.
    std::string bytes(lines.at(index).size(), '\0');
    std::size_t size = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), lines[index].data(), lines[index].size(),
                      nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
    // `change` must see the payload alone: a minisign signature line of 100 characters decodes to
    // 74 bytes, and the 26 spare zeros go.
    bytes.resize(size);
    change(bytes);
    // Sized after `change`, which may have shortened the bytes: 40 bytes need 56 characters, and
    // the macro adds one for the closing NUL.
    std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The NUL that sodium writes must not end up inside the line. Base64 text has none of its own,
    // so the first one found is the end.
    encoded.resize(encoded.find('\0'));
    lines[index] = encoded;
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

class Signatures : public ::testing::Test {
protected:
    SigningKey release_;
    // Signs in one case only, where its signature is checked against the public key of release_.
    SigningKey other_;
};

TEST_F(Signatures, BothFormsMinisignWritesVerify) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string minisig = release_.sign(SUMS, "version:1.1\tfile:SHA256SUMS", legacy);
        const Verified verified = verify(SUMS, minisig, key_of(release_));
        EXPECT_EQ(verified.trusted_comment, "version:1.1\tfile:SHA256SUMS");
        // Windows line ends, from a file that went through another system's editor.
        std::string crlf;
        // The carriage return also lands behind the trusted comment, which has a signature of its
        // own. It must be dropped before that check and must not show in the comment returned.
        for (const auto line : kestrune::base::text::split_lines(minisig)) crlf += std::string(line) + "\r\n";
        EXPECT_EQ(verify(SUMS, crlf, key_of(release_)).trusted_comment, "version:1.1\tfile:SHA256SUMS");
    }
}

TEST_F(Signatures, AnythingChangedIsRefused) {
    const std::string good = release_.sign(SUMS, "version:1.1");
    const std::string legacy = release_.sign(SUMS, "version:1.1", true);
    std::string other_sums = SUMS;
    other_sums[0] = 'b';
    struct Case {
        const char* name;
        std::string message;
        std::string minisig;
        std::string error;
    };
    const Case cases[] = {
        {"another checksum list", other_sums, good, REFUSED},
        {"another checksum list, legacy form", other_sums, legacy, REFUSED},
        {"signed with another key", SUMS, other_.sign(SUMS, "version:1.1"), REFUSED},
        {"a flipped signature byte", SUMS, with_line_changed(good, 1, [](std::string& b) { b[20] ^= 1; }), REFUSED},
        {"another key id", SUMS, with_line_changed(good, 1, [](std::string& b) { b[2] ^= 1; }), REFUSED},
        {"a changed trusted comment", SUMS, std::string(good).replace(good.find("version:1.1"), 11, "version:9.9"),
         "The release's signature has a trusted comment that was changed after signing, so the update was refused."},
        {"an unknown algorithm", SUMS, with_line_changed(good, 1, [](std::string& b) { b[1] = 'X'; }),
         "The release's signature uses an unknown algorithm, so the update was refused."},
        {"a web page instead", SUMS, "<html>Not Found</html>\n",
         "The release's signature file is not a minisign signature, so the update was refused."},
        {"an empty file", SUMS, "", "The release's signature file is not a minisign signature, so the update was refused."},
        {"a cut-off signature", SUMS, with_line_changed(good, 1, [](std::string& b) { b.resize(40); }),
         "The release's signature file is not a minisign signature, so the update was refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { verify(c.message, c.minisig, key_of(release_)); }), c.error);
    }
}

TEST_F(Signatures, PublicKeysAreReadFromTheFileOrTheLineAlone) {
    const std::string file = read_file(release_.public_key());
    const auto from_file = parse_public_key(file);
    ASSERT_TRUE(from_file.has_value());
    const std::string line(kestrune::base::text::split_lines(file).at(1));
    const auto from_line = parse_public_key(line);
    ASSERT_TRUE(from_line.has_value());
    EXPECT_EQ(from_file->key, from_line->key);
    EXPECT_EQ(from_file->id, from_line->id);
    // Three ways to get no key, none of them an exception: a comment with no key line after it,
    // characters outside base64, and a key of the right length whose first algorithm letter is
    // wrong.
    EXPECT_EQ(parse_public_key("untrusted comment: nothing\n"), std::nullopt);
    EXPECT_EQ(parse_public_key("not base64 at all!"), std::nullopt);
    EXPECT_EQ(parse_public_key(with_line_changed(file, 1, [](std::string& b) { b[0] = 'X'; })), std::nullopt);
}

TEST_F(Signatures, TheReleaseKeyIsBuiltInUnlessTheEnvironmentNamesAnother) {
    {
        // nullptr leaves the variable unset, so a value from the tester's own environment cannot
        // take the place of the built-in key.
        ScopedEnv unset("KESTRUNE_UPDATE_KEY", nullptr);
        const auto shipped = parse_public_key(read_file(source_dir() / "packaging" / "kestrune-release.pub"));
        ASSERT_TRUE(shipped.has_value());
        // Ties the built-in key to the packaged file: replacing one without the other fails here.
        EXPECT_EQ(release_key().key, shipped->key);
    }
    {
        ScopedEnv chosen("KESTRUNE_UPDATE_KEY", release_.public_key().c_str());
        EXPECT_EQ(release_key().key, key_of(release_).key);
    }
    TempDir dir;
    const fs::path junk = write_file(dir / "junk.pub", "hello\n");
    // One file does not parse and the other does not exist. Both give the same error instead of a
    // silent return to the built-in key.
    for (const fs::path& path : {junk, dir / "missing.pub"}) {
        ScopedEnv chosen("KESTRUNE_UPDATE_KEY", path.c_str());
        EXPECT_EQ(error_of([] { release_key(); }), "KESTRUNE_UPDATE_KEY names " + path.string() + ", which is not a minisign public key.");
    }
}

TEST(SignedVersion, IsTheVersionFieldOfTheTrustedComment) {
    // Fields may be parted by tabs or spaces, and an empty result means no version. "subversion:3"
    // contains "version:" but does not start a field with it, so it must not count.
    const std::pair<const char*, const char*> cases[] = {
        {"version:1.1\tfile:SHA256SUMS", "1.1"},
        {"timestamp:1700000000 version:2.0.1 file:SHA256SUMS", "2.0.1"},
        {"timestamp:1700000000\tfile:SHA256SUMS\thashed", ""},
        {"subversion:3", ""},
        {"", ""},
    };
    for (const auto& [comment, version] : cases) EXPECT_EQ(signed_version(comment), version) << comment;
}

}  // namespace

}  // namespace test_updates_signature
