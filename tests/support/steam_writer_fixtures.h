#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Hand-made Steam files for the writer tests: binary KeyValues bytes composed here, not by the
// program's own writer. (The guard that makes file writes fail part-way is in temp_dir.h.)
namespace testing_support {

namespace fs = std::filesystem;

// Binary KeyValues pieces: one entry each, concatenated by the caller.
std::string bin_text(std::string_view key, std::string_view value);
std::string bin_int(std::string_view key, std::int32_t value);
std::string bin_block(std::string_view key, std::string_view children);
// A value of another type byte with its payload, e.g. a float (03) or a 64-bit number (07).
std::string bin_raw(std::uint8_t type, std::string_view key, std::string_view payload);
// A whole shortcuts.vdf around the given entries.
std::string bin_shortcuts_file(std::string_view entries);

}  // namespace testing_support
