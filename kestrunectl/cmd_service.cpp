// games, show, save, apply-global, set-proton, add-game, art and debug: the service object from
// the command line, built exactly as the desktop program builds it.

#include "kestrunectl/command_line.h"

#include "kestrune/service/service.h"
#include "kestrune/base/json_parse.h"
#include "kestrune/base/error.h"
#include "kestrune/launch/records_json.h"
#include "kestrune/launch/shell_check.h"

#include <algorithm>
#include <ctime>
#include <iostream>

namespace kestrunectl {

namespace {

namespace service = kestrune::service;
namespace launch = kestrune::launch;

// Adds the badge and launcher, which the game works out by calls, to its stored record; `games`
// and `show` share this form.
Json game_json(const kestrune::service::games::Game& game) {
    Json out = kestrune::service::games::to_json(game);
    out["badge"] = game.badge();
    out["launcher"] = game.launcher();
    return out;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

Json optional_path(const std::optional<std::filesystem::path>& path) { return path ? Json(path->string()) : Json(); }

// Minutes that are not known print as null, which keeps them apart from a game played for 0
// minutes.
Json play_stats_json(const service::PlayStats& stats) {
    return {{"last", stats.last}, {"minutes", stats.minutes ? Json(*stats.minutes) : Json()}};
}

// A Unix time as ISO 8601 in UTC ("2023-11-14T22:13:20Z"); null when absent.
Json iso_time(const std::optional<std::int64_t>& when) {
    // Absence is tested on the optional and not on the value, so a time of 0 still prints, as
    // "1970-01-01T00:00:00Z".
    if (!when) return Json();
    const std::time_t seconds = static_cast<std::time_t>(*when);
    std::tm utc{};
    // gmtime_r fails when the year does not fit its field, and strftime returns 0 when the text
    // does not fit the buffer. Both give null; a four-digit year needs 20 characters and the
    // closing zero.
    if (!gmtime_r(&seconds, &utc)) return Json();
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return Json();
    return text;
}

// The sorting figures and the user's mark of one game, as `games` prints them.
void add_library_fields(Json& entry, const service::GameFigures& figures,
                        const std::unordered_map<std::string, service::settings::Mark>& marks) {
    // Takes the key from the entry itself, so game_json() must have filled the entry first.
    const auto mark = marks.find(entry["key"].get<std::string>());
    // A game without a stored mark counts as plain. It has one mark at a time, so "favourite" and
    // "hidden" are never both true, and plain makes both false.
    const auto marked = mark == marks.end() ? service::settings::Mark::plain : mark->second;
    entry["last_played"] = iso_time(figures.last_played);
    entry["playtime_minutes"] = figures.minutes ? Json(*figures.minutes) : Json();
    entry["added"] = iso_time(figures.added);
    entry["favourite"] = marked == service::settings::Mark::favourite;
    entry["hidden"] = marked == service::settings::Mark::hidden;
}

// The command line never closes a launcher: a write that needs one closed is refused.
void refuse_while_running(const std::vector<service::Launcher>& launchers) {
    // Stops at the first launcher found running and names that one; an empty list passes. Callers
    // run this before their write, so a refusal leaves the files untouched.
    for (const service::Launcher launcher : launchers) {
        if (service::is_running(launcher)) throw LauncherRunning(std::string(service::launcher_name(launcher)));
    }
}

// A settings file that could not be read holds the only record of what the global features put
// into every game: nothing runs on the defaults in its place.
void refuse_unreadable_settings(service::Service& service) {
    if (const auto& problem = service.preferences().settings_problem()) throw kestrune::Error(service::settings::unreadable_text(*problem));
}

// Checks the count and returns the first argument. With limits 0 and 0 it is called for the check
// alone, as in cmd_debug(), and returns an empty text.
std::string one_word(const Args& args, size_t min, size_t max) {
    if (args.size() < min || args.size() > max) throw UsageError(args.size() < min ? "missing argument" : "too many arguments");
    return args.empty() ? std::string() : args[0];
}

}  // namespace

int cmd_games(const Args& args) {
    const Parsed parsed = parse_args(args, {"sort"});
    if (!parsed.positional.empty()) throw UsageError("too many arguments");
    std::optional<service::SortKey> sort;
    if (parsed.has("sort")) {
        sort = service::sort_from_text(parsed.value("sort"));
        // An unknown word is refused before the service is built, so a typing mistake costs no
        // reading of the libraries.
        if (!sort) throw UsageError("--sort takes name, last-played, playtime or added");
    }
    service::Service service;
    refuse_unreadable_settings(service);
    const service::LibraryView games = service.library_view();
    const auto tuned = games.tuned_ids();
    const auto library = games.library();
    const auto figures = games.figures(*library);
    const auto marks = games.marks();
    // Holds places in the library and not games, because list and figures are matched by index: an
    // order of 2, 0, 1 prints list[2] with figures[2] first. Sorting one of the two by itself
    // would give games the figures of others.
    std::vector<size_t> order;
    if (sort) {
        order = service::sorted_places(*library, figures, *sort, marks);
    } else {
        // Without --sort the places run 0, 1, 2 and so on, which keeps the library's own order.
        for (size_t i = 0; i < library->list.size(); ++i) order.push_back(i);
    }
    JsonListPrinter out;
    for (const size_t place : order) {
        const auto& game = library->list[place];
        Json entry = game_json(game);
        entry["has_profile"] = games.has_profile(game.key);
        entry["tuned"] = tuned.count(game.key) > 0;
        add_library_fields(entry, figures[place], marks);
        out.add(entry);
    }
    // The list is closed before the check below can throw, so standard output holds complete JSON
    // even when the command then fails. The error carries the text of the first launcher that
    // could not be listed.
    out.finish();
    // A launcher that is there but could not be listed is a failure, not a library without it.
    if (!library->unlisted.empty()) throw kestrune::Error(library->unlisted.front().second);
    return 0;
}

int cmd_mark(const Args& args) {
    const Parsed parsed = parse_args(args, {});
    if (parsed.positional.size() != 2) throw UsageError(parsed.positional.size() < 2 ? "missing argument" : "too many arguments");
    // The word is checked before the service is built. The output repeats the mark through
    // mark_text(), which gives its standard spelling rather than the typed one.
    const auto mark = service::settings::mark_from_text(parsed.positional[1]);
    if (!mark) throw UsageError("a game is marked favourite, hidden or plain");
    service::Service service;
    service.library_view().set_mark(parsed.positional[0], *mark);
    print_json(Json{{"key", parsed.positional[0]}, {"mark", std::string(service::settings::mark_text(*mark))}});
    return 0;
}

int cmd_show(const Args& args) {
    const std::string key = one_word(parse_args(args, {}).positional, 1, 1);
    service::Service service;
    refuse_unreadable_settings(service);
    const service::GameEditor editor = service.editor(key);
    const auto state = editor.read_game();
    const auto proton = editor.proton_for();

    Json why_not = Json::object();
    // Options without a reason are left out, so an id missing from "why_not" has nothing against
    // it.
    for (const auto& definition : editor.options().all()) {
        if (auto reason = editor.why_not(definition.id); !reason.empty()) why_not[definition.id] = std::move(reason);
    }
    Json out = Json::object();
    out["game"] = game_json(editor.game());
    out["state"] = launch::to_json(state);
    // "preview" is built from the state that was read, while "current" is the stored string;
    // comparing the two shows whether saving this state unchanged would alter the text.
    out["preview"] = editor.preview(state);
    out["current"] = editor.current_string();
    out["proton"] = Json::array({optional_text(proton.tool), launch::tool_vendor_text(proton.vendor)});
    out["play_stats"] = play_stats_json(editor.play_stats());
    out["recommended"] = editor.recommended();
    out["why_not"] = std::move(why_not);
    Json warnings = editor.proton_warnings(state);
    // A problem with the stored file goes in front of the Proton warnings, so it is the first one
    // read.
    if (auto problem = editor.stored_file_problem()) warnings.insert(warnings.begin(), std::move(*problem));
    out["warnings"] = std::move(warnings);
    // The tool Steam runs the game with when it has no own choice and Valve forces one.
    const auto valve = editor.valve_default();
    out["proton_by_valve"] = valve ? Json(valve->tool) : Json(nullptr);
    print_json(out);
    return 0;
}

int cmd_save(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.empty() || positional.size() > 2) throw UsageError(positional.empty() ? "missing argument" : "too many arguments");
    // Without a second argument read_input() gets an empty text, which stands for standard input
    // as in compose.
    const std::string text = read_input(positional.size() == 2 ? positional[1] : std::string());
    const Json input = kestrune::base::json::parse<Json>(text);
    // Refused before the service is built. A list or a bare text is valid JSON but holds no state,
    // hence the second test.
    if (input.is_discarded() || !input.is_object()) throw kestrune::Error("The game state is not a JSON object.");

    service::Service service;
    refuse_unreadable_settings(service);
    service::GameEditor editor = service.editor(positional[0]);  // an unknown key fails before anything else is looked at
    refuse_while_running(editor.needs_closing());
    // Tokens given here are data: whatever they hold, none runs a command or falls apart.
    // Text the shell cannot read at all is refused (the save says why) rather than guessed at.
    launch::GameState state = launch::state_from_json(input);
    // Must see the text as it was given, so it runs before as_data_words() changes the tokens. The
    // preview printed is the one save_game() returns for the state it wrote.
    if (const std::string problem = launch::state_text_problem(state); !problem.empty()) throw kestrune::Error(problem);
    const std::string preview = editor.save_game(launch::as_data_words(std::move(state)));
    print_json({{"preview", preview}});
    return 0;
}

int cmd_optimize(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"save"});
    const std::string key = one_word(parsed.positional, 1, 1);
    service::Service service;
    refuse_unreadable_settings(service);
    service::GameEditor editor = service.editor(key);
    // Works from the game's stored state, so the result builds on the options already set. The
    // entries that could not be used come back with reasons and are printed as "not_applied".
    const launch::Recommendation optimized = editor.optimize(editor.read_game());
    Json not_applied = Json::array();
    for (const auto& left : optimized.left_out) not_applied.push_back({{"entry", left.entry}, {"reason", left.reason}});
    Json out = Json::object();
    out["state"] = launch::to_json(optimized.state);
    if (parsed.has("save")) {
        // Asked only for --save, since a preview writes nothing and may be made while the launcher
        // runs.
        refuse_while_running(editor.needs_closing());
        out["preview"] = editor.save_game(optimized.state);
    } else {
        out["preview"] = editor.preview(optimized.state);
    }
    out["not_applied"] = std::move(not_applied);
    print_json(out);
    return 0;
}

int cmd_apply_global(const Args& args) {
    one_word(parse_args(args, {}).positional, 0, 0);
    service::Service service;
    refuse_unreadable_settings(service);
    service::GlobalFeatures global = service.global_features();
    // Covers all launchers the change would write to, before the first game is touched, so a
    // refusal does not leave some games changed and others not.
    refuse_while_running(global.needs_closing());
    const int changed = global.apply_global_to_all();
    print_json({{"changed", changed}});
    return 0;
}

int cmd_backups(const Args& args) {
    const std::string key = one_word(parse_args(args, {}).positional, 1, 1);
    service::Service service;
    refuse_unreadable_settings(service);
    const service::GameEditor editor = service.editor(key);
    Json out = Json::array();
    for (const auto& backup : editor.backups()) {
        // "reason" is null for a usable backup. The "path" printed here is what `restore` compares
        // its argument with.
        Json entry = {{"path", backup.path.string()}, {"time", backup.time}, {"differs", backup.differs},
                      {"usable", backup.usable}, {"reason", backup.usable ? Json() : Json(backup.reason)},
                      {"file", backup.file}};
        out.push_back(std::move(entry));
    }
    print_json(out);
    return 0;
}

int cmd_restore(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.size() != 2) throw UsageError(positional.size() < 2 ? "missing argument" : "too many arguments");
    if (const auto problem = service::new_game_problem(positional[0], positional[1])) throw kestrune::Error(*problem);
    service::Service service;
    refuse_unreadable_settings(service);
    service::GameEditor editor = service.editor(positional[0]);
    // Makes the argument comparable with the listed paths: from the folder /w, "x/../b" becomes
    // "/w/b". This works on the text alone, so a path that leads through a symbolic link keeps the
    // link's name and does not match the real one.
    const std::filesystem::path backup = std::filesystem::absolute(positional[1]).lexically_normal();
    // A path that is not one of the game's backups, or one that cannot be used, is refused
    // before the launchers are looked at, as save refuses a state that is not one.
    const auto listed = editor.backups();
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& b) { return b.path.lexically_normal() == backup; });
    // The launchers matter only if something will be written. In the other cases restore() is
    // called straight away and gives the reason, instead of asking the user to close a launcher
    // for nothing.
    if (found != listed.end() && found->usable) refuse_while_running(editor.needs_closing());
    print_json({{"preview", editor.restore(backup)}});
    return 0;
}

int cmd_set_proton(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.empty() || positional.size() > 2) throw UsageError(positional.empty() ? "missing argument" : "too many arguments");
    service::Service service;
    refuse_unreadable_settings(service);
    service::GameEditor editor = service.editor(positional[0]);
    // Comes before the launcher check, so a game whose version cannot be changed is refused for
    // that reason even while its launcher runs.
    if (!editor.can_change_proton()) {
        throw kestrune::Error("Only games in Steam and Windows games of Heroic and Lutris can have their Proton version changed.");
    }
    // Steam for a game in Steam, Heroic for one of Heroic's; Lutris reads its files afresh.
    refuse_while_running(editor.needs_closing());
    // A missing second argument and an empty one mean the same: no tool is passed, which takes
    // away the game's own choice.
    const std::optional<std::string> tool = positional.size() == 2 && !positional[1].empty() ? std::optional(positional[1]) : std::nullopt;
    editor.set_proton(tool);
    // Read again after the write, so the output shows the tool in effect now; after clearing the
    // choice this can be a default rather than nothing.
    const auto now = editor.proton_for();
    print_json({{"proton", Json::array({optional_text(now.tool), launch::tool_vendor_text(now.vendor)})}});
    return 0;
}

int cmd_add_game(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.size() != 2) throw UsageError(positional.size() < 2 ? "missing argument" : "too many arguments");
    // Name and program are checked before the service is built and before Steam is looked at, so a
    // bad argument is reported first.
    if (const auto problem = service::new_game_problem(positional[0], positional[1])) throw kestrune::Error(*problem);
    service::Service service;
    refuse_unreadable_settings(service);
    // The new game is written to Steam's files, so Steam is the launcher that has to be closed.
    refuse_while_running({service::Launcher::steam});
    const auto added = service.library_view().add_game(positional[0], positional[1]);
    // Printed before the Proton error is looked at: the game exists by now, and the caller needs
    // its key to set the version with `set-proton` instead of adding the game a second time.
    print_json(added.key);
    if (!added.proton_error.empty()) {
        throw kestrune::Error("The game was added, but its Proton version could not be set: " + added.proton_error);
    }
    return 0;
}

int cmd_art(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.empty() || positional.size() > 2) throw UsageError(positional.empty() ? "missing argument" : "too many arguments");
    // The kind is optional and defaults to the cover; other words are refused before the service
    // is built.
    const std::string kind = positional.size() == 2 ? positional[1] : "cover";
    if (kind != "cover" && kind != "hero") throw UsageError("the art kind is cover or hero");
    const service::Service service;
    // Art that is not found prints null and still returns 0, so a script has to look at the value
    // and not at the exit code.
    print_json(optional_path(service.art_lookup().find_art(positional[0], kind, true)));
    return 0;
}

int cmd_debug(const Args& args) {
    one_word(parse_args(args, {}).positional, 0, 0);
    const service::Service service;
    // The report is written as it comes, without print_json(), and std::endl flushes it.
    std::cout << service.dump_debug() << std::endl;
    return 0;
}

}  // namespace kestrunectl
