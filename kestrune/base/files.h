#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Small file helpers shared by every module that reads or writes files.
namespace kestrune::files {

namespace fs = std::filesystem;

// Whether a folder or a regular file is at `path` (after links); false on any error.
bool is_dir(const fs::path& path);
bool is_regular(const fs::path& path);

// Whole file as bytes; absent when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk and renames it
// over `path` in one step, so readers see either the old or the new file, never a torn one.
// An existing file keeps its permission bits. The temporary file is removed on failure.
// Throws kestrune::Error.
void write_atomic(const fs::path& path, std::string_view bytes);

// Copies `from` to `to`, replacing `to`. Throws kestrune::Error.
void copy_file(const fs::path& from, const fs::path& to);

// True when `name` can be joined to a folder without leaving it: not empty, no '/',
// no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);
std::optional<std::string> sha256_file(const fs::path& path);

// Today's local date as YYYYMMDD, used in backup names.
std::string today_yyyymmdd();

}  // namespace kestrune::files
