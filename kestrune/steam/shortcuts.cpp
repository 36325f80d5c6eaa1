/*
 * Reads and edits the binary list of non-Steam games of one Steam account. A read loads the file
 * into a KeyValues tree and turns each usable block into a Shortcut. A change takes the file lock,
 * loads the tree again, edits it in place and hands it to save, which backs up the old file and
 * replaces it atomically. Ids tie it together: reading, matching, adding and removing all go
 * through entry_appid, so an entry has the same id in each of them. Bytes found after the tree
 * travel beside it from load to save.
 */
#include "kestrune/steam/shortcuts.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/steam/steam.h"
#include "kestrune/steam/backup.h"
#include "kestrune/steam/tree.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace kestrune::steam::shortcuts {

namespace kv = keyvalues;
using base::text::trimmed;

namespace {

constexpr std::uint32_t TOP_BIT = 0x80000000u;

std::string text_of(const kv::Block& entry, std::string_view key) { return steam::ci_get_text(entry, key); }

// Gives 0 for a missing key and for a value that is not a 32-bit integer, so callers cannot tell
// those from a stored 0; entry_appid relies on this to fall back to a derived id.
std::int64_t int_of(const kv::Block& entry, std::string_view key) {
    const kv::Value* value = steam::ci_get(entry, key);
    const std::int32_t* number = value ? value->as_int() : nullptr;
    return number ? *number : 0;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A missing file is an empty list; a file without a "shortcuts" block gets an empty one.
// Throws kestrune::Error naming the file when it cannot be read or parsed.
struct Loaded {
    kv::Block tree;
    std::string trailing;  // the bytes after the tree's closing marker, written back as they were
};

// Takes no lock itself: a caller that means to write must hold the FileLock before calling, or its
// tree may be out of date by the time it is saved.
Loaded load_with_trailing(const fs::path& path) {
    Loaded loaded;
    if (base::files::exists(path)) {
        std::string why;
        const auto bytes = base::files::read_file(path, &why, base::files::MAX_REWRITE_SIZE);
        if (!bytes) throw Error("Could not read " + path.string() + ": " + why + ".");
        try {
            // Fills trailing as a side effect. For a missing file it stays empty, so save then
            // adds nothing after the tree.
            loaded.tree = kv::read_binary(*bytes, loaded.trailing);
        } catch (const kv::ReadError& e) {
            throw Error("Could not read " + path.string() + ": " + e.what() + ".");
        }
    }
    // Done here so that callers which need the list can fetch the block from the tree without a
    // case for a new file.
    steam::child_block(loaded.tree, "shortcuts");
    return loaded;
}

// Steam rejects the whole file over one wrong byte, so it is written under a temporary name
// and moved over the old one only once complete.
void save(const fs::path& path, const kv::Block& tree, const std::string& trailing = {}) {
    std::string bytes;
    try {
        // The bytes are built before anything on disk is touched, so a tree that cannot be
        // serialised leaves the folder, the backups and the old file alone.
        bytes = kv::write_binary(tree) + trailing;
    } catch (const Error& e) {
        throw Error("Could not write " + path.string() + ": " + e.what());
    }
    base::files::make_folder(path.parent_path());
    // The backup has to come before the write, while the path still holds the old contents; a
    // first save has nothing to back up.
    if (base::files::exists(path)) steam::back_up(path, '_');
    base::files::write_atomic(path, bytes);
}

// One more than the largest key made only of digits, or "0".
std::string next_index(const kv::Block& list) {
    std::optional<unsigned long long> largest;
    for (const auto& entry : list) {
        const std::string& key = entry.key;
        // Keys with other characters are ignored, so the keys "0", "7" and "abc" give "8". Gaps
        // are not filled: 1 to 6 stay unused.
        if (!base::text::all_digits(key)) continue;
        unsigned long long n = 0;
        const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
        // A key too long to count can never equal the new one, which is smaller.
        if (ec != std::errc() || end != key.data() + key.size()) continue;
        if (!largest || n > *largest) largest = n;
    }
    return largest ? std::to_string(*largest + 1) : std::string("0");
}

// Expects exe and start_dir already quoted, as add_shortcut passes them. The id is stored
// explicitly because next_free_id may have moved it away from the checksum of Exe and AppName, and
// entry_appid could not work it out again.
kv::Block new_entry(std::uint32_t id, const std::string& name, const std::string& exe, const std::string& start_dir,
                    const std::string& launch_options) {
    kv::Block e;
    e.append("appid", signed_id(id));
    e.append("AppName", name);
    e.append("Exe", exe);
    e.append("StartDir", start_dir);
    e.append("icon", "");
    e.append("ShortcutPath", "");
    e.append("LaunchOptions", launch_options);
    e.append("IsHidden", std::int32_t{0});
    e.append("AllowDesktopConfig", std::int32_t{1});
    e.append("AllowOverlay", std::int32_t{1});
    e.append("OpenVR", std::int32_t{0});
    e.append("Devkit", std::int32_t{0});
    e.append("DevkitGameID", "");
    e.append("DevkitOverrideAppID", std::int32_t{0});
    e.append("LastPlayTime", std::int32_t{0});
    e.append("FlatpakAppID", "");
    e.append("sortas", "");
    e.append("tags", kv::Block{});
    return e;
}

// Only the text is lowered, so the extensions in WINDOWS_EXTS must be lower case: "Setup.EXE"
// matches ".exe". Quotes must be gone already, since a closing quote would hide the extension.
bool ends_with_windows_ext(const std::string& exe) {
    const std::string lower = base::text::lower(exe);
    return std::any_of(WINDOWS_EXTS.begin(), WINDOWS_EXTS.end(), [&](std::string_view ext) { return lower.ends_with(ext); });
}

}  // namespace

fs::path shortcuts_path(const fs::path& root, const std::string& user_id) {
    return root / "userdata" / user_id / "config" / "shortcuts.vdf";
}

// Keeps the low 32 bits, which undoes signed_id: -1 becomes 4294967295 and -2147483648 becomes
// 2147483648.
std::uint32_t unsigned_id(std::int64_t id) { return static_cast<std::uint32_t>(id & 0xFFFFFFFF); }

std::int32_t signed_id(std::uint32_t id) {
    // Ids with the top bit set do not fit a signed 32-bit integer, so 2^32 is subtracted in 64
    // bits first: 0x80000000 becomes -2147483648 and 0xFFFFFFFF becomes -1.
    return id >= TOP_BIT ? static_cast<std::int32_t>(static_cast<std::int64_t>(id) - 4294967296LL)
                         : static_cast<std::int32_t>(id);
}

// The id fills the upper half and a fixed value the lower one: 0x80000001 gives
// 0x8000000102000000. The cast must come before the shift, as shifting a 32-bit value by 32 is
// undefined.
std::uint64_t game_id(std::uint32_t id) { return (static_cast<std::uint64_t>(id) << 32) | 0x02000000u; }

// Feeding the two texts one after the other gives the checksum of their concatenation without
// building it. The order matters, and so does each byte: the same program with and without quotes
// gets different ids.
std::uint32_t generated_appid(std::string_view exe, std::string_view name) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(exe.data()), static_cast<uInt>(exe.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    return static_cast<std::uint32_t>(crc) | TOP_BIT;
}

// The start is returned as it is when free, even without the top bit; only the ids tried after it
// are forced to have it. The search ends once it meets a gap in taken.
std::uint32_t next_free_id(std::uint32_t start, const std::set<std::uint32_t>& taken) {
    std::uint32_t id = start;
    while (taken.contains(id)) id = (id + 1) | TOP_BIT;  // unsigned arithmetic wraps 0xFFFFFFFF to 0
    return id;
}

std::uint32_t entry_appid(const kv::Block& entry) {
    // Generated ids have the top bit set and so are never 0, which leaves 0 free to mean that no
    // id is stored.
    const std::int64_t stored = int_of(entry, "appid");
    if (stored != 0) return unsigned_id(stored);
    // Uses the texts as stored, neither trimmed nor unquoted, because the checksum covers the
    // exact bytes.
    return generated_appid(text_of(entry, "Exe"), text_of(entry, "AppName"));
}

std::string strip_quotes(std::string_view text) {
    std::string out = trimmed(text);
    // The size check keeps a lone quote character from being taken as both the opening and the
    // closing one. Spaces inside the quotes stay: "\" a \"" gives " a ".
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

std::string owner_launcher(const kv::Block& entry) {
    // Both fields are searched as one lower-case text, so the markers must be lower case too. The
    // space keeps the end of one field and the start of the other from forming a marker together.
    const std::string haystack = base::text::lower(text_of(entry, "Exe") + " " + text_of(entry, "LaunchOptions"));
    for (const auto& [launcher, markers] : LAUNCHER_MARKERS) {
        for (const auto marker : markers)
            if (haystack.find(marker) != std::string::npos) return std::string(launcher);
    }
    return {};
}

std::vector<Shortcut> list_shortcuts(const fs::path& root, const std::string& user_id) {
    kv::Block tree;
    // Any failure becomes a diagnostic line and an empty list, so a caller cannot tell an
    // unreadable file from one without shortcuts. The writers call load_with_trailing directly and
    // let the error through.
    try {
        tree = load_with_trailing(shortcuts_path(root, user_id)).tree;
    } catch (const std::exception& e) {
        diag(std::string("[shortcuts] could not read shortcuts.vdf: ") + e.what());
        return {};
    }
    std::vector<Shortcut> result;
    for (const auto& child : steam::child_block(tree, "shortcuts")) {
        const kv::Block* entry = child.value.as_block();
        if (!entry) continue;
        Shortcut s;
        s.name = trimmed(text_of(*entry, "AppName"));
        s.exe = strip_quotes(text_of(*entry, "Exe"));
        // Must agree with listed below, which write_batch uses to compare against the same entries
        // that were shown here.
        if (s.name.empty() && s.exe.empty()) continue;
        // Needs s.exe already unquoted: "/games/Foo.sh" gives "Foo", while a closing quote would
        // end up in the extension.
        if (s.name.empty()) s.name = fs::path(s.exe).stem().string();
        s.index = child.key;
        s.appid = entry_appid(*entry);
        s.start_dir = strip_quotes(text_of(*entry, "StartDir"));
        s.launch_options = text_of(*entry, "LaunchOptions");
        s.last_played = int_of(*entry, "LastPlayTime");
        s.hidden = int_of(*entry, "IsHidden") != 0;
        s.owner = owner_launcher(*entry);
        s.windows = ends_with_windows_ext(s.exe);
        result.push_back(std::move(s));
    }
    return result;
}

namespace {

// A shortcut list_shortcuts lists: it has a name or a program.
bool listed(const kv::Block& entry) {
    return !trimmed(text_of(entry, "AppName")).empty() || !strip_quotes(text_of(entry, "Exe")).empty();
}

// Shared body of both set_launch_options_batch overloads. With read null it writes all changes;
// otherwise it first compares the file with read and skips the ids whose string differs. The
// returned ids are the skipped ones, in ascending order.
std::vector<std::uint32_t> write_batch(const fs::path& root, const std::string& user_id,
                                       const std::map<std::uint32_t, std::string>& changes,
                                       const std::map<std::uint32_t, std::string>* read) {
    if (changes.empty()) return {};
    const fs::path path = shortcuts_path(root, user_id);
    // Held from the read through the rename, so a shortcut changed or added meanwhile by
    // another writer is kept, and the check below sees a change to one of ours.
    const base::files::FileLock lock(path);
    Loaded loaded = load_with_trailing(path);
    kv::Block& tree = loaded.tree;
    kv::Block& list = steam::child_block(tree, "shortcuts");
    // Each shortcut's string now, found the way list_shortcuts finds it: among the listed
    // entries, the last one with the id.
    std::map<std::uint32_t, std::string> now;
    // A set, so two entries sharing an id count once and the size can be compared with changes.
    std::set<std::uint32_t> matched;
    for (const auto& child : list) {
        const kv::Block* entry = child.value.as_block();
        if (!entry) continue;
        const std::uint32_t id = entry_appid(*entry);
        if (!changes.count(id)) continue;
        matched.insert(id);
        // Assignment lets a later entry with the same id replace an earlier one. An entry without
        // name and program counts as matched but leaves no string here, so it compares as empty.
        if (read && listed(*entry)) now[id] = text_of(*entry, "LaunchOptions");
    }
    // Checked before any edit, so one unknown id stops the whole batch: with 3 changes and 2 ids
    // matched, the error reports 1 and the file stays as it was.
    if (matched.size() < changes.size()) {
        throw Error("Steam no longer lists " + std::to_string(changes.size() - matched.size()) +
                    " of these non-Steam games. Restart Kestrune and try again.");
    }
    // An absent id reads as an empty string, so a shortcut unknown to read still passes if its
    // launch options are empty now.
    const auto string_in = [](const std::map<std::uint32_t, std::string>& strings, std::uint32_t id) {
        const auto found = strings.find(id);
        return found == strings.end() ? std::string() : found->second;
    };
    // The new strings were worked out from those read; written over another writer's newer
    // one, that writer's change would be lost without anybody noticing.
    std::set<std::uint32_t> left;
    if (read) {
        for (const auto& [id, text] : changes) {
            if (string_in(now, id) != string_in(*read, id)) left.insert(id);
        }
    }
    if (!left.empty()) {
        diag("[shortcuts] Left " + std::to_string(left.size()) + " shortcut(s) whose launch options changed meanwhile");
    }
    std::vector<std::uint32_t> left_ids(left.begin(), left.end());
    // left holds only keys of changes, so equal sizes mean nothing remains to write. Returning
    // here avoids a backup and a rewrite of unchanged data.
    if (left.size() == changes.size()) return left_ids;
    // Visits every entry, so all those sharing an id get the new string. LaunchOptions is not part
    // of the id, so the ids match those of the first pass.
    for (auto& child : list) {
        kv::Block* entry = child.value.as_block();
        if (!entry) continue;
        const std::uint32_t id = entry_appid(*entry);
        const auto change = changes.find(id);
        if (change == changes.end() || left.count(id)) continue;
        // An empty text stays an empty value: a shortcut keeps its launch-options key.
        steam::set_every_spelling(*entry, "LaunchOptions", trimmed(change->second));
    }
    save(path, tree, loaded.trailing);
    return left_ids;
}

// The id a new entry for the quoted program `exe` named `name` gets in `list`.
std::uint32_t free_id_for(const kv::Block& list, const std::string& quoted_exe, const std::string& name) {
    std::set<std::uint32_t> taken;
    for (const auto& child : list)
        if (const kv::Block* entry = child.value.as_block()) taken.insert(entry_appid(*entry));
    return next_free_id(generated_appid(quoted_exe, name), taken);
}

}  // namespace

// Takes no lock and writes nothing, so the answer holds only until the list changes. It shares
// free_id_for and the quoting with add_shortcut, which is what makes the two agree.
std::uint32_t next_shortcut_id(const fs::path& root, const std::string& user_id, const std::string& name,
                               const std::string& exe) {
    const fs::path path = shortcuts_path(root, user_id);
    kv::Block tree = load_with_trailing(path).tree;
    return free_id_for(steam::child_block(tree, "shortcuts"), in_quotes(exe), name);
}

void remove_shortcut(const fs::path& root, const std::string& user_id, std::uint32_t id) {
    const fs::path path = shortcuts_path(root, user_id);
    const base::files::FileLock lock(path);
    if (!base::files::exists(path)) throw Error("Steam no longer lists this non-Steam game. Restart Kestrune and try again.");
    Loaded loaded = load_with_trailing(path);
    kv::Block& tree = loaded.tree;
    auto& entries = steam::child_block(tree, "shortcuts").entries;
    // remove_if keeps the order of the remaining entries, and values that are not blocks are never
    // matched. If nothing matched, gone is the end and the error comes before save.
    const auto gone = std::remove_if(entries.begin(), entries.end(), [&](const kv::Entry& child) {
        const kv::Block* entry = child.value.as_block();
        return entry && entry_appid(*entry) == id;
    });
    if (gone == entries.end()) throw Error("Steam no longer lists this non-Steam game. Restart Kestrune and try again.");
    entries.erase(gone, entries.end());
    save(path, tree, loaded.trailing);
}

void set_launch_options_batch(const fs::path& root, const std::string& user_id,
                              const std::map<std::uint32_t, std::string>& changes) {
    write_batch(root, user_id, changes, nullptr);
}

std::vector<std::uint32_t> set_launch_options_batch(const fs::path& root, const std::string& user_id,
                                                    const std::map<std::uint32_t, std::string>& changes,
                                                    const std::map<std::uint32_t, std::string>& read) {
    return write_batch(root, user_id, changes, &read);
}

std::uint32_t add_shortcut(const fs::path& root, const std::string& user_id, const std::string& name,
                           const std::string& exe, const std::string& start_dir, const std::string& launch_options) {
    const fs::path path = shortcuts_path(root, user_id);
    // Taken before loading, because both the id and the key are picked from the list and must
    // still be free when it is saved.
    const base::files::FileLock lock(path);
    Loaded loaded = load_with_trailing(path);
    kv::Block& tree = loaded.tree;
    kv::Block& list = steam::child_block(tree, "shortcuts");

    const std::string quoted_exe = in_quotes(exe);
    const std::uint32_t id = free_id_for(list, quoted_exe, name);

    // Without a start folder, "/opt/game/run.sh" gives "/opt/game", which is then stored in
    // quotes.
    const std::string folder = start_dir.empty() ? fs::path(exe).parent_path().string() : start_dir;
    list.append(next_index(list), new_entry(id, name, quoted_exe, in_quotes(folder), launch_options));
    save(path, tree, loaded.trailing);
    return id;
}

std::optional<fs::path> grid_art(const std::optional<fs::path>& root, const std::optional<std::string>& user_id,
                                 std::uint32_t id, std::string_view kind) {
    if (!root || !user_id) return std::nullopt;
    const auto pattern = std::find_if(GRID_NAMES.begin(), GRID_NAMES.end(), [&](const auto& g) { return g.first == kind; });
    if (pattern == GRID_NAMES.end()) return std::nullopt;
    std::string stem(pattern->second);
    // Each pattern in GRID_NAMES must contain "{id}", as replace throws when find returns npos.
    // For id 2147483649 the kind "cover" gives the stem "2147483649p".
    stem.replace(stem.find("{id}"), 4, std::to_string(id));
    const fs::path grid = *root / "userdata" / *user_id / "config" / "grid";
    // The order decides when several pictures exist: a .png wins over a .jpg. Empty files are
    // passed over, so a later extension can still be found.
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp"}) {
        const fs::path candidate = grid / (stem + ext);
        if (base::files::is_nonempty_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace kestrune::steam::shortcuts
