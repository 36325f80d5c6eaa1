// Any bytes as a downloaded Proton build archive, unpacked into an empty folder: whether the
// unpacker refuses it (kestrune::Error) or not, nothing may appear beside that folder, and
// every link left inside it must point inside the build (Wine's drive links aside). The same
// bytes as a release list and a checksum file: parsing either never fails outward but with
// kestrune::Error, and every release it gives names plain, checkable files.

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/online/archive_unpack.h"
#include "kestrune/online/proton_install.h"
#include "kestrune/online/proton_releases.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;
namespace releases = kestrune::online::proton_releases;

namespace {

const fs::path& sandbox() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kestrune-fuzz-archive-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

bool inside(const fs::path& base, const fs::path& path) {
    const auto relative = path.lexically_normal().lexically_relative(base.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

void check_unpacked(const fs::path& dest, const std::string& top) {
    std::error_code failed;
    for (fs::recursive_directory_iterator it(dest, failed), end; !failed && it != end; it.increment(failed)) {
        const fs::path path = it->path();
        if (!inside(dest / top, path) && path != dest / top) std::abort();
        if (!it->is_symlink()) continue;
        const fs::path target = fs::read_symlink(path, failed);
        if (failed) std::abort();
        const bool drive = target == "/" && path.parent_path().filename() == "dosdevices";
        if (!drive && (target.is_absolute() || !inside(dest, path.parent_path() / target))) std::abort();
    }
}

void check_archive(std::string_view bytes) {
    const fs::path archive = sandbox() / "archive";
    const fs::path dest = sandbox() / "dest";
    kestrune::base::files::write_atomic(archive, bytes);
    fs::create_directories(dest);
    kestrune::online::archive::UnpackLimits limits;
    limits.max_total = 1 << 20;
    limits.max_members = 2000;
    std::string top;
    try {
        top = kestrune::online::archive::unpack_build(archive, dest, limits);
    } catch (const kestrune::Error&) {
    }
    // Nothing beside the folder it unpacked into.
    for (const auto& name : kestrune::base::files::sorted_names(sandbox())) {
        if (name != "archive" && name != "dest") std::abort();
    }
    if (!top.empty()) check_unpacked(dest, top);
    fs::remove_all(dest);
}

void check_lists(std::string_view text) {
    for (const auto vendor : {releases::Vendor::ge, releases::Vendor::cachy}) {
        try {
            for (const auto& release : releases::parse_releases(text, vendor, true)) {
                if (!kestrune::base::files::is_plain_file_name(release.archive.name) ||
                    !kestrune::base::files::is_plain_file_name(release.checksum.name) || release.name.empty()) {
                    std::abort();
                }
            }
        } catch (const kestrune::Error&) {
        }
    }
    if (const auto digest = kestrune::online::proton_install::checksum_for(text, "GE-Proton9-20.tar.gz")) {
        if (digest->size() != 128 && digest->size() != 64) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_archive(input);
    check_lists(input);
    return 0;
}
