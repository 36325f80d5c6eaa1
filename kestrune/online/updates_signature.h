#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The release signature: SHA256SUMS is signed with minisign by whoever makes the release, and
// the program trusts a checksum list only when that signature verifies with the release key
// it carries. Without it the update would be exactly as safe as the server it came from.
namespace kestrune::online::updates::signature {

// A minisign Ed25519 public key: its 8-byte id and the key itself.
struct PublicKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// What a verified signature vouches for besides the file: its trusted comment.
struct Verified {
    std::string trusted_comment;
};

// Reads a minisign public key: the text of a .pub file ("untrusted comment:" line, then the
// base64 line) or the base64 line alone. Absent when it is not an Ed25519 key.
std::optional<PublicKey> parse_public_key(std::string_view text);

// The key releases are checked with: the file KESTRUNE_UPDATE_KEY names when that is set (for
// tests, and for people who publish their own builds), else the key built into the program.
// Throws kestrune::Error when KESTRUNE_UPDATE_KEY names no readable key.
PublicKey release_key();

// Checks `minisig` (the text of a .minisig file) over `message` with `key`: the key ids must
// match, the signature over the file (or, for the prehashed "ED" form, over its BLAKE2b-512
// hash) and the global signature over the signature and the trusted comment must both hold.
// Throws kestrune::Error with a sentence for the user otherwise.
Verified verify(std::string_view message, std::string_view minisig, const PublicKey& key);

// The value of "version:" in a trusted comment ("version:1.1\tfile:SHA256SUMS"), or empty.
std::string signed_version(std::string_view trusted_comment);

}  // namespace kestrune::online::updates::signature
