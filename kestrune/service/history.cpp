// A game's earlier settings from the launchers' backups: finding the copies that belong to the
// game, reading only the game's entry out of each, saying in words what differs from now, and
// putting one back through the ordinary save.
//
// A backup's launch string was composed with the global layer of its day, whose tokens the
// settings no longer record (they record only what the last save injected). It is read with
// both the recorded tokens and the ones the layer adds now taken out, so the layer's variables
// do not come back as the game's own extras; the save then adds the current layer again. A
// token that a global feature added back then but adds no more cannot be told from the user's
// own and is read as such.

#include "kestrune/service/game_history.h"

#include "kestrune/service/game_reading.h"
#include "kestrune/service/game_saving.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/service/wine_choice.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/heroic/heroic.h"
#include "kestrune/launch/launch.h"
#include "kestrune/launch/state.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/steam/compat.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/steam/steam.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kestrune::service {

using games::Game;
using games::Source;
using launch::GameState;

// What a backup gives back for the game: a launch string (Steam, non-Steam), a Proton tool
// (config.vdf), or the game's own settings (Heroic's object, Lutris's configuration).
struct BackupCopy {
    // Tells which one of the three payload fields below was filled. `backups` and `restore` branch
    // on it first, so a proton copy never reaches `backup_state`, which would have neither text
    // nor object to pass on.
    enum class Holds { launch, proton, own };

    Backup entry;
    Holds holds = Holds::launch;
    std::string launch;
    // Empty both when the copy maps no tool for the game and when the mapped name is an empty
    // string. `restore` hands it to `set_proton` as it is, so an empty value is a valid thing to
    // go back to.
    std::optional<std::string> tool;
    Json own;
};

namespace {

using Copy = BackupCopy;
using Holds = Copy::Holds;

// The space goes in only once something has been written, so an empty list gives an empty string;
// `gamescope_text` relies on that to tell plain "on" from a list of arguments.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The tokens of `from` missing in `in`, each as often as it is missing.
std::vector<std::string> missing_tokens(const std::vector<std::string>& from, std::vector<std::string> in) {
    std::vector<std::string> out;
    for (const auto& token : from) {
        const auto found = std::find(in.begin(), in.end(), token);
        if (found == in.end()) {
            out.push_back(token);
        } else {
            // A match uses up one occurrence, which is why `in` is taken by value. From {a, a, b}
            // against {a}, the first a is matched and erased, and the result is {a, b}, in the
            // order of `from`.
            in.erase(found);
        }
    }
    return out;
}

// A mode without a name here is shown as stored, so an unfamiliar value still appears in the list
// of differences.
std::string present_mode_name(const std::optional<std::string>& mode) {
    if (!mode) return "application setting";
    if (*mode == "immediate") return "always off";
    if (*mode == "mailbox") return "Enhanced Sync";
    if (*mode == "fifo") return "always on";
    return *mode;
}

// A missing block and a disabled one both read "off", whatever arguments the disabled one holds.
// `state_differences` compares these texts, so changes inside a switched-off Gamescope give no
// line.
std::string gamescope_text(const std::optional<launch::Gamescope>& map) {
    if (!map || !map->enabled) return "off";
    const std::string args = joined(launch::gamescope_args(map));
    return args.empty() ? std::string("on") : "`" + args + "`";
}

// Compares the optionals themselves, so "not set" differs from every set value, zero included: a
// cap of 0 then and none now gives "Frame cap 0 → off". `name` receives the optional and has to
// word the empty case.
template <typename T, typename Name>
void compare_value(std::vector<std::string>& lines, const char* what, const std::optional<T>& then,
                   const std::optional<T>& now, Name name) {
    if (then != now) lines.push_back(std::string(what) + " " + name(then) + " → " + name(now));
}

// ---- finding and reading the copies ------------------------------------------------------------------

void set_time(Backup& entry, const std::optional<std::string>& stamp) {
    QDateTime time;
    // A stamp is read as local time, so 20240131120000 becomes 2024-01-31 12:00:00.
    if (stamp) time = QDateTime::fromString(QString::fromStdString(*stamp), QStringLiteral("yyyyMMddHHmmss"));
    // Reached for a copy without a stamp (the single ".bak") and for a stamp that is no real date.
    // The file's own modification time stands in.
    if (!time.isValid()) time = QFileInfo(QFile::decodeName(entry.path.c_str())).lastModified();
    // With no time to be had, zero puts the copy at the end of the newest-first list, and its time
    // text stays empty.
    entry.seconds = time.isValid() ? time.toSecsSinceEpoch() : 0;
    entry.time = time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() : std::string();
}

// An unusable copy stays in the list with its reason: `backups` passes it on without differences,
// and `restore` refuses it with this same text.
void unusable(Copy& copy, std::string reason) {
    copy.entry.usable = false;
    copy.entry.reason = std::move(reason);
}

// `file` is the name of the launcher's live file, used in messages, while `path` is the backup
// itself. The payload stays empty until one of the read functions below fills it.
Copy new_copy(const fs::path& path, const std::string& file, Holds holds, const std::optional<std::string>& stamp) {
    Copy copy;
    copy.entry.path = path;
    copy.entry.file = file;
    copy.holds = holds;
    set_time(copy.entry, stamp);
    return copy;
}

// The dated copies "<base>_backup_<stamp><suffix>" in `folder`.
std::vector<std::pair<fs::path, std::string>> dated_copies(const fs::path& folder, const std::string& base,
                                                           std::string_view suffix) {
    std::vector<std::pair<fs::path, std::string>> out;
    for (const auto& name : base::files::sorted_names(folder)) {
        if (auto stamp = base::files::dated_backup_stamp(name, base, suffix)) out.emplace_back(folder / name, std::move(*stamp));
    }
    return out;
}

// A failure is noted on the copy instead of thrown, so one damaged backup does not hide the
// others. Callers only have to return when nothing comes back.
std::optional<steam::keyvalues::Block> load_copy(Copy& copy, bool binary) {
    try {
        return binary ? steam::keyvalues::load_binary(copy.entry.path) : steam::keyvalues::load_text(copy.entry.path);
    } catch (const std::exception& error) {
        unusable(copy, "This copy of " + copy.entry.file + " could not be read (" + error.what() + ").");
        return std::nullopt;
    }
}

void read_localconfig_copy(Copy& copy, const std::string& app_id) {
    const auto tree = load_copy(copy, false);
    if (!tree) return;
    // `apps` points into `tree`, so the tree has to stay alive until the launch string has been
    // copied out.
    const auto [apps, why] = steam::find_apps_node(*tree);
    if (!apps) return unusable(copy, "This copy of localconfig.vdf holds no games' launch options.");
    const steam::keyvalues::Value* entry = apps->find(app_id);
    // A game without an entry had no launch options then, so the copy stays usable with an empty
    // string. Only a file lacking the whole apps node is rejected.
    copy.launch = entry && entry->is_block() ? steam::ci_get_text(entry, "LaunchOptions") : std::string();
}

// Unlike in localconfig.vdf, a missing entry makes the copy unusable: the shortcut itself was not
// in the file, so there is no earlier state of it to return to.
void read_shortcuts_copy(Copy& copy, std::uint32_t id) {
    const auto tree = load_copy(copy, true);
    if (!tree) return;
    const steam::keyvalues::Value* list = steam::ci_get(*tree, "shortcuts");
    if (!list || !list->is_block()) return unusable(copy, "This copy of shortcuts.vdf holds no non-Steam games.");
    for (const auto& item : *list->as_block()) {
        if (item.value.is_block() && steam::shortcuts::entry_appid(*item.value.as_block()) == id) {
            copy.launch = steam::ci_get_text(&item.value, "LaunchOptions");
            return;
        }
    }
    unusable(copy, "This copy of shortcuts.vdf holds no entry for this game.");
}

void read_config_copy(Copy& copy, const std::string& object) {
    const auto tree = load_copy(copy, false);
    if (!tree) return;
    const steam::keyvalues::Value* steam_block = steam::ci_get_path(*tree, {"InstallConfigStore", "Software", "Valve", "Steam"});
    if (!steam_block || !steam_block->is_block()) return unusable(copy, "This copy of config.vdf holds no Steam settings.");
    const steam::keyvalues::Value* mapping = steam::ci_get(steam_block, "CompatToolMapping");
    // From here on, something missing is an answer and not an error: without a mapping or an entry
    // for the game no tool was chosen, so `tool` stays empty and the copy usable.
    if (!mapping || !mapping->is_block()) return;
    const steam::keyvalues::Value* entry = steam::ci_get(mapping, object);
    if (!entry || !entry->is_block()) return;
    if (std::string name = steam::ci_get_text(entry, "name"); !name.empty()) copy.tool = std::move(name);
}

void read_heroic_copy(Copy& copy, const std::string& app) {
    const auto bytes = base::files::read_file(copy.entry.path);
    // The bytes are checked as JSON first, so that a damaged file is reported as unreadable and
    // not as one without settings for this game.
    if (!bytes || !Json::accept(*bytes)) return unusable(copy, "This copy of " + copy.entry.file + " could not be read as JSON.");
    auto own = heroic::own_settings_in(copy.entry.path, app);
    // An empty object stands for no file at all: what a first save leaves to go back to.
    if (!own && Json::parse(*bytes, nullptr, false) == Json::object()) own = Json::object();
    if (!own) return unusable(copy, "This copy of " + copy.entry.file + " holds no settings for this game.");
    copy.own = std::move(*own);
}

void read_lutris_copy(Copy& copy) {
    auto config = lutris::read_copy(copy.entry.path);
    if (!config) return unusable(copy, "This copy of " + copy.entry.file + " could not be read as a Lutris game file.");
    copy.own = std::move(*config);
}

// A launcher's own file with its single ".bak" and its dated copies. The ".bak" is the same
// state as a dated copy made by the same save, so it is listed only when it holds something
// else (a backup from before the dated copies were kept).
template <typename Read>
void own_file_copies(std::vector<Copy>& out, const fs::path& file, std::string_view suffix, bool read_them, Read read) {
    // For "game.json" the name is "game.json" and the base "game": with the suffix ".json.bak" the
    // dated copies are "game_backup_<stamp>.json.bak", and the single one is "game.json.bak".
    const std::string name = file.filename().string();
    const std::string base = file.stem().string();
    std::vector<std::string> dated_bytes;
    for (const auto& [path, stamp] : dated_copies(file.parent_path(), base, suffix)) {
        out.push_back(new_copy(path, name, Holds::own, stamp));
        if (!read_them) continue;
        read(out.back());
        // Kept even when `read` found the copy unusable, since the comparison with the ".bak"
        // below is of raw bytes, not of meaning.
        if (auto bytes = base::files::read_file(path)) dated_bytes.push_back(std::move(*bytes));
    }
    const fs::path single = file.string() + ".bak";
    if (!base::files::exists(single)) return;
    // Without reading, a duplicate ".bak" cannot be told apart and is listed too. That does no
    // harm to `has_backups`, which only asks whether the list is empty: a duplicate implies a
    // dated copy that is already in it.
    if (!read_them) return out.push_back(new_copy(single, name, Holds::own, std::nullopt));
    const auto bytes = base::files::read_file(single);
    // Compared with every dated copy, not just the newest. A ".bak" that cannot be read is still
    // listed, and `read` then gives the reason.
    if (bytes && std::find(dated_bytes.begin(), dated_bytes.end(), *bytes) != dated_bytes.end()) return;
    out.push_back(new_copy(single, name, Holds::own, std::nullopt));
    read(out.back());
}

}  // namespace

// ---- what differs ------------------------------------------------------------------------------------------

std::vector<std::string> state_differences(const GameState& then, const GameState& now, const launch::OptionDb& options) {
    // Lines run from the backup to the present: "off → on" means the option was off in the backup
    // and is on now, so restoring would switch it off. Options are compared by membership, so a
    // different order gives no line.
    std::vector<std::string> lines;
    for (const auto& id : then.options) {
        if (std::find(now.options.begin(), now.options.end(), id) == now.options.end()) {
            lines.push_back(options.label(id) + " on → off");
        }
    }
    for (const auto& id : now.options) {
        if (std::find(then.options.begin(), then.options.end(), id) == then.options.end()) {
            lines.push_back(options.label(id) + " off → on");
        }
    }
    // Takes the unit and returns the wording function `compare_value` needs: with "%", 40 becomes
    // "40%" and an unset value "off".
    const auto number = [](const char* unit) {
        return [unit](const std::optional<int>& value) { return value ? std::to_string(*value) + unit : std::string("off"); };
    };
    compare_value(lines, "Frame cap", then.values.fps_limit, now.values.fps_limit, number(""));
    compare_value(lines, "Sharpening", then.values.sharpness, now.values.sharpness, number("%"));
    compare_value(lines, "Vertical sync", then.values.present_mode, now.values.present_mode, present_mode_name);
    compare_value(lines, "Graphics card", then.values.gpu, now.values.gpu,
                  [](const std::optional<std::string>& gpu) { return gpu ? *gpu : std::string("automatic"); });
    if (gamescope_text(then.gamescope) != gamescope_text(now.gamescope)) {
        lines.push_back("Gamescope " + gamescope_text(then.gamescope) + " → " + gamescope_text(now.gamescope));
    }
    const auto extras = [&](const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b) {
        // "removed" means present in the backup and gone now. Tokens are counted, not placed, so
        // "A B" against "B A" gives no line, while "A A" against "A" reports one A removed.
        if (const auto gone = missing_tokens(a, b); !gone.empty()) lines.push_back(std::string(what) + " `" + joined(gone) + "` removed");
        if (const auto added = missing_tokens(b, a); !added.empty()) lines.push_back(std::string(what) + " `" + joined(added) + "` added");
    };
    extras("extra launch options", then.extra_pre, now.extra_pre);
    extras("extra arguments", then.extra_post, now.extra_post);
    return lines;
}

std::optional<std::string> proton_difference(const std::optional<std::string>& then, const std::optional<std::string>& now,
                                             const std::string& none) {
    if (then == now) return std::nullopt;
    return "Proton: " + then.value_or(none) + " → " + now.value_or(none);
}

// ---- the game's backups -----------------------------------------------------------------------------------

namespace {

// Lists the copies in folder order; `backups` sorts them afterwards. With `read_them` false the
// payloads stay empty and `usable` says nothing yet, so such a list is good only for asking
// whether there is one.
std::vector<BackupCopy> backup_copies(const Core& core, const Game& game, bool read_them = true) {
    std::vector<Copy> out;
    if (games::in_steam(game.source)) {
        // The launch options lie in the user's own folder, so without a ready Steam account
        // nothing is listed, not even the copies of config.vdf.
        if (!core.steam_ready()) return out;
        const fs::path& root = *core.homes.steam_root;
        const std::string object = steam_object(game);
        const fs::path user_config = steam::get_localconfig_path(root, *core.homes.user_id).parent_path();
        if (game.source == Source::steam) {
            for (const auto& [path, stamp] : dated_copies(user_config, "localconfig", ".vdf")) {
                out.push_back(new_copy(path, "localconfig.vdf", Holds::launch, stamp));
                if (read_them) read_localconfig_copy(out.back(), object);
            }
        } else {
            for (const auto& [path, stamp] : dated_copies(user_config, "shortcuts", ".vdf")) {
                out.push_back(new_copy(path, "shortcuts.vdf", Holds::launch, stamp));
                if (read_them) read_shortcuts_copy(out.back(), game.shortcut_id());
            }
        }
        // Steam and non-Steam games alike keep their tool in config.vdf, so these copies join the
        // list for both. Each restores the tool alone, as the ones above restore the launch string
        // alone.
        for (const auto& [path, stamp] : dated_copies(steam::config_vdf_path(root).parent_path(), "config", ".vdf")) {
            out.push_back(new_copy(path, "config.vdf", Holds::proton, stamp));
            if (read_them) read_config_copy(out.back(), object);
        }
    } else if (game.source == Source::heroic) {
        const std::string app = game.ref_text("app_name");
        const auto file = core.homes.heroic_root ? heroic::config_path(*core.homes.heroic_root, app) : std::nullopt;
        if (file) own_file_copies(out, *file, ".json.bak", read_them, [&app](Copy& copy) { read_heroic_copy(copy, app); });
    } else if (game.source == Source::lutris) {
        const auto file = core.homes.lutris ? lutris::config_file(*core.homes.lutris, lutris::text_of(game.ref->value("configpath", Json())))
                                        : std::nullopt;
        if (file) own_file_copies(out, *file, ".yml.bak", read_them, read_lutris_copy);
    }
    return out;
}

// The game's state as the backup holds it, read like the current one (see the top of the file).
GameState backup_state(const Core& core, const Game& game, const BackupCopy& copy) {
    const Json* own = copy.holds == Holds::own ? &copy.own : nullptr;
    const std::string* text = copy.holds == Holds::launch ? &copy.launch : nullptr;
    // Starts with the tokens the last save recorded; `add` appends the layer's without duplicates.
    // With A=1 recorded and a layer adding A=1 and B=1, the list is A=1, B=1, so a backup holding
    // A=1 B=1 C=1 keeps only C=1 as the game's own.
    std::vector<std::string> taken_out = core.settings.injected_for(game.key);
    const auto add = [&taken_out](const std::vector<std::string>& tokens) {
        for (const auto& token : tokens) {
            if (std::find(taken_out.begin(), taken_out.end(), token) == taken_out.end()) taken_out.push_back(token);
        }
    };
    if (const auto layer = layer_for_game(core, game)) {
        // What the layer adds to a game of no settings, and to this state as first read (where
        // it merges into the game's own variables).
        add(parts_for(core, game, GameState{}, layer).injected);
        // This first reading serves only to learn the tokens; its state is thrown away. The
        // reading returned below is the one made with the full list taken out.
        add(parts_for(core, game, read_stored(core, game, text, own), layer).injected);
    }
    return read_stored(core, game, text, own, &taken_out);
}

std::optional<std::string> current_tool(const Core& core, const Game& game) {
    if (!core.homes.steam_root) return std::nullopt;
    return steam::get_proton_tool_name(*core.homes.steam_root, steam_object(game));
}

}  // namespace

std::vector<Backup> backups(const Core& core, const Game& game) {
    std::vector<Backup> out;
    try {
        auto copies = backup_copies(core, game);
        // Both are read when the first copy needs them and then shared by the rest. For the tool,
        // the outer optional means "not looked up yet" and the inner one "no tool chosen", so a
        // game without a tool is not looked up again for each copy.
        std::optional<GameState> now;
        std::optional<std::optional<std::string>> tool_now;
        const std::string no_tool = game.source == Source::shortcut ? "none" : "default";
        for (auto& copy : copies) {
            if (!copy.entry.usable) {
                out.push_back(std::move(copy.entry));
                continue;
            }
            try {
                if (copy.holds == Holds::proton) {
                    if (!tool_now) tool_now = current_tool(core, game);
                    if (auto line = proton_difference(copy.tool, *tool_now, no_tool)) copy.entry.differs.push_back(std::move(*line));
                } else {
                    if (!now) now = read_game(core, game);
                    copy.entry.differs = state_differences(backup_state(core, game, copy), *now, core.options);
                    // A Heroic or Lutris game keeps its Wine or Proton build in the same file.
                    if (copy.holds == Holds::own) {
                        // The build is not part of `GameState`, so `state_differences` cannot see
                        // it. `restore` likewise puts it back in a separate step.
                        const auto then_build = own_wine_in(game, copy.own);
                        const auto now_build = own_wine_now(core, game);
                        if (then_build != now_build) {
                            copy.entry.differs.push_back("Wine/Proton: " + then_build.value_or("default") + " → " +
                                                         now_build.value_or("default"));
                        }
                    }
                }
            } catch (const std::exception& error) {
                // Catches what comparing this one copy throws, so the loop goes on and the copy is
                // listed with the error as its reason. The outer handler is for failures in
                // finding the copies.
                unusable(copy, error.what());
            }
            out.push_back(std::move(copy.entry));
        }
    } catch (const std::exception& error) {
        diag("[kestrune] Could not list the backups of " + game.key + ": " + error.what());
    }
    // Newest first. Copies from the same second go by file name in descending order, which puts a
    // localconfig.vdf copy before a config.vdf one.
    std::stable_sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.path.filename() > b.path.filename();
    });
    return out;
}

// Cheap enough to ask often, since no copy is opened. It can be true although every copy turns out
// unusable once `backups` reads them. A failure counts as having none.
bool has_backups(const Core& core, const Game& game) {
    try {
        return !backup_copies(core, game, false).empty();
    } catch (const std::exception&) {
        return false;
    }
}

// Accepts only a path that `backup_copies` finds for this game, so no other file can be loaded as
// its settings. The match is on normalized text: "a/./b" equals "a/b", but links are not resolved.
std::string restore(Core& core, const Game& game, const fs::path& backup) {
    const fs::path wanted = backup.lexically_normal();
    auto copies = backup_copies(core, game);
    const auto found = std::find_if(copies.begin(), copies.end(),
                                    [&](const Copy& copy) { return copy.entry.path.lexically_normal() == wanted; });
    if (found == copies.end()) throw Error(backup.string() + " is not one of the backups of " + game.name + "'s settings.");
    if (!found->entry.usable) throw Error(found->entry.reason);
    if (found->holds == Holds::proton) {
        // Only the tool goes back; the launch options stay as they are now. The string returned is
        // composed afresh from the current state, not taken from the backup.
        set_proton(core, game, found->tool);
        // A non-Steam game's entry changes with its tool.
        const auto lib = core.library();
        // The game is looked up again by its key, because `game` still describes the entry from
        // before the tool changed. `lib` has to outlive `now`, which points into it.
        const Game* now = lib->find(game.key);
        if (!now) no_such_game(game.key);
        return compose_for(core, *now, read_game(core, *now), layer_for_game(core, *now));
    }
    // Goes through the ordinary save, which adds today's global layer again. It comes before the
    // Wine build: if it throws, the build is untouched, whereas an error in `restore_wine` comes
    // after the other settings were saved.
    const std::string preview = save_state(core, game, backup_state(core, game, *found)).preview;
    if (found->holds == Holds::own) restore_wine(core, game, found->own);
    return preview;
}

}  // namespace kestrune::service
