#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Small tar archives made with libarchive in the test, as the Proton builds are published:
// one top folder, compressed with gzip, xz or zstd, and hostile members where a test wants
// them (absolute names, "..", links out, device files).
namespace testing_support {

namespace fs = std::filesystem;

struct ArchiveMember {
    enum class Kind { file, folder, symlink, hardlink, char_device, fifo };
    std::string name;
    Kind kind = Kind::file;
    std::string data{};    // a file's bytes
    std::string target{};  // a link's target
    int mode = 0644;
};

enum class Compression { gzip, xz, zstd };

// Writes the members as a tar archive at `path`.
void write_archive(const fs::path& path, const std::vector<ArchiveMember>& members, Compression compression = Compression::gzip);

// The members of a small but complete build: its folder, a proton script, a manifest Steam
// reads (internal name = `name`), a few files and a link inside.
std::vector<ArchiveMember> proton_build_members(const std::string& name, const std::string& display = {});

// The lowercase hex SHA-512 of a file.
std::string sha512_file(const fs::path& path);

}  // namespace testing_support
