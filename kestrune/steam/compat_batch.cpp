/*
 * Applies a set of tool changes to one in-memory copy of config.vdf and saves it once.
 * set_proton_for_games takes the lock, loads the tree, lets apply() edit the mapping for each
 * change, then backs up and writes. The lock is held to the end, and the log lines follow the
 * write, so they report only what was saved.
 */
#include "kestrune/steam/compat_batch.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/steam/backup.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/tree.h"

#include <algorithm>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

kv::Block tool_block(const std::string& tool) {
    kv::Block choice;
    choice.append("name", tool);
    choice.append("config", "");
    choice.append("priority", "250");
    return choice;
}

void apply(kv::Block& mapping, const std::string& app_id, const std::optional<std::string>& tool) {
    auto& entries = mapping.entries;
    const auto is_game = [&](const kv::Entry& e) { return base::text::equal_ignoring_case(e.key, app_id); };
    const auto first = std::find_if(entries.begin(), entries.end(), is_game);
    if (!tool) {
        std::erase_if(entries, is_game);
    } else if (first == entries.end()) {
        // Appending can reallocate the vector and leave `first` dangling, so nothing uses it after
        // this.
        mapping.append(app_id, tool_block(*tool));
    } else {
        first->value = tool_block(*tool);
        entries.erase(std::remove_if(std::next(first), entries.end(), is_game), entries.end());
    }
}

}  // namespace

void set_proton_for_games(const fs::path& root, const ToolChanges& changes) {
    // Returns before the lock, so an empty set does not even need config.vdf to exist.
    if (changes.empty()) return;
    const fs::path path = config_vdf_path(root);
    const base::files::FileLock lock(path);
    if (!base::files::exists(path)) throw Error("config.vdf not found at " + path.string());
    kv::Block tree = load_for_rewrite(path, Form::text);
    kv::Block& mapping = child_block_path(tree, {"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping"});
    for (const auto& [app_id, tool] : changes) apply(mapping, app_id, tool);
    // Serialised before the backup, so an exception while building the text leaves neither a new
    // backup nor a changed file.
    const std::string text = kv::write_text(tree);

    const fs::path backup = back_up(path, '-');
    base::files::write_atomic(path, text);
    for (const auto& [app_id, tool] : changes) {
        diag("[steam_utils] CompatToolMapping[" + app_id + "] = " + (tool ? "'" + *tool + "'" : std::string("None")) +
             "  (backup: " + backup.filename().string() + ")");
    }
}

}  // namespace kestrune::steam
