// kestrunectl: the core library behind a scriptable command line.

#include "kestrunectl/common.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"

#include <cstdio>
#include <iostream>
#include <map>

namespace {

using kestrunectl::Args;

struct Command {
    int (*run)(const Args&);
    const char* synopsis;
};

const std::map<std::string, Command>& commands() {
    using namespace kestrunectl;
    static const std::map<std::string, Command> table = {
        {"vdf-to-json", {cmd_vdf_to_json, "vdf-to-json [--binary] FILE"}},
        {"json-to-vdf", {cmd_json_to_vdf, "json-to-vdf [--binary] [FILE]"}},
        {"steam", {cmd_steam, "steam"}},
        {"parse", {cmd_parse, "parse [--db FILE] [--injected JSON] STRING"}},
        {"compose", {cmd_compose, "compose [--db FILE] [--layer JSON] [--native JSON] < STATE"}},
        {"global", {cmd_global, "global [FEATURE [CHOICE]]"}},
        {"system", {cmd_system, "system"}},
        {"monitor", {cmd_monitor, "monitor [--count N] [--interval S]"}},
        {"games", {cmd_games, "games"}},
        {"show", {cmd_show, "show KEY"}},
        {"save", {cmd_save, "save KEY [FILE]"}},
        {"apply-global", {cmd_apply_global, "apply-global"}},
        {"set-proton", {cmd_set_proton, "set-proton KEY [TOOL]"}},
        {"add-game", {cmd_add_game, "add-game NAME PATH"}},
        {"art", {cmd_art, "art KEY [cover|hero]"}},
        {"debug", {cmd_debug, "debug"}},
        {"check-update", {cmd_check_update, "check-update [URL]"}},
        {"sync-profiles", {cmd_sync_profiles, "sync-profiles [--api URL]"}},
    };
    return table;
}

void print_usage() {
    std::cerr << "usage: kestrunectl COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const auto& [name, command] : commands()) std::cerr << "  " << command.synopsis << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    // Core diagnostics go to standard error so standard output stays valid JSON.
    kestrune::set_diag_stream(stderr);
    if (argc < 2) {
        print_usage();
        return 2;
    }
    const auto found = commands().find(argv[1]);
    if (found == commands().end()) {
        std::cerr << "kestrunectl: unknown command " << argv[1] << "\n\n";
        print_usage();
        return 2;
    }
    const Args args(argv + 2, argv + argc);
    try {
        return found->second.run(args);
    } catch (const kestrunectl::UsageError& error) {
        std::cerr << "kestrunectl: " << error.what() << "\nusage: kestrunectl " << found->second.synopsis << '\n';
        return 2;
    } catch (const kestrunectl::LauncherRunning& refused) {
        std::cerr << "kestrunectl: " << refused.what() << '\n';
        return 3;
    } catch (const std::exception& error) {
        std::cerr << "kestrunectl: " << error.what() << '\n';
        return 1;
    }
}
