#include "kestrune/steam/launch_options.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/steam/steam.h"
#include "kestrune/steam/backup.h"
#include "kestrune/steam/tree.h"

#include <set>
#include <unordered_map>
#include <vector>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

constexpr std::string_view CHAIN[] = {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"};

// "['a', 'b']" with at most the first eight keys of `node`.
std::string key_list(const kv::Block* node) {
    std::string out = "[";
    std::size_t shown = 0;
    if (node) {
        for (const auto& entry : *node) {
            if (shown == 8) break;
            if (shown++) out += ", ";
            out += "'" + entry.key + "'";
        }
    }
    return out + "]";
}

// Stores `text` (already trimmed) under the game's launch-options key in whatever spelling
// the file uses, or removes that key when `text` is empty. A key that occurs more than once
// is changed everywhere, so Steam sees the new value whichever copy it reads.
void store_launch_options(kv::Block& game, const std::string& text) {
    if (text.empty()) {
        std::erase_if(game.entries, [](const kv::Entry& e) { return base::text::equal_ignoring_case(e.key, "LaunchOptions"); });
    } else {
        set_every_spelling(game, "LaunchOptions", text);
    }
}

// Holds the apps block and finds a game's block in it by exact key without scanning the
// whole block for every game of a batch (localconfig.vdf lists every game ever owned).
class AppsIndex {
public:
    explicit AppsIndex(kv::Block& apps) : apps_(apps) {
        for (std::size_t i = 0; i < apps_.entries.size(); ++i) index_.emplace(apps_.entries[i].key, i);
    }

    // The game's block, created empty at the end when missing.
    kv::Block& game(const std::string& app_id) {
        const auto [it, added] = index_.emplace(app_id, apps_.entries.size());
        if (added) apps_.append(app_id, kv::Block{});
        kv::Value& value = apps_.entries[it->second].value;
        if (!value.is_block()) value = kv::Block{};
        return *value.as_block();
    }

    // Sets the game's launch options, or clears them. Clearing never adds a block, and a block
    // left with no keys at all is dropped by `finish()`: Steam recreates it when it needs one,
    // while empty blocks would otherwise pile up for every game a global feature once touched.
    void store(const std::string& app_id, const std::string& text) {
        if (!text.empty()) {
            store_launch_options(game(app_id), text);
            return;
        }
        const auto found = index_.find(app_id);
        if (found == index_.end()) return;
        kv::Block* block = apps_.entries[found->second].value.as_block();
        if (!block) return;
        store_launch_options(*block, text);
        if (block->entries.empty()) emptied_.insert(app_id);
    }

    const kv::Block& block() const { return apps_; }

    // Drops the emptied blocks. The index is not used afterwards.
    void finish() {
        if (emptied_.empty()) return;
        std::erase_if(apps_.entries, [&](const kv::Entry& entry) {
            const kv::Block* block = entry.value.as_block();
            return block && block->entries.empty() && emptied_.count(entry.key);
        });
        index_.clear();
    }

private:
    kv::Block& apps_;
    std::unordered_map<std::string, std::size_t> index_;
    std::set<std::string> emptied_;
};

std::int64_t number_or_zero(const kv::Block& node, std::string_view key) {
    return base::text::integer(base::text::trim(ci_get_text(node, key))).value_or(0);
}

void write_localconfig(const fs::path& path, const kv::Block& tree) {
    base::files::make_folder(path.parent_path());
    const std::string text = kv::write_text(tree);
    // Never a file we could not read back for the next save.
    if (text.size() > base::files::MAX_REWRITE_SIZE) {
        throw Error("Could not write " + path.string() + ": it would be larger than " +
                    std::to_string(base::files::MAX_REWRITE_SIZE >> 20) + " MB.");
    }
    base::files::write_atomic(path, text);
}

// The parsed file. Throws kestrune::Error "localconfig.vdf not found: {path}" for a missing
// file and keyvalues::ReadError for one that cannot be read or parsed.
kv::Block load_localconfig(const fs::path& path) {
    if (!base::files::exists(path)) throw Error("localconfig.vdf not found: " + path.string());
    return kv::load_text(path);
}

}  // namespace

fs::path get_localconfig_path(const fs::path& root, const std::string& user_id) {
    return root / "userdata" / user_id / "config" / "localconfig.vdf";
}

std::pair<const kv::Block*, std::string> find_apps_node(const kv::Block& tree) {
    const kv::Block* node = &tree;
    for (std::size_t i = 0; i < std::size(CHAIN); ++i) {
        const kv::Value* next = node ? ci_get(*node, CHAIN[i]) : nullptr;
        if (!next || !next->is_block()) {
            std::string text = "'" + std::string(CHAIN[i]) + "' key not found";
            if (i == 0) {
                text += ".\nTop-level keys: ";
            } else {
                text += " under " + std::string(CHAIN[i - 1]) + ".\nKeys present: ";
            }
            return {nullptr, text + key_list(node)};
        }
        node = next->as_block();
    }
    return {node, {}};
}

std::map<std::string, std::string> get_all_launch_options(const fs::path& root, const std::string& user_id) {
    kv::Block tree;
    try {
        tree = load_localconfig(get_localconfig_path(root, user_id));
    } catch (const kv::ReadError& e) {
        diag(std::string("[steam_utils] Failed to parse localconfig.vdf: ") + e.what());
        return {};
    } catch (const Error& e) {
        diag(std::string("[steam_utils] ") + e.what());
        return {};
    }
    const auto [apps, why] = find_apps_node(tree);
    if (!apps) {
        diag("[steam_utils] Could not navigate localconfig.vdf: " + why);
        return {};
    }
    std::map<std::string, std::string> result;
    for (const auto& entry : *apps) {
        if (!entry.value.is_block()) continue;
        std::string text = ci_get_text(&entry.value, "LaunchOptions");
        if (!text.empty()) result.emplace(entry.key, std::move(text));
    }
    return result;
}

namespace {

// Each game's launch string in `apps` for the ids of `changes`, found the way
// get_all_launch_options finds it (the first block under the id); empty for a game without one.
std::map<std::string, std::string> strings_now(const kv::Block& apps, const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> now;
    for (const auto& entry : apps) {
        if (!entry.value.is_block() || !changes.count(entry.key) || now.count(entry.key)) continue;
        now.emplace(entry.key, ci_get_text(&entry.value, "LaunchOptions"));
    }
    return now;
}

std::string string_in(const std::map<std::string, std::string>& strings, const std::string& app_id) {
    const auto found = strings.find(app_id);
    return found == strings.end() ? std::string() : found->second;
}

void report_written(const LaunchOptionsWritten& result, WriteReport report) {
    if (report == WriteReport::batch) {
        diag("[steam] Batch-wrote launch options for " + std::to_string(result.written.size()) + " game(s)");
        return;
    }
    for (const auto& [app_id, value] : result.written) {
        if (value.empty()) {
            diag("[steam_utils] Cleared launch options for " + app_id);
        } else {
            diag("[steam_utils] Wrote for " + app_id + ": '" + value + "'");
        }
    }
}

}  // namespace

LaunchOptionsWritten write_launch_options(const fs::path& root, const std::string& user_id, const LaunchOptionsWrite& write) {
    LaunchOptionsWritten result;
    if (write.changes.empty()) return result;
    const fs::path path = get_localconfig_path(root, user_id);
    // Held from the read through the rename: another writer's change made meanwhile is in the
    // tree read here, and the check below sees it; ours is in what it reads next.
    const base::files::FileLock lock(path);
    const bool exists = base::files::exists(path);
    kv::Block tree = exists ? load_for_rewrite(path, Form::text) : kv::Block{};
    AppsIndex apps(child_block_path(tree, {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"}));
    const std::map<std::string, std::string> now = write.made_from ? strings_now(apps.block(), write.changes)
                                                                   : std::map<std::string, std::string>{};
    for (const auto& [app_id, text] : write.changes) {
        // The new string was worked out from the one read; written over another writer's
        // newer one, that writer's change would be lost without anybody noticing.
        if (write.made_from && string_in(now, app_id) != string_in(*write.made_from, app_id)) {
            result.left.push_back(app_id);
            continue;
        }
        std::string value = base::text::trimmed(text);
        apps.store(app_id, value);
        result.written.emplace(app_id, std::move(value));
    }
    if (!result.left.empty()) {
        diag("[steam] Left " + std::to_string(result.left.size()) + " game(s) whose launch options changed meanwhile");
    }
    if (result.written.empty()) return result;
    apps.finish();
    if (exists) {
        const fs::path backup = back_up(path, '_');
        if (write.report == WriteReport::one_game) diag("[steam_utils] Backup → " + backup.filename().string());
    }
    write_localconfig(path, tree);
    report_written(result, write.report);
    return result;
}

void set_launch_options(const fs::path& root, const std::string& user_id, const std::string& app_id,
                        const std::string& text) {
    write_launch_options(root, user_id, {{{app_id, text}}, std::nullopt, WriteReport::one_game});
}

void set_launch_options_batch(const fs::path& root, const std::string& user_id,
                              const std::map<std::string, std::string>& changes) {
    write_launch_options(root, user_id, {changes, std::nullopt, WriteReport::batch});
}

std::vector<std::string> set_launch_options_batch(const fs::path& root, const std::string& user_id,
                                                  const std::map<std::string, std::string>& changes,
                                                  const std::map<std::string, std::string>& read) {
    return write_launch_options(root, user_id, {changes, read, WriteReport::batch}).left;
}

std::map<std::string, PlayStats> get_play_stats(const fs::path& root, const std::string& user_id) {
    kv::Block tree;
    try {
        tree = load_localconfig(get_localconfig_path(root, user_id));
    } catch (const Error&) {
        return {};
    }
    const kv::Block* apps = find_apps_node(tree).first;
    if (!apps) return {};
    std::map<std::string, PlayStats> result;
    for (const auto& entry : *apps) {
        const kv::Block* game = entry.value.as_block();
        if (!game) continue;
        const PlayStats stats{number_or_zero(*game, "LastPlayed"), number_or_zero(*game, "Playtime"),
                              number_or_zero(*game, "Playtime2wks")};
        if (stats != PlayStats{}) result.emplace(entry.key, stats);
    }
    return result;
}

}  // namespace kestrune::steam
