// games, show, save, apply-global, set-proton, add-game, art and debug: the service object from
// the command line, built exactly as the desktop program builds it.

#include "kestrunectl/command_line.h"

#include "kestrune/service/service.h"
#include "kestrune/base/json_parse.h"
#include "kestrune/base/error.h"
#include "kestrune/launch/records_json.h"

#include <algorithm>
#include <iostream>

namespace kestrunectl {

namespace {

namespace service = kestrune::service;
namespace launch = kestrune::launch;

Json game_json(const kestrune::service::games::Game& game) {
    Json out = kestrune::service::games::to_json(game);
    out["badge"] = game.badge();
    out["launcher"] = game.launcher();
    return out;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

Json optional_path(const std::optional<std::filesystem::path>& path) { return path ? Json(path->string()) : Json(); }

Json play_stats_json(const service::PlayStats& stats) {
    return {{"last", stats.last}, {"minutes", stats.minutes ? Json(*stats.minutes) : Json()}};
}

// The command line never closes a launcher: a write that needs one closed is refused.
void refuse_while_running(const std::vector<service::Launcher>& launchers) {
    for (const service::Launcher launcher : launchers) {
        if (service::is_running(launcher)) throw LauncherRunning(std::string(service::launcher_name(launcher)));
    }
}

// A settings file that could not be read holds the only record of what the global features put
// into every game: nothing runs on the defaults in its place.
void refuse_unreadable_settings(service::Service& service) {
    if (const auto& problem = service.preferences().settings_problem()) throw kestrune::Error(service::settings::unreadable_text(*problem));
}

std::string one_word(const Args& args, size_t min, size_t max) {
    if (args.size() < min || args.size() > max) throw UsageError(args.size() < min ? "missing argument" : "too many arguments");
    return args.empty() ? std::string() : args[0];
}

}  // namespace

int cmd_games(const Args& args) {
    parse_args(args, {});
    service::Service service;
    refuse_unreadable_settings(service);
    const service::LibraryView games = service.library_view();
    const auto tuned = games.tuned_ids();
    const auto library = games.library();
    Json out = Json::array();
    for (const auto& game : library->list) {
        Json entry = game_json(game);
        entry["has_profile"] = games.has_profile(game.key);
        entry["tuned"] = tuned.count(game.key) > 0;
        out.push_back(std::move(entry));
    }
    print_json(out);
    // A launcher that is there but could not be listed is a failure, not a library without it.
    if (!library->unlisted.empty()) throw kestrune::Error(library->unlisted.front().second);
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
    for (const auto& definition : editor.options().all()) {
        if (auto reason = editor.why_not(definition.id); !reason.empty()) why_not[definition.id] = std::move(reason);
    }
    Json out = Json::object();
    out["game"] = game_json(editor.game());
    out["state"] = launch::to_json(state);
    out["preview"] = editor.preview(state);
    out["current"] = editor.current_string();
    out["proton"] = Json::array({optional_text(proton.tool), launch::tool_vendor_text(proton.vendor)});
    out["play_stats"] = play_stats_json(editor.play_stats());
    out["recommended"] = editor.recommended();
    out["why_not"] = std::move(why_not);
    Json warnings = editor.proton_warnings(state);
    if (auto problem = editor.stored_file_problem()) warnings.insert(warnings.begin(), std::move(*problem));
    out["warnings"] = std::move(warnings);
    print_json(out);
    return 0;
}

int cmd_save(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.empty() || positional.size() > 2) throw UsageError(positional.empty() ? "missing argument" : "too many arguments");
    const std::string text = read_input(positional.size() == 2 ? positional[1] : std::string());
    const Json input = kestrune::base::json::parse<Json>(text);
    if (input.is_discarded() || !input.is_object()) throw kestrune::Error("The game state is not a JSON object.");

    service::Service service;
    refuse_unreadable_settings(service);
    service::GameEditor editor = service.editor(positional[0]);  // an unknown key fails before anything else is looked at
    refuse_while_running(editor.needs_closing());
    const std::string preview = editor.save_game(launch::state_from_json(input));
    print_json({{"preview", preview}});
    return 0;
}

int cmd_optimize(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"save"});
    const std::string key = one_word(parsed.positional, 1, 1);
    service::Service service;
    refuse_unreadable_settings(service);
    service::GameEditor editor = service.editor(key);
    const launch::Recommendation optimized = editor.optimize(editor.read_game());
    Json not_applied = Json::array();
    for (const auto& left : optimized.left_out) not_applied.push_back({{"entry", left.entry}, {"reason", left.reason}});
    Json out = Json::object();
    out["state"] = launch::to_json(optimized.state);
    if (parsed.has("save")) {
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
    const std::filesystem::path backup = std::filesystem::absolute(positional[1]).lexically_normal();
    // A path that is not one of the game's backups, or one that cannot be used, is refused
    // before the launchers are looked at, as save refuses a state that is not one.
    const auto listed = editor.backups();
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& b) { return b.path.lexically_normal() == backup; });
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
    if (!editor.can_change_proton()) throw kestrune::Error("Only games in Steam can have their Proton version changed.");
    refuse_while_running({service::Launcher::steam});
    const std::optional<std::string> tool = positional.size() == 2 && !positional[1].empty() ? std::optional(positional[1]) : std::nullopt;
    editor.set_proton(tool);
    const auto now = editor.proton_for();
    print_json({{"proton", Json::array({optional_text(now.tool), launch::tool_vendor_text(now.vendor)})}});
    return 0;
}

int cmd_add_game(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.size() != 2) throw UsageError(positional.size() < 2 ? "missing argument" : "too many arguments");
    if (const auto problem = service::new_game_problem(positional[0], positional[1])) throw kestrune::Error(*problem);
    service::Service service;
    refuse_unreadable_settings(service);
    refuse_while_running({service::Launcher::steam});
    const auto added = service.library_view().add_game(positional[0], positional[1]);
    print_json(added.key);
    if (!added.proton_error.empty()) {
        throw kestrune::Error("The game was added, but its Proton version could not be set: " + added.proton_error);
    }
    return 0;
}

int cmd_art(const Args& args) {
    const auto positional = parse_args(args, {}).positional;
    if (positional.empty() || positional.size() > 2) throw UsageError(positional.empty() ? "missing argument" : "too many arguments");
    const std::string kind = positional.size() == 2 ? positional[1] : "cover";
    if (kind != "cover" && kind != "hero") throw UsageError("the art kind is cover or hero");
    const service::Service service;
    print_json(optional_path(service.art_lookup().find_art(positional[0], kind, true)));
    return 0;
}

int cmd_debug(const Args& args) {
    one_word(parse_args(args, {}).positional, 0, 0);
    const service::Service service;
    std::cout << service.dump_debug() << std::endl;
    return 0;
}

}  // namespace kestrunectl
