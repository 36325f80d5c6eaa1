#pragma once

#include "kestrune/launch/option_db.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <vector>

// Reading the launch-option database, "launch_options.json": a JSON object whose
// "launch_options" maps each option id to its definition, in the order the interface and the
// reader walk them, and whose optional "simple_groups" describes the simple view's groups.
namespace kestrune::launch {

// The database as the file says it, before it is fitted to a machine.
struct LoadedOptions {
    OptionDb options;
    std::vector<SimpleGroup> simple_groups;
};

// Throws kestrune::Error when the file is missing or not a JSON object. A file without
// "launch_options" has no options.
LoadedOptions load_option_db(const std::filesystem::path& path);

// The options of a "launch_options" object; entries that are not objects are skipped, and so
// is everything when `launch_options` is not an object.
OptionDb read_option_db(const nlohmann::ordered_json& launch_options);

// The simple view's groups of a whole database object, sorted by "order" (99 when not given;
// ties keep the file's order), each with the options, in database order, that name it as their
// "simple_group"; groups without options are left out. `DEFAULT_SIMPLE_GROUPS` when the
// database describes none or none has options.
std::vector<SimpleGroup> build_simple_groups(const nlohmann::ordered_json& database);

}  // namespace kestrune::launch
