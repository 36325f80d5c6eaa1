#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

// Unpacking a downloaded Proton build (a tar archive, compressed as published) without
// trusting its members: nothing may land outside the folder it is unpacked into, whatever
// names, links or sizes the archive claims.
namespace kestrune::online::archive {

namespace fs = std::filesystem;

struct UnpackLimits {
    // A Proton build unpacks to one or two gigabytes; far more is not a build.
    std::uint64_t max_total = std::uint64_t{12} << 30;
    std::uint64_t max_members = 200000;
};

// Unpacks `archive` into the empty folder `dest`. Every member must sit in one top folder
// (the build's), with a relative name without "..", be a folder, a regular file or a link
// whose target stays inside that top folder (Wine's "dosdevices/z:" → "/" drive link aside), and the bytes written may not pass
// `limits.max_total`. Members are written through real folders only (never through a link
// the archive made). Returns the top folder's name. Throws kestrune::Error naming the first
// refused member; what was written so far stays in `dest` for the caller to remove.
std::string unpack_build(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits = {},
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrune::online::archive
