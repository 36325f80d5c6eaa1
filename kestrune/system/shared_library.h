#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// Where the dynamic loader finds a shared library by its plain name, as LD_PRELOAD gives it
// ("libgamemodeauto.so.0"): a tool whose wrapper preloads a library does nothing for the game
// when the library cannot be loaded, however present the wrapper is. Nothing is loaded here
// (loading GameMode's library would start GameMode for this process).
namespace kestrune::system::shared_library {

namespace fs = std::filesystem;

// The loader's folders: LD_LIBRARY_PATH, those listed in /etc/ld.so.conf (following its
// "include" lines), then the default ones.
std::vector<fs::path> library_dirs(const fs::path& ld_so_conf = "/etc/ld.so.conf");

// The first file named `name` in `dirs` that is an ELF shared object of this program's word
// size (a 32-bit copy alone would not load into a 64-bit game, and the reverse).
std::optional<fs::path> find_library(std::string_view name, const std::vector<fs::path>& dirs = library_dirs());

}  // namespace kestrune::system::shared_library
