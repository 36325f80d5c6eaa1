/*
 * Learns a version by searching a driver file's raw bytes for a text marker: installed() picks the
 * first driver that can be read, and read_version() scans its contents, taking each number with
 * digits_at().
 */
#include "kestrune/system/mesa_version.h"

#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

namespace kestrune::system::mesa_version {

namespace {

// Drivers of Mesa's, each of which holds its version; the first one present is read.
constexpr const char* DRIVERS[] = {"libvulkan_radeon.so", "libvulkan_intel.so", "libvulkan_lvp.so", "libGLX_mesa.so.0"};

// Leaves `at` behind the digits; no digits, or more than four, give nothing. "23.1" yields 23 with
// `at` on the dot.
std::optional<int> digits_at(std::string_view text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && base::text::is_digit(text[at])) ++at;
    if (at == start || at - start > 4) return std::nullopt;
    return base::text::whole_number(text.substr(start, at - start));
}

}  // namespace

std::optional<Version> read_version(std::string_view bytes) {
    // A marker without "number.number" after it is skipped, and the search resumes one byte
    // further on.
    for (size_t found = bytes.find("Mesa "); found != std::string_view::npos; found = bytes.find("Mesa ", found + 1)) {
        size_t at = found + 5;
        const auto major = digits_at(bytes, at);
        if (!major || at >= bytes.size() || bytes[at] != '.') continue;
        ++at;
        const auto minor = digits_at(bytes, at);
        if (minor) return Version{*major, *minor};
    }
    return std::nullopt;
}

std::optional<Version> installed(const std::vector<std::filesystem::path>& dirs) {
    for (const char* driver : DRIVERS) {
        const auto path = shared_library::find_library(driver, dirs);
        if (!path) continue;
        // The first driver that can be read settles the answer, even when it holds no version.
        if (const auto bytes = base::files::read_file(*path)) return read_version(*bytes);
    }
    return std::nullopt;
}

}  // namespace kestrune::system::mesa_version
