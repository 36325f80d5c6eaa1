/*
 * Builds the list of folders the dynamic loader would search and looks up a library in it by file
 * name. library_dirs() joins the folders from the environment, the ld.so configuration and the
 * defaults, passing them through add(), so that position means priority. find_library() walks such
 * a list and takes the first file whose ELF header fits this program.
 */
#include "kestrune/system/shared_library.h"

#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrune::system::shared_library {

namespace {

using base::text::trim;

// Keeps files that include each other from recursing without end; the starting file has depth 0.
constexpr int MAX_INCLUDE_DEPTH = 8;

// A repeated folder keeps its first, higher-priority place. Empty and relative entries are
// dropped.
void add(std::vector<fs::path>& dirs, const fs::path& dir) {
    if (dir.empty() || !dir.is_absolute()) return;
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
}

// The files an "include" pattern names, in name order, as ldconfig reads them.
std::vector<fs::path> included(const fs::path& from, std::string_view pattern) {
    fs::path full = fs::path(std::string(pattern));
    if (full.is_relative()) full = from.parent_path() / full;
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(full.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (::fnmatch(full.filename().c_str(), name.c_str(), 0) == 0) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void read_conf(const fs::path& file, std::vector<fs::path>& dirs, int depth) {
    if (depth > MAX_INCLUDE_DEPTH) return;
    const auto text = base::files::read_file(file);
    if (!text) return;
    for (std::string_view line : base::text::split_lines(*text)) {
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        // Included files are read on the spot, so their folders come before those on later lines.
        if (line.starts_with("include") && line.size() > 7 && base::text::is_space(line[7])) {
            for (const auto& next : included(file, trim(line.substr(8)))) read_conf(next, dirs, depth + 1);
        } else {
            add(dirs, fs::path(std::string(line)));
        }
    }
}

// True for an ELF file of the word size this program was built for.
bool loadable_elf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Four bytes of magic and one for the class; a shorter file fails the read.
    char header[5] = {};
    if (!in.read(header, sizeof header)) return false;
    if (header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
    const char own_class = sizeof(void*) == 8 ? 2 : 1;  // ELFCLASS64 : ELFCLASS32
    return header[4] == own_class;
}

}  // namespace

std::vector<fs::path> library_dirs(const fs::path& ld_so_conf) {
    std::vector<fs::path> dirs;
    if (const char* env = std::getenv("LD_LIBRARY_PATH")) {
        const std::string_view list = env;
        // "/a:/b" gives /a at start 0 and /b at start 3, then start 6 ends the loop.
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(':', start), list.size());
            add(dirs, fs::path(std::string(list.substr(start, end - start))));
            start = end + 1;
        }
    }
    read_conf(ld_so_conf, dirs, 0);
    for (const char* dir : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) add(dirs, dir);
    return dirs;
}

std::optional<fs::path> find_library(std::string_view name, const std::vector<fs::path>& dirs) {
    for (const auto& dir : dirs) {
        const fs::path candidate = dir / std::string(name);
        std::error_code ec;
        // A copy of the wrong word size does not end the search; later folders are still tried.
        if (fs::is_regular_file(candidate, ec) && loadable_elf(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace kestrune::system::shared_library
