// Any bytes as a downloaded version.json or SHA256SUMS. version.json: the reader either refuses
// with kestrune::Error or gives a release with a readable version number and download
// addresses. SHA256SUMS: every entry has a non-empty file name on one line and a 64-character
// lower-case hex digest, and the entries written out in sha256sum's format read back the same.

#include "kestrune/base/error.h"
#include "kestrune/online/updates.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace updates = kestrune::online::updates;

namespace {

bool lower_hex(std::string_view digest) {
    if (digest.size() != 64) return false;
    for (const char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void check_release(std::string_view text) {
    updates::Release release;
    try {
        release = updates::parse_release(text, "https://example.org/kestrune/releases/version.json");
    } catch (const kestrune::Error&) {
        return;
    }
    if (updates::version_tuple(release.version).empty()) std::abort();
    if (release.appimage.empty() || release.tarball.empty()) std::abort();
    updates::is_newer(release.version);
    // What the program stores of a release reads back as the same release.
    const updates::Release stored = updates::Release::from_json(updates::to_json(release), "https://example.org/");
    if (stored.version != release.version || stored.notes != release.notes || stored.released != release.released ||
        stored.page != release.page) {
        std::abort();
    }
}

void check_sums(std::string_view text) {
    const auto sums = updates::parse_sums(text);
    std::string written;
    for (const auto& [name, digest] : sums) {
        if (name.empty() || name.find('\n') != std::string::npos || !lower_hex(digest)) std::abort();
        written += digest + " *" + name + "\n";
    }
    if (updates::parse_sums(written) != sums) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_release(input);
    check_sums(input);
    return 0;
}
