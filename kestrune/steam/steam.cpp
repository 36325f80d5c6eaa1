// Steam: case-insensitive tree access, the running check, the flavour and the root.

#include "kestrune/steam/steam.h"

#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/process.h"
#include "kestrune/base/text.h"
#include "kestrune/steam/folders.h"

#include <algorithm>
#include <chrono>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

using base::text::equal_ignoring_case;
using base::text::trimmed;

// One body serves const and mutable blocks; the decltype follows the constness of node and is
// never evaluated, so an empty block is fine. An exact key wins wherever it stands, otherwise the
// first key differing only in case: with "appid" before "AppID", asking for "AppID" gives the
// second and "APPID" the first. The pointer leads into the block itself, so writing through it
// changes the tree.
template <typename BlockT>
auto ci_find(BlockT& node, std::string_view key) -> decltype(&node.entries.front().value) {
    decltype(&node.entries.front().value) loose = nullptr;
    for (auto& entry : node.entries) {
        if (entry.key == key) return &entry.value;
        if (!loose && equal_ignoring_case(entry.key, key)) loose = &entry.value;
    }
    return loose;
}

// Fallback for systems without pgrep. A folder that cannot be opened or walked counts as no Steam
// running, not as an error.
bool proc_has_steam(const fs::path& proc_root) {
    std::error_code ec;
    fs::directory_iterator it(proc_root, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const std::string pid = it->path().filename().string();
        // Process folders are named by their number; other entries of /proc are skipped.
        if (!base::text::all_digits(pid)) continue;
        const auto comm = base::files::read_file(it->path() / "comm");
        // The kernel ends comm with a newline, so it is trimmed before comparing. A process that
        // cannot be read is passed over.
        if (comm && trimmed(*comm) == "steam") return true;
    }
    return false;
}

}  // namespace

const kv::Value* ci_get(const kv::Block& node, std::string_view key) { return ci_find(node, key); }

// Accepts null and values that are not blocks, answering null for both, so lookups can be chained
// without checks in between.
const kv::Value* ci_get(const kv::Value* node, std::string_view key) {
    const kv::Block* block = node ? node->as_block() : nullptr;
    return block ? ci_find(*block, key) : nullptr;
}

kv::Value* ci_get(kv::Block& node, std::string_view key) { return ci_find(node, key); }

kv::Value* ci_get(kv::Value* node, std::string_view key) {
    kv::Block* block = node ? node->as_block() : nullptr;
    return block ? ci_find(*block, key) : nullptr;
}

// With no keys this returns node itself. The overloads taking a Block return null then, since a
// Block is not a Value they could point to.
const kv::Value* ci_get_path(const kv::Value* node, std::initializer_list<std::string_view> keys) {
    for (const auto key : keys) {
        node = ci_get(node, key);
        if (!node) return nullptr;
    }
    return node;
}

const kv::Value* ci_get_path(const kv::Block& node, std::initializer_list<std::string_view> keys) {
    if (keys.size() == 0) return nullptr;
    const kv::Value* found = ci_get(node, *keys.begin());
    // The first key was looked up in the block, so the walk starts at the second and stops at the
    // first step that finds nothing.
    for (auto it = keys.begin() + 1; found && it != keys.end(); ++it) found = ci_get(found, *it);
    return found;
}

kv::Value* ci_get_path(kv::Block& node, std::initializer_list<std::string_view> keys) {
    if (keys.size() == 0) return nullptr;
    kv::Value* found = ci_get(node, *keys.begin());
    for (auto it = keys.begin() + 1; found && it != keys.end(); ++it) found = ci_get(found, *it);
    return found;
}

// The fallback covers a missing key and a value that is not text; a stored empty text is returned
// as empty.
std::string ci_get_text(const kv::Block& node, std::string_view key, std::string_view fallback) {
    const kv::Value* found = ci_get(node, key);
    const std::string* text = found ? found->as_text() : nullptr;
    return text ? *text : std::string(fallback);
}

std::string ci_get_text(const kv::Value* node, std::string_view key, std::string_view fallback) {
    const kv::Value* found = ci_get(node, key);
    const std::string* text = found ? found->as_text() : nullptr;
    return text ? *text : std::string(fallback);
}

std::vector<fs::path> steam_candidates(const fs::path& home) {
    std::vector<fs::path> out;
    for (const auto candidate : STEAM_CANDIDATES) {
        if (candidate.substr(0, 2) == "~/") {
            // Both characters of "~/" are dropped, because joining a path that starts with a slash
            // would discard home.
            out.push_back(home / candidate.substr(2));
        } else {
            out.emplace_back(candidate);
        }
    }
    return out;
}

bool is_steam_running(const fs::path& proc_root) {
    using namespace std::chrono_literals;
    // Called every 0.2 seconds while we wait for Steam to quit: one cheap pgrep, and our own
    // /proc scan only on systems without pgrep.
    if (!base::process::which("pgrep")) return proc_has_steam(proc_root);
    // The -x flag asks for the exact name, so helpers whose names merely begin with "steam" do not
    // count.
    const auto result = base::process::run({"pgrep", "-x", "steam"}, 2s);
    // pgrep exits with 0 only when something matched. A run that did not start or hit the 2 second
    // limit is reported as not running.
    return result.started && !result.timed_out && result.exit_code == 0;
}

// Judges by the path text alone, without touching the disk; an unknown root and a path with none
// of the markers both count as native.
std::string steam_flavour(const std::optional<fs::path>& root) {
    if (!root) return "native";
    const std::string text = root->string();
    if (text.find("/.var/app/com.valvesoftware.Steam/") != std::string::npos) return "flatpak";
    if (text.find("/snap/steam/") != std::string::npos || text.find("/.snap/data/steam/") != std::string::npos) return "snap";
    return "native";
}

std::vector<std::string> shutdown_command(const std::optional<fs::path>& root) {
    // A sandboxed Steam has to be asked through its own launcher, so the command follows the
    // flavour of the root.
    const std::string flavour = steam_flavour(root);
    if (flavour == "flatpak") return {"flatpak", "run", "com.valvesoftware.Steam", "-shutdown"};
    if (flavour == "snap") return {"snap", "run", "steam", "-shutdown"};
    return {"steam", "-shutdown"};
}

std::optional<fs::path> find_steam_root() {
    const fs::path home = base::paths::home_dir();
    // The first candidate with a steamapps folder wins, so the order of STEAM_CANDIDATES decides
    // between several installs. The ~/.steam/root link is tried only after all of them.
    for (const auto& candidate : steam_candidates(home)) {
        if (steamapps_of(candidate)) return candidate;
    }
    const fs::path root_link = home / ".steam" / "root";
    if (steamapps_of(root_link)) return root_link;
    return std::nullopt;
}

}  // namespace kestrune::steam
