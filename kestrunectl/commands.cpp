// Every kestrunectl command but the KeyValues ones, with the core behind them: the library
// the kestrunectl program loads for them (kestrunectl/main.cpp). The help and usage texts live
// here too, as they list every command.

#include "kestrunectl/command_line.h"

#include "kestrune/base/diag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

using kestrunectl::Args;
using kestrunectl::Command;

// In name order, as --help lists them.
const std::vector<Command>& commands() {
    using namespace kestrunectl;
    // The lambda runs once, on the first call, and later calls get the same sorted vector. As the
    // table is static and nothing here changes it afterwards, pointers into it stay valid until
    // the process ends.
    static const std::vector<Command> table = [] {
        // The KeyValues commands are merged in so that the help and usage texts list them too. The
        // program's main() matches those names itself before it loads this library.
        std::vector<Command> all = keyvalues_commands();
        // Each entry gives the name typed, the function to run, the synopsis and the one-line
        // summary. Only update adds a fifth text. Entries may be added in any order, as the sort
        // below puts them in place.
        all.insert(all.end(), {
            {"steam", cmd_steam, "steam", "Steam as found: folders, libraries, users, tools, launch options"},
            {"parse", cmd_parse, "parse [--db FILE] [--injected JSON] STRING", "the game state read from a Steam launch string"},
            {"compose", cmd_compose, "compose [--db FILE] [--layer JSON] [--native JSON] < STATE",
             "the launch string and launcher parts of a game state"},
            {"global", cmd_global, "global [FEATURE [CHOICE]]", "show the global features, or store one choice"},
            {"system", cmd_system, "system", "graphics cards, screens, tools, LACT and the system"},
            {"monitor", cmd_monitor, "monitor [--count N] [--interval S]", "live hardware readings, one JSON line each"},
            {"games", cmd_games, "games [--sort name|last-played|playtime|added]", "the library of every launcher"},
            {"mark", cmd_mark, "mark KEY favourite|hidden|plain", "mark a game as a favourite, hide it, or clear the mark"},
            {"show", cmd_show, "show KEY", "one game's settings, preview, Proton and advice"},
            {"save", cmd_save, "save KEY [FILE]", "save a game state exactly like the game page"},
            {"optimize", cmd_optimize, "optimize KEY [--save]", "what Optimize gives for a game and what of its profile was left out"},
            {"backups", cmd_backups, "backups KEY", "a game's backups, newest first, and what differs from now"},
            {"restore", cmd_restore, "restore KEY BACKUP", "put back a game's settings from one of its backups"},
            {"apply-global", cmd_apply_global, "apply-global", "write the global features into every game"},
            {"set-proton", cmd_set_proton, "set-proton KEY [TOOL]", "force a Proton (or, for Heroic and Lutris, Wine) build for a game, or clear it"},
            {"add-game", cmd_add_game, "add-game NAME PATH", "add a program to Steam as a non-Steam game"},
            {"art", cmd_art, "art KEY [cover|hero]", "the cover or hero picture of a game"},
            {"debug", cmd_debug, "debug", "the diagnostics dump for a bug report"},
            {"check-update", cmd_check_update, "check-update [URL]", "look for a newer release"},
            {"proton", cmd_proton,
             "proton list | available [--api URL] | install NAME [--for steam|heroic|lutris] [--api URL] | "
             "remove NAME [--for LAUNCHER] [--force] | move FROM TO [--save]",
             "the Proton builds of every launcher: list, install, remove, move games between them"},
            {"sync-profiles", cmd_sync_profiles, "sync-profiles [--api URL]", "download the community game profiles"},
            {"update", cmd_update, "update [URL]", "replace the running AppImage with the newer signed release",
             "Only an AppImage updates itself: the release file (URL, default the update site) must name\n"
             "a newer version, its SHA256SUMS must carry a minisign signature by the release key\n"
             "(KESTRUNE_UPDATE_KEY names another public key file) for that version, and the download\n"
             "must match its SHA-256. Prints {\"updated\": VERSION}, or {\"updated\": null} when there is\n"
             "nothing newer, with \"download\" (the download page) when not run from an AppImage.\n"},
        });
        // strcmp orders the names by their characters, where comparing the two pointers would
        // order them by address. It works byte by byte, so "save" comes before "set-proton", and
        // that before "show".
        std::sort(all.begin(), all.end(), [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
        return all;
    }();
    return table;
}

// Matches the whole name, case included, so "game" does not find "games". The result points into
// the static table and must not be freed; it is null when no command has that name.
const Command* find_command(const char* name) {
    for (const auto& command : commands()) {
        // The loop variable has to stay a reference: the address of a copy would dangle once the
        // function returns.
        if (std::strcmp(command.name, name) == 0) return &command;
    }
    return nullptr;
}

// The short text for a wrong call: synopses only, without summaries. It goes to standard error so
// that a script reading JSON from standard output never gets it mixed in.
void print_usage() {
    std::cerr << "usage: kestrunectl COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const auto& command : commands()) std::cerr << "  " << command.synopsis << '\n';
}

// The whole help text. The manual page is generated from it at build time, so the two
// cannot tell different stories.
void print_help() {
    // Help that was asked for is the result of the call, so it goes to standard output, unlike the
    // usage text.
    std::cout << "Usage: kestrunectl COMMAND [ARGUMENTS]\n"
                 "Drives Kestrune's core from the command line: the same library, data folder and\n"
                 "launcher files as the desktop program.\n\n"
                 "Commands:\n";
    // Summaries start after 34 characters, the two spaces of indent included. The option lines
    // further down are aligned to the same column by hand, so a change here means changing them
    // too.
    constexpr std::size_t column = 34;
    for (const auto& command : commands()) {
        const std::string synopsis = command.synopsis;
        std::cout << "  " << synopsis;
        // "show KEY" has 8 characters, so 34 - 8 - 2 = 24 spaces follow it. The comparison is
        // strict to keep at least one space: 31 characters still fit, while 32 would touch the
        // summary, which then moves to a line of its own. It also keeps the unsigned subtraction
        // from wrapping round.
        if (synopsis.size() + 2 < column) {
            std::cout << std::string(column - synopsis.size() - 2, ' ');
        } else {
            std::cout << '\n' << std::string(column, ' ');
        }
        std::cout << command.summary << '\n';
    }
    // Unlike the command list, this part is fixed text: a new option, exit status or environment
    // variable has to be added here by hand.
    std::cout << "\nOptions:\n"
                 "  -h, --help                      show this help and exit\n"
                 "      --version                   show the version and exit\n\n"
                 "Output is JSON on standard output (UTF-8, indented by 2); the diagnostics of the core\n"
                 "go to standard error. A game KEY is a Steam app id such as 1091500, or\n"
                 "shortcut:ID, heroic:RUNNER:APP or lutris:ID, as `kestrunectl games` lists them.\n"
                 "Writes make the same backups as the desktop program. kestrunectl never closes a\n"
                 "launcher: a write that needs Steam or Heroic closed is refused while it runs.\n"
                 "`backups KEY` lists every backup that holds the game's settings (path, time and\n"
                 "what differs from now); `restore KEY BACKUP` takes a path it printed and saves only\n"
                 "that game's entry from it, like `save`: the other games in the file stay as they are.\n\n"
                 "Exit status:\n"
                 "  0   success\n"
                 "  1   failure, with one line \"kestrunectl: ...\" on standard error\n"
                 "  2   usage error (unknown command, missing argument)\n"
                 "  3   refused because Steam or Heroic is running and must be closed first\n\n"
                 "Environment:\n"
                 "  KESTRUNE_DATA_DIR   Kestrune's data folder (settings, option database, profiles)\n"
                 "  HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME\n"
                 "                      where launchers and Kestrune's own folders are found\n"
                 "  SSL_CERT_FILE       extra trusted certificates for the online commands\n"
                 "  KESTRUNE_UPDATE_KEY a minisign public key file that update trusts instead of the\n"
                 "                      release key built in\n\n"
                 "Every command answers --help with its own usage; -- ends the options.\n";
}

}  // namespace

// Called by the kestrunectl program with its whole command line, for anything but the
// KeyValues commands and --version.
extern "C" __attribute__((visibility("default"))) int kestrunectl_main(int argc, char** argv) {
    // Core diagnostics go to standard error so standard output stays valid JSON.
    kestrune::set_diag_stream(stderr);
    // argc counts the program's own name, so below 2 there is no command word, and argv[1] must
    // not be read as a string.
    if (argc < 2) {
        print_usage();
        return 2;
    }
    // Held as a std::string so that == compares the text; on the raw char pointers it would
    // compare addresses.
    const std::string first = argv[1];
    // Tested before the lookup, as neither word is in the table and both would be reported as
    // unknown commands. Only the first word counts here: a --help after a command name is passed
    // on with that command's arguments.
    if (first == "--help" || first == "-h") {
        print_help();
        return 0;
    }
    const Command* command = find_command(argv[1]);
    if (!command) {
        std::cerr << "kestrunectl: unknown command " << argv[1] << "\n\n";
        print_usage();
        return 2;
    }
    // The program name and the command word are dropped: "kestrunectl show lutris:4" has argc 3
    // and passes on just "lutris:4". With no further words the range is empty. The value returned
    // becomes the exit status of the process.
    return kestrunectl::run_command(*command, Args(argv + 2, argv + argc));
}
