/*
 * Has the minisign program make a key pair in a temporary folder and sign content with it. The
 * constructor writes the two key files, and sign() uses the secret one.
 */
#include "support/signing_key.h"

#include "kestrune/base/process.h"

#include <atomic>
#include <stdexcept>

namespace testing_support {

namespace {

kestrune::base::process::Result minisign(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"minisign"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = kestrune::base::process::run(argv, std::chrono::seconds(30));
    if (!result.ok()) throw std::runtime_error("minisign failed: " + result.out + result.err);
    return result;
}

}  // namespace

// dir_ is declared first in the class, so the folder exists when these paths are built from it.
SigningKey::SigningKey() : public_key_(dir_ / "release.pub"), secret_key_(dir_ / "release.key") {
    minisign({"-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()});
}

std::string SigningKey::sign(std::string_view content, const std::string& trusted_comment, bool legacy) const {
    static std::atomic<int> counter{0};
    // The counter gives each call its own file, so neither repeated nor parallel calls overwrite
    // each other's signature.
    const fs::path file = write_file(dir_ / ("signed-" + std::to_string(counter++)), content);
    std::vector<std::string> args = {"-S", "-s", secret_key_.string(), "-m", file.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    minisign(args);
    return read_file(fs::path(file.string() + ".minisig"));
}

}  // namespace testing_support
