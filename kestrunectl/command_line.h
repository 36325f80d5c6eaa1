#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// What every kestrunectl command is made of: its entry, its arguments, its exit status and its
// output.
namespace kestrunectl {

using Args = std::vector<std::string>;  // the words after the command name
using Json = nlohmann::ordered_json;

// A wrong call: unknown option, missing argument. Exit status 2 with the usage text.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A write refused because a launcher that must be closed is running. Exit status 3.
// `launcher` is "Steam" or "Heroic".
struct LauncherRunning : std::runtime_error {
    explicit LauncherRunning(const std::string& launcher)
        : std::runtime_error(launcher + " is running — close it first, then try again.") {}
};

// One command: its name, what runs it, and its line in the usage text and in --help.
struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* synopsis;
    const char* summary;  // one line for --help and the manual page made from it
    const char* details = nullptr;  // more for `COMMAND --help`, when the summary is not enough
};

// `COMMAND --help`: the command's synopsis, summary and details on standard output.
void print_command_help(const Command& command);

// True when `args` asks for help (-h or --help before any "--").
bool asks_for_help(const Args& args);

// Runs `command` and turns what it throws into the exit status, with one line on standard
// error: 2 and the usage for a UsageError, 3 for a LauncherRunning, 1 for any other failure.
// `COMMAND --help` prints the command's help instead and returns 0.
int run_command(const Command& command, const Args& args);

// vdf-to-json and json-to-vdf, which need nothing of the core but the KeyValues code.
const std::vector<Command>& keyvalues_commands();

// Prints `value` as JSON (2-space indent, UTF-8) and a newline on standard output.
void print_json(const Json& value);

// Prints a JSON list one record at a time, byte for byte as print_json prints the whole
// list, so a library of tens of thousands of games is never held as one document.
class JsonListPrinter {
public:
    void add(const Json& record);
    // Closes the list; an empty one is printed as "[]".
    void finish();

private:
    bool first_ = true;
};

// Reads the whole of FILE, or standard input when `path` is empty or "-". A command about to
// build a large tree from it passes `heap_factor`: the heap is readied (see prepare_heap) for
// the file and that many times its size.
std::string read_input(const std::string& path, std::size_t heap_factor = 0);

// Readies `bytes` of heap for a command about to build and print a large tree, in one call
// instead of one page fault per page as the memory is first touched: on a virtual machine a
// page fault costs more than parsing the page's worth of text.
void prepare_heap(std::size_t bytes);

// Splits `args` into options (--name [value]) and positional words. `valued` lists the
// options that take a value; any other word starting with "--" is taken as a flag when it is
// in `flags`, and is a usage error otherwise. After "--" every word is positional, so a file
// or a launch string may start with a dash.
struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // name without "--", value ("" for flags)

    bool has(const std::string& name) const;
    std::string value(const std::string& name, const std::string& fallback = {}) const;
};
Parsed parse_args(const Args& args, const std::vector<std::string>& valued, const std::vector<std::string>& flags = {});

// Command entry points, one per command; each returns the exit status.
int cmd_vdf_to_json(const Args&);
int cmd_json_to_vdf(const Args&);
int cmd_steam(const Args&);
int cmd_parse(const Args&);
int cmd_compose(const Args&);
int cmd_global(const Args&);
int cmd_system(const Args&);
int cmd_monitor(const Args&);
int cmd_games(const Args&);
int cmd_mark(const Args&);
int cmd_show(const Args&);
int cmd_save(const Args&);
int cmd_optimize(const Args&);
int cmd_apply_global(const Args&);
int cmd_backups(const Args&);
int cmd_restore(const Args&);
int cmd_set_proton(const Args&);
int cmd_add_game(const Args&);
int cmd_art(const Args&);
int cmd_debug(const Args&);
int cmd_check_update(const Args&);
int cmd_sync_profiles(const Args&);
int cmd_proton(const Args&);
int cmd_update(const Args&);

}  // namespace kestrunectl
