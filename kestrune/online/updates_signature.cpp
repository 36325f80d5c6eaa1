#include "kestrune/online/updates_signature.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <sodium.h>

#include <cstdlib>
#include <vector>

// The build passes the base64 line of packaging/kestrune-release.pub, so the key that signs
// releases and the key the program trusts come from one file.
#ifndef KESTRUNE_RELEASE_PUBLIC_KEY
#error "KESTRUNE_RELEASE_PUBLIC_KEY must be defined by the build"
#endif

namespace kestrune::online::updates::signature {

namespace {

using base::text::trimmed;

constexpr std::size_t KEY_ID_SIZE = 8;
constexpr std::size_t ALGORITHM_SIZE = 2;
constexpr std::size_t PUBLIC_KEY_SIZE = ALGORITHM_SIZE + KEY_ID_SIZE + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr std::size_t SIGNATURE_SIZE = ALGORITHM_SIZE + KEY_ID_SIZE + crypto_sign_BYTES;            // 74
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";

const std::string REFUSED = "The release's checksum list is not signed with Kestrune's release key, so the update was refused.";

void ensure_sodium() {
    // Safe to call from any thread and any number of times; fails only without a random
    // source, which verification does not need, but then nothing else of it is set up.
    if (::sodium_init() < 0) throw Error("The signature check could not start, so the update was refused.");
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    if (::sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The lines of a minisign file, without their line ends ("\r\n" too: a file that went through
// an editor on another system still verifies).
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (const auto line : base::text::split_lines(text)) {
        std::string clean(line);
        if (!clean.empty() && clean.back() == '\r') clean.pop_back();
        lines.push_back(std::move(clean));
    }
    return lines;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text) {
    std::string line;
    for (const auto& candidate : lines_of(text)) {
        const std::string clean = trimmed(candidate);
        if (clean.empty() || clean.starts_with(UNTRUSTED_PREFIX)) continue;
        line = clean;
        break;
    }
    const auto bytes = from_base64(line);
    if (!bytes || bytes->size() != PUBLIC_KEY_SIZE || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::copy_n(bytes->begin() + ALGORITHM_SIZE, KEY_ID_SIZE, key.id.begin());
    std::copy_n(bytes->begin() + ALGORITHM_SIZE + KEY_ID_SIZE, key.key.size(), key.key.begin());
    return key;
}

PublicKey release_key() {
    ensure_sodium();
    if (const char* path = std::getenv("KESTRUNE_UPDATE_KEY"); path && *path) {
        const auto text = base::files::read_file(path);
        const auto key = text ? parse_public_key(*text) : std::nullopt;
        if (!key) throw Error(std::string("KESTRUNE_UPDATE_KEY names ") + path + ", which is not a minisign public key.");
        return *key;
    }
    const auto key = parse_public_key(KESTRUNE_RELEASE_PUBLIC_KEY);
    if (!key) throw Error("The release key built into this program is damaged, so no update can be trusted.");
    return *key;
}

Verified verify(std::string_view message, std::string_view minisig, const PublicKey& key) {
    ensure_sodium();
    const auto lines = lines_of(minisig);
    // "untrusted comment: …", the signature, "trusted comment: …", the global signature.
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX)) {
        throw Error("The release's signature file is not a minisign signature, so the update was refused.");
    }
    const auto signature = from_base64(trimmed(lines[1]));
    const auto global = from_base64(trimmed(lines[3]));
    if (!signature || signature->size() != SIGNATURE_SIZE || !global || global->size() != crypto_sign_BYTES) {
        throw Error("The release's signature file is not a minisign signature, so the update was refused.");
    }
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool plain = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !plain) throw Error("The release's signature uses an unknown algorithm, so the update was refused.");
    if (!std::equal(key.id.begin(), key.id.end(), signature->begin() + ALGORITHM_SIZE)) throw Error(REFUSED);

    const unsigned char* sig = signature->data() + ALGORITHM_SIZE + KEY_ID_SIZE;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t size = message.size();
    if (prehashed) {
        ::crypto_generichash(digest.data(), digest.size(), data, size, nullptr, 0);
        data = digest.data();
        size = digest.size();
    }
    if (::crypto_sign_verify_detached(sig, data, size, key.key.data()) != 0) throw Error(REFUSED);

    // The trusted comment is only trusted through the global signature, which covers the
    // file's signature followed by the comment's text.
    const std::string comment = lines[2].substr(TRUSTED_PREFIX.size());
    std::vector<unsigned char> covered(sig, sig + crypto_sign_BYTES);
    covered.insert(covered.end(), comment.begin(), comment.end());
    if (::crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.key.data()) != 0) {
        throw Error("The release's signature has a trusted comment that was changed after signing, so the update was refused.");
    }
    return Verified{comment};
}

std::string signed_version(std::string_view trusted_comment) {
    constexpr std::string_view FIELD = "version:";
    std::size_t at = 0;
    while ((at = trusted_comment.find(FIELD, at)) != std::string_view::npos) {
        // Only a field of its own: "subversion:2" names no version.
        if (at == 0 || trusted_comment[at - 1] == ' ' || trusted_comment[at - 1] == '\t') {
            const std::size_t start = at + FIELD.size();
            std::size_t end = start;
            while (end < trusted_comment.size() && trusted_comment[end] != ' ' && trusted_comment[end] != '\t') ++end;
            return std::string(trusted_comment.substr(start, end - start));
        }
        at += FIELD.size();
    }
    return {};
}

}  // namespace kestrune::online::updates::signature
