/*
 * Lists the compatibility tools a Steam root can use and reads or edits the tool chosen for each
 * game. A listing starts in tool_places, which orders the folders and drops repeats; each folder's
 * manifests are parsed into a ToolTable, the libraries are scanned for Valve's builds, and the
 * table is sorted by vendor and name. The mapping readers load config.vdf anew on each call and
 * answer a failed load with an empty result, while set_proton_for_game works under a file lock and
 * throws when the file is missing.
 */
#include "kestrune/steam/compat.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/text.h"
#include "kestrune/launch/proton_class.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/steam.h"
#include "kestrune/steam/backup.h"
#include "kestrune/steam/folders.h"
#include "kestrune/system/flatpak.h"
#include "kestrune/steam/tree.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace kestrune::steam {

namespace kv = keyvalues;

namespace {

// Lower ranks sort first in ToolTable::sorted. The unknown vendor breaks out of the switch to
// share the last return, so a value outside the listed cases also ranks 3.
int vendor_rank(launch::proton::Vendor vendor) {
    switch (vendor) {
        case launch::proton::Vendor::cachy: return 0;
        case launch::proton::Vendor::ge: return 1;
        case launch::proton::Vendor::valve: return 2;
        case launch::proton::Vendor::unknown: break;
    }
    return 3;
}

// The entries of `folder` sorted by path; throws std::filesystem::filesystem_error.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
    // directory_iterator promises no order. Sorting makes it repeatable which manifest wins when
    // two in one folder declare the same tool name.
    std::sort(out.begin(), out.end());
    return out;
}

// The result points into `tree`, so the caller has to keep the tree alive while using it. Null
// covers both a missing path and a CompatToolMapping that is not a block.
const kv::Block* mapping_block(const kv::Block& tree) {
    const kv::Value* mapping = ci_get_path(tree, {"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping"});
    return mapping ? mapping->as_block() : nullptr;
}

// ReadError derives from Error, so a missing file and a malformed one both come back as absent,
// and the readers built on this cannot tell them apart.
std::optional<kv::Block> load_config(const fs::path& root) {
    try {
        return kv::load_text(config_vdf_path(root));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Tool name → (display name, vendor) in the order first found.
class ToolTable {
public:
    const std::vector<CompatTool>& tools() const { return tools_; }

    bool contains(const std::string& internal) const {
        return std::any_of(tools_.begin(), tools_.end(), [&](const CompatTool& t) { return t.internal == internal; });
    }

    void put(CompatTool tool) {
        for (auto& known : tools_) {
            if (known.internal == tool.internal) {
                // The newer tool takes over the slot of the one it replaces, so the table stays in
                // the order names were first seen, which decides ties in sorted().
                known = std::move(tool);
                return;
            }
        }
        tools_.push_back(std::move(tool));
    }

    // Callable only on an expiring table, because it moves the vector out; list_compat_tools does
    // this as its last step.
    std::vector<CompatTool> sorted() && {
        std::stable_sort(tools_.begin(), tools_.end(), [](const CompatTool& a, const CompatTool& b) {
            const int ra = vendor_rank(a.vendor), rb = vendor_rank(b.vendor);
            if (ra != rb) return ra < rb;
            // QString lowers letters beyond ASCII too. Digits compare as text, so "GE-Proton10-1"
            // comes before "GE-Proton9-2". Names equal after lowering keep their table order
            // through the stable sort.
            return QString::fromStdString(a.display).toLower() < QString::fromStdString(b.display).toLower();
        });
        return std::move(tools_);
    }

private:
    std::vector<CompatTool> tools_;
};

// The folder a tool's files are in. A manifest in a tool's own folder names it relative to
// that folder (usually "."); a loose manifest beside the tool folders has to name an absolute
// folder. Absent when the manifest leads nowhere Steam would follow.
std::optional<fs::path> tool_files(const fs::path& manifest, const kv::Value& tool, bool loose) {
    // A tool whose value is not a block counts as having no install_path: beside its own manifest
    // that means the manifest's folder, while a loose manifest is rejected below because an empty
    // path is not absolute.
    const std::string install = tool.is_block() ? ci_get_text(&tool, "install_path") : std::string();
    const fs::path folder = manifest.parent_path();
    if (loose) {
        const fs::path named(install);
        if (!named.is_absolute() || !base::files::is_dir(named)) return std::nullopt;
        const fs::path normal = named.lexically_normal();
        // Normalising keeps a trailing slash, which leaves the filename empty: "/opt/tool/"
        // becomes "/opt/tool" through parent_path, so both spellings give the same stored path.
        return normal.has_filename() ? normal : normal.parent_path();
    }
    // A relative path that leads out of the tool's folder is not followed.
    const fs::path inside = (folder / (install.empty() ? "." : install)).lexically_normal();
    const auto rel = inside.lexically_relative(folder.lexically_normal());
    // With folder /t/GE, an install_path of "../other" normalises to /t/other, whose relative form
    // starts with "..", so /t/GE itself is returned. An absolute install_path would replace the
    // folder in the join above and is turned away here too. The empty test has to come before
    // rel.begin() is dereferenced.
    if (fs::path(install).is_absolute() || rel.empty() || *rel.begin() == "..") return folder;
    return inside.has_filename() ? inside : inside.parent_path();
}

void add_manifest(const fs::path& manifest, bool loose, ToolSource source, ToolTable& table) {
    kv::Block tree;
    try {
        tree = kv::load_text(manifest);
    } catch (const Error& e) {
        // One unreadable manifest is logged and passed over, so the other tools are still listed.
        diag("[steam_utils] Skipping " + manifest.string() + ": " + e.what());
        return;
    }
    const kv::Value* tools = ci_get_path(tree, {"compatibilitytools", "compat_tools"});
    if (!tools || !tools->is_block()) return;
    for (const auto& tool : *tools->as_block()) {
        const auto files = tool_files(manifest, tool.value, loose);
        // A manifest may declare several tools; one without a usable folder is left out while its
        // siblings are still added.
        if (!files) continue;
        std::string display = tool.value.is_block() ? ci_get_text(&tool.value, "display_name") : std::string();
        if (display.empty()) display = tool.key;
        // The vendor is judged from the internal name, not from the display name, which a manifest
        // can set freely.
        table.put({tool.key, std::move(display), launch::proton::classify_proton(tool.key).vendor, source, files->string(),
                   manifest.string()});
    }
}

void add_place(const ToolPlace& place, ToolTable& table) {
    if (!base::files::is_dir(place.folder)) return;
    // A place that is itself one tool's folder (a Flatpak extension's files).
    if (const fs::path own = place.folder / "compatibilitytool.vdf"; base::files::is_regular(own)) {
        add_manifest(own, false, place.source, table);
        return;
    }
    std::vector<fs::path> entries;
    try {
        // The listing is complete before any manifest is read, so a folder that fails partway
        // through adds nothing instead of a partial set.
        entries = sorted_entries(place.folder);
    } catch (const fs::filesystem_error&) {
        return;
    }
    for (const auto& entry : entries) {
        const fs::path manifest = entry / "compatibilitytool.vdf";
        if (base::files::is_regular(manifest)) {
            add_manifest(manifest, false, place.source, table);
        } else if (base::text::lower(entry.extension().string()) == ".vdf" && base::files::is_regular(entry)) {
            // The extension is lowered first, so "Tool.VDF" counts as well. Passing true for
            // `loose` makes tool_files insist on an absolute install_path, since the parent here
            // is the shared folder and not the tool's own.
            add_manifest(entry, true, place.source, table);
        }
    }
}

// Null gives an empty list and empty parts are dropped, so "/a::/b:" yields /a and /b.
std::vector<fs::path> colon_list(const char* text) {
    std::vector<fs::path> out;
    if (!text) return out;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        if (!part.empty()) out.emplace_back(part);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and
        // the last part would repeat forever.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

void add_valve_tools(const fs::path& root, ToolTable& table) {
    // The try block spans the whole scan: an exception ends it, but builds already put in the
    // table stay listed.
    try {
        for (const auto& library : find_library_folders(root)) {
            const fs::path common = fs::path(library) / "common";
            if (!fs::is_directory(common)) continue;
            for (const auto& entry : sorted_entries(common)) {
                if (!fs::is_directory(entry)) continue;
                const std::string folder_name = entry.filename().string();
                const auto internal = valve_proton_internal_name(folder_name);
                // Custom tools are already in the table when this runs, so they keep their names.
                // The same test makes the first library win when two hold the same Proton build.
                if (internal && !table.contains(*internal)) {
                    table.put({*internal, folder_name, launch::proton::Vendor::valve, ToolSource::valve, entry.string(), {}});
                }
            }
        }
    } catch (const std::exception& e) {
        diag(std::string("[steam_utils] Library scan for Protons failed: ") + e.what());
    }
}

}  // namespace

fs::path config_vdf_path(const fs::path& root) { return root / "config" / "config.vdf"; }

std::map<std::string, std::string> get_compat_mapping(const fs::path& root) {
    const auto tree = load_config(root);
    const kv::Block* mapping = tree ? mapping_block(*tree) : nullptr;
    if (!mapping) return {};
    std::map<std::string, std::string> result;
    for (const auto& entry : *mapping) {
        if (!entry.value.is_block()) continue;
        std::string name = ci_get_text(&entry.value, "name");
        // emplace leaves an existing key alone, so among entries with the same key the first that
        // names a tool is the one reported.
        if (!name.empty()) result.emplace(entry.key, std::move(name));
    }
    return result;
}

// Absent stands for a config that did not load, a missing entry, an entry that is not a block and
// an empty name alike.
std::optional<std::string> get_proton_tool_name(const fs::path& root, const std::string& app_id) {
    const auto tree = load_config(root);
    const kv::Block* mapping = tree ? mapping_block(*tree) : nullptr;
    if (!mapping) return std::nullopt;
    const kv::Value* entry = ci_get(*mapping, app_id);
    if (!entry || !entry->is_block()) return std::nullopt;
    std::string name = ci_get_text(entry, "name");
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> valve_proton_internal_name(std::string_view folder_name) {
    const std::string name = base::text::lower(folder_name);
    if (!name.starts_with("proton")) return std::nullopt;
    // Tested before the version pattern, so "Proton - Experimental", which has no number to match,
    // still gets a name.
    if (name.find("experimental") != std::string::npos) return "proton_experimental";
    if (name.find("hotfix") != std::string::npos) return "proton_hotfix";
    // Steam names its older builds by major and minor version run together ("Proton 6.3" is
    // proton_63, "Proton 5.13" proton_513) and leaves out a minor version of 0 (proton_8).
    static const std::regex VERSION(R"(proton\s+(\d+)(?:\.(\d+))?)");
    std::smatch match;
    // The pattern wants white space before the number, so a folder named "proton8" gives no name.
    if (!std::regex_search(name, match, VERSION)) return std::nullopt;
    std::string internal = "proton_" + match[1].str();
    // The minor part is added whole unless it is all zeros: "Proton 8.0" captures 8 and 0 and
    // gives proton_8, while "Proton 5.13" captures 5 and 13 and gives proton_513.
    if (match[2].matched && match[2].str().find_first_not_of('0') != std::string::npos) internal += match[2].str();
    return internal;
}

std::string_view tool_source_text(ToolSource source) {
    switch (source) {
        case ToolSource::user: return "user";
        case ToolSource::system: return "system";
        case ToolSource::extra: return "extra";
        case ToolSource::valve: return "valve";
    }
    return "user";
}

fs::path user_tool_folder(const fs::path& root) { return root / "compatibilitytools.d"; }

std::vector<ToolPlace> tool_places(const fs::path& root) {
    // The order of insertion is the precedence, because list_compat_tools keeps the first place
    // that declares a name.
    std::vector<ToolPlace> wanted;
    if (steam_flavour(root) == "flatpak") {
        // Steam's Flatpak sees neither the host's folders nor its environment: besides its own
        // folder it reads the compatibility-tool extensions installed for it (GE-Proton's
        // Flatpak build, for one), each holding its tool's folder.
        wanted.push_back({user_tool_folder(root), ToolSource::user});
        for (auto& files : system::flatpak::extension_files("com.valvesoftware.Steam.CompatibilityTool.")) {
            wanted.push_back({std::move(files), ToolSource::system});
        }
    } else {
        for (auto& folder : colon_list(std::getenv("STEAM_EXTRA_COMPAT_TOOLS_PATHS"))) wanted.push_back({std::move(folder), ToolSource::extra});
        wanted.push_back({user_tool_folder(root), ToolSource::user});
        wanted.push_back({base::paths::home_dir() / ".steam" / "root" / "compatibilitytools.d", ToolSource::user});
        const char* system_dirs = std::getenv("KESTRUNE_STEAM_SYSTEM_TOOL_DIRS");
        // A variable that is set but empty yields an empty list, which turns the system folders
        // off; the defaults apply only when it is unset.
        const std::vector<fs::path> system = system_dirs ? colon_list(system_dirs)
                                                         : std::vector<fs::path>{"/usr/share/steam/compatibilitytools.d",
                                                                                 "/usr/local/share/steam/compatibilitytools.d"};
        for (const auto& folder : system) wanted.push_back({folder, ToolSource::system});
    }

    // The same folder through two paths (~/.steam/root is usually a link to the root) is read
    // once, where it first comes in the order.
    std::vector<ToolPlace> places;
    std::vector<FolderId> seen;
    for (auto& place : wanted) {
        if (const auto id = folder_id(place.folder)) {
            if (std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
            seen.push_back(*id);
        } else if (std::find(places.begin(), places.end(), place) != places.end()) {
            continue;
        }
        // A folder that cannot be looked at has no id and is compared by path and source instead.
        // It stays in the list, and add_place later skips it if it is no directory.
        places.push_back(std::move(place));
    }
    return places;
}

std::vector<CompatTool> list_compat_tools(const fs::path& root) { return list_compat_tools(root, tool_places(root)); }

std::vector<CompatTool> list_compat_tools(const fs::path& root, const std::vector<ToolPlace>& places) {
    ToolTable table;
    for (const auto& place : places) {
        // Each place fills a table of its own, so put() lets a later manifest win inside one
        // place, while the contains() test keeps a later place from overriding an earlier one. A
        // single shared table would lose that second rule.
        ToolTable found;
        add_place(place, found);
        for (const auto& tool : found.tools()) {
            if (!table.contains(tool.internal)) table.put(tool);
        }
    }
    add_valve_tools(root, table);
    return std::move(table).sorted();
}

void set_proton_for_game(const fs::path& root, const std::string& app_id, const std::optional<std::string>& tool) {
    const fs::path path = config_vdf_path(root);
    // Taken before the file is checked and read, and held until return, so loading, editing and
    // writing form one step for everyone who takes this lock.
    const base::files::FileLock lock(path);
    if (!base::files::exists(path)) throw Error("config.vdf not found at " + path.string());
    kv::Block tree = load_for_rewrite(path, Form::text);
    kv::Block& mapping = child_block_path(tree, {"InstallConfigStore", "Software", "Valve", "Steam", "CompatToolMapping"});

    // Made after the load, so a file that fails to parse throws before a backup exists, and before
    // the write, so the old contents are kept.
    const fs::path backup = back_up(path, '-');

    // The first entry for the game keeps its key and place; any later copy of the same key
    // goes, so Steam reads one answer.
    auto& entries = mapping.entries;
    const auto is_game = [&](const kv::Entry& e) { return base::text::equal_ignoring_case(e.key, app_id); };
    const auto first = std::find_if(entries.begin(), entries.end(), is_game);
    if (!tool) {
        std::erase_if(entries, is_game);
    } else {
        // The whole block is built afresh, so fields an older entry held beyond these three do not
        // survive.
        kv::Block choice;
        choice.append("name", *tool);
        choice.append("config", "");
        choice.append("priority", "250");
        if (first == entries.end()) {
            mapping.append(app_id, std::move(choice));
        } else {
            first->value = std::move(choice);
            // The search starts after `first`, so the updated entry stays: keys 620, 10, 620
            // become 620, 10.
            entries.erase(std::remove_if(std::next(first), entries.end(), is_game), entries.end());
        }
    }
    base::files::write_atomic(path, kv::write_text(tree));
    diag("[steam_utils] CompatToolMapping[" + app_id + "] = " + (tool ? "'" + *tool + "'" : std::string("None")) +
         "  (backup: " + backup.filename().string() + ")");
}

}  // namespace kestrune::steam
