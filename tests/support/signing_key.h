#pragma once

#include "support/temp_dir.h"

#include <string>
#include <string_view>

// Release signatures made by the real minisign tool, with a key pair made for the test.
namespace testing_support {

class SigningKey {
public:
    // A new key pair without a password (minisign -G -W) in a temporary folder. Throws
    // std::runtime_error when minisign fails.
    SigningKey();

    // The public key file, as KESTRUNE_UPDATE_KEY takes it.
    const fs::path& public_key() const { return public_key_; }
    // The secret key file, as scripts/release takes it.
    const fs::path& secret_key() const { return secret_key_; }

    // The .minisig text minisign writes for `content` with `trusted_comment`: the prehashed
    // form ("ED") it makes by default, or with `legacy` the form that signs the file itself
    // ("Ed"). Throws std::runtime_error when minisign fails.
    std::string sign(std::string_view content, const std::string& trusted_comment, bool legacy = false) const;

private:
    TempDir dir_;
    fs::path public_key_;
    fs::path secret_key_;
};

}  // namespace testing_support
